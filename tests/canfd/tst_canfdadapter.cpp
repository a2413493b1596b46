// The CAN-FD adapter library: handles, the close that waits for calls in
// flight, record checks, the simulated adapter as a device, and the
// SocketCAN back end (failing cleanly without CAN sockets, and its frame
// handling over a socket pair).

#include "links/canfdcontrolmanager.h"
#include "links/socketcan.h"
#include "links/zcan.h"
#include "links/zcandevice.h"
#include "tests/canfd/canfdtestkit.h"
#include "tests/support/debugoutput.h"
#include "tools/simcan/simcanadapter.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <linux/can.h>
#include <linux/can/error.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Opens a started channel 0 on the adapter of the type and index.
zcan::DeviceHandle openStarted(quint32 type = zcan::kUsbCanFd200U, quint32 index = 0)
{
    const zcan::DeviceHandle h = ZCAN_OpenDevice(type, index, 0);
    if (!h)
        return h;
    zcan::ChannelConfig config;
    config.canType = zcan::kTypeCanFd;
    if (!ZCAN_StartCAN(ZCAN_InitCAN(h, 0, &config))) {
        ZCAN_CloseDevice(h);
        return {};
    }
    return h;
}

zcan::TransmitRecord recordOf(quint32 id, const QByteArray &data)
{
    zcan::TransmitRecord r;
    r.frame.id = id;
    r.frame.len = quint8(data.size());
    r.frame.flags = zcan::kBitRateSwitch;
    std::memcpy(r.frame.data, data.constData(), std::size_t(data.size()));
    return r;
}

// A device whose receive() stays in the call until the test lets it go,
// deaf to interrupt(), and that notes the order of what happens to it.
class GatedDevice : public zcan::Device
{
public:
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool entered = false;
        bool released = false;
        QStringList events;
        void note(const QString &e)
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.append(e);
            cv.notify_all();
        }
        template<typename P>
        bool waitUntil(P pred)
        {
            std::unique_lock<std::mutex> lock(mutex);
            return cv.wait_for(lock, std::chrono::seconds(30), pred);
        }
    };

    explicit GatedDevice(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    ~GatedDevice() override { m_gate->note("destroyed"); }
    bool setValue(const QByteArray &, const QByteArray &) override { return true; }
    QByteArray value(const QByteArray &) override { return {}; }
    bool initChannel(quint32, const zcan::ChannelConfig &) override { return true; }
    bool startChannel(quint32) override { return true; }
    quint32 transmit(const zcan::TransmitRecord *, quint32 count) override { return count; }
    quint32 receiveCount(quint32) override { return 0; }
    quint32 receive(zcan::ReceiveRecord *, quint32, int) override
    {
        {
            std::unique_lock<std::mutex> lock(m_gate->mutex);
            m_gate->entered = true;
            m_gate->cv.notify_all();
            m_gate->cv.wait(lock, [&] { return m_gate->released; });
        }
        m_gate->note("receive returned");
        return 0;
    }
    void interrupt() override { m_gate->note("interrupt"); }

private:
    std::shared_ptr<Gate> m_gate;
};

// Installs a device source for one type and index for its lifetime.
class ScopedSource
{
public:
    ScopedSource(quint32 type, quint32 index, std::function<std::unique_ptr<zcan::Device>()> make)
    {
        m_id = zcan::addDeviceSource([=](quint32 t, quint32 i, std::unique_ptr<zcan::Device> &device) {
            if (t != type || i != index)
                return false;
            device = make();
            return true;
        });
    }
    ~ScopedSource() { zcan::removeDeviceSource(m_id); }

private:
    int m_id = 0;
};

// A SocketCAN adapter (type 100U, index 9) around one end of a
// SOCK_SEQPACKET pair, which keeps datagram bounds as a CAN socket does: one
// read, one frame. The other end plays the bus. Without an interface state
// channel 0 comes started; with one, the library sets it up and starts it.
class SocketPairBus
{
public:
    static constexpr quint32 kIndex = 9;

