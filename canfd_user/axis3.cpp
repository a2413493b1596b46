/*
 * Runs a CAN-FD adapter test behind one button. Each click first stops any earlier receive thread
 * and closes the adapter. It then opens the adapter, writes each channel's properties around its
 * init and start, and starts a thread that reads waiting frames in timed cycles. Next it prints a
 * serial property, sends the test frame twice and, after a short pause, reads what has arrived.
 * m_adapterLock serialises every adapter call and the record buffer between the GUI thread and the
 * receive thread. m_stopMutex and m_stopWake let stopReceiving cut a cycle's pause short.
 */
#include "canfd_user/axis3.h"
#include "ui_axis3.h"

#include "links/timescale.h"
#include "shell/prompts.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <cerrno>

namespace {

// One property write of a channel's set-up: its path ("%1" the channel),
// its value and the text printed when it fails.
struct SetUpStep
{
    const char *path;
    const char *value;
    const char *failure;
};

// kBeforeInit is written before ZCAN_InitCAN and kAfterInit after it, each in array order; the
// first failed write ends that channel's set-up.
const SetUpStep kBeforeInit[] = {
    {"%1/canfd_standard", "0", "set canfd standard failed"},
    {"%1/canfd_abit_baud_rate", "1000000", "set abit baud rate failed"},
    {"%1/canfd_dbit_baud_rate", "5000000", "set dbit baud rate failed"},
};
const SetUpStep kAfterInit[] = {
    {"%1/initenal_resistance", "1", "enable terminal resistance failed"},
    {"%1/tx_timeout", "100", "set send timeout failed"},
};

void print(const QString &text)
{
    qDebug().noquote() << text;
}

} // namespace

Axis3::Axis3(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Axis3)
    , m_records(kReceiveCapacity)
{
    ui->setupUi(this);
}

Axis3::~Axis3()
{
    stopReceiving();
    closeDevice();
    delete ui;
}

bool Axis3::hasDevice() const
{
    QMutexLocker lock(&m_adapterLock);
    return bool(m_device);
}

bool Axis3::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}

void Axis3::labelSlots() {}

QString Axis3::frameLine(int position, const zcan::FdFrame &frame)
{
    const quint32 word = frame.id;
    // Error takes precedence over remote. The extended bit picks the padded width, so standard id
    // 9 prints as "009" and an extended id as eight digits.
    const bool extended = (word & zcan::kExtendedFrameFlag) != 0;
    QString type;
    if (word & zcan::kErrorFrameFlag)
        type = QStringLiteral("错误帧");
    else if (word & zcan::kRemoteFrameFlag)
        type = extended ? QStringLiteral("扩展远程帧") : QStringLiteral("标准远程帧");
    else
        type = extended ? QStringLiteral("扩展数据帧") : QStringLiteral("标准数据帧");

    const QString id = QString::number(word & zcan::kIdentifierMask, 16).rightJustified(extended ? 8 : 3, QLatin1Char('0'));
    // The record holds 64 data bytes; a length beyond them shows what is there.
    const int shown = std::min<int>(frame.len, zcan::kMaxDataLength);
    QString data;
    for (int i = 0; i < shown; ++i)
        data += QStringLiteral("%1 ").arg(frame.data[i], 2, 16, QLatin1Char('0')).toUpper();

    return QStringLiteral("帧[%1]: 类型=%2, ID=0x%3, 长度=%4, 数据=%5")
        .arg(position)
        .arg(type, id)
        .arg(frame.len)
        .arg(data);
}

zcan::TransmitRecord Axis3::testFrame()
{
    zcan::TransmitRecord record;
    record.frame.id = 9; // a standard data frame: no flag bit set
    record.frame.len = 2;
    record.frame.flags = zcan::kBitRateSwitch;
    record.frame.data[0] = 0xCD;
    record.frame.data[1] = 0x00;
    record.transmitType = 0;
    return record;
}

void Axis3::on_pushButton_clicked()
{
    // An earlier click's thread and adapter go first: the adapter is held
    // by one open at a time, and its thread must not read a closed device.
    stopReceiving();
    closeDevice();

    {
        QMutexLocker lock(&m_adapterLock);
        m_device = ZCAN_OpenDevice(kDeviceType, kDeviceIndex, 0);
        if (!m_device) {
            print(QStringLiteral("open device failed"));
            return;
        }
    }

    // Channel 0 is set up before channel 1. If channel 1 fails, channel 0 stays started until
    // failSetUp closes the device, and no thread starts.
    for (int channel = 0; channel < kChannels; ++channel) {
        QString failure;
        if (!setUpChannel(channel, &failure)) {
            failSetUp(failure);
            return;
        }
    }

    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        // Cleared before the thread starts; a stop flag left from an earlier stop would otherwise
        // end the new thread's first pause at once.
        m_stopRequested = false;
    }
    // Set before the thread exists so isReceiving is true from here; receiveLoop clears it when
    // its cycles end.
    m_receiving = true;
    m_receiveThread = std::thread([this] { receiveLoop(); });

    {
        // Printed under the adapter's lock: the receive thread prints what one
        // read brought under it too, so its lines stay together.
        QMutexLocker lock(&m_adapterLock);
        ZCAN_SetValue(m_device, "0/set_cn", "abc");
        QByteArray serial = ZCAN_GetValue(m_device, "0/get_cn/1");
        // The property is NUL-padded text; shown up to its first NUL.
        const qsizetype nul = serial.indexOf('\0');
        if (nul >= 0)
            serial.truncate(nul);
        print(QStringLiteral("sn: ") + QString::fromUtf8(serial));
    }

    const zcan::TransmitRecord frame = testFrame();
    // A failed send returns without stopping the thread or closing the adapter.
    for (int i = 0; i < 2; ++i) {
        quint32 sent = 0;
        {
            QMutexLocker lock(&m_adapterLock);
            sent = ZCAN_TransmitFD(m_device, &frame, 1);
        }
        if (sent != 1) {
            print(QStringLiteral("发送数据失败"));
            return;
        }
    }

    // No lock is held while sleeping, so the receive thread may read the frames first.
    QThread::msleep(kSettleMs);

    QMutexLocker lock(&m_adapterLock);
    readWaiting();
}

