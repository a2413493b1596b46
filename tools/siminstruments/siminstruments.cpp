/*
 * Simulates a Modbus RTU laser sensor and a text-streaming force gauge, each on a pseudo-terminal
 * served by a PeerLoop worker. SimPeer owns the pty: onReadable drains the master, records the
 * bytes and passes them to the derived onBytes; onTickLocked carries out a requested vanish, then
 * asks the derived onTick for its next wake-up; deliverLocked writes queued output to the master.
 * Derived classes queue output through queueLocked with a due time on the nowMs() millisecond
 * scale. Setters that change timing call wake() after releasing the lock, and each derived
 * constructor calls start() only once its own members exist.
 */
#include "tools/siminstruments/siminstruments.h"

#include "tools/pty/ptypair.h"

#include <QString>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <unistd.h>

namespace siminstruments {

namespace {

// Cap on m_received: onReadable drops the oldest bytes beyond 1 MiB, while m_receivedTotal keeps
// counting everything.
constexpr qsizetype kReceivedKept = 1024 * 1024;
// The stream drops lines while this much is still waiting for the pty.
constexpr qsizetype kStreamBacklog = 1024;
// A starved thread catches up with at most this many lines at once.
constexpr qint64 kMaxCatchUpLines = 200;

} // namespace

// Bitwise CRC: each byte is XORed into the low byte, then eight right shifts each XOR 0xA001 when
// the bit shifted out was 1. An empty input returns the initial 0xFFFF.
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

// The CRC covers only the bytes before it and goes out low byte first.
static QByteArray withCrc(QByteArray frame)
{
    const quint16 crc = modbusCrc16(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

QByteArray laserRequest()
{
    // The explicit length is needed because the literal contains zero bytes, which would otherwise
    // end it.
    return withCrc(QByteArray("\x01\x04\x00\x00\x00\x02", 6));
}

QByteArray laserReply(int value)
{
    // Only the low 16 bits are sent: -200 becomes 0xFF38, whose top bit makes reg0 0xFFFF, while
    // 300 (0x012C) gives reg0 0x0000; 70000 wraps to 0x1170 with reg0 0x0000.
    const quint16 v = quint16(value & 0xFFFF);
    const quint16 reg0 = (v & 0x8000) ? 0xFFFF : 0x0000;
    // Three header bytes, then both registers high byte first, then two CRC bytes: 9 bytes in all.
    QByteArray frame("\x01\x04\x04", 3);
    frame.append(char(reg0 >> 8));
    frame.append(char(reg0 & 0xFF));
    frame.append(char(v >> 8));
    frame.append(char(v & 0xFF));
    return withCrc(frame);
}

// ---------------------------------------------------------------- SimPeer

namespace {

// Inverse of the conversion in onTickLocked: milliseconds since the clock's epoch back to a time
// point.
simpeer::Clock::time_point timeOf(qint64 ms)
{
    return simpeer::Clock::time_point(std::chrono::milliseconds(ms));
}

} // namespace

SimPeer::SimPeer() : m_pty(std::make_unique<PtyPair>())
{
    m_portName = m_pty->slaveName();
    // A pty that opened but fails wakeReady() still leaves the peer invalid, and start() then
    // never runs the loop.
    m_valid = m_pty->isValid() && wakeReady();
    std::lock_guard<std::mutex> lock(m_mutex);
    setInputFdLocked(m_pty->masterFd());
}

SimPeer::~SimPeer()
{
    stop();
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
    // Has no effect for an invalid peer or a loop already running, so a second start() is ignored.
    if (!isValid() || loopRunning())
        return;
    startLoop();
}

void SimPeer::stop()
{
    stopLoop();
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

// Compares against m_receivedTotal, so neither clearReceived() nor the 1 MiB trim lowers the
// count; `count` is cumulative since construction.
bool SimPeer::waitForReceived(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_receivedTotal >= count; });
}

// Due at once, behind anything queued earlier; wake() is called only after the lock is released.
void SimPeer::sendRaw(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queueLocked(bytes, nowMs());
    }
    wake();
}

// Also true once the instrument vanished, because onTickLocked then empties the queue.
bool SimPeer::waitUntilSent(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return outputLocked().empty() || m_vanished; });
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

// Empty input is dropped, and after a vanish nothing is queued, so callers need not check either
// case.
void SimPeer::queueLocked(const QByteArray &bytes, Ms due)
{
    if (!bytes.isEmpty() && !m_vanished)
        appendLocked(timeOf(due), bytes);
}

// Walks the whole queue on every call; SimForceGauge calls it once per streamed line.
qsizetype SimPeer::backlogLocked() const
{
    qsizetype n = 0;
    outputLocked().forEach([&](const QByteArray &bytes) { n += bytes.size(); });
    return n;
}

