/*
 * Drives the adapter library for both CAN-FD managers. openDevice and startChannel bring the
 * adapter up, and send_canfd_data_clicket checks a request before transmitFrame sends it. A
 * receive thread loops over pollReceived and processReceived and hands the records it reads to
 * handleRecords. A semaphore wakes that thread on the channel's start, on each transmission and on
 * the stop, and deviceMutex keeps its adapter calls from overlapping a close.
 */
#include "links/canfdmanagerbase.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

struct DeviceType
{
    const char *name;
    quint32 type;
};

// Library device type numbers, looked up by the names openDevice accepts; a name not listed here
// is refused.
constexpr DeviceType kDeviceTypes[] = {
    {"ZCAN_USBCANFD_200U", zcan::kUsbCanFd200U},
    {"ZCAN_USBCANFD_100U", zcan::kUsbCanFd100U},
    {"ZCAN_USBCANFD_MINI", zcan::kUsbCanFdMini},
};

// Only this channel is configured, and path() puts its number into each setting name.
constexpr int kChannel = 0;

} // namespace

CanFdManagerBase::CanFdManagerBase(const Variant &variant, QObject *parent)
    : QObject(parent), m_variant(variant), m_records(kReceiveBatch)
{
    qRegisterMetaType<CanFdFrame>("CanFdFrame");
    // Direct: the loop runs in the receive thread, not in the manager's.
    connect(&receiveThread, &QThread::started, this, &CanFdManagerBase::receiveLoop, Qt::DirectConnection);
    // The thread starts before any device is open; receiveLoop then finds the channel closed and
    // blocks on the semaphore.
    receiveThread.start(QThread::InheritPriority);
}

CanFdManagerBase::~CanFdManagerBase()
{
    stopReceiving();
    closeDevice();
}

void CanFdManagerBase::stopReceiving()
{
    stopFlag = true;
    // The release wakes a loop blocked in acquire so that it sees stopFlag; without it, wait()
    // would hang while the channel is closed.
    receiveSemaphore.release();
    receiveThread.quit();
    receiveThread.wait();
}

bool CanFdManagerBase::openDevice(const QString &deviceTypeName, int deviceIndex)
{
    const auto *entry = std::find_if(std::begin(kDeviceTypes), std::end(kDeviceTypes),
                                     [&](const DeviceType &t) { return deviceTypeName == QLatin1String(t.name); });
    if (entry == std::end(kDeviceTypes) || deviceIndex < 0)
        return false;
    if (deviceHandle)
        closeDevice();
    // The open runs without the lock; the lock is held only to store the handle, and an empty
    // handle keeps the receive loop idle.
    const zcan::DeviceHandle handle = ZCAN_OpenDevice(entry->type, quint32(deviceIndex), 0);
    QMutexLocker lock(&deviceMutex);
    deviceHandle = handle;
    return bool(handle);
}

bool CanFdManagerBase::startChannel(const QStringList &)
{
    zcan::DeviceHandle handle;
    {
        QMutexLocker lock(&deviceMutex);
        // The handle is copied under the lock; the settings calls then use the copy, on the
        // manager thread that alone writes the handle.
        handle = deviceHandle;
    }
    const auto fail = [this](const char *text) {
        qDebug("%s", text);
        closeDevice();
        return false;
    };
    // For example, "%d/tx_timeout" becomes "0/tx_timeout".
    const auto path = [](const char *format) { return QByteArray(format).replace("%d", QByteArray::number(kChannel)); };

    if (!ZCAN_SetValue(handle, path("%d/canfd_standard").constData(), "0"))
        return fail("set canfd standard failed");
    if (!ZCAN_SetValue(handle, path("%d/canfd_abit_baud_rate").constData(), "1000000"))
        return fail("set abit baud rate failed");
    if (!ZCAN_SetValue(handle, path("%d/canfd_dbit_baud_rate").constData(), "5000000"))
        return fail("set dbit baud rate failed");
    zcan::ChannelConfig config;
    config.canType = zcan::kTypeCanFd;
    // The channel handle serves the start only; a failed initialisation
    // shows there, as a start that fails.
    const zcan::ChannelHandle channel = ZCAN_InitCAN(handle, kChannel, &config);
    if (!ZCAN_SetValue(handle, path("%d/initenal_resistance").constData(), "1"))
        return fail("enable terminal resistance failed");
    if (!ZCAN_SetValue(handle, path("%d/tx_timeout").constData(), "100"))
        return fail("set send timeout failed");
    // The result is not checked, so a failure of this setting does not stop the start.
    ZCAN_SetValue(handle, "0/set_device_recv_merge", "0");
    if (!ZCAN_StartCAN(channel))
        return fail("start channel 0 failed");
    // connected is set only after a successful start, so pollReceived does not query the adapter
    // before the channel runs.
    connected = true;
    // The receive loop sleeps while the channel is closed; let it look now.
    receiveSemaphore.release();
    return true;
}

void CanFdManagerBase::closeDevice()
{
    qDebug("关闭");
    zcan::DeviceHandle handle;
    {
        QMutexLocker lock(&deviceMutex);
        handle = deviceHandle;
        deviceHandle = zcan::DeviceHandle{};
        connected = false;
    }
    // The handle was cleared under the lock before this close, so the receive thread sees no
    // handle rather than a closing one.
    if (handle)
        ZCAN_CloseDevice(handle);
}

