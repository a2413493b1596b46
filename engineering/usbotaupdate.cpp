/*
 * Serial upgrade page that hands the chosen image to an OtaProcedure and relays that procedure's
 * signals to the host. Commands become sendOtaRequet with the sub-command byte in front, and data
 * chunks become sendOtaPacket with an OtaData byte in front. Answer requests pass through as
 * obtain_upgrade_return_value, and the host's result returns through setOtaResult to
 * procedure->answer. The start button stays disabled while a run is in progress, and
 * selete_pb_status(0) re-enables it on both paths that emit upgradeEnded: finished and
 * stopUpgrade.
 */
#include "engineering/usbotaupdate.h"
#include "ui_usbotaupdate.h"

#include "engineering/otapagekit.h"
#include "shell/filesave.h"

#include <QPushButton>

UsbOtaUpdate::UsbOtaUpdate(QWidget *parent)
    : QWidget(parent)
    , firmwareFolder(otapage::firmwareFolder())
    , ui(new Ui::UsbOtaUpdate)
{
    ui->setupUi(this);
    otapage::prepareLog(ui->textEdit);
    connect(this, &UsbOtaUpdate::showOtaLog, this, &UsbOtaUpdate::showOtaUpdateLogClicket);
    connect(this, &UsbOtaUpdate::selete_pb_status, this, &UsbOtaUpdate::selete_pb_status_clicked);

    // The procedure is a QObject child of the page, but the destructor still stops it explicitly
    // before ui is deleted.
    procedure = new OtaProcedure(OtaProcedure::Profile::serial(), otaResult, this);
    // The procedure emits in this thread, in order; the page only puts the
    // serial link's bytes around its commands and data.
    connect(procedure, &OtaProcedure::commandReady, this,
            [this](quint8 subCommand, const QByteArray &payload, quint32) { onCommand(subCommand, payload); });
    connect(procedure, &OtaProcedure::dataReady, this, [this](const QByteArray &bytes) {
        // One OtaData byte is prefixed to each chunk, which gives the sub-frame whose length
        // sendPacket checks.
        emit sendOtaPacket(QByteArray(1, char(OtaData)) + bytes);
    });
    connect(procedure, &OtaProcedure::askResult, this, &UsbOtaUpdate::obtain_upgrade_return_value);
    connect(procedure, &OtaProcedure::linkReset, this, [this](int a, int b) { emit resert_signal(a, b); });
    connect(procedure, &OtaProcedure::logLine, this, &UsbOtaUpdate::showOtaLog);
    // A finished run re-enables the start button and reports its outcome once; stopUpgrade emits
    // the same pair when a run is stopped.
    connect(procedure, &OtaProcedure::finished, this, [this](bool succeeded) {
        emit selete_pb_status(0);
        emit upgradeEnded(succeeded);
    });
}

UsbOtaUpdate::~UsbOtaUpdate()
{
    // Stopping first means no further procedure signal reaches widgets that are about to be
    // deleted.
    procedure->stop();
    delete ui;
}

void UsbOtaUpdate::onCommand(quint8 subCommand, const QByteArray &payload)
{
    // len is the size of the whole array, so sendRequest's range check always passes for these
    // commands.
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

void UsbOtaUpdate::stopUpgrade(const QString &reason)
{
    // A false return from stop() means nothing was running, so no log line and no second
    // upgradeEnded are emitted.
    if (!procedure->stop())
        return;
    emit showOtaLog(reason.isEmpty() ? QStringLiteral("升级已停止") : reason);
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
    // The cap is kMaxPackets packets of the profile's packet size, and chooseImage refuses any
    // larger image.
    const qint64 maxBytes = qint64(OtaProcedure::kMaxPackets) * procedure->profile().packetSize;
    const otapage::ImageChoice choice = otapage::chooseImage(this, firmwareFolder, maxBytes);
    if (!choice.refusal.isEmpty()) {
        emit showOtaLog(choice.refusal);
        return;
    }

    firmware = choice.image;
    packetCount = quint16(OtaProcedure::packetCountFor(firmware.size(), procedure->profile().packetSize));
    ui->textEdit->clear();
    // The button is disabled before start() and re-enabled only if start() refuses, so a second
    // click cannot begin a parallel run.
    ui->pb_start_update->setEnabled(false);
    if (!procedure->start(firmware)) {
        ui->pb_start_update->setEnabled(true);
        return;
    }
    // The procedure's first command is queued behind this: the host holds
    // its link for the upgrade before anything of it goes out.
    emit upgradeStarted();
}

void UsbOtaUpdate::on_pb_query_version_clicked()
{
    otapage::appendLine(ui->textEdit, otapage::versionLine(softwareVersion, hardwareVersion, serialNumber));
}

void UsbOtaUpdate::on_pb_update_log_clicked()
{
    filesave::saveLogAs(this, ui->textEdit->toPlainText());
}

// ---------------------------------------------------------------- log and button state

void UsbOtaUpdate::showOtaUpdateLogClicket(QString text)
{
    otapage::appendLine(ui->textEdit, otapage::timeStamp() + QLatin1Char(' ') + text);
}

void UsbOtaUpdate::selete_pb_status_clicked(int id)
{
    // Only ids 0 and 1 change the button; any other id is ignored.
    if (id == 0)
        ui->pb_start_update->setEnabled(true);
    else if (id == 1)
        ui->pb_start_update->setEnabled(false);
}