    explicit SocketPairBus(std::optional<socketcan::InterfaceState> state = std::nullopt)
    {
        m_ok = ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, m_fds) == 0;
        const int fd = m_fds[0];
        m_source = std::make_unique<ScopedSource>(zcan::kUsbCanFd100U, kIndex, [fd, state] {
            return state ? socketcan::adoptSocket(fd, *state) : socketcan::adoptSocket(fd);
        });
    }
    ~SocketPairBus()
    {
        m_source.reset();
        if (m_fds[1] >= 0)
            ::close(m_fds[1]);
    }
    SocketPairBus(const SocketPairBus &) = delete;
    SocketPairBus &operator=(const SocketPairBus &) = delete;

    bool ok() const { return m_ok; }
    int bus() const { return m_fds[1]; }

private:
    int m_fds[2] = {-1, -1};
    bool m_ok = false;
    std::unique_ptr<ScopedSource> m_source;
};

} // namespace

class TestCanFdAdapter : public QObject
{
    Q_OBJECT
private slots:
    // Some cases read debug lines, whatever the environment says.
    void initTestCase() { testsupport::keepDebugOutput(); }
    void handlesAreNeverReused();
    void staleAndBadArgumentsFailCleanly();
    void closeWakesAWaitingReceive();
    void closeWaitsForCallsInFlight();
    void transmitRefusesLengthsPastTheRecord();
    void receivedLengthNeverExceedsTheRecord();
    void simulatedAdapterKeepsWhatTheHostDid();
    void handFramesOnlyWhileChannelStarted();
    void adapterGoneBeforeItsDevice();
    void socketCanFailsCleanlyWithoutTheAdapter();
    void socketCanInterfaceNames_data();
    void socketCanInterfaceNames();
    void socketCanFramesOverASocketPair();
    void socketCanStartJudgesTheInterface_data();
    void socketCanStartJudgesTheInterface();
    void socketCanTellsReceiveOverruns();
};

void TestCanFdAdapter::handlesAreNeverReused()
{
    SimCanAdapter adapter;
    const zcan::DeviceHandle first = ZCAN_OpenDevice(zcan::kUsbCanFd200U, 0, 0);
    QVERIFY(first);
    QVERIFY(adapter.isOpen());
    // One open at a time, like a real adapter.
    errno = 0;
    QVERIFY(!ZCAN_OpenDevice(zcan::kUsbCanFd200U, 0, 0));
    QCOMPARE(errno, EBUSY);
    QCOMPARE(ZCAN_CloseDevice(first), 1u);
    QVERIFY(!adapter.isOpen());

    const zcan::DeviceHandle second = ZCAN_OpenDevice(zcan::kUsbCanFd200U, 0, 0);
    QVERIFY(second);
    QVERIFY(second != first);
    // The old handle does not reach the new device.
    errno = 0;
    QCOMPARE(ZCAN_SetValue(first, "0/tx_timeout", "100"), 0u);
    QCOMPARE(errno, EBADF);
    QCOMPARE(ZCAN_CloseDevice(first), 0u);
    QVERIFY(adapter.isOpen());
    QCOMPARE(ZCAN_CloseDevice(second), 1u);
    QCOMPARE(adapter.openCount(), 2);
    QCOMPARE(adapter.closeCount(), 2);
}

