/*
 * Runs a CanFdControlManager on a thread of its own and wires the CAN-FD parameter and upgrade
 * pages to it, so tests can drive those pages without the user window. Page signals become
 * CanFdFrame requests emitted through send_canfd_data_signal into the manager's thread. The
 * manager's threshold, mode and control reports come back to lambdas that fill the parameter
 * page's rows for selectedJoint, and its manufacturer and OTA answers go to the upgrade page.
 * Opening and starting the channel are blocking calls into the manager's thread, so connectAdapter
 * returns only after both have finished. The pages are held by QPointer, so each handler checks
 * that its page still exists.
 */
#include "tests/canfd_user/canfdtesthost.h"

#include "canfd_user/k12_canfdota.h"
#include "canfd_user/k12_userseletewidget.h"

namespace {

// Encodes the low 16 bits of value, low byte first: 0x1234 gives the bytes 0x34, 0x12. Higher bits
// are dropped, so 0x12345 gives 0x45, 0x23.
QByteArray le16(int value)
{
    QByteArray out;
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
    return out;
}

} // namespace

CanFdTestHost::CanFdTestHost()
{
    m_manager = new CanFdControlManager;
    // The manager has no parent, so it can move to m_thread; its slots then run there, and every
    // connection below crosses threads as a queued call.
    m_manager->moveToThread(&m_thread);
    m_thread.start();

    using M = CanFdControlManager;
    connect(this, &CanFdTestHost::send_canfd_data_signal, m_manager, &M::send_canfd_data_clicket);
    connect(this, &CanFdTestHost::close_canfd_signal, m_manager, &M::closeDevice);
    // Each report holds one value per joint; showRow takes the selected joint's entry for the row
    // with the given key.
    connect(m_manager, &M::currentThresholdAll, this, [this](const QList<int> &l) { showRow("3", l); });
    connect(m_manager, &M::temperatureThresholdAll, this, [this](const QList<int> &l) { showRow("4", l); });
    connect(m_manager, &M::controlModeAll, this, [this](const QList<int> &l) { showRow("10", l); });
    connect(m_manager, &M::torqueControlAll, this, [this](const QList<int> &l) { showRow("11", l); });
    connect(m_manager, &M::speedControlAll, this, [this](const QList<int> &l) { showRow("12", l); });
    connect(m_manager, &M::manufacturerInformation, this, [this](const QStringList &list) {
        // Only a report with at least five entries is used; entries 1 to 3 become the serial
        // number and the hardware and software versions.
        if (m_upgrade && list.size() >= 5) {
            m_upgrade->serialNumber = list.at(1);
            m_upgrade->hardwareVersion = list.at(2);
            m_upgrade->softwareVersion = list.at(3);
        }
    });
    connect(m_manager, &M::otaAnswer, this, [this](int command, int sub, int result) {
        if (!m_upgrade)
            return;
        // beforeAnswer sees each answer before the page does. answersGiven counts every answer,
        // and answersTaken counts only those that setOtaAnswer accepted.
        if (beforeAnswer)
            beforeAnswer(command, sub, result);
        ++answersGiven;
        if (m_upgrade->setOtaAnswer(command, sub, result))
            ++answersTaken;
    });
}

CanFdTestHost::~CanFdTestHost()
{
    // The manager goes after its thread has ended.
    m_thread.quit();
    // wait() blocks until the thread's event loop has ended, so the manager is deleted only when
    // none of its slots can still be running.
    m_thread.wait();
    delete m_manager;
}

bool CanFdTestHost::openAndStart()
{
    bool ok = false;
    // With BlockingQueuedConnection, the lambda runs in the manager's thread while this thread
    // waits for its return value in ok.
    QMetaObject::invokeMethod(
        m_manager, [this] { return m_manager->openDevice(QStringLiteral("ZCAN_USBCANFD_200U"), 0); },
        Qt::BlockingQueuedConnection, &ok);
    // A failed open skips the channel start.
    if (!ok)
        return false;
    QMetaObject::invokeMethod(
        m_manager, [this] { return m_manager->startChannel({QStringLiteral("0"), "1Mbps", "5Mbps"}); },
        Qt::BlockingQueuedConnection, &ok);
    return ok;
}

bool CanFdTestHost::connectAdapter()
{
    if (!openAndStart())
        return false;
    if (m_upgrade)
        m_upgrade->deviceOnline = true;
    // Both reads go out after the open and start have completed, so they reach an open device.
    send(1, 0, 0);
    send(2, 0, 0);
    return true;
}

void CanFdTestHost::disconnectAdapter()
{
    if (m_upgrade)
        m_upgrade->deviceOnline = false;
    // Queued, so the close runs in the manager's thread after any requests emitted before it.
    emit close_canfd_signal();
}

void CanFdTestHost::serve(K12_UserSeleteWidget *page)
{
    m_parameters = page;
    connect(page, &K12_UserSeleteWidget::send_switch_signal, this, [this](int joint) {
        selectedJoint = joint;
        // The reports come back later, and showRow uses the selectedJoint set just above.
        for (quint8 cmd : {0x03, 0x04, 0x10, 0x11, 0x12})
            send(cmd, 0, 0);
    });
    connect(page, &K12_UserSeleteWidget::send_set_data_signal, this,
            [this](int joint, int cmd, int value) { send(quint8(cmd), quint8(joint), 1, le16(value)); });
}

void CanFdTestHost::serve(K12_CanFdOta *page)
{
    m_upgrade = page;
    connect(page, &K12_CanFdOta::sendOtaRequet, this, [this](int sub, const QByteArray &data, int len) {
        emit send_canfd_data_signal(CanFdFrame{0xF1, quint8(sub), 1}, data.left(len), len);
    });
    connect(page, &K12_CanFdOta::sendOtaPacket, this, [this](const QByteArray &data) {
        // A packet longer than 64 bytes is cut to 64; a shorter one keeps its own length.
        const QByteArray packet = data.left(64);
        emit send_canfd_data_signal(CanFdFrame{0xF0, 0, 1}, packet, int(packet.size()));
    });
    connect(page, &K12_CanFdOta::resert_signal, this, &CanFdTestHost::onReset);
}

void CanFdTestHost::send(quint8 cmd, quint8 index, quint8 rw, const QByteArray &payload)
{
    emit send_canfd_data_signal(CanFdFrame{cmd, index, rw}, payload, int(payload.size()));
}

void CanFdTestHost::showRow(const char *key, const QList<int> &list)
{
    // selectedJoint counts from 1. A joint outside 1..list.size(), or a deleted page, leaves the
    // rows unchanged. Example: joint 2 of {10, 20, 30} shows 20.
    if (m_parameters && selectedJoint >= 1 && selectedJoint <= list.size())
        m_parameters->setRowValue(QString::fromLatin1(key), list.at(selectedJoint - 1));
}

void CanFdTestHost::onReset(int a, int b)
{
    // Every call is recorded first, including those that only close the adapter.
    resets.append({a, b});
    if (a != 0) {
        disconnectAdapter();
        return;
    }
    // With a == 0, a b of 2 reconnects in full, including the identity reads. Any other b only
    // reopens and marks the page online when that succeeds.
    if (b == 2) {
        connectAdapter();
    } else if (openAndStart() && m_upgrade) {
        m_upgrade->deviceOnline = true;
    }
}
