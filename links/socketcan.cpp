/*
 * On Linux, makes SocketCAN raw sockets behave as a zcan::Device. openDevice() builds a device
 * whose open() creates channel 0's socket and resolves its interface canN, so a missing adapter
 * fails at once; initChannel() then chooses classic or CAN-FD frames and binds, and startChannel()
 * checks that the interface is up and carries the chosen frames. Transmission and reception use
 * channel 0 only: received frames are drained from the socket into a bounded queue, and sends wait
 * a limited time while the socket is full. One mutex guards channels, values and queue, and is
 * released around every poll; interrupt() signals an eventfd that ends those polls.
 */
#include "links/socketcan.h"

#ifdef __linux__

#include <QMap>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <linux/can.h>
#include <linux/can/error.h>
#include <linux/can/raw.h>
#include <mutex>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include <fcntl.h>

namespace {

// Received frames kept for the reader; newer ones are dropped beyond this,
// as an adapter's full buffer drops them.
constexpr std::size_t kQueueLimit = 10000;
// Used when the value "0/tx_timeout" is unset, not an integer, or negative.
constexpr int kDefaultTxTimeoutMs = 100;

// Sizes the channel vector; zero marks a type that open() refuses with ENODEV.
quint32 channelCount(quint32 deviceType)
{
    switch (deviceType) {
    case zcan::kUsbCanFd200U:
        return 2;
    case zcan::kUsbCanFd100U:
    case zcan::kUsbCanFdMini:
        return 1;
    default:
        return 0;
    }
}

// Writes a debug line without disturbing errno, which callers report.
template<typename... Args>
void debugKeepingErrno(const char *format, Args... args)
{
    const int saved = errno;
    qDebug(format, args...);
    errno = saved;
}

quint64 nowMicroseconds()
{
    using namespace std::chrono;
    // Steady-clock microseconds compare only with each other, never with wall time.
    return quint64(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Maps kernel identifier flags onto zcan's; CAN_EFF_MASK keeps 29 bits, which holds an 11-bit
// identifier unchanged.
zcan::ReceiveRecord toRecord(const canfd_frame &in, bool fdFrame)
{
    zcan::ReceiveRecord out;
    quint32 id = in.can_id & CAN_EFF_MASK;
    if (in.can_id & CAN_EFF_FLAG)
        id |= zcan::kExtendedFrameFlag;
    if (in.can_id & CAN_RTR_FLAG)
        id |= zcan::kRemoteFrameFlag;
    if (in.can_id & CAN_ERR_FLAG)
        id |= zcan::kErrorFrameFlag;
    out.frame.id = id;
    const int maxLen = fdFrame ? CANFD_MAX_DLEN : CAN_MAX_DLEN;
    // A classic frame is capped at 8 bytes and a CAN-FD frame at 64, so the copy below never
    // overruns the payload.
    out.frame.len = quint8(std::min<int>(in.len, maxLen));
    if (fdFrame && (in.flags & CANFD_BRS))
        out.frame.flags |= zcan::kBitRateSwitch;
    if (fdFrame && (in.flags & CANFD_ESI))
        out.frame.flags |= zcan::kErrorStateIndicator;
    std::memcpy(out.frame.data, in.data, out.frame.len);
    // The time of draining, not of arrival in the kernel: frames read in one drain carry nearly
    // the same stamp.
    out.timestamp = nowMicroseconds();
    return out;
}

class SocketCanDevice : public zcan::Device
{
public:
    // fdFrames records the CAN_RAW_FD_FRAMES choice; it decides the write size and whether a
    // payload above 8 bytes is refused.
    struct Channel
    {
        int fd = -1;
        QString interface;
        // Zero means unresolved; openSocket() refuses it.
        unsigned interfaceIndex = 0;
        // Set once bound (or adopted); startChannel() requires it, and a repeated initChannel()
        // skips the bind.
        bool initialised = false;
        bool started = false;
        bool fdFrames = true;
        // A socket handed in (see adoptSocket): no CAN socket to configure
        // or bind; the start judges `adoptedState` instead of asking.
        bool adopted = false;
        socketcan::InterfaceState adoptedState;
    };

    // A failed eventfd leaves m_interruptFd at -1, which open() turns into failure.
    SocketCanDevice(quint32 deviceType, quint32 deviceIndex)
        : m_type(deviceType), m_index(deviceIndex), m_channels(channelCount(deviceType))
    {
        m_interruptFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }

    // Every open socket is closed here, an adopted one included: the device owns what
    // adoptSocket() hands it.
    ~SocketCanDevice() override
    {
        for (Channel &c : m_channels)
            if (c.fd >= 0)
                ::close(c.fd);
        if (m_interruptFd >= 0)
            ::close(m_interruptFd);
    }

    // Opens channel 0's socket and finds its interface, so that a missing
    // adapter fails the open itself.
    bool open()
    {
        if (m_channels.empty()) {
            errno = ENODEV;
            debugKeepingErrno("SocketCAN: device type %u is not a CAN-FD adapter", m_type);
            return false;
        }
        if (m_interruptFd < 0)
            return false;
        // Only channel 0 opens here; another channel's socket opens on demand in initChannel().
        return openSocket(0);
    }

    // The device around an existing socket (see adoptSocket): started at
    // once, or left for the library to set up and start.
    void adopt(int fd, bool started, const socketcan::InterfaceState &state)
    {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // One channel, whatever the type; adoptSocket() passes a fresh device, so no socket is
        // dropped.
        m_channels.assign(1, Channel{});
        Channel &c = m_channels[0];
        c.fd = fd;
        c.adopted = true;
        c.adoptedState = state;
        // An empty name makes startChannel() skip the up and MTU checks.
        c.interface = state.name;
        // Already started, transmit and receive work without initChannel() or startChannel().
        c.initialised = started;
        c.started = started;
    }

    // Values are stored as given and always accepted; transmit reads only "0/tx_timeout".
    bool setValue(const QByteArray &path, const QByteArray &value) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values[path] = value;
        return true;
    }

    QByteArray value(const QByteArray &path) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values.value(path);
    }

    bool initChannel(quint32 channel, const zcan::ChannelConfig &config) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (channel >= m_channels.size() || config.canType > zcan::kTypeCanFd) {
            errno = EINVAL;
            return false;
        }
        // Opens the socket on demand for a channel other than 0.
        if (m_channels[channel].fd < 0 && !openSocket(channel))
            return false;
        Channel &c = m_channels[channel];
        const int fdFrames = config.canType == zcan::kTypeCanFd ? 1 : 0;
        // An adopted socket is neither reconfigured nor bound; only the frame kind is recorded.
        if (c.adopted) {
            c.fdFrames = fdFrames != 0;
            c.initialised = true;
            return true;
        }
        if (::setsockopt(c.fd, SOL_CAN_RAW, CAN_RAW_FD_FRAMES, &fdFrames, sizeof fdFrames) != 0) {
            debugKeepingErrno("SocketCAN: %s takes no CAN-FD frames: %s", qPrintable(c.interface), std::strerror(errno));
            return false;
        }
        // Every error class arrives as a frame with CAN_ERR_FLAG, which toRecord() marks
        // kErrorFrameFlag; a failure here is not fatal.
        const can_err_mask_t errors = CAN_ERR_MASK;
        ::setsockopt(c.fd, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &errors, sizeof errors);
        // A socket is bound once; later calls only change the frame kind.
        if (!c.initialised) {
            sockaddr_can address{};
            address.can_family = AF_CAN;
            address.can_ifindex = int(c.interfaceIndex);
            if (::bind(c.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                debugKeepingErrno("SocketCAN: cannot bind %s: %s", qPrintable(c.interface), std::strerror(errno));
                return false;
            }
        }
        c.fdFrames = fdFrames != 0;
        c.initialised = true;
        return true;
    }

    bool startChannel(quint32 channel) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (channel >= m_channels.size() || !m_channels[channel].initialised) {
            errno = EINVAL;
            return false;
        }
        Channel &c = m_channels[channel];
        if (!c.interface.isEmpty()) {
            // An adopted channel is judged by the state given at adoption, so later changes of the
            // interface go unseen.
            socketcan::InterfaceState state = c.adoptedState;
            if (!c.adopted && !readInterface(c, &state))
                return false;
            const QByteArray name = c.interface.toLatin1();
            if (!state.up) {
                errno = ENETDOWN;
                debugKeepingErrno("SocketCAN: %s is down (ip link set %s up type can bitrate 1000000 dbitrate 5000000 fd on)",
                                  name.constData(), name.constData());
                return false;
            }
            // A classic-CAN interface takes the socket's CAN-FD frames
            // nowhere: every transmission would fail with EINVAL.
            if (c.fdFrames && state.mtu != int(CANFD_MTU)) {
                errno = EPROTONOSUPPORT;
                debugKeepingErrno("SocketCAN: %s carries no CAN-FD frames (MTU %d, CAN-FD needs %d; ip link set %s "
                                  "type can bitrate 1000000 dbitrate 5000000 fd on)",
                                  name.constData(), state.mtu, int(CANFD_MTU), name.constData());
                return false;
            }
        }
        c.started = true;
        return true;
    }

