#include "tools/siminstruments/siminstruments.h"

#include "tools/pty/ptypair.h"

#include <QString>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace siminstruments {

namespace {

constexpr qsizetype kReceivedKept = 1024 * 1024;
// The stream drops lines while this much is still waiting for the pty.
constexpr qsizetype kStreamBacklog = 1024;
// A starved thread catches up with at most this many lines at once.
constexpr qint64 kMaxCatchUpLines = 200;

} // namespace

quint16 modbusCrc16(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

static QByteArray withCrc(QByteArray frame)
{
    const quint16 crc = modbusCrc16(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

QByteArray laserRequest()
{
    return withCrc(QByteArray("\x01\x04\x00\x00\x00\x02", 6));
}

QByteArray laserReply(int value)
{
    const quint16 v = quint16(value & 0xFFFF);
    const quint16 reg0 = (v & 0x8000) ? 0xFFFF : 0x0000;
    QByteArray frame("\x01\x04\x04", 3);
    frame.append(char(reg0 >> 8));
    frame.append(char(reg0 & 0xFF));
    frame.append(char(v >> 8));
    frame.append(char(v & 0xFF));
    return withCrc(frame);
}

// ---------------------------------------------------------------- SimPeer

SimPeer::SimPeer() : m_pty(std::make_unique<PtyPair>())
{
    m_portName = m_pty->slaveName();
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_wakeRead = fds[0];
        m_wakeWrite = fds[1];
    }
    m_valid = m_pty->isValid() && m_wakeRead >= 0;
}

SimPeer::~SimPeer()
{
    stop();
    if (m_wakeRead >= 0)
        ::close(m_wakeRead);
    if (m_wakeWrite >= 0)
        ::close(m_wakeWrite);
}

bool SimPeer::isValid() const
{
    return m_valid;
}

QString SimPeer::portName() const
{
    return m_portName;
}

SimPeer::Ms SimPeer::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SimPeer::start()
{
    if (!isValid() || m_thread.joinable())
        return;
    m_thread = std::thread([this] { run(); });
}

void SimPeer::stop()
{
    m_stop = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
}

void SimPeer::wake()
{
    if (m_wakeWrite >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &c, 1);
    }
}

QByteArray SimPeer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void SimPeer::clearReceived()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
}

bool SimPeer::waitForReceived(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_receivedTotal >= count; });
}

void SimPeer::sendRaw(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queueLocked(bytes, nowMs());
    }
    wake();
}

bool SimPeer::waitUntilSent(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_out.empty() || m_vanished; });
}

qint64 SimPeer::bytesSent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

qint64 SimPeer::bytesQueued() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent + backlogLocked();
}

int SimPeer::unreadByPort() const
{
    // Under the lock: the worker closes the pty when the instrument vanishes.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pty->unreadOnSlave();
}

void SimPeer::vanish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vanishRequested = true;
    }
    wake();
}

void SimPeer::queueLocked(const QByteArray &bytes, Ms due)
{
    if (!bytes.isEmpty() && !m_vanished)
        m_out.push_back({bytes, due});
}

qsizetype SimPeer::backlogLocked() const
{
    qsizetype n = 0;
    for (const Chunk &c : m_out)
        n += c.bytes.size();
    return n;
}

void SimPeer::flushLocked(Ms now, bool *blocked)
{
    const int fd = m_pty->masterFd();
    while (!m_out.empty() && m_out.front().due <= now) {
        Chunk &head = m_out.front();
        const ssize_t n = ::write(fd, head.bytes.constData(), size_t(head.bytes.size()));
        if (n > 0) {
            m_sent += n;
            if (n == head.bytes.size())
                m_out.pop_front();
            else
                head.bytes.remove(0, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            *blocked = true;
            return;
        }
        m_out.clear(); // the line is gone
    }
}

void SimPeer::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_vanishRequested && !m_vanished) {
            m_pty->closeMaster();
            m_vanished = true;
            m_out.clear();
        }
        const Ms now = nowMs();
        Ms wakeAt = m_vanished ? -1 : onTick(now);
        bool blocked = false;
        if (!m_vanished)
            flushLocked(now, &blocked);
        if (!m_out.empty() && !blocked)
            wakeAt = wakeAt < 0 ? m_out.front().due : std::min(wakeAt, m_out.front().due);
        m_changed.notify_all();

        const int timeout = wakeAt < 0 ? -1 : int(std::max<Ms>(0, wakeAt - nowMs()));
        const int master = m_vanished ? -1 : m_pty->masterFd();
        pollfd fds[2] = {{m_wakeRead, POLLIN, 0},
                         {master, short(POLLIN | (blocked ? POLLOUT : 0)), 0}};
        lock.unlock();
        const int ready = ::poll(fds, 2, timeout);

        char buf[4096];
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            while (::read(m_wakeRead, buf, sizeof buf) > 0) {
            }
        }
        QByteArray in;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            for (;;) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0)
                    break;
                in.append(buf, qsizetype(n));
            }
        } else if (ready > 0 && (fds[1].revents & (POLLHUP | POLLERR))) {
            // Nobody holds the slave: wait a little instead of spinning.
            pollfd w{m_wakeRead, POLLIN, 0};
            ::poll(&w, 1, 10);
        }
        lock.lock();
        if (!in.isEmpty()) {
            m_receivedTotal += in.size();
            m_received.append(in);
            if (m_received.size() > kReceivedKept)
                m_received.remove(0, m_received.size() - kReceivedKept);
            onBytes(in, nowMs());
        }
    }
    m_changed.notify_all();
}

