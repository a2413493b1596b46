/*
 * Simulates a CAN-FD adapter: the adapter object registers a device source with the zcan library,
 * and each successful open hands out a SimCanDevice that shares the same Core through a
 * shared_ptr. The Core holds everything under one mutex: fault switches, the host's property
 * writes and channel state, the transmitted log and the receive queue. Transmitted frames leave
 * the core's lock before they go to the hand. The hand's answers come back through Core::deliver
 * into the receive queue, and the condition variable `changed` wakes both the host's blocking
 * receive and the test's wait helpers.
 */
#include "tools/simcan/simcanadapter.h"

#include "links/zcandevice.h"

#include <QMap>
#include <QSet>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

// Receive queue cap for hand frames: once 10,000 records wait unread, deliver drops further frames
// and counts them. queueRecord does not check this cap.
constexpr std::size_t kReceiveLimit = 10000;
// Transmitted-log cap. Past it, transmit trims the oldest tenth, so the log holds between 90,001
// and 100,000 frames while transmittedTotal keeps counting.
constexpr qsizetype kTransmittedLimit = 100000;

// Receive timestamps come from the monotonic steady clock in microseconds, so they only increase
// within a run but have no relation to wall time.
quint64 nowMicroseconds()
{
    using namespace std::chrono;
    return quint64(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// The adapter's state, shared by the SimCanAdapter object and the device
// opened on it, so that either may go first. The hand's thread delivers
// into it with the hand's lock held: the lock order is hand, then core; the
// core never calls the hand while holding its own lock.
struct SimCanAdapter::Core
{
    // Only the two-channel device type gets channels 1 and 0; every other type has channel 0 only.
    // The hand's sink captures `this`, so frames it emits land in this core's deliver.
    Core(quint32 deviceType, quint32 deviceIndex)
        : type(deviceType), index(deviceIndex), channels(deviceType == zcan::kUsbCanFd200U ? 2 : 1)
    {
        hand = std::make_unique<SimCanHand>([this](const simcan::Frame &frame) { deliver(frame); });
    }
    // The hand's thread calls deliver through the captured `this`, so it is stopped here before
    // the mutex, queue and flags it touches are destroyed.
    ~Core() { hand.reset(); }

    // Runs on the hand's thread with the hand's lock held; it takes only the core lock and never
    // calls back into the hand, which keeps the hand-then-core lock order.
    void deliver(const simcan::Frame &frame)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Frames are lost, as on an unconnected bus, while the adapter is unplugged, no device is
        // open, receive was interrupted, channel 0 is not started or the queue is full; `dropped`
        // counts every such loss.
        if (!plugged || !open || interrupted || !started[0] || rx.size() >= kReceiveLimit) {
            ++dropped;
            return;
        }
        zcan::ReceiveRecord record;
        record.frame.id = frame.id;
        // A hand frame longer than the record's data field is cut to zcan::kMaxDataLength bytes so
        // the memcpy below stays inside the record.
        record.frame.len = quint8(std::min<qsizetype>(frame.data.size(), zcan::kMaxDataLength));
        record.frame.flags = frame.flags;
        std::memcpy(record.frame.data, frame.data.constData(), record.frame.len);
        record.timestamp = nowMicroseconds();
        rx.push_back(record);
        changed.notify_all();
    }

    const quint32 type;
    const quint32 index;
    const quint32 channels;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;

    bool plugged = true;
    bool open = false;
    bool interrupted = false;
    int opens = 0;
    int closes = 0;

    bool openFails = false;
    bool initFails = false;
    bool startFails = false;
    int transmitError = 0;
    QSet<QByteArray> failingPaths;

    QList<QPair<QByteArray, QByteArray>> valuesSet;
    QMap<QByteArray, QByteArray> properties;
    // Sized for two channels whatever `channels` is; initChannel and startChannel reject indexes
    // at or above `channels`, so a one-channel adapter only ever sets index 0.
    std::array<bool, 2> initialised{};
    std::array<bool, 2> started{};
    std::array<zcan::ChannelConfig, 2> configs{};

    QList<zcan::FdFrame> transmitted;
    // Counts every frame accepted since the last clearTransmitted, unlike `transmitted`, which is
    // trimmed; waitForTransmitted compares against this total.
    int transmittedTotal = 0;
    int failed = 0;

    std::deque<zcan::ReceiveRecord> rx;
    int dropped = 0;
    // Number of receive calls blocked right now; changes are notified so waitForReceiveWaiters can
    // see a host thread that has parked.
    int waiters = 0;

    std::unique_ptr<SimCanHand> hand;
};

namespace {

// The device handed to the zcan library on open. Every call locks the shared core, and the device
// keeps the core alive through its shared_ptr even after the adapter is gone.
class SimCanDevice : public zcan::Device
{
public:
    explicit SimCanDevice(std::shared_ptr<SimCanAdapter::Core> core) : m_core(std::move(core)) {}

    // Closing the device resets the channel state and flushes unread records so the next open
    // starts clean; `closes` lets a test check that the host closed it.
    ~SimCanDevice() override
    {
        auto &c = *m_core;
        std::lock_guard<std::mutex> lock(c.mutex);
        c.open = false;
        c.interrupted = false;
        c.initialised = {};
        c.started = {};
        c.rx.clear();
        ++c.closes;
        c.changed.notify_all();
    }

    bool setValue(const QByteArray &path, const QByteArray &value) override
    {
        auto &c = *m_core;
        std::lock_guard<std::mutex> lock(c.mutex);
        // The write is logged before the fault checks, so valuesSet also lists writes that fail.
        c.valuesSet.append({path, value});
        if (!c.plugged) {
            errno = ENODEV;
            return false;
        }
        if (c.failingPaths.contains(path)) {
            errno = EIO;
            return false;
        }
        c.properties[path] = value;
        return true;
    }

    QByteArray value(const QByteArray &path) override
    {
        auto &c = *m_core;
        std::lock_guard<std::mutex> lock(c.mutex);
        return c.properties.value(path);
    }

    bool initChannel(quint32 channel, const zcan::ChannelConfig &config) override
    {
        auto &c = *m_core;
        std::lock_guard<std::mutex> lock(c.mutex);
        // A channel out of range fails with EINVAL before the plug and fault checks, so an
        // unplugged one-channel adapter still reports EINVAL for channel 1.
        if (channel >= c.channels) {
            errno = EINVAL;
            return false;
        }
        if (!c.plugged || c.initFails) {
            errno = c.plugged ? EIO : ENODEV;
            return false;
        }
        c.initialised[channel] = true;
        c.configs[channel] = config;
        return true;
    }

    bool startChannel(quint32 channel) override
    {
        auto &c = *m_core;
        std::lock_guard<std::mutex> lock(c.mutex);
        // Starting requires a successful initChannel on the same channel first; otherwise EINVAL,
        // before the plug and fault checks.
        if (channel >= c.channels || !c.initialised[channel]) {
            errno = EINVAL;
            return false;
        }
        if (!c.plugged || c.startFails) {
            errno = c.plugged ? EIO : ENODEV;
            return false;
        }
        c.started[channel] = true;
        return true;
    }

    quint32 transmit(const zcan::TransmitRecord *records, quint32 count) override
    {
        auto &c = *m_core;
        QList<simcan::Frame> frames;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            // Whatever the records say, transmission needs channel 0 started. Failing here returns
            // 0 with errno ENETDOWN and does not count as a failed transmission.
            if (!c.plugged || c.interrupted || !c.started[0]) {
                errno = ENETDOWN;
                return 0;
            }
            // A scripted transmit error rejects the whole batch: no frame is logged or sent to the
            // hand, and `failed` goes up by one per call, not per record.
            if (c.transmitError != 0) {
                ++c.failed;
                errno = c.transmitError;
                return 0;
            }
            for (quint32 i = 0; i < count; ++i) {
                const zcan::FdFrame &f = records[i].frame;
                c.transmitted.append(f);
                // Example: appending frame 100,001 erases the oldest 10,000, leaving 90,001.
                if (c.transmitted.size() > kTransmittedLimit)
                    c.transmitted.erase(c.transmitted.begin(), c.transmitted.begin() + kTransmittedLimit / 10);
                ++c.transmittedTotal;
                simcan::Frame frame;
                frame.id = f.id;
                frame.flags = f.flags;
                frame.data = QByteArray(reinterpret_cast<const char *>(f.data), f.len);
                frames.append(frame);
            }
            c.changed.notify_all();
        }
        // Outside the core's lock: the hand takes its own, and its thread
        // delivers into the core while holding it.
        for (const simcan::Frame &frame : frames)
            c.hand->receive(frame);
        return count;
    }

    quint32 receiveCount(quint32 frameType) override
    {
        auto &c = *m_core;
        std::lock_guard<std::mutex> lock(c.mutex);
        // Only the CAN-FD frame type has a queue; any other type always reads as zero pending.
        return frameType == zcan::kTypeCanFd ? quint32(c.rx.size()) : 0;
    }

    quint32 receive(zcan::ReceiveRecord *records, quint32 capacity, int waitMs) override
    {
        auto &c = *m_core;
        std::unique_lock<std::mutex> lock(c.mutex);
        // Blocks only when the queue is empty, the wait is positive and nothing would end it at
        // once; the predicate also returns on interrupt or unplug, so closing the adapter or
        // calling interrupt frees a waiting host thread early.
        if (c.rx.empty() && waitMs > 0 && !c.interrupted && c.plugged) {
            // The notify here is for waitForReceiveWaiters, which waits on the same condition
            // variable for `waiters` to rise.
            ++c.waiters;
            c.changed.notify_all();
            c.changed.wait_for(lock, std::chrono::milliseconds(waitMs),
                               [&] { return !c.rx.empty() || c.interrupted || !c.plugged; });
            --c.waiters;
        }
        quint32 n = 0;
        while (n < capacity && !c.rx.empty()) {
            records[n++] = c.rx.front();
            c.rx.pop_front();
        }
        // Notified even when nothing was taken, so waitUntilRead sees the queue drained.
        c.changed.notify_all();
        return n;
    }

    // The flag stays set until the device is closed or reopened: meanwhile receive no longer
    // waits, transmit fails and hand frames are dropped.
    void interrupt() override
    {
        auto &c = *m_core;
        std::lock_guard<std::mutex> lock(c.mutex);
        c.interrupted = true;
        c.changed.notify_all();
    }

private:
    std::shared_ptr<SimCanAdapter::Core> m_core;
};

} // namespace