    // Returns how many leading records went out; it stops at the first refusal or write failure
    // with errno set. Settings are copied under the lock and frames written without it, so
    // receive() and interrupt() are not held up.
    quint32 transmit(const zcan::TransmitRecord *records, quint32 count) override
    {
        int fd = -1;
        bool fdFrames = true;
        int timeoutMs = kDefaultTxTimeoutMs;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_channels.empty() || !m_channels[0].started || m_interrupted) {
                errno = ENETDOWN;
                return 0;
            }
            fd = m_channels[0].fd;
            fdFrames = m_channels[0].fdFrames;
            bool ok = false;
            // Example: "250" gives 250 ms; "abc" or "-1" keeps 100 ms.
            const int configured = m_values.value("0/tx_timeout").toInt(&ok);
            if (ok && configured >= 0)
                timeoutMs = configured;
        }
        quint32 sent = 0;
        for (; sent < count; ++sent) {
            const zcan::FdFrame &in = records[sent].frame;
            // Error frames are refused, as are standard identifiers above 0x7FF and payloads above
            // 8 bytes on a classic channel. Example: identifier 0x800 without the extended flag
            // stops the loop with EINVAL.
            if ((in.id & zcan::kErrorFrameFlag) || (!(in.id & zcan::kExtendedFrameFlag) && (in.id & zcan::kIdentifierMask) > CAN_SFF_MASK)
                || (!fdFrames && in.len > CAN_MAX_DLEN)) {
                errno = EINVAL;
                break;
            }
            canfd_frame out{};
            out.can_id = in.id & zcan::kIdentifierMask;
            if (in.id & zcan::kExtendedFrameFlag)
                out.can_id |= CAN_EFF_FLAG;
            if (in.id & zcan::kRemoteFrameFlag)
                out.can_id |= CAN_RTR_FLAG;
            out.len = in.len;
            if (in.flags & zcan::kBitRateSwitch)
                out.flags |= CANFD_BRS;
            std::memcpy(out.data, in.data, in.len);
            // The write size tells the kernel the frame kind: CANFD_MTU for CAN-FD, CAN_MTU for
            // classic.
            const std::size_t size = fdFrames ? CANFD_MTU : CAN_MTU;
            if (!writeFrame(fd, &out, size, timeoutMs))
                break;
        }
        return sent;
    }

    quint32 receiveCount(quint32 frameType) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the CAN-FD type counts, though the queue holds classic and CAN-FD frames alike.
        if (frameType != zcan::kTypeCanFd)
            return 0;
        // Draining first counts frames the kernel still holds.
        drainLocked();
        return quint32(m_queue.size());
    }

    quint32 receive(zcan::ReceiveRecord *records, quint32 capacity, int waitMs) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        drainLocked();
        // Waits only when nothing is queued and waitMs is positive. The lock is released during
        // the poll; its result is ignored, and the second drain decides.
        if (m_queue.empty() && waitMs > 0 && !m_interrupted && !m_channels.empty() && m_channels[0].started) {
            pollfd fds[2] = {{m_channels[0].fd, POLLIN, 0}, {m_interruptFd, POLLIN, 0}};
            lock.unlock();
            ::poll(fds, 2, waitMs);
            lock.lock();
            drainLocked();
        }
        quint32 n = 0;
        // Frames leave in arrival order; what exceeds capacity waits for the next call.
        while (n < capacity && !m_queue.empty()) {
            records[n++] = m_queue.front();
            m_queue.pop_front();
        }
        return n;
    }

    void interrupt() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is never reset, so every later transmit fails with ENETDOWN and receive() no
        // longer waits.
        m_interrupted = true;
        const quint64 one = 1;
        // The eventfd is never read, so it stays readable and any later poll on it returns at
        // once.
        [[maybe_unused]] const ssize_t n = ::write(m_interruptFd, &one, sizeof one);
    }