void TestCanFdAdapter::staleAndBadArgumentsFailCleanly()
{
    SimCanAdapter adapter;
    errno = 0;
    QVERIFY(!ZCAN_OpenDevice(zcan::kUsbCanFd200U, 0, 1));
    QCOMPARE(errno, EINVAL);

    const zcan::DeviceHandle h = ZCAN_OpenDevice(zcan::kUsbCanFd200U, 0, 0);
    QVERIFY(h);
    QCOMPARE(ZCAN_SetValue(h, nullptr, "1"), 0u);
    QVERIFY(!ZCAN_InitCAN(h, 0, nullptr));
    zcan::ReceiveRecord record;
    QCOMPARE(ZCAN_ReceiveFD(h, nullptr, 10, 0), 0u);
    QCOMPARE(ZCAN_ReceiveFD(h, &record, 0, 0), 0u);
    // Channel 1 exists on the two-channel type only; transmit needs a start.
    zcan::ChannelConfig config;
    QVERIFY(!ZCAN_InitCAN(h, 2, &config));
    const zcan::TransmitRecord frame = recordOf(zcan::kExtendedFrameFlag | 0x030101, {});
    errno = 0;
    QCOMPARE(ZCAN_TransmitFD(h, &frame, 1), 0u);
    QCOMPARE(errno, ENETDOWN);
    QCOMPARE(ZCAN_CloseDevice(h), 1u);

    // Every call with the closed handle fails with EBADF.
    errno = 0;
    QCOMPARE(ZCAN_TransmitFD(h, &frame, 1), 0u);
    QCOMPARE(errno, EBADF);
    QCOMPARE(ZCAN_GetReceiveNum(h, zcan::kTypeCanFd), 0u);
    QCOMPARE(ZCAN_ReceiveFD(h, &record, 1, 0), 0u);
    QVERIFY(ZCAN_GetValue(h, "0/tx_timeout").isEmpty());
    QVERIFY(!ZCAN_InitCAN(h, 0, &config));
    QCOMPARE(ZCAN_StartCAN(zcan::ChannelHandle{h.value, 0}), 0u);
    QCOMPARE(ZCAN_CloseDevice(zcan::DeviceHandle{}), 0u);
}

void TestCanFdAdapter::closeWakesAWaitingReceive()
{
    SimCanAdapter adapter;
    const zcan::DeviceHandle h = openStarted();
    QVERIFY(h);
    std::atomic<int> result{-1};
    // Without the wake-up this read would wait for weeks.
    std::thread reader([&] {
        zcan::ReceiveRecord records[4];
        result = int(ZCAN_ReceiveFD(h, records, 4, INT_MAX));
    });
    QVERIFY(adapter.waitForReceiveWaiters(1, 10000));
    QCOMPARE(ZCAN_CloseDevice(h), 1u);
    reader.join();
    QCOMPARE(result.load(), 0);
    QVERIFY(!adapter.isOpen());
}

void TestCanFdAdapter::closeWaitsForCallsInFlight()
{
    auto gate = std::make_shared<GatedDevice::Gate>();
    ScopedSource source(zcan::kUsbCanFd100U, 7, [gate] { return std::make_unique<GatedDevice>(gate); });
    const zcan::DeviceHandle h = ZCAN_OpenDevice(zcan::kUsbCanFd100U, 7, 0);
    QVERIFY(h);

    std::thread reader([&] {
        zcan::ReceiveRecord record;
        ZCAN_ReceiveFD(h, &record, 1, 1000);
    });
    QVERIFY(gate->waitUntil([&] { return gate->entered; }));
    std::atomic<quint32> closed{0};
    std::thread closer([&] { closed = ZCAN_CloseDevice(h); });
    // The close has asked the device to wake its readers; it must now wait
    // for the read still under way before it destroys the device.
    QVERIFY(gate->waitUntil([&] { return gate->events.contains("interrupt"); }));
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->released = true;
        gate->cv.notify_all();
    }
    reader.join();
    closer.join();
    QCOMPARE(closed.load(), 1u);
    QCOMPARE(gate->events, QStringList({"interrupt", "receive returned", "destroyed"}));
}

void TestCanFdAdapter::transmitRefusesLengthsPastTheRecord()
{
    SimCanAdapter adapter;
    const zcan::DeviceHandle h = openStarted();
    QVERIFY(h);
    zcan::TransmitRecord records[3] = {recordOf(zcan::kExtendedFrameFlag | 0x030101, "ab"),
                                       recordOf(zcan::kExtendedFrameFlag | 0x040101, "cd"),
                                       recordOf(zcan::kExtendedFrameFlag | 0x100101, {})};
    records[1].frame.len = 65;
    errno = 0;
    QCOMPARE(ZCAN_TransmitFD(h, records, 3), 1u);
    QCOMPARE(errno, EINVAL);
    QCOMPARE(adapter.transmittedCount(), 1);
    QCOMPARE(adapter.transmitted().first().id, zcan::kExtendedFrameFlag | 0x030101);
    ZCAN_CloseDevice(h);
}

