#pragma once
// What both CAN-FD managers (CanFdControlManager, K10_CanFdControlManager)
// share: the adapter's device handle, the reply flags, one CAN-FD frame per
// request and a receive thread that reads what the adapter received. The
// two differ in a few parameters (Variant) and in what they do with received
// frames and failed transmissions (the two hooks).
//
// Threads. The manager lives in its owner's thread, the manager thread:
// openDevice, startChannel, closeDevice, send_canfd_data_clicket and
// transmitFrame run there (an owner in another thread calls them queued or
// blocking-queued). The receive thread runs receiveLoop from construction
// to destruction. While the channel is open it looks for received frames
// all the time, pausing kReceivePollMs between looks unless a successful
// transmission wakes it at once, so that a late or unsolicited frame is read
// when it arrives instead of waiting in the adapter for the next request.
// While the channel is closed it sleeps until a transmission, the start of
// the channel or the stop.
//
// The device handle is guarded by deviceMutex: the receive thread holds it
// for each of its adapter calls and closeDevice takes it to forget the
// handle, so the receive thread never calls the adapter with a closed
// handle. Decoding and signals happen outside the lock.
//
// Destruction: the most derived class calls stopReceiving() first in its
// destructor, so the receive thread has ended before any member it uses goes;
// the adapter is closed after that, in this class's destructor.

#include "links/canfdframe.h"
#include "links/zcan.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

#include <array>
#include <atomic>
#include <vector>

class CanFdManagerBase : public QObject
{
    Q_OBJECT
public:
    // One flag per command byte 0 to 242: -1 when a request of the command
    // is sent, 1 when its answer has been decoded.
    static constexpr int kReplyFlagCount = 243;
    // Frames read per pass, and the read's wait (the frames are already
    // waiting when it is called).
    static constexpr int kReceiveBatch = 100;
    static constexpr int kReceiveWaitMs = 20;
    // Pause between two looks at the adapter while the channel is open.
    static constexpr int kReceivePollMs = 5;

    ~CanFdManagerBase() override;

    // Sends one frame: the 29-bit identifier, marked extended where the
    // manager does so, with bit-rate switch, and the payload. True when the
    // adapter took it; that wakes the receive thread. A payload longer than
    // 64 bytes is refused: nothing is sent, and it counts as a failed
    // transmission. A failure calls transmitFailed.
    bool transmitFrame(quint32 identifier, const QByteArray &payload);

    // Writes "关闭", forgets the handle, closes the adapter when one was
    // held and marks the manager disconnected.
    void closeDevice();

    std::atomic<bool> connected{false};
    const canfd::AddressBytes addressBytes = canfd::kAddressBytes;
    std::array<std::atomic<int>, kReplyFlagCount> replyFlags{};

public slots:
    // While a firmware upgrade runs on this link the upgrade owns it: every
    // request but its own (0xF0 data, 0xF1 commands) is refused (nothing
    // sent, only the reply flags reset), whichever page asks. An owner in
    // another thread sets it queued, through the same queue as its requests,
    // so it holds exactly from the request after it on.
    void setUpgradeOwnsLink(bool owns) { m_upgradeOwnsLink.store(owns); }

    // One request: resets the reply flag(s) of the command, builds the
    // identifier and transmits the first `len` bytes of the payload (-1: all
    // of it). The payload arrives by value; nothing of the caller's is kept.
    // Refused without sending, as a failed transmission: a `len` beyond the
    // payload, and a request whose fields do not fit the identifier.
    void send_canfd_data_clicket(CanFdFrame cfd, QByteArray payload = QByteArray(), int len = -1);

protected:
    // Where the two managers differ.
    struct Variant
    {
        bool extendedIdentifier = true;  // bit 31 set in the transmitted word
        bool otaResetsCommandFlag = true; // an upgrade request resets the flag of 0xF1 as well as 0xF2
    };

    CanFdManagerBase(const Variant &variant, QObject *parent);

    // Opens the adapter of a type name ("ZCAN_USBCANFD_200U" 41,
    // "ZCAN_USBCANFD_100U" 42, "ZCAN_USBCANFD_MINI" 43) and index; other
    // names return false without calling the library. A device still held
    // is closed first, so that no adapter stays open without its handle.
    bool openDevice(const QString &deviceTypeName, int deviceIndex);
    // Configures and starts channel 0 at 1 Mbit/s arbitration and 5 Mbit/s
    // data rate; the settings are not used. A failing step writes its text,
    // closes the adapter and returns false.
    bool startChannel(const QStringList &settings);

    // Ends the receive thread and waits for it; idempotent.
    void stopReceiving();
    void receiveLoop();
    // Reads up to kReceiveBatch of the `number` waiting frames and hands
    // them to handleRecords.
    void processReceived(int number);

    // Received records (lengths at most 64), on the receive thread.
    virtual void handleRecords(const zcan::ReceiveRecord *records, int count) = 0;
    // A transmission failed or was refused; `error` is the system's error
    // code (errno) of the failure. On the manager thread.
    virtual void transmitFailed(int error, const QByteArray &payload) = 0;

    zcan::DeviceHandle deviceHandle; // written in the manager thread, under deviceMutex
    QMutex deviceMutex;
    QThread receiveThread;
    QSemaphore receiveSemaphore;
    std::atomic<bool> stopFlag{false};

private:
    // One look at the adapter; false when the channel is closed.
    bool pollReceived();

    const Variant m_variant;
    std::vector<zcan::ReceiveRecord> m_records; // the receive thread's buffer
    std::atomic<bool> m_upgradeOwnsLink{false};
};