// Writes until the piece is out, trimming what was written so a Blocked piece resumes at the right
// byte. EINTR retries; EAGAIN returns Blocked with the rest kept in `bytes`; any other error or a
// zero-length write returns Done and drops the rest.
SimPeer::Delivery SimPeer::deliverLocked(QByteArray &bytes)
{
    const int fd = m_pty->masterFd();
    for (;;) {
        const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
        if (n > 0) {
            m_sent += n;
            if (n == bytes.size())
                return Delivery::Done;
            bytes.remove(0, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return Delivery::Blocked;
        return Delivery::Done; // the line is gone: the bytes are lost
    }
}

std::optional<simpeer::Clock::time_point> SimPeer::onTickLocked(simpeer::Clock::time_point now)
{
    // Carried out once: the input fd is unregistered before the master closes, and the queue is
    // emptied, so waitUntilSent's condition holds.
    if (m_vanishRequested && !m_vanished) {
        setInputFdLocked(-1);
        m_pty->closeMaster();
        m_vanished = true;
        outputLocked().clear();
    }
    if (m_vanished)
        return std::nullopt;
    // A negative result from onTick means it has nothing scheduled.
    const Ms next = onTick(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    if (next < 0)
        return std::nullopt;
    return timeOf(next);
}

void SimPeer::onReadable()
{
    // The master is read on this thread only, which is also the one that
    // closes it when the instrument vanishes.
    const int master = m_pty->masterFd();
    QByteArray in;
    char buf[4096];
    for (;;) {
        // Reads outside the lock until read() returns zero or an error, which ends the loop once
        // the master has nothing more.
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        in.append(buf, qsizetype(n));
    }
    if (in.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receivedTotal += in.size();
    m_received.append(in);
    if (m_received.size() > kReceivedKept)
        m_received.remove(0, m_received.size() - kReceivedKept);
    // onBytes receives the time after the read, so reply delays count from then.
    onBytes(in, nowMs());
}

// --------------------------------------------------------- SimLaserSensor

SimLaserSensor::SimLaserSensor()
{
    // Started here rather than in SimPeer, because the worker calls the overridden hooks.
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

void SimLaserSensor::setValueSource(std::function<int()> source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_source = std::move(source);
}

void SimLaserSensor::setReplyDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Negative delays are clamped to 0, as are both arguments of setSplit.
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
    // Built once; matching is byte for byte, so a request with other fields or another CRC is
    // never answered.
    static const QByteArray request = laserRequest();
    m_pending.append(bytes);
    for (;;) {
        // Every complete request in the buffer is handled in turn, and the bytes before each match
        // are discarded with it.
        const qsizetype at = m_pending.indexOf(request);
        if (at < 0)
            break;
        m_pending.remove(0, at + request.size());
        ++m_requests;
        // A silent sensor still counts the request but does not advance the sequence.
        if (m_silent)
            continue;
        int value = 0;
        if (m_source) {
            value = m_source();
        } else {
            // Cyclic: with {300, -200, 150}, requests 1 to 4 get 300, -200, 150, 300. m_next
            // advances only while no source is set.
            value = m_values.isEmpty() ? 0 : m_values.at(m_next % m_values.size());
            ++m_next;
        }
        QByteArray reply = laserReply(value);
        if (m_stray)
            reply.append(char(m_strayByte));
        const Ms due = now + m_delayMs;
        // Splits only when firstPart lies strictly inside the reply: setSplit(4, 20) sends bytes
        // 0-3 at due and 4-8 at due+20, while 0 or 9 and above (10 with a stray byte) send it
        // whole.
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

// The sensor only answers requests, so it never asks for a timer.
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
    // Padding to width 7 includes the point: 12.345 gives 012.345; 1000 and more simply grow
    // wider. The sign goes in front of the padded magnitude, so -1.5 gives -001.500 rather than
    // -01.500.
    const QString digits = QString::asprintf("%07.3f", std::fabs(value));
    return (value < 0 ? QByteArray("-") : QByteArray()) + digits.toLatin1();
}

QByteArray SimForceGauge::lineFor(double value) const
{
    QByteArray line = m_template;
    // Replaces every "%1" in the copy; a template without it sends the template unchanged.
    return line.replace("%1", formatValue(value));
}

void SimForceGauge::setReading(double value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reading = value;
}

void SimForceGauge::setReadingSource(std::function<double()> source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_source = std::move(source);
}

void SimForceGauge::setRate(int valuesPerSecond)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rate = std::max(1, valuesPerSecond);
        // Resetting m_streamStart makes onTick restart its schedule at the new rate instead of
        // counting from the old start.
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
        // The whole burst is one piece due at once; it bypasses the backlog limit and does not
        // count in m_lines.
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
    // A stopped stream asks for no timer; setStreaming(true) resets m_streamStart, so the next
    // turn starts a fresh schedule.
    if (!m_streaming)
        return -1;
    if (m_streamStart < 0) {
        m_streamStart = now;
        m_streamCount = 0;
    }
    // Line k is due at start + k / rate.
    const qint64 expected = (now - m_streamStart) * m_rate / 1000 + 1;
    qint64 due = expected - m_streamCount;
    // E.g. due 350 skips 150 lines and sends the remaining 200.
    if (due > kMaxCatchUpLines) {
        // A starved thread skips ahead instead of bursting.
        m_streamCount += due - kMaxCatchUpLines;
        due = kMaxCatchUpLines;
    }
    // A source is asked once per turn: the lines a starved thread catches
    // up with all carry what it measures now.
    const QByteArray line = due <= 0 ? QByteArray()
        : !m_malformed.isEmpty()      ? m_malformed
                                      : lineFor(m_source ? m_source() : m_reading);
    for (qint64 i = 0; i < due; ++i) {
        ++m_streamCount;
        // A dropped line still advances m_streamCount, so the schedule keeps its pace while nobody
        // reads the pty.
        if (backlogLocked() >= kStreamBacklog)
            continue; // nobody drains the line: the value is lost
        queueLocked(line, now);
        ++m_lines;
    }
    // Wakes when the next line is due, rounded up so it never wakes early: count 3 at rate 100
    // gives start+30, count 1 at rate 3 gives start+334.
    return m_streamStart + Ms(std::ceil(double(m_streamCount) * 1000.0 / m_rate));
}

} // namespace siminstruments
