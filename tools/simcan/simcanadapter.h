#pragma once
// A simulated USB CAN-FD adapter in this process, with the simulated
// twelve-joint hand (SimCanHand) on its channel 0.
//
// While the object exists, ZCAN_OpenDevice of its device type and index
// opens it (it is a device source of the adapter library, links/zcandevice.h),
// so the code under test drives it exactly as a real adapter: property
// writes, channel initialisation and start, transmit records, receive counts
// and receive records. Frames the host transmits on a started channel 0
// reach the hand; the hand's frames reach the receive queue while channel 0
// is started (otherwise they are dropped, as on an unconnected bus).
//
//     SimCanAdapter adapter;                        // type 41, index 0
//     CanFdControlManager manager;
//     QVERIFY(manager.openDevice("ZCAN_USBCANFD_200U", 0));
//     QVERIFY(manager.startChannel({}));
//     manager.send_canfd_data_clicket(CanFdFrame{3, 0, 0});
//     QVERIFY(adapter.hand().waitForRequest(3, 5000));
//
// Faults: open, a property write, the channel initialisation, the start
// and transmissions can be made to fail; the hand can stay silent, answer
// late, answer with error frames or garbage (SimCanHand::Behaviour);
// queueRecord puts any record, even a malformed one, into the receive queue.
//
// One device may be open at a time. Destroying the adapter while a device
// is still open leaves that device unplugged: its calls fail until it is
// closed. All members are thread-safe.

#include "links/zcan.h"
#include "tools/simcan/simcanhand.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <memory>

class SimCanAdapter
{
public:
    explicit SimCanAdapter(quint32 deviceType = zcan::kUsbCanFd200U, quint32 deviceIndex = 0);
    ~SimCanAdapter();
    SimCanAdapter(const SimCanAdapter &) = delete;
    SimCanAdapter &operator=(const SimCanAdapter &) = delete;

    quint32 deviceType() const;
    quint32 deviceIndex() const;
    SimCanHand &hand();

    // ---- faults
    void setOpenFails(bool fails);
    // The write of exactly this property path fails (e.g. "0/tx_timeout").
    void setValueFails(const QByteArray &path, bool fails = true);
    void setInitFails(bool fails);
    void setStartFails(bool fails);
    // Non-zero: every transmission fails with this errno; 0: they succeed.
    void setTransmitError(int error);

    // ---- what the host did
    bool isOpen() const;
    int openCount() const;
    int closeCount() const;
    // Property writes in order, failed ones included.
    QList<QPair<QByteArray, QByteArray>> valuesSet() const;
    // Sets a property as the adapter's own (what ZCAN_GetValue reads).
    void setProperty(const QByteArray &path, const QByteArray &value);
    bool channelStarted(quint32 channel) const;
    zcan::ChannelConfig channelConfig(quint32 channel) const;
    // Frames that left on the bus, in order (the newest 100,000 at most).
    QList<zcan::FdFrame> transmitted() const;
    int transmittedCount() const;
    bool waitForTransmitted(int count, int timeoutMs) const;
    int failedTransmissions() const;
    void clearTransmitted();

    // ---- the receive side
    void queueRecord(const zcan::ReceiveRecord &record);
    // Records waiting for the host to read them.
    int pendingRecords() const;
    // True once the host has read every waiting record.
    bool waitUntilRead(int timeoutMs) const;
    // Hand frames dropped because channel 0 was not started.
    int droppedFrames() const;
    // Calls of ZCAN_ReceiveFD waiting right now, and a wait for them.
    int receiveWaiters() const;
    bool waitForReceiveWaiters(int count, int timeoutMs) const;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
    int m_sourceId = 0;
};