bool Axis3::setUpChannel(int channel, QString *failure)
{
    QMutexLocker lock(&m_adapterLock);
    const auto write = [&](const SetUpStep &step) {
        // "%1" becomes the channel, e.g. channel 1 gives "1/canfd_standard".
        const QByteArray path = QString::fromLatin1(step.path).arg(channel).toLatin1();
        if (ZCAN_SetValue(m_device, path.constData(), step.value))
            return true;
        *failure = QString::fromLatin1(step.failure);
        return false;
    };

    for (const SetUpStep &step : kBeforeInit)
        if (!write(step))
            return false;

    zcan::ChannelConfig config;
    config.canType = zcan::kTypeCanFd;
    const zcan::ChannelHandle handle = ZCAN_InitCAN(m_device, quint32(channel), &config);
    if (!handle) {
        *failure = QStringLiteral("init channel failed!");
        return false;
    }

    for (const SetUpStep &step : kAfterInit)
        if (!write(step))
            return false;

    if (channel == 0)
        ZCAN_SetValue(m_device, "0/set_device_recv_merge", "0"); // its result does not matter

    if (!ZCAN_StartCAN(handle)) {
        // The text names channel 0 for either channel.
        *failure = QStringLiteral("start channel 0 failed");
        return false;
    }
    return true;
}

void Axis3::failSetUp(const QString &failure)
{
    print(failure);
    // The adapter is closed before the modal prompt, so it is not held while the user reads it.
    closeDevice();
    Prompts::instance().warning(this, QStringLiteral("CAN测试"),
                                QStringLiteral("%1\n适配器已关闭，测试结束。").arg(failure));
}

void Axis3::readWaiting()
{
    const quint32 waiting = ZCAN_GetReceiveNum(m_device, zcan::kTypeCanFd);
    print(QStringLiteral("可接收帧数: %1").arg(waiting));
    if (waiting < 1) {
        print(QStringLiteral("无数据可接收"));
        return;
    }
    // Cleared on each read so records past the count just read hold no earlier frames.
    std::fill(m_records.begin(), m_records.end(), zcan::ReceiveRecord{});
    // With 150 frames waiting, 100 are asked for; the rest wait for a later read.
    const quint32 capacity = std::min<quint32>(waiting, kReceiveCapacity);
    // Clamped so the print loop never indexes past the records asked for, whatever count the
    // library returns.
    const quint32 read = std::min(ZCAN_ReceiveFD(m_device, m_records.data(), capacity, kReceiveWaitMs), capacity);
    if (read == 0) {
        // errno is taken at once, before printing can change it.
        const int error = errno;
        print(QStringLiteral("接收数据失败，错误码 %1").arg(error));
        return;
    }
    print(QStringLiteral("实际接收到 %1 帧数据").arg(read));
    for (quint32 i = 0; i < read; ++i)
        print(frameLine(int(i), m_records[i].frame));
}

void Axis3::receiveLoop()
{
    for (int cycle = 0; cycle < kReceiveCycles; ++cycle) {
        {
            QMutexLocker lock(&m_adapterLock);
            // A handle cleared by closeDevice ends the cycles early.
            if (!m_device)
                break;
            readWaiting();
        }
        // The pause runs outside the adapter lock, so the GUI thread is not blocked for a second.
        std::unique_lock<std::mutex> lock(m_stopMutex);
        // True only when a stop was requested during the scaled pause; a timeout goes on to the
        // next cycle.
        if (m_stopWake.wait_for(lock, tavro::TimeScale::scaled(kCyclePauseMs), [this] { return m_stopRequested; }))
            break;
    }
    m_receiving = false;
}

void Axis3::stopReceiving()
{
    // Not joinable means no thread was started or it was already joined.
    if (!m_receiveThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopRequested = true;
    }
    m_stopWake.notify_all();
    m_receiveThread.join();
    m_receiving = false;
}

void Axis3::closeDevice()
{
    QMutexLocker lock(&m_adapterLock);
    if (m_device)
        ZCAN_CloseDevice(m_device);
    // Reset so hasDevice reports false and a second close calls nothing.
    m_device = zcan::DeviceHandle{};
}
