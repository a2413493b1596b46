#pragma once
// The firmware upgrade page of the CAN-FD user window. The user picks an
// image; the upgrade procedure (engineering/otaprocedure.h) runs it on a
// worker thread of the page: a request, per 2048-byte block one header and
// 32 packets of 64 bytes, a finish, a reboot and a reconnection of the link,
// every step logged with a time stamp.
//
// The page owns no link. Its host window sends each command as a CAN-FD
// request and hands every firmware answer of the hand back:
//
//   page -> host                                    host -> page
//   sendOtaRequet(sub, data, len)  {0xF1, sub, 1}   setOtaAnswer(command, sub,
//   sendOtaPacket(data)            {0xF0, 0, 1},      result) for every firmware
//                                  64 bytes           answer the link reports
//   resert_signal(a, b)            link control     deviceOnline, softwareVersion,
//   obtain_upgrade_return_value()  needs nothing      hardwareVersion, serialNumber
//   upgradeStarted()               the start          after connect / disconnect
//   upgradeEnded(succeeded)        every end
//
// Answers arrive on their own. Each is taken only for the step it belongs
// to, told by its command and sub-command: the request (0xF1, 1), a block
// (0xF2, or 0xF1 with 2) once all of the block's packets have gone out, the
// finish (0xF1, 3) and the reboot (0xF1, 4). So a late answer to an earlier
// step never counts for a later one, and a step's wait ends as soon as its
// answer comes. A hand that leaves the sub-command bits of its answers at 0
// (the protocol reads only the command) answers the step that waits. Every
// answer not taken is put on the debug output.
//
// All signals are emitted in the page's thread, in the order the procedure
// produced them. The start button is enabled again when the run has ended,
// after the reconnection, so that no second upgrade starts while the first
// still takes the link down and up. upgradeEnded comes once per upgrade, at
// every end (success, failure, stopUpgrade()); a page destroyed during an
// upgrade stops and joins its worker and emits nothing more.

#include "engineering/otaprocedure.h"
#include "engineering/usbotahost.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QWidget>

#include <atomic>

class QPushButton;
class QTextEdit;

class K12_CanFdOta : public QWidget, public usbotahost::UpgradePage
{
    Q_OBJECT

public:
    static constexpr int kBlockSize = 2048;
    static constexpr int kPacketSize = 64;
    // The upgrade over the CAN-FD link: answers pushed by the link, the
    // request resent every 30 ms up to eleven times until the hand accepts
    // it, the reboot sent as 04 00 00 00 and judged from the finish's result
    // unless the hand answers it.
    static OtaProcedure::Profile profile();

    explicit K12_CanFdOta(QWidget *parent = nullptr);
    ~K12_CanFdOta() override;

    // A firmware answer of the hand: the answer's command (0xF1 or 0xF2),
    // the sub-command its identifier names and the result (0 success, any
    // other value the hand's code). True when it was taken as the answer of
    // the running step; false when no upgrade runs or it belongs to no
    // step awaiting an answer.
    bool setOtaAnswer(int command, int subCommand, int result);
    // Ends a running upgrade at once: logs `reason` ("升级已停止" when
    // empty), enables the start button and emits upgradeEnded(false).
    // Nothing while no upgrade runs.
    void stopUpgrade(const QString &reason = QString()) override;
    bool isUpgrading() const override;
    // One line of the log, as the procedure's own lines come.
    void logUpgradeLine(const QString &text) override { emit showOtaLog(text); }

    QTextEdit *log() const { return m_log; }
    QPushButton *startButton() const { return m_start; }

    // The result of the step running or the last one: -1 while the request
    // waits, 99 no answer, 0 success, any other value the hand's code.
    // Written by the procedure only; hosts answer through setOtaAnswer.
    std::atomic<int> otaResult{-1};
    // Written by the host: true while its adapter is connected, and the
    // texts of the hand's manufacturer report.
    bool deviceOnline = false;
    QString softwareVersion;
    QString hardwareVersion;
    QString serialNumber;
    // Start folder of the file dialog: the desktop at first, then the folder
    // of the image picked last (kept in memory only).
    QString firmwareFolder;

    // The image of the last upgrade started: its file (closed), its bytes
    // and its block count.
    QFile firmwareFile;
    QByteArray firmwareData;
    quint16 blockCount = 0;

signals:
    void showOtaLog(QString str);
    void selete_pb_status(int id);
    // One upgrade command: its sub-command and `len` bytes of data (request
    // 6, block header, finish and reboot 4).
    void sendOtaRequet(int subCommand, QByteArray data, int len);
    // One packet: 64 bytes of the current block.
    void sendOtaPacket(QByteArray data);
    // a != 0: take the link offline and close the adapter; a == 0, b == 2:
    // connect again in full; a == 0, any other b: reopen.
    void resert_signal(int a, int b = 1);
    // The procedure looked at its result; the answers come without asking.
    void obtain_upgrade_return_value();
    // An upgrade has started, before its first command reaches the host:
    // the host's link belongs to it until the hand restarts or it ends.
    void upgradeStarted();
    // The upgrade has ended; `succeeded` when the hand took the image.
    void upgradeEnded(bool succeeded);

public slots:
    void on_pb_query_version_clicked();
    void on_pb_start_update_clicked();
    void on_pb_update_log_clicked();
    // One log line: the time, a blank, str.
    void showOtaUpdateLogClicket(QString str);
    // 0 enables "开始升级", 1 disables it, anything else does nothing.
    void selete_pb_status_clicked(int id);

private:
    void buildForm();
    void onCommand(quint8 subCommand, const QByteArray &payload, quint32 tag);
    void onPacket(const QByteArray &bytes);

    QTextEdit *m_log = nullptr;
    QPushButton *m_start = nullptr;
    // A child of the page; the destructor stops and joins it before anything
    // of the page goes away.
    OtaProcedure *m_procedure = nullptr;

    // The command last handed to the host, to match the answers with.
    quint32 m_commandTag = 0;
    quint8 m_commandSub = 0;
    int m_packetsOut = 0; // packets of the current block handed to the host
};
