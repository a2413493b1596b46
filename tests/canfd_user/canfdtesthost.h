#pragma once
// A host for the CAN-FD pages in tests: it does for the pages what the
// CAN-FD user window does, over a CanFdControlManager on a thread of its own
// and the simulated adapter. Requests leave through send_canfd_data_signal
// (queued into the manager's thread, payload by value); the manager's
// reports come back queued into the test's thread.
//
//   parameter page   send_switch_signal(joint): reads 3, 4, 0x10, 0x11 and
//                    0x12 of all joints; their reports show the joint's
//                    value in the rows; send_set_data_signal(joint, cmd, v):
//                    {cmd, joint, 1} + the low 16 bits of v, low byte first
//   upgrade page     sendOtaRequet(sub, data, len): {0xF1, sub, 1} + len
//                    bytes; sendOtaPacket(data): {0xF0, 0, 1} + 64 bytes;
//                    every firmware answer to setOtaAnswer; resert_signal:
//                    (a != 0) offline and closed, (0, 2) a full connect,
//                    (0, other) reopened; manufacturer report -> versions
//
// Declare the SimCanAdapter before the host: the manager closes the adapter
// when the host goes.

#include "links/canfdcontrolmanager.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QThread>

#include <functional>

class K12_CanFdOta;
class K12_UserSeleteWidget;

class CanFdTestHost : public QObject
{
    Q_OBJECT
public:
    CanFdTestHost();
    ~CanFdTestHost() override;

    // Opens "ZCAN_USBCANFD_200U" index 0 and starts channel 0, waiting for
    // both; on success marks the pages online and reads the hand's identity.
    bool connectAdapter();
    // Closes the adapter (queued; later requests fail to transmit).
    void disconnectAdapter();

    void serve(K12_UserSeleteWidget *page);
    void serve(K12_CanFdOta *page);

    CanFdControlManager *manager() const { return m_manager; }
    // The resert_signal calls of the upgrade page, in order.
    QList<QPair<int, int>> resets;
    // Firmware answers handed to the upgrade page, and how many it took.
    int answersGiven = 0;
    int answersTaken = 0;
    // Called with each firmware answer before the upgrade page gets it.
    std::function<void(int command, int subCommand, int result)> beforeAnswer;
    // The joint whose parameters the rows show.
    int selectedJoint = 1;

signals:
    void send_canfd_data_signal(CanFdFrame cfd, QByteArray data = QByteArray(), int len = -1);
    void close_canfd_signal();

private:
    void send(quint8 cmd, quint8 index, quint8 rw, const QByteArray &payload = QByteArray());
    void showRow(const char *key, const QList<int> &list);
    void onReset(int a, int b);
    bool openAndStart();

    QThread m_thread;
    CanFdControlManager *m_manager = nullptr;
    QPointer<K12_UserSeleteWidget> m_parameters;
    QPointer<K12_CanFdOta> m_upgrade;
};
