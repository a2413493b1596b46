/*
 * Implements the ZCAN_ calls on top of zcan::Device back ends kept in one global registry, keyed
 * by handle numbers that start at 1 and only grow. An open tries the installed device sources,
 * newest first, then falls back to SocketCAN on Linux, and it refuses a second open of the same
 * type and index. Each per-device call builds a Call, which pins the registry entry through a
 * shared_ptr and counts itself in inFlight. A close first removes the entry, then interrupts the
 * device, and waits on callEnded until inFlight reaches zero before it destroys the back end.
 * Failures leave their reason in errno.
 */
#include "links/zcan.h"

#include "links/socketcan.h"
#include "links/zcandevice.h"

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Entry of one open adapter: the back end, the type and index it was opened as (checked to refuse
// duplicate opens), and the number of calls using it, read and changed only under the registry
// mutex.
struct OpenDevice
{
    std::unique_ptr<zcan::Device> device;
    quint32 type = 0;
    quint32 index = 0;
    int inFlight = 0;
};

// One lock over the table of open devices and the sources. Back-end calls
// run outside it; a call counts itself in flight so that a close can wait
// for it.
struct Registry
{
    std::mutex mutex;
    // Notified each time a Call releases its device, so that a close waiting for inFlight to reach
    // zero checks again.
    std::condition_variable callEnded;
    // Handle value to entry; because nextHandle only grows, 0 stays the null handle and the number
    // of a closed device is never found again.
    std::map<quint64, std::shared_ptr<OpenDevice>> devices;
    quint64 nextHandle = 1;
    // Sources paired with the id addDeviceSource returned, in install order.
    std::vector<std::pair<int, zcan::DeviceSource>> sources;
    int nextSource = 1;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// Holds a device for the duration of one call.
class Call
{
public:
    // For an unknown handle m_open stays empty and device() reports EBADF; otherwise the
    // shared_ptr keeps the entry alive even when a close erases it from the map meanwhile.
    explicit Call(quint64 handle)
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.devices.find(handle);
        if (it == r.devices.end())
            return;
        m_open = it->second;
        ++m_open->inFlight;
    }
    ~Call()
    {
        if (!m_open)
            return;
        // The lock and the notify may change errno, and the caller reads the back end's errno only
        // after this destructor has run.
        const int savedErrno = errno;
        Registry &r = registry();
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            --m_open->inFlight;
        }
        r.callEnded.notify_all();
        errno = savedErrno;
    }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // The device, or null (errno EBADF) when the handle is not open.
    zcan::Device *device() const
    {
        if (!m_open) {
            errno = EBADF;
            return nullptr;
        }
        return m_open->device.get();
    }

private:
    std::shared_ptr<OpenDevice> m_open;
};

} // namespace

namespace zcan {

int addDeviceSource(DeviceSource source)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Source ids start at 1 and are never reused, so a stale id given to removeDeviceSource
    // matches nothing and is ignored.
    const int id = r.nextSource++;
    r.sources.emplace_back(id, std::move(source));
    return id;
}

void removeDeviceSource(int id)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.sources.begin(); it != r.sources.end(); ++it) {
        if (it->first == id) {
            r.sources.erase(it);
            return;
        }
    }
}

} // namespace zcan

zcan::DeviceHandle ZCAN_OpenDevice(quint32 deviceType, quint32 deviceIndex, quint32 reserved)
{
    if (reserved != 0) {
        errno = EINVAL;
        return {};
    }
    Registry &r = registry();
    std::vector<zcan::DeviceSource> sources;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // Checked before any source runs, so no back end is asked to open an adapter that is
        // already held.
        for (const auto &[handle, open] : r.devices) {
            if (open->type == deviceType && open->index == deviceIndex) {
                qDebug("CAN adapter %u/%u is already open", deviceType, deviceIndex);
                errno = EBUSY;
                return {};
            }
        }
        // Copied newest first, so a later source takes precedence for the same type and index, and
        // the copies can be called without the lock.
        for (auto it = r.sources.rbegin(); it != r.sources.rend(); ++it)
            sources.push_back(it->second);
    }

    // Sources and back ends open outside the lock: a real adapter may take
    // its time, and a source may lock its own state.
    std::unique_ptr<zcan::Device> device;
    bool claimed = false;
    for (const auto &source : sources) {
        // A source claims the open by returning true; if it leaves device null, the open fails
        // below without trying SocketCAN.
        if (source(deviceType, deviceIndex, device)) {
            claimed = true;
            break;
        }
    }
    if (!claimed) {
#ifdef __linux__
        device = socketcan::openDevice(deviceType, deviceIndex);
#else
        qDebug("no CAN adapter back end on this system");
        errno = ENODEV;
#endif
    }
    if (!device)
        return {};

    // Rechecked under the lock because another thread may have opened the same adapter while this
    // one was outside it; the device opened here is then destroyed as it leaves scope.
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto &[handle, open] : r.devices) {
        if (open->type == deviceType && open->index == deviceIndex) {
            // Another thread opened it meanwhile; this second one goes.
            errno = EBUSY;
            return {};
        }
    }
    auto open = std::make_shared<OpenDevice>();
    open->device = std::move(device);
    open->type = deviceType;
    open->index = deviceIndex;
    const quint64 handle = r.nextHandle++;
    r.devices.emplace(handle, std::move(open));
    return zcan::DeviceHandle{handle};
}