void TestCanFdAdapter::receivedLengthNeverExceedsTheRecord()
{
    SimCanAdapter adapter;
    const zcan::DeviceHandle h = openStarted();
    QVERIFY(h);
    zcan::ReceiveRecord bad;
    bad.frame.id = zcan::kExtendedFrameFlag | 0x03030201;
    bad.frame.len = 200;
    std::memset(bad.frame.data, 0x5A, sizeof bad.frame.data);
    adapter.queueRecord(bad);
    QCOMPARE(ZCAN_GetReceiveNum(h, zcan::kTypeCanFd), 1u);
    QCOMPARE(ZCAN_GetReceiveNum(h, zcan::kTypeCan), 0u);
    zcan::ReceiveRecord got;
    QCOMPARE(ZCAN_ReceiveFD(h, &got, 1, 0), 1u);
    QCOMPARE(int(got.frame.len), zcan::kMaxDataLength);
    QCOMPARE(got.frame.id, bad.frame.id);
    ZCAN_CloseDevice(h);
}

void TestCanFdAdapter::simulatedAdapterKeepsWhatTheHostDid()
{
    SimCanAdapter adapter(zcan::kUsbCanFdMini, 3);
    // Another index of the type is not this adapter.
    canfdtest::MessageLog log;
    QVERIFY(!ZCAN_OpenDevice(zcan::kUsbCanFdMini, 2, 0));
    const zcan::DeviceHandle h = ZCAN_OpenDevice(zcan::kUsbCanFdMini, 3, 0);
    QVERIFY(h);
    QVERIFY(ZCAN_SetValue(h, "0/canfd_abit_baud_rate", "1000000"));
    adapter.setValueFails("0/tx_timeout");
    errno = 0;
    QCOMPARE(ZCAN_SetValue(h, "0/tx_timeout", "100"), 0u);
    QCOMPARE(errno, EIO);
    QCOMPARE(ZCAN_GetValue(h, "0/canfd_abit_baud_rate"), QByteArray("1000000"));
    adapter.setProperty("0/get_cn/1", "SN-42");
    QCOMPARE(ZCAN_GetValue(h, "0/get_cn/1"), QByteArray("SN-42"));
    const QList<QPair<QByteArray, QByteArray>> expected{{"0/canfd_abit_baud_rate", "1000000"}, {"0/tx_timeout", "100"}};
    QCOMPARE(adapter.valuesSet(), expected);

    zcan::ChannelConfig config;
    config.canType = zcan::kTypeCanFd;
    const zcan::ChannelHandle channel = ZCAN_InitCAN(h, 0, &config);
    QVERIFY(channel);
    QCOMPARE(adapter.channelConfig(0).canType, zcan::kTypeCanFd);
    QVERIFY(!adapter.channelStarted(0));
    QCOMPARE(ZCAN_StartCAN(channel), 1u);
    QVERIFY(adapter.channelStarted(0));

    adapter.setTransmitError(EIO);
    const zcan::TransmitRecord frame = recordOf(zcan::kExtendedFrameFlag | 0x03000101, "\x10\x20");
    errno = 0;
    QCOMPARE(ZCAN_TransmitFD(h, &frame, 1), 0u);
    QCOMPARE(errno, EIO);
    QCOMPARE(adapter.failedTransmissions(), 1);
    adapter.setTransmitError(0);
    QCOMPARE(ZCAN_TransmitFD(h, &frame, 1), 1u);
    QCOMPARE(adapter.transmittedCount(), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(adapter.transmitted().first().data), 2), QByteArray("\x10\x20"));
    ZCAN_CloseDevice(h);
    // Closing stops the channel.
    QVERIFY(!adapter.channelStarted(0));
}