SimCanAdapter::SimCanAdapter(quint32 deviceType, quint32 deviceIndex)
    : m_core(std::make_shared<Core>(deviceType, deviceIndex))
{
    // The source returns false when the type or index is not this adapter's. It returns true with
    // no device and errno ENODEV or EBUSY when the open fails, so only one device can be open at a
    // time.
    m_sourceId = zcan::addDeviceSource(
        [core = m_core](quint32 type, quint32 index, std::unique_ptr<zcan::Device> &device) {
            if (type != core->type || index != core->index)
                return false;
            std::lock_guard<std::mutex> lock(core->mutex);
            if (!core->plugged || core->openFails) {
                errno = ENODEV;
                return true;
            }
            if (core->open) {
                errno = EBUSY;
                return true;
            }
            core->open = true;
            core->interrupted = false;
            ++core->opens;
            device = std::make_unique<SimCanDevice>(core);
            return true;
        });
}

SimCanAdapter::~SimCanAdapter()
{
    // The source is removed first so no new open can succeed. Then `plugged` is cleared and
    // waiters are woken, so a still-open device fails its calls and a blocked receive returns.
    zcan::removeDeviceSource(m_sourceId);
    std::lock_guard<std::mutex> lock(m_core->mutex);
    m_core->plugged = false;
    m_core->changed.notify_all();
}