void CanFdManagerBase::send_canfd_data_clicket(CanFdFrame cfd, QByteArray payload, int len)
{
    // The flags are reset even for a refused request: a waiter then sees
    // "no answer", never an earlier answer of the same command.
    const auto reset = [this](int cmd) {
        // Command bytes 243 to 255 have no flag; they are sent without a reset.
        if (cmd < kReplyFlagCount)
            replyFlags[std::size_t(cmd)] = -1;
    };
    if (canfd::isOtaCommand(cfd.cmd)) {
        // With this variant off, only the 0xF2 flag is reset, so an earlier value of the 0xF1 flag
        // stays.
        if (m_variant.otaResetsCommandFlag)
            reset(canfd::kOtaCommand);
        reset(canfd::kOtaAnswer);
    } else {
        reset(cfd.cmd);
        // Firmware requests take the other branch, so the upgrade's ownership never refuses them.
        if (m_upgradeOwnsLink.load()) {
            // Nothing but the upgrade moves or asks a hand that is being flashed.
            qWarning("CAN-FD request 0x%02x refused: a firmware upgrade owns the link", unsigned(cfd.cmd));
            return;
        }
    }
    // A len of -1 sends the whole payload and 0 sends an empty frame. For a 3-byte payload, len 3
    // sends all three bytes and len 5 is refused.
    if (len < -1 || len > payload.size()) {
        qWarning("CAN-FD request of %d bytes with %lld at hand; not sent", len, qlonglong(payload.size()));
        transmitFailed(EINVAL, QByteArray());
        return;
    }
    const QByteArray bytes = len < 0 ? payload : payload.left(len);
    if (!canfd::fitsIdentifier(cfd)) {
        qWarning("CAN-FD request {%d, %d, %d} does not fit an identifier; not sent", cfd.cmd, cfd.index, cfd.rw);
        transmitFailed(EINVAL, bytes);
        return;
    }
    transmitFrame(canfd::identifier(cfd, addressBytes), bytes);
}

bool CanFdManagerBase::transmitFrame(quint32 identifier, const QByteArray &payload)
{
    // Checked before the memcpy, because the frame's data holds at most kMaxDataLength bytes.
    if (payload.size() > zcan::kMaxDataLength) {
        qWarning("CAN-FD payload of %lld bytes refused; 64 at most", qlonglong(payload.size()));
        transmitFailed(EMSGSIZE, payload);
        return false;
    }
    zcan::TransmitRecord record;
    // The mask is applied before the extended flag is added, so the flag is never masked off.
    record.frame.id = identifier & zcan::kIdentifierMask;
    if (m_variant.extendedIdentifier)
        record.frame.id |= zcan::kExtendedFrameFlag;
    record.frame.len = quint8(payload.size());
    record.frame.flags = zcan::kBitRateSwitch;
    std::memcpy(record.frame.data, payload.constData(), std::size_t(payload.size()));
    record.transmitType = 0;

    zcan::DeviceHandle handle;
    {
        QMutexLocker lock(&deviceMutex);
        handle = deviceHandle;
    }
    if (ZCAN_TransmitFD(handle, &record, 1) == 1) {
        // A sent request wakes the receive thread at once, so its answer is read without waiting
        // out the poll pause.
        receiveSemaphore.release();
        return true;
    }
    // The code passes on whatever errno holds after the failed library call.
    transmitFailed(errno, payload);
    return false;
}

void CanFdManagerBase::receiveLoop()
{
    while (!stopFlag) {
        // While the channel is open, each pass waits at most kReceivePollMs, less when a
        // transmission releases the semaphore. While it is closed, the loop blocks until a
        // release. Releases add up, so several sends give as many passes without a pause.
        if (pollReceived())
            receiveSemaphore.tryAcquire(1, kReceivePollMs);
        else
            receiveSemaphore.acquire();
    }
}

bool CanFdManagerBase::pollReceived()
{
    quint32 waiting = 0;
    {
        QMutexLocker lock(&deviceMutex);
        if (!connected || !deviceHandle)
            return false;
        // The count is read under the lock; if the device is closed before the read,
        // processReceived finds no handle and returns.
        waiting = ZCAN_GetReceiveNum(deviceHandle, zcan::kTypeCanFd);
    }
    // A count above INT_MAX is capped before the int conversion, and processReceived then caps it
    // again at kReceiveBatch.
    if (waiting > 0)
        processReceived(int(std::min<quint32>(waiting, INT_MAX)));
    return true;
}

void CanFdManagerBase::processReceived(int number)
{
    quint32 read = 0;
    int error = 0;
    {
        QMutexLocker lock(&deviceMutex);
        if (!deviceHandle)
            return; // closed meanwhile
        // With 250 frames waiting, this pass reads 100 and later passes read the rest; a count of
        // 0 would still ask for one frame.
        const quint32 wanted = quint32(std::clamp(number, 1, kReceiveBatch));
        read = ZCAN_ReceiveFD(deviceHandle, m_records.data(), wanted, kReceiveWaitMs);
        // errno is taken right after the call and still under the lock, before any other call can
        // change it.
        error = errno;
    }
    if (read == 0) {
        qDebug().noquote() << QStringLiteral("接收数据失败，错误码") << error;
        return;
    }
    // Decoding runs outside the lock, so a slow handler never holds up closeDevice.
    handleRecords(m_records.data(), int(read));
}