void TestCanFdAdapter::handFramesOnlyWhileChannelStarted()
{
    SimCanAdapter adapter;
    const zcan::DeviceHandle h = ZCAN_OpenDevice(zcan::kUsbCanFd200U, 0, 0);
    QVERIFY(h);
    adapter.hand().sendAnswer(0x21, 0, QByteArray(24, 1));
    QTRY_COMPARE_WITH_TIMEOUT(adapter.droppedFrames(), 1, 10000);
    QCOMPARE(ZCAN_GetReceiveNum(h, zcan::kTypeCanFd), 0u);
    zcan::ChannelConfig config;
    config.canType = zcan::kTypeCanFd;
    QVERIFY(ZCAN_StartCAN(ZCAN_InitCAN(h, 0, &config)));
    adapter.hand().sendAnswer(0x21, 0, QByteArray(24, 2));
    zcan::ReceiveRecord got;
    QCOMPARE(ZCAN_ReceiveFD(h, &got, 1, 10000), 1u);
    QCOMPARE(got.frame.id, zcan::kExtendedFrameFlag | 0x00210201);
    QCOMPARE(int(got.frame.len), 24);
    QCOMPARE(int(got.frame.flags), int(zcan::kBitRateSwitch));
    QCOMPARE(int(got.frame.data[23]), 2);
    QCOMPARE(int(got.frame.data[24]), 0);
    ZCAN_CloseDevice(h);
}

void TestCanFdAdapter::adapterGoneBeforeItsDevice()
{
    zcan::DeviceHandle h;
    {
        SimCanAdapter adapter;
        h = openStarted();
        QVERIFY(h);
    }
    // Unplugged: calls fail, the close still works.
    const zcan::TransmitRecord frame = recordOf(zcan::kExtendedFrameFlag | 0x030101, {});
    errno = 0;
    QCOMPARE(ZCAN_TransmitFD(h, &frame, 1), 0u);
    QCOMPARE(errno, ENETDOWN);
    zcan::ReceiveRecord got;
    QCOMPARE(ZCAN_ReceiveFD(h, &got, 1, 50), 0u);
    QCOMPARE(ZCAN_CloseDevice(h), 1u);
    // And the type and index lead to the system's adapters again.
    canfdtest::MessageLog log;
    QVERIFY(!ZCAN_OpenDevice(zcan::kUsbCanFd200U, 0, 0));
}

void TestCanFdAdapter::socketCanFailsCleanlyWithoutTheAdapter()
{
    // No source claims these, so SocketCAN opens them. On this machine the
    // socket itself fails; elsewhere interface can62 does not exist.
    canfdtest::MessageLog log;
    errno = 0;
    const zcan::DeviceHandle h = ZCAN_OpenDevice(zcan::kUsbCanFd200U, 31, 0);
    QVERIFY(!h);
    QVERIFY(errno != 0);
    QVERIFY2(log.anyStartsWith("SocketCAN: "), qPrintable(log.lines().join('\n')));
    const int s = ::socket(PF_CAN, SOCK_RAW, CAN_RAW);
    if (s < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QVERIFY2(log.contains("SocketCAN: cannot open can62: " + reason), qPrintable(log.lines().join('\n')));
    } else {
        ::close(s);
    }
    // A type that is no CAN-FD adapter.
    QVERIFY(!ZCAN_OpenDevice(99, 0, 0));
    QCOMPARE(errno, ENODEV);
}

void TestCanFdAdapter::socketCanInterfaceNames_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<quint32>("index");
    QTest::addColumn<quint32>("channel");
    QTest::addColumn<QString>("name");
    QTest::newRow("200U index 0 channel 0") << zcan::kUsbCanFd200U << 0u << 0u << "can0";
    QTest::newRow("200U index 0 channel 1") << zcan::kUsbCanFd200U << 0u << 1u << "can1";
    QTest::newRow("second 200U channel 0") << zcan::kUsbCanFd200U << 1u << 0u << "can2";
    QTest::newRow("100U index 1") << zcan::kUsbCanFd100U << 1u << 0u << "can1";
    QTest::newRow("MINI index 3") << zcan::kUsbCanFdMini << 3u << 0u << "can3";
}

void TestCanFdAdapter::socketCanInterfaceNames()
{
    QFETCH(quint32, type);
    QFETCH(quint32, index);
    QFETCH(quint32, channel);
    QFETCH(QString, name);
    QCOMPARE(socketcan::interfaceName(type, index, channel), name);
}