// --------------------------------------------------------- SimLaserSensor

SimLaserSensor::SimLaserSensor()
{
    start();
}

SimLaserSensor::~SimLaserSensor()
{
    stop();
}

void SimLaserSensor::setValues(const QList<int> &values)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values = values;
    m_next = 0;
}

void SimLaserSensor::setReplyDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delayMs = std::max(0, ms);
}

void SimLaserSensor::setSplit(int firstPart, int gapMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_splitAt = std::max(0, firstPart);
    m_splitGapMs = std::max(0, gapMs);
}

void SimLaserSensor::setStrayByte(bool on, quint8 byte)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stray = on;
    m_strayByte = byte;
}

void SimLaserSensor::setSilent(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = on;
}

int SimLaserSensor::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

int SimLaserSensor::replyCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_replies;
}

bool SimLaserSensor::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests >= count; });
}

void SimLaserSensor::onBytes(const QByteArray &bytes, Ms now)
{
    static const QByteArray request = laserRequest();
    m_pending.append(bytes);
    for (;;) {
        const qsizetype at = m_pending.indexOf(request);
        if (at < 0)
            break;
        m_pending.remove(0, at + request.size());
        ++m_requests;
        if (m_silent)
            continue;
        const int value = m_values.isEmpty() ? 0 : m_values.at(m_next % m_values.size());
        ++m_next;
        QByteArray reply = laserReply(value);
        if (m_stray)
            reply.append(char(m_strayByte));
        const Ms due = now + m_delayMs;
        if (m_splitAt > 0 && m_splitAt < reply.size()) {
            queueLocked(reply.left(m_splitAt), due);
            queueLocked(reply.mid(m_splitAt), due + m_splitGapMs);
        } else {
            queueLocked(reply, due);
        }
        ++m_replies;
    }
    // Anything else is not addressed to this sensor; keep only what could
    // still begin a request.
    if (m_pending.size() >= request.size())
        m_pending = m_pending.right(request.size() - 1);
}

SimPeer::Ms SimLaserSensor::onTick(Ms)
{
    return -1;
}

// ---------------------------------------------------------- SimForceGauge

SimForceGauge::SimForceGauge()
{
    start();
}

SimForceGauge::~SimForceGauge()
{
    stop();
}

QByteArray SimForceGauge::formatValue(double value)
{
    const QString digits = QString::asprintf("%07.3f", std::fabs(value));
    return (value < 0 ? QByteArray("-") : QByteArray()) + digits.toLatin1();
}

QByteArray SimForceGauge::lineFor(double value) const
{
    QByteArray line = m_template;
    return line.replace("%1", formatValue(value));
}

void SimForceGauge::setReading(double value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reading = value;
}

void SimForceGauge::setRate(int valuesPerSecond)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rate = std::max(1, valuesPerSecond);
        m_streamStart = -1;
    }
    wake();
}

void SimForceGauge::setLineTemplate(const QByteArray &lineTemplate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_template = lineTemplate;
}

void SimForceGauge::setMalformedLine(const QByteArray &line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_malformed = line;
}

void SimForceGauge::setStreaming(bool on)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streaming = on;
        m_streamStart = -1;
    }
    wake();
}

void SimForceGauge::sendValues(const QList<double> &values)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QByteArray burst;
        for (double v : values)
            burst += lineFor(v);
        queueLocked(burst, nowMs());
    }
    wake();
}

qint64 SimForceGauge::linesStreamed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

bool SimForceGauge::waitForLinesStreamed(qint64 count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_lines >= count; });
}

void SimForceGauge::onBytes(const QByteArray &, Ms)
{
    // A gauge only talks; what it receives is recorded and nothing else.
}

SimPeer::Ms SimForceGauge::onTick(Ms now)
{
    if (!m_streaming)
        return -1;
    if (m_streamStart < 0) {
        m_streamStart = now;
        m_streamCount = 0;
    }
    // Line k is due at start + k / rate.
    const qint64 expected = (now - m_streamStart) * m_rate / 1000 + 1;
    qint64 due = expected - m_streamCount;
    if (due > kMaxCatchUpLines) {
        // A starved thread skips ahead instead of bursting.
        m_streamCount += due - kMaxCatchUpLines;
        due = kMaxCatchUpLines;
    }
    const QByteArray line = m_malformed.isEmpty() ? lineFor(m_reading) : m_malformed;
    for (qint64 i = 0; i < due; ++i) {
        ++m_streamCount;
        if (backlogLocked() >= kStreamBacklog)
            continue; // nobody drains the line: the value is lost
        queueLocked(line, now);
        ++m_lines;
    }
    return m_streamStart + Ms(std::ceil(double(m_streamCount) * 1000.0 / m_rate));
}

} // namespace siminstruments