quint32 SimCanAdapter::deviceType() const { return m_core->type; }
quint32 SimCanAdapter::deviceIndex() const { return m_core->index; }
SimCanHand &SimCanAdapter::hand() { return *m_core->hand; }

// Takes the core lock for the rest of the enclosing function and names the core `c`.
#define SIMCAN_LOCK std::lock_guard<std::mutex> lock(m_core->mutex); Core &c = *m_core

void SimCanAdapter::setOpenFails(bool fails) { SIMCAN_LOCK; c.openFails = fails; }

void SimCanAdapter::setValueFails(const QByteArray &path, bool fails)
{
    SIMCAN_LOCK;
    if (fails)
        c.failingPaths.insert(path);
    else
        c.failingPaths.remove(path);
}

void SimCanAdapter::setInitFails(bool fails) { SIMCAN_LOCK; c.initFails = fails; }
void SimCanAdapter::setStartFails(bool fails) { SIMCAN_LOCK; c.startFails = fails; }
void SimCanAdapter::setTransmitError(int error) { SIMCAN_LOCK; c.transmitError = error; }
bool SimCanAdapter::isOpen() const { SIMCAN_LOCK; return c.open; }
int SimCanAdapter::openCount() const { SIMCAN_LOCK; return c.opens; }
int SimCanAdapter::closeCount() const { SIMCAN_LOCK; return c.closes; }
QList<QPair<QByteArray, QByteArray>> SimCanAdapter::valuesSet() const { SIMCAN_LOCK; return c.valuesSet; }
void SimCanAdapter::setProperty(const QByteArray &path, const QByteArray &value) { SIMCAN_LOCK; c.properties[path] = value; }
// Bounded by the arrays' size of 2, not by `channels`; for a one-channel adapter, channel 1 simply
// reads false.
bool SimCanAdapter::channelStarted(quint32 channel) const { SIMCAN_LOCK; return channel < 2 && c.started[channel]; }