private:
    // The interface's state and MTU as the kernel has them.
    static bool readInterface(const Channel &c, socketcan::InterfaceState *state)
    {
        ifreq request{};
        const QByteArray name = c.interface.toLatin1();
        // The request is zeroed and at most IFNAMSIZ-1 bytes copied, so the name stays terminated.
        std::strncpy(request.ifr_name, name.constData(), IFNAMSIZ - 1);
        if (::ioctl(c.fd, SIOCGIFFLAGS, &request) != 0) {
            debugKeepingErrno("SocketCAN: cannot read the state of %s: %s", name.constData(), std::strerror(errno));
            return false;
        }
        state->up = (request.ifr_flags & IFF_UP) != 0;
        if (::ioctl(c.fd, SIOCGIFMTU, &request) != 0) {
            debugKeepingErrno("SocketCAN: cannot read the MTU of %s: %s", name.constData(), std::strerror(errno));
            return false;
        }
        state->mtu = request.ifr_mtu;
        return true;
    }

    bool openSocket(quint32 channel)
    {
        Channel &c = m_channels[channel];
        c.interface = socketcan::interfaceName(m_type, m_index, channel);
        // Non-blocking, so a drain reads until EAGAIN and a full send queue reports EAGAIN instead
        // of blocking.
        c.fd = ::socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
        if (c.fd < 0) {
            debugKeepingErrno("SocketCAN: cannot open %s: %s", qPrintable(c.interface), std::strerror(errno));
            return false;
        }
        c.interfaceIndex = ::if_nametoindex(c.interface.toLatin1().constData());
        // Index 0 means no such interface; the socket is closed and fd reset, so a later
        // initChannel() tries again.
        if (c.interfaceIndex == 0) {
            debugKeepingErrno("SocketCAN: no interface %s: %s", qPrintable(c.interface), std::strerror(errno));
            ::close(c.fd);
            c.fd = -1;
            return false;
        }
        return true;
    }

    // Moves what the socket holds into the queue; with m_mutex held.
    void drainLocked()
    {
        // Before the start nothing is read, and frames stay in the socket's buffer.
        if (m_channels.empty() || m_channels[0].fd < 0 || !m_channels[0].started)
            return;
        quint64 dropped = 0;
        for (;;) {
            canfd_frame frame{};
            const ssize_t n = ::read(m_channels[0].fd, &frame, sizeof frame);
            if (n < 0 && errno == EINTR)
                continue;
            // A negative result other than EINTR, EAGAIN included, ends the drain, as does zero.
            if (n <= 0)
                break;
            if (n != ssize_t(CANFD_MTU) && n != ssize_t(CAN_MTU))
                continue; // not a CAN frame
            // Overflowing frames are still read and discarded, so the kernel's buffer empties;
            // they are counted.
            if (m_queue.size() >= kQueueLimit) {
                ++dropped;
                continue;
            }
            m_queue.push_back(toRecord(frame, n == ssize_t(CANFD_MTU)));
        }
        if (dropped > 0) {
            m_overruns += dropped;
            debugKeepingErrno("SocketCAN: receive queue full (%d frames), %llu frames dropped, %llu in all",
                              int(kQueueLimit), static_cast<unsigned long long>(dropped),
                              static_cast<unsigned long long>(m_overruns));
        }
    }

    // Writes one frame, waiting up to timeoutMs while the socket's queue is
    // full; a close of the device ends the wait.
    bool writeFrame(int fd, const canfd_frame *frame, std::size_t size, int timeoutMs)
    {
        // One deadline for all retries bounds the total wait by timeoutMs; with 0, the first full
        // queue fails with ETIMEDOUT.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const ssize_t n = ::write(fd, frame, size);
            if (n == ssize_t(size))
                return true;
            // A partial write is reported as EIO.
            if (n >= 0) {
                errno = EIO;
                return false;
            }
            if (errno == EINTR)
                continue;
            // EAGAIN and ENOBUFS both mean a full queue and are retried; any other error fails at
            // once.
            if (errno != EAGAIN && errno != ENOBUFS)
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                errno = ETIMEDOUT;
                return false;
            }
            pollfd fds[2] = {{fd, POLLOUT, 0}, {m_interruptFd, POLLIN, 0}};
            ::poll(fds, 2, int(left));
            // An interrupt ends the wait with ENETDOWN even when the socket became writable.
            if (fds[1].revents & POLLIN) {
                errno = ENETDOWN;
                return false;
            }
        }
    }

    const quint32 m_type;
    const quint32 m_index;
    std::mutex m_mutex;
    std::vector<Channel> m_channels;
    QMap<QByteArray, QByteArray> m_values;
    std::deque<zcan::ReceiveRecord> m_queue;
    quint64 m_overruns = 0;
    int m_interruptFd = -1;
    bool m_interrupted = false;
};

} // namespace

