#include "engineering/usbotaupdate.h"
#include "ui_usbotaupdate.h"

#include "shell/prompts.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextStream>

namespace {

QString timeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

} // namespace

UsbOtaUpdate::UsbOtaUpdate(QWidget *parent)
    : QWidget(parent)
    , firmwareFolder(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
    , ui(new Ui::UsbOtaUpdate)
{
    ui->setupUi(this);
    ui->textEdit->document()->setMaximumBlockCount(kMaxLogLines);
    connect(this, &UsbOtaUpdate::showOtaLog, this, &UsbOtaUpdate::showOtaUpdateLogClicket);
    connect(this, &UsbOtaUpdate::selete_pb_status, this, &UsbOtaUpdate::selete_pb_status_clicked);

    procedure = new OtaProcedure(OtaProcedure::Profile::serial(), otaResult, this);
    // The procedure emits in this thread, in order; the page only puts the
    // serial link's bytes around its commands and data.
    connect(procedure, &OtaProcedure::commandReady, this,
            [this](quint8 subCommand, const QByteArray &payload, quint32) { onCommand(subCommand, payload); });
    connect(procedure, &OtaProcedure::dataReady, this, [this](const QByteArray &bytes) {
        emit sendOtaPacket(QByteArray(1, char(OtaData)) + bytes);
    });
    connect(procedure, &OtaProcedure::askResult, this, &UsbOtaUpdate::obtain_upgrade_return_value);
    connect(procedure, &OtaProcedure::linkReset, this, [this](int a, int b) { emit resert_signal(a, b); });
    connect(procedure, &OtaProcedure::logLine, this, &UsbOtaUpdate::showOtaLog);
    connect(procedure, &OtaProcedure::finished, this, [this](bool succeeded) {
        emit selete_pb_status(0);
        emit upgradeEnded(succeeded);
    });
}

UsbOtaUpdate::~UsbOtaUpdate()
{
    procedure->stop();
    delete ui;
}

void UsbOtaUpdate::onCommand(quint8 subCommand, const QByteArray &payload)
{
    const QByteArray data = QByteArray(1, char(subCommand)) + payload;
    emit sendOtaRequet(data, int(data.size()));
}

bool UsbOtaUpdate::setOtaResult(quint32 ask, int result)
{
    return procedure->answer(ask, result);
}

bool UsbOtaUpdate::isUpgrading() const
{
    return procedure->isRunning();
}

void UsbOtaUpdate::stopUpgrade()
{
    if (!procedure->stop())
        return;
    emit showOtaLog(QStringLiteral("升级已停止"));
    emit selete_pb_status(0);
    emit upgradeEnded(false);
}

// ---------------------------------------------------------------- buttons

void UsbOtaUpdate::on_pb_start_update_clicked()
{
    if (!deviceOnline) {
        emit showOtaLog(QStringLiteral("设备未连接"));
        return;
    }
    if (procedure->isRunning())
        return; // the button is disabled meanwhile
    const QString path = Prompts::instance().getOpenFileName(this, QStringLiteral("获取升级文件"), firmwareFolder,
                                                             QStringLiteral("bin File(*.bin)"));
    if (path.isEmpty()) {
        emit showOtaLog(QStringLiteral("未选择升级文件"));
        return;
    }
    firmwareFolder = QFileInfo(path).absolutePath();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        emit showOtaLog(QStringLiteral("打开文件失败"));
        return;
    }
    // The packet count and index are 16-bit fields: a larger image can't be
    // announced, so it is refused before anything is sent (and, for a file
    // that tells its size, before anything is read). A file that doesn't is
    // read in chunks up to one byte past the limit.
    const qint64 maxBytes = qint64(OtaProcedure::kMaxPackets) * procedure->profile().packetSize;
    QByteArray image;
    bool tooLarge = false;
    if (!file.isSequential()) {
        tooLarge = file.size() > maxBytes;
        if (!tooLarge)
            image = file.readAll();
    } else {
        while (!tooLarge) {
            const QByteArray chunk = file.read(64 * 1024);
            if (chunk.isEmpty())
                break;
            image += chunk;
            tooLarge = image.size() > maxBytes;
        }
    }
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (tooLarge) {
        emit showOtaLog(QStringLiteral("文件过大"));
        return;
    }
    if (readFailed) {
        emit showOtaLog(QStringLiteral("打开文件失败"));
        return;
    }
    if (image.isEmpty()) {
        emit showOtaLog(QStringLiteral("文件为空"));
        return;
    }

    firmware = image;
    packetCount = quint16(OtaProcedure::packetCountFor(firmware.size(), procedure->profile().packetSize));
    ui->textEdit->clear();
    ui->pb_start_update->setEnabled(false);
    if (!procedure->start(firmware))
        ui->pb_start_update->setEnabled(true);
}

void UsbOtaUpdate::on_pb_query_version_clicked()
{
    appendLine(timeStamp() + QStringLiteral("软件版本：") + softwareVersion + QStringLiteral(", 硬件版本：")
               + hardwareVersion + QStringLiteral(", 序列号：") + serialNumber);
}

void UsbOtaUpdate::on_pb_update_log_clicked()
{
    const QString path = Prompts::instance().getSaveFileName(this, QStringLiteral("保存文件"), QString(),
                                                             QStringLiteral("文本文件 (*.txt)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    bool written = false;
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream out(&file);
        out.setEncoding(QStringConverter::Utf8);
        out << ui->textEdit->toPlainText();
        out.flush();
        // A full disk or a broken medium shows only when the bytes are flushed.
        written = out.status() == QTextStream::Ok && file.flush() && file.error() == QFileDevice::NoError;
        file.close();
        written = written && file.error() == QFileDevice::NoError;
    }
    if (written)
        Prompts::instance().information(this, QStringLiteral("成功"), QStringLiteral("文件保存成功！"));
    else
        Prompts::instance().warning(this, QStringLiteral("错误"), QStringLiteral("无法保存文件！"));
}

// ---------------------------------------------------------------- log and button state

void UsbOtaUpdate::showOtaUpdateLogClicket(QString text)
{
    appendLine(timeStamp() + QLatin1Char(' ') + text);
}

void UsbOtaUpdate::selete_pb_status_clicked(int id)
{
    if (id == 0)
        ui->pb_start_update->setEnabled(true);
    else if (id == 1)
        ui->pb_start_update->setEnabled(false);
}

void UsbOtaUpdate::appendLine(const QString &line)
{
    QTextDocument *doc = ui->textEdit->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    if (!doc->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    ui->textEdit->moveCursor(QTextCursor::End);
}