zcan::ChannelConfig SimCanAdapter::channelConfig(quint32 channel) const
{
    SIMCAN_LOCK;
    return channel < 2 ? c.configs[channel] : zcan::ChannelConfig{};
}

QList<zcan::FdFrame> SimCanAdapter::transmitted() const { SIMCAN_LOCK; return c.transmitted; }
int SimCanAdapter::transmittedCount() const { SIMCAN_LOCK; return c.transmittedTotal; }
int SimCanAdapter::failedTransmissions() const { SIMCAN_LOCK; return c.failed; }

// Resets the total too, so a following waitForTransmitted counts from zero.
void SimCanAdapter::clearTransmitted()
{
    SIMCAN_LOCK;
    c.transmitted.clear();
    c.transmittedTotal = 0;
}

bool SimCanAdapter::waitForTransmitted(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_core->mutex);
    // A negative timeout is treated as 0. The result is the predicate's final value, so it is true
    // if the count was already reached.
    return m_core->changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                                    [&] { return m_core->transmittedTotal >= count; });
}

void SimCanAdapter::queueRecord(const zcan::ReceiveRecord &record)
{
    SIMCAN_LOCK;
    // Bypasses the started, open and size checks of deliver, so a test can queue any record, even
    // with no device open.
    c.rx.push_back(record);
    c.changed.notify_all();
}

int SimCanAdapter::pendingRecords() const { SIMCAN_LOCK; return int(c.rx.size()); }

bool SimCanAdapter::waitUntilRead(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_core->mutex);
    // True at once when nothing is pending; otherwise it wakes on the notify each receive call
    // sends after taking records.
    return m_core->changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                                    [&] { return m_core->rx.empty(); });
}

int SimCanAdapter::droppedFrames() const { SIMCAN_LOCK; return c.dropped; }
int SimCanAdapter::receiveWaiters() const { SIMCAN_LOCK; return c.waiters; }

bool SimCanAdapter::waitForReceiveWaiters(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_core->mutex);
    // A negative timeout is treated as 0, like the other waits.
    return m_core->changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                                    [&] { return m_core->waiters >= count; });
}

#undef SIMCAN_LOCK