void TestCanFdAdapter::socketCanFramesOverASocketPair()
{
    SocketPairBus pair;
    QVERIFY(pair.ok());
    const int bus = pair.bus();
    const zcan::DeviceHandle h = ZCAN_OpenDevice(zcan::kUsbCanFd100U, SocketPairBus::kIndex, 0);
    QVERIFY(h);

    // Transmit: an extended FD frame with bit-rate switch.
    const zcan::TransmitRecord out = recordOf(zcan::kExtendedFrameFlag | 0x03130181, "\xDC\x05");
    QCOMPARE(ZCAN_TransmitFD(h, &out, 1), 1u);
    canfd_frame sent{};
    QCOMPARE(::read(bus, &sent, sizeof sent), ssize_t(CANFD_MTU));
    QCOMPARE(sent.can_id, CAN_EFF_FLAG | 0x03130181u);
    QCOMPARE(int(sent.len), 2);
    QCOMPARE(int(sent.flags), int(CANFD_BRS));
    QCOMPARE(int(sent.data[0]), 0xDC);
    // An identifier that does not fit a standard frame is refused.
    const zcan::TransmitRecord tooWide = recordOf(0x03130181, {});
    errno = 0;
    QCOMPARE(ZCAN_TransmitFD(h, &tooWide, 1), 0u);
    QCOMPARE(errno, EINVAL);

    // Receive: an FD answer, a classic frame and an error frame, in order.
    canfd_frame answer{};
    answer.can_id = CAN_EFF_FLAG | 0x05110201;
    answer.len = 2;
    answer.flags = CANFD_BRS;
    answer.data[0] = 0x34;
    answer.data[1] = 0x12;
    QCOMPARE(::write(bus, &answer, CANFD_MTU), ssize_t(CANFD_MTU));
    can_frame classic{};
    classic.can_id = 0x123;
    classic.len = 3;
    classic.data[2] = 0x77;
    QCOMPARE(::write(bus, &classic, CAN_MTU), ssize_t(CAN_MTU));
    canfd_frame error{};
    error.can_id = CAN_ERR_FLAG | CAN_ERR_BUSOFF;
    error.len = CAN_ERR_DLC;
    QCOMPARE(::write(bus, &error, CANFD_MTU), ssize_t(CANFD_MTU));
    QCOMPARE(::write(bus, "junk", 4), ssize_t(4)); // no CAN frame: skipped

    QCOMPARE(ZCAN_GetReceiveNum(h, zcan::kTypeCanFd), 3u);
    zcan::ReceiveRecord got[8];
    QCOMPARE(ZCAN_ReceiveFD(h, got, 8, 0), 3u);
    QCOMPARE(got[0].frame.id, zcan::kExtendedFrameFlag | 0x05110201);
    QCOMPARE(int(got[0].frame.len), 2);
    QCOMPARE(int(got[0].frame.flags), int(zcan::kBitRateSwitch));
    QCOMPARE(int(got[0].frame.data[1]), 0x12);
    QCOMPARE(got[1].frame.id, 0x123u);
    QCOMPARE(int(got[1].frame.len), 3);
    QCOMPARE(int(got[1].frame.data[2]), 0x77);
    QCOMPARE(int(got[1].frame.flags), 0);
    QCOMPARE(got[2].frame.id, zcan::kErrorFrameFlag | quint32(CAN_ERR_BUSOFF));

    // A read that waits is woken by the close.
    std::atomic<int> result{-1};
    std::thread reader([&] {
        zcan::ReceiveRecord r;
        result = int(ZCAN_ReceiveFD(h, &r, 1, INT_MAX));
    });
    // The close may come before or during the wait; either way it ends.
    QCOMPARE(ZCAN_CloseDevice(h), 1u);
    reader.join();
    QCOMPARE(result.load(), 0);
}

void TestCanFdAdapter::socketCanStartJudgesTheInterface_data()
{
    QTest::addColumn<int>("mtu");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("reason"); // the back end's line; empty: the channel starts
    QTest::newRow("CAN-FD interface") << int(CANFD_MTU) << true << QString();
    QTest::newRow("classic-CAN interface refused")
        << int(CAN_MTU) << true
        << QStringLiteral("SocketCAN: can0 carries no CAN-FD frames (MTU 16, CAN-FD needs 72; "
                          "ip link set can0 type can bitrate 1000000 dbitrate 5000000 fd on)");
    QTest::newRow("interface down")
        << int(CANFD_MTU) << false
        << QStringLiteral("SocketCAN: can0 is down (ip link set can0 up type can bitrate 1000000 dbitrate 5000000 fd on)");
}