namespace socketcan {

QString interfaceName(quint32 deviceType, quint32 deviceIndex, quint32 channel)
{
    // Example: type kUsbCanFd200U, index 1, channel 1 gives can3; any other type, index 1, channel
    // 0 gives can1.
    const quint32 number = deviceType == zcan::kUsbCanFd200U ? 2 * deviceIndex + channel : deviceIndex + channel;
    return QStringLiteral("can%1").arg(number);
}

std::unique_ptr<zcan::Device> openDevice(quint32 deviceType, quint32 deviceIndex)
{
    auto device = std::make_unique<SocketCanDevice>(deviceType, deviceIndex);
    // Null on failure, with errno as open() left it.
    if (!device->open())
        return nullptr;
    return device;
}

std::unique_ptr<zcan::Device> adoptSocket(int fd)
{
    // A one-channel type; with no name, up and a CAN-FD MTU, the device counts as started at once.
    auto device = std::make_unique<SocketCanDevice>(zcan::kUsbCanFd100U, 0);
    device->adopt(fd, true, InterfaceState{QString(), true, int(CANFD_MTU)});
    return device;
}

std::unique_ptr<zcan::Device> adoptSocket(int fd, const InterfaceState &state)
{
    auto device = std::make_unique<SocketCanDevice>(zcan::kUsbCanFd100U, 0);
    // Not started: initChannel() and startChannel() must follow, the latter judging the given
    // state.
    device->adopt(fd, false, state);
    return device;
}

} // namespace socketcan

#endif
