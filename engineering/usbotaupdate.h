#pragma once
// The firmware upgrade page of the serial link. The user picks an image; the
// upgrade procedure (engineering/otaprocedure.h) runs it on a worker thread
// of the page: a request, per 2048-byte packet one header and 32 data
// sub-frames, a finish, a reboot and a reconnection of the link.
//
// The page owns no link. A host page (the debug hub, the user window) owns
// it and wires these, with connections made in its own thread:
//
//   page -> host                             host -> page
//   sendOtaRequet(data, len)   command 241   setOtaResult(ask, result): the answer
//   sendOtaPacket(data)        command 240     to obtain_upgrade_return_value(ask),
//   obtain_upgrade_return_value(ask)            given from the slot that took it
//   resert_signal(a, b)        link control   deviceOnline, softwareVersion,
//   upgradeStarted()           the start        hardwareVersion, serialNumber
//   upgradeEnded(succeeded)    every end
//                                               after connect / disconnect
//
// (engineering/usbotahost.h does the host's side of the first three with
// the host's controller.) All signals are emitted in the page's thread, in
// the order the procedure produced them. upgradeEnded comes once per
// upgrade, at every end (success, failure, stopUpgrade()), so that a host
// that paused its poll for the upgrade starts it again; a page that is
// destroyed during an upgrade stops and joins its worker and emits nothing
// more.

#include "engineering/otapagekit.h"
#include "engineering/otaprocedure.h"
#include "engineering/usbotahost.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <atomic>

namespace Ui {
class UsbOtaUpdate;
}

class UsbOtaUpdate : public QWidget, public usbotahost::UpgradePage
{
    Q_OBJECT

public:
    // Lines the log view keeps.
    static constexpr int kMaxLogLines = otapage::kMaxLogLines;

    explicit UsbOtaUpdate(QWidget *parent = nullptr);
    ~UsbOtaUpdate() override;

    // The host's answer to ask `ask`: 0 success, 99 no answer from the hand,
    // any other value the hand's error code. Only the answer to the ask the
    // procedure waits for is taken (true); any other is ignored.
    bool setOtaResult(quint32 ask, int result);
    // Ends a running upgrade at once: logs `reason` ("升级已停止" when
    // empty), enables the start button and emits upgradeEnded(false).
    // Nothing while no upgrade runs.
    void stopUpgrade(const QString &reason = QString()) override;
    bool isUpgrading() const override;
    // One line of the log, as the procedure's own lines come.
    void logUpgradeLine(const QString &text) override { emit showOtaLog(text); }

    // The result of the last step: -1 while the request waits, 0 success,
    // 99 no answer, any other value the hand's error code.
    std::atomic<int> otaResult{-1};
    // Written by the host: true while its link is connected, and the texts it
    // shows for these values after it has connected.
    bool deviceOnline = false;
    QString softwareVersion;
    QString hardwareVersion;
    QString serialNumber;
    // Start folder of the file dialog: the desktop at first, then the folder
    // of the image picked last.
    QString firmwareFolder;

    // The image of the last upgrade started and its packet count.
    QByteArray firmware;
    quint16 packetCount = 0;

signals:
    void showOtaLog(QString text);
    void selete_pb_status(int id);
    // One upgrade command: the sub-command byte, then its data (request 7
    // bytes, packet header, finish and reboot 5 bytes each).
    void sendOtaRequet(QByteArray data, int len);
    // One data sub-frame: 0, then 64 bytes of the packet.
    void sendOtaPacket(QByteArray data);
    // Asks for the hand's answer to the last command; see setOtaResult.
    void obtain_upgrade_return_value(quint32 ask);
    // a != 0: take the link offline; a == 0, b == 2: connect again in full
    // and restart the poll; a == 0, any other b: reopen the port.
    void resert_signal(int a, int b = 1);
    // An upgrade has started, before its first command reaches the host: the
    // host's link belongs to it until upgradeEnded.
    void upgradeStarted();
    // The upgrade has ended; `succeeded` when the hand took the image.
    void upgradeEnded(bool succeeded);

public slots:
    void on_pb_start_update_clicked();
    void on_pb_query_version_clicked();
    void on_pb_update_log_clicked();
    void showOtaUpdateLogClicket(QString text);
    void selete_pb_status_clicked(int id);

private:
    void onCommand(quint8 subCommand, const QByteArray &payload);

    Ui::UsbOtaUpdate *ui;
    // A child of the page; the destructor stops and joins it before anything
    // of the page goes away.
    OtaProcedure *procedure = nullptr;
};