// The manager's set-up on a SocketCAN channel: the start looks at the
// interface, and a failure shows as the step's own text after the reason.
void TestCanFdAdapter::socketCanStartJudgesTheInterface()
{
    QFETCH(int, mtu);
    QFETCH(bool, up);
    QFETCH(QString, reason);
    socketcan::InterfaceState state;
    state.up = up;
    state.mtu = mtu;
    SocketPairBus pair(state);
    QVERIFY(pair.ok());
    canfdtest::MessageLog log;
    {
        CanFdControlManager manager;
        QVERIFY(manager.openDevice(QStringLiteral("ZCAN_USBCANFD_100U"), int(SocketPairBus::kIndex)));
        QCOMPARE(manager.startChannel({}), reason.isEmpty());
        QCOMPARE(manager.connected.load(), reason.isEmpty());
        const QStringList lines = log.lines();
        if (reason.isEmpty()) {
            QVERIFY2(!log.anyStartsWith(QStringLiteral("SocketCAN: ")), qPrintable(lines.join('\n')));
            // Started: a request goes out as a CAN-FD frame.
            manager.send_canfd_data_clicket(CanFdFrame{0x13, 3, 1}, QByteArray("\xDC\x05", 2));
            canfd_frame sent{};
            QCOMPARE(::read(pair.bus(), &sent, sizeof sent), ssize_t(CANFD_MTU));
            QCOMPARE(sent.can_id, CAN_EFF_FLAG | 0x03130181u);
        } else {
            const qsizetype at = lines.indexOf(reason);
            QVERIFY2(at >= 0, qPrintable(lines.join('\n')));
            QCOMPARE(lines.value(at + 1), QStringLiteral("start channel 0 failed"));
            QCOMPARE(lines.value(at + 2), QStringLiteral("关闭"));
        }
    }
}

// Frames that find the reader's queue full are dropped, and the drop is
// told on the debug output with its count.
void TestCanFdAdapter::socketCanTellsReceiveOverruns()
{
    SocketPairBus pair;
    QVERIFY(pair.ok());
    const int bus = pair.bus();
    const zcan::DeviceHandle h = ZCAN_OpenDevice(zcan::kUsbCanFd100U, SocketPairBus::kIndex, 0);
    QVERIFY(h);
    canfdtest::MessageLog log;

    // The queue holds 10,000 frames; 25 more are sent. The bus end writes in
    // small batches that the reader takes in between, so no write waits.
    constexpr int kQueue = 10000, kBatch = 25, kExtra = 25;
    canfd_frame frame{};
    frame.can_id = CAN_EFF_FLAG | 0x05110201;
    frame.len = 2;
    for (int sent = 0; sent < kQueue + kExtra; sent += kBatch) {
        for (int i = 0; i < kBatch; ++i)
            QCOMPARE(::write(bus, &frame, CANFD_MTU), ssize_t(CANFD_MTU));
        const quint32 waiting = ZCAN_GetReceiveNum(h, zcan::kTypeCanFd);
        QCOMPARE(waiting, quint32(std::min(sent + kBatch, kQueue)));
    }
    QCOMPARE(log.lines().filter(QStringLiteral("SocketCAN: receive queue full")),
             QStringList{QStringLiteral("SocketCAN: receive queue full (10000 frames), 25 frames dropped, 25 in all")});

    // Room again once the reader has taken frames.
    std::vector<zcan::ReceiveRecord> got(100);
    QCOMPARE(ZCAN_ReceiveFD(h, got.data(), 100, 0), 100u);
    QCOMPARE(::write(bus, &frame, CANFD_MTU), ssize_t(CANFD_MTU));
    QCOMPARE(ZCAN_GetReceiveNum(h, zcan::kTypeCanFd), quint32(kQueue - 100 + 1));
    QCOMPARE(log.lines().filter(QStringLiteral("SocketCAN: receive queue full")).size(), 1);
    QCOMPARE(ZCAN_CloseDevice(h), 1u);
}

QTEST_GUILESS_MAIN(TestCanFdAdapter)
#include "tst_canfdadapter.moc"