quint32 ZCAN_CloseDevice(zcan::DeviceHandle device)
{
    Registry &r = registry();
    std::shared_ptr<OpenDevice> open;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.devices.find(device.value);
        if (it == r.devices.end()) {
            errno = EBADF;
            return 0;
        }
        // From here on no new call finds the device.
        open = std::move(it->second);
        r.devices.erase(it);
    }
    // Called outside the lock, so that a ZCAN_ReceiveFD waiting in the back end returns and its
    // Call can end.
    open->device->interrupt();
    {
        std::unique_lock<std::mutex> lock(r.mutex);
        r.callEnded.wait(lock, [&] { return open->inFlight == 0; });
    }
    // The back end is destroyed only once no call uses it.
    open->device.reset();
    return 1;
}

quint32 ZCAN_SetValue(zcan::DeviceHandle device, const char *path, const char *value)
{
    Call call(device.value);
    zcan::Device *d = call.device();
    if (!d)
        return 0;
    if (!path || !value) {
        errno = EINVAL;
        return 0;
    }
    return d->setValue(QByteArray(path), QByteArray(value)) ? 1 : 0;
}

QByteArray ZCAN_GetValue(zcan::DeviceHandle device, const char *path)
{
    Call call(device.value);
    zcan::Device *d = call.device();
    if (!d)
        return {};
    if (!path) {
        errno = EINVAL;
        return {};
    }
    return d->value(QByteArray(path));
}

zcan::ChannelHandle ZCAN_InitCAN(zcan::DeviceHandle device, quint32 channel, const zcan::ChannelConfig *config)
{
    Call call(device.value);
    zcan::Device *d = call.device();
    if (!d)
        return {};
    if (!config) {
        errno = EINVAL;
        return {};
    }
    if (!d->initChannel(channel, *config))
        return {};
    // The channel handle reuses the device's handle value, so a channel call after a close fails
    // with EBADF as well.
    return zcan::ChannelHandle{device.value, channel};
}

quint32 ZCAN_StartCAN(zcan::ChannelHandle channel)
{
    Call call(channel.device);
    zcan::Device *d = call.device();
    if (!d)
        return 0;
    return d->startChannel(channel.channel) ? 1 : 0;
}

quint32 ZCAN_TransmitFD(zcan::DeviceHandle device, const zcan::TransmitRecord *records, quint32 count)
{
    Call call(device.value);
    zcan::Device *d = call.device();
    if (!d)
        return 0;
    if (!records && count > 0) {
        errno = EINVAL;
        return 0;
    }
    // Only the frames before the first bad length are handed on.
    quint32 valid = 0;
    // Example: with count 3 and lengths 8, 70, 8, valid is 1, and only the first record reaches
    // the back end.
    while (valid < count && records[valid].frame.len <= zcan::kMaxDataLength)
        ++valid;
    // When valid is 0 the back end is skipped, so a bad first length returns 0 with EINVAL; a
    // count of 0 returns 0 and leaves errno unchanged.
    const quint32 sent = valid > 0 ? d->transmit(records, valid) : 0;
    // If the back end stopped early, its own errno stays; EINVAL is set only when every valid
    // frame went out and some records were cut.
    if (sent == valid && valid < count)
        errno = EINVAL;
    return sent;
}

quint32 ZCAN_GetReceiveNum(zcan::DeviceHandle device, quint32 frameType)
{
    Call call(device.value);
    zcan::Device *d = call.device();
    if (!d)
        return 0;
    return d->receiveCount(frameType);
}

quint32 ZCAN_ReceiveFD(zcan::DeviceHandle device, zcan::ReceiveRecord *records, quint32 capacity, int waitMs)
{
    Call call(device.value);
    zcan::Device *d = call.device();
    if (!d)
        return 0;
    if (!records || capacity == 0) {
        errno = EINVAL;
        return 0;
    }
    // A negative wait is passed as 0, which means no waiting.
    const quint32 n = d->receive(records, capacity, waitMs < 0 ? 0 : waitMs);
    // The back end promises whole records; a length past the buffer is cut
    // here all the same, so no reader ever indexes beyond it.
    for (quint32 i = 0; i < n; ++i)
        if (records[i].frame.len > zcan::kMaxDataLength)
            records[i].frame.len = zcan::kMaxDataLength;
    return n;
}
