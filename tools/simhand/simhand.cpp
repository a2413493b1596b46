/*
 * Simulates a serially attached ten-joint hand behind a pseudo-terminal. Host bytes are cut into
 * 0xEE 0xAA frames checked by CRC-16, and each frame is recorded. Frames addressed to the hand's
 * id or to kAnyId are answered from State; the answers pass through any scripted Behaviour and are
 * queued with a due time for the peer loop to write to the pty master. Joint positions travel
 * toward their targets at a move rate, and advanceLocked() brings them up to date whenever a
 * request or accessor looks at them. onTickLocked() adds periodic status frames once command 40
 * has set an interval. All State is read and written under m_mutex.
 */
#include "tools/simhand/simhand.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace {

// Joints are numbered 1-10 throughout; validJoint() rejects anything else before an index of joint
// - 1 is taken into the per-joint arrays.
constexpr int kJoints = 10;
// Register addresses 0-55. Addresses 0-6 are kept once for the whole hand, and 7-55 are kept per
// joint.
constexpr int kRegisters = 56;
// A request with this id is answered whatever the hand's own id is; command 4 accepts new ids only
// up to 2046, one below it.
constexpr quint16 kAnyId = 0x07FF;
// handleInput drops the leading byte when a frame claims a longer length, so the longest frame
// accepted is 122 + 7 = 129 bytes.
constexpr int kMaxRequestN = 122; // 121 data bytes + command
// The received-bytes record keeps the newest 1 MiB; older bytes are removed from the front.
constexpr qsizetype kReceivedLimit = 1 << 20;

bool validJoint(int joint) { return joint >= 1 && joint <= kJoints; }
// Joints 4, 7 and 9 have a shorter register list, a different set of two-byte registers and a
// 49-byte record answer.
bool is2304(int joint) { return joint == 4 || joint == 7 || joint == 9; }

// Little-endian word at `at` and `at + 1`; the caller makes sure both bytes exist. The bytes 0x34
// 0x12 give 0x1234.
quint16 u16(const QByteArray &d, int at)
{
    return quint16(quint8(d[at]) | (quint8(d[at + 1]) << 8));
}

void putU16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

// Little-endian: 0x01020304 is appended as 04 03 02 01.
void putU32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Each element becomes a little-endian word, so ten values give 20 bytes; wider or signed values
// are cut to their low 16 bits.
template<typename Array>
QByteArray words(const Array &values)
{
    QByteArray out;
    for (auto v : values)
        putU16(out, quint16(v));
    return out;
}

// The one-byte answer of commands that report success: 1 or 0.
QByteArray statusByte(bool ok) { return QByteArray(1, ok ? char(1) : char(0)); }

// Start pose of joints 1-10. The constructor sets positions, targets, homing and motor positions
// to it, and closure() takes a flexion joint's entry as fully open.
constexpr std::array<quint16, kJoints> kInitialPose{4000, 4000, 4000, 2048, 4000, 4000, 2048, 4000, 2048, 4000};
// The joint that closes each finger (thumb, index, middle, ring, little):
// the flexion joints, open at their initial pose, closed at 0.
constexpr std::array<int, 5> kFlexionJoints{3, 5, 6, 8, 10};

} // namespace

namespace simhand {

// CRC-16/XMODEM, used both for frame trailers and for upgrade blocks.
quint16 crc16(const void *data, std::size_t length)
{
    return simpeer::crc16Xmodem(data, length);
}

// `block` must hold 2048 readable bytes; command 240 calls this only once its packet has reached
// exactly that size.
quint16 crc16Block(const quint8 *block)
{
    return crc16(block, 2048);
}

// Layout: EE AA, id LE, length byte (data size + 1), command, data, then a CRC LE over every byte
// before it, or the fixed word 0x5555 when asked. Empty data gives 8 bytes with length byte 1, so
// a frame is its length byte + 7 long, which is what handleInput parses. Longer data would
// overflow the length byte, and handleRequest cuts answers to 254 bytes.
QByteArray buildFrame(quint16 id, quint8 command, const QByteArray &data, bool crc5555)
{
    QByteArray f;
    f.reserve(data.size() + 7);
    f.append(char(0xEE));
    f.append(char(0xAA));
    putU16(f, id);
    f.append(char(quint8(data.size() + 1)));
    f.append(char(command));
    f.append(data);
    putU16(f, crc5555 ? quint16(0x5555) : crc16(f.constData(), std::size_t(f.size())));
    return f;
}

QString servoModel(int joint)
{
    return is2304(joint) ? QStringLiteral("2304") : QStringLiteral("3606");
}

// Addresses that a joint's record reads, in order: 26 for joints 4, 7 and 9 and 40 for the others.
// record() reads each one with readReg, so a two-byte register gives one combined value.
QVector<int> registerAddresses(int joint)
{
    if (is2304(joint))
        return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 14, 15, 16, 18, 19, 20, 21, 22, 24, 37, 38, 39, 40, 48};
    return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 14, 15, 16, 18, 19, 20, 21, 22,
            23, 24, 25, 26, 27, 28, 30, 31, 33, 34, 35, 37, 38, 39, 40, 50, 51, 52, 53, 55};
}

// Whether a register spans two bytes (low byte at the address, high byte at address + 1): 9, 11
// and 16 on every joint, 24 on joints 4, 7 and 9, and 28 and 31 on the others.
bool isWideRegister(int joint, int address)
{
    if (address == 9 || address == 11 || address == 16)
        return true;
    if (is2304(joint))
        return address == 24;
    return address == 28 || address == 31;
}

// "SIMHAND" followed by the number zero-padded to 12 digits makes 19 bytes, the size of the serial
// answer. Number 1 gives SIMHAND000000000001; a number of more than 12 digits keeps only its first
// 12.
QByteArray serialNumberFor(int number)
{
    return QByteArrayLiteral("SIMHAND") + QByteArray::number(number).rightJustified(12, '0', true);
}

} // namespace simhand

// Every piece of mutable hand data. The methods below read and write it with m_mutex held.
struct SimHand::State
{
    // The hand's address: requests must carry it or kAnyId, and answers and status frames carry
    // it.
    quint16 id = 1;
    quint8 model = 1;
    quint8 spare1 = 0;
    quint8 spare2 = 0;
    std::array<quint8, 3> sw{1, 2, 3};
    std::array<quint8, 3> hw{1, 0, 0};
    QByteArray serial = simhand::serialNumberFor(1);
    // Command 1 stores only 0 or 1, setEnabled() stores any value, and commands 2 and 205 report
    // its low byte.
    int enable = 1;
    quint16 error = 0;

    // Positions are doubles so that travel of a fraction of a step per advance adds up; answers
    // round them with lround.
    std::array<double, kJoints> pos{};
    std::array<quint16, kJoints> target{};
    std::array<quint16, kJoints> speed{};
    std::array<quint16, kJoints> current{};
    std::array<quint16, kJoints> load{};
    std::array<quint16, kJoints> range{};
    // Motor positions travel toward motorTarget the same way as pos does toward target, but
    // independently. Command 22 sets the motor target, and commands 23-25 report the motor
    // positions.
    std::array<double, kJoints> motorPos{};
    std::array<quint16, kJoints> motorTarget{};
    std::array<quint16, kJoints> homing{};
    std::array<qint8, kJoints> temp{};
    std::array<quint8, kJoints> motorId{};
    // Steps per second toward the targets; with 0, every target is reached at once.
    int moveRate = 0;
    // The time up to which positions have been advanced.
    Clock::time_point lastMove = Clock::now();

    std::array<QByteArray, 7> tactile;
    bool tactileFollows = false;
    // Registers 0-6, shared by all joints. Index 5 mirrors the low byte of the id, and indices 0-1
    // the software version.
    std::array<quint8, 7> whole{};
    // Per-joint bytes for addresses 0-55; writeReg and readReg route addresses 0-6 to `whole`
    // instead.
    std::array<std::array<quint8, kRegisters>, kJoints> regs{};
    // The joint whose register image command 208 answers.
    int recordJoint = 1;
    QVector<quint16> words11 = QVector<quint16>(12, 0);
    QByteArray bytes39 = QByteArray(7, 0);
    quint16 cvp = 0;                // real-time frame interval in ms, 0: none
    Clock::time_point nextStatus;   // when the next real-time frame is due
    int statusDue = 0;              // real-time frames due so far
    bool lineBlocked = false;       // the last write found the line full
    // Number of the last built-in action named by command 15; -1 before any.
    int builtin = -1;
    int saves = 0;

    // Scripted behaviours per command, and the one used for commands that have none of their own.
    std::map<int, Behaviour> perCommand;
    std::optional<Behaviour> global;
    int badFrames = 0;
    // Raw host bytes, whether they form valid frames or not, kept up to kReceivedLimit.
    QByteArray received;

    // Forced result of each OTA step, indexed by the OtaStep value (1, 3 or 4); -1 keeps the
    // computed result.
    std::array<int, 5> otaForced{-1, -1, -1, -1, -1};
    int otaPacketForced = -1;
    // Set by an accepted upgrade request and cleared by reboot(); while it is false, the finish
    // step answers 1.
    bool otaRequested = false;
    quint32 otaSize = 0;
    quint16 otaCount = 0;
    // The block being received: the index and CRC from its sub 2 header, and the data gathered so
    // far from command 240.
    bool packetOpen = false;
    quint16 packetIndex = 0;
    quint16 packetCrc = 0;
    QByteArray packet;
    // Verified blocks by index. Because this is a map, a block sent again replaces its earlier
    // copy and counts once.
    std::map<quint16, QByteArray> verified;
    bool finished = false;
    int reboots = 0;
    // Software version the hand takes on a reboot after a finished upgrade.
    std::optional<std::array<quint8, 3>> otaSw;
    // The image that the last reboot after a finished upgrade made the running firmware.
    QByteArray installed;

    // The verified packets in index order, gaps filled with 0xFF, cut to the
    // announced size.
    QByteArray assembledImage() const
    {
        QByteArray out;
        // Blocks are placed at index × 2048. With blocks 0 and 2 verified, block 0 fills bytes
        // 0-2047, then 2048 bytes of 0xFF fill the gap before block 2 is appended.
        for (const auto &[index, bytes] : verified) {
            if (qsizetype(index) * 2048 > out.size())
                out.append(QByteArray(qsizetype(index) * 2048 - out.size(), char(0xFF)));
            out.append(bytes);
        }
        // A last block padded beyond the announced size loses its tail here.
        return out.left(qsizetype(otaSize));
    }

    // What a restart does to the upgrade: the session ends; a finished
    // upgrade becomes the running firmware.
    void reboot()
    {
        // `finished` and `verified` are left as they are, so a further reboot installs the same
        // image again.
        ++reboots;
        otaRequested = false;
        packetOpen = false;
        packet.clear();
        if (finished) {
            installed = assembledImage();
            if (otaSw) {
                sw = *otaSw;
                whole[0] = sw[0];
                whole[1] = sw[1];
            }
        }
    }

    // Addresses outside 0-55 are ignored. A wide write stores the low byte at the address and the
    // high byte at address + 1: 4095 at address 11 gives 0xFF there and 0x0F at 12.
    void writeReg(int joint, int address, int value, bool wide)
    {
        if (address < 0 || address >= kRegisters)
            return;
        // Hand-wide registers are written for any joint, even an invalid one, and keep only the
        // low byte.
        if (address <= 6) {
            whole[std::size_t(address)] = quint8(value);
            return;
        }
        if (!validJoint(joint))
            return;
        auto &r = regs[std::size_t(joint - 1)];
        r[std::size_t(address)] = quint8(value & 0xFF);
        if (wide && address + 1 < kRegisters)
            r[std::size_t(address + 1)] = quint8((value >> 8) & 0xFF);
    }

    // Two bytes are combined when isWideRegister says so for this joint, whatever width the write
    // used. Addresses outside 0-55 and invalid joints read 0.
    int readReg(int joint, int address) const
    {
        if (address < 0 || address >= kRegisters)
            return 0;
        if (address <= 6)
            return whole[std::size_t(address)];
        if (!validJoint(joint))
            return 0;
        const auto &r = regs[std::size_t(joint - 1)];
        int v = r[std::size_t(address)];
        if (simhand::isWideRegister(joint, address) && address + 1 < kRegisters)
            v |= r[std::size_t(address + 1)] << 8;
        return v;
    }

    // Rounded to the nearest step: 2047.5 gives 2048.
    quint16 motorWord(int i) const { return quint16(std::lround(motorPos[std::size_t(i)])); }
    std::array<quint16, kJoints> motorWords() const
    {
        std::array<quint16, kJoints> out{};
        for (int i = 0; i < kJoints; ++i)
            out[std::size_t(i)] = motorWord(i);
        return out;
    }

    // How far a finger is closed, 0 (open, its flexion joint at the initial
    // pose or beyond) to 1 (its flexion joint at 0).
    double closure(int finger) const
    {
        // Fingers 1-5 map to joints 3, 5, 6, 8 and 10.
        const int joint = kFlexionJoints[std::size_t(finger - 1)];
        const double open = kInitialPose[std::size_t(joint - 1)];
        // Joint 3 at 1000 gives (4000 - 1000) / 4000 = 0.75. A position above the start pose
        // clamps to 0.
        return std::clamp((open - pos[std::size_t(joint - 1)]) / open, 0.0, 1.0);
    }

    // The record of tactile sensor 1-7 as the hand reports it: the scripted
    // bytes, or the pattern of the fingers' closing. A fingertip presses
    // hardest at its tip (row 0) and middle columns; the palm feels the
    // closed fingers' mean at its centre; the back of the hand feels nothing.
    QByteArray tactileBlock(int sensor) const
    {
        // Scripted blocks are already 16 or 25 bytes long, padded by setTactile() and by the
        // constructor.
        if (!tactileFollows)
            return tactile[std::size_t(sensor - 1)];
        if (sensor <= 5) {
            // At closure 0.75, row 0 in a middle column reads 100 × 0.75 × 1.0 × 1.0 = 75, and row
            // 3 in an edge column reads 100 × 0.75 × 0.3 × 0.7 ≈ 16.
            static constexpr std::array<double, 4> rowWeight{1.0, 0.8, 0.55, 0.3};
            static constexpr std::array<double, 4> columnWeight{0.7, 1.0, 1.0, 0.7};
            const double c = closure(sensor);
            QByteArray out(16, 0);
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 4; ++col)
                    out[r * 4 + col] = char(std::lround(100 * c * rowWeight[std::size_t(r)] * columnWeight[std::size_t(col)]));
            return out;
        }
        // Sensors 6 and 7 are 5×5 grids; sensor 7 stays all zero while it follows the fingers.
        QByteArray out(25, 0);
        if (sensor == 7)
            return out;
        double mean = 0;
        for (int finger = 1; finger <= 5; ++finger)
            mean += closure(finger) / 5;
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 5; ++col) {
                // The weight is 1.0 at the centre, 0.8 on the ring around it and 0.6 on the
                // border. With a mean closure of 0.5, the centre reads 40 and the corners 24.
                const double weight = 1.0 - 0.2 * std::max(std::abs(r - 2), std::abs(col - 2));
                out[r * 5 + col] = char(std::lround(80 * mean * weight));
            }
        return out;
    }

    quint16 posWord(int i) const { return quint16(std::lround(pos[std::size_t(i)])); }
    // Ten positions as 20 bytes: the answer of command 9 and the head of the status data.
    QByteArray positionWords() const
    {
        QByteArray out;
        for (int i = 0; i < kJoints; ++i)
            putU16(out, posWord(i));
        return out;
    }

    // The 60 data bytes of a status frame (commands 8 and 50): ten positions,
    // ten speeds, ten current bytes (current / 255, at most 255) and ten
    // bytes the protocol leaves unused.
    QByteArray statusData() const
    {
        QByteArray out = positionWords();
        out += words(speed);
        for (int i = 0; i < kJoints; ++i)
            out.append(char(std::min(255, current[std::size_t(i)] / 255)));
        out += QByteArray(10, 0);
        return out;
    }

    // 56 bytes: the shared addresses 0-6, then addresses 7-55 of the joint; for an invalid joint
    // those stay zero.
    QByteArray image(int joint) const
    {
        QByteArray out(kRegisters, 0);
        for (int a = 0; a <= 6; ++a)
            out[a] = char(whole[std::size_t(a)]);
        if (validJoint(joint))
            for (int a = 7; a < kRegisters; ++a)
                out[a] = char(regs[std::size_t(joint - 1)][std::size_t(a)]);
        return out;
    }
};

// Sets the start pose and default registers for every joint. The loop starts only when the pty
// opened and wakeReady() succeeds; otherwise no thread runs and isValid() reports false.
SimHand::SimHand(quint16 deviceId)
    : m_state(std::make_unique<State>())
{
    State &s = *m_state;
    s.id = deviceId;
    for (int i = 0; i < kJoints; ++i) {
        const int j = i + 1;
        s.pos[std::size_t(i)] = kInitialPose[std::size_t(i)];
        s.target[std::size_t(i)] = kInitialPose[std::size_t(i)];
        s.homing[std::size_t(i)] = kInitialPose[std::size_t(i)];
        s.motorPos[std::size_t(i)] = kInitialPose[std::size_t(i)];
        s.motorTarget[std::size_t(i)] = kInitialPose[std::size_t(i)];
        s.range[std::size_t(i)] = 360;
        // Temperatures 30-39 for joints 1-10.
        s.temp[std::size_t(i)] = qint8(30 + i);
        s.motorId[std::size_t(i)] = quint8(j);
        const bool small = is2304(j);
        // Register 7 holds the joint's number on joints with the larger register list, and 0 on
        // joints 4, 7 and 9.
        s.writeReg(j, 7, small ? 0 : j, false);
        s.writeReg(j, 8, 1, false);
        s.writeReg(j, 9, 0, true);
        // Every joint's limits hold its initial pose (joints 4, 7 and 9 stand
        // at 2048), on the one scale of 0 to 4096 the pages move joints on.
        s.writeReg(j, 11, 4095, true);
        s.writeReg(j, 13, 80, false);
        s.writeReg(j, 14, 90, false);
        s.writeReg(j, 15, 50, false);
        s.writeReg(j, 16, 1000, true);
        s.writeReg(j, 20, 37, false);
        s.writeReg(j, 21, 32, false);
        s.writeReg(j, 22, 8, false);
        // Written as two bytes only on joints 4, 7 and 9, matching isWideRegister for address 24.
        s.writeReg(j, 24, 16, small);
        s.writeReg(j, 38, small ? 100 : 20, false);
        s.writeReg(j, 40, 1, false);
        if (small) {
            s.writeReg(j, 37, 20, false);
            s.writeReg(j, 39, 80, false);
        } else {
            s.writeReg(j, 23, 0, false);
            s.writeReg(j, 28, 500, true);
            s.writeReg(j, 30, 1, false);
            s.writeReg(j, 39, 10, false);
            s.writeReg(j, 50, 32, false);
        }
    }
    // Bytes 0-1 take the software version and byte 5 the low byte of the id; reboot() and
    // setDeviceId() keep them in step.
    s.whole = {s.sw[0], s.sw[1], 0, 3, 6, quint8(deviceId & 0xFF), 0};
    for (int k = 0; k < 7; ++k)
        s.tactile[std::size_t(k)] = QByteArray(k < 5 ? 16 : 25, 0);

    if (m_pty.isValid() && wakeReady()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The master's fd is handed to the loop under the lock, before startLoop().
            setInputFdLocked(m_pty.masterFd());
        }
        m_running = true;
        startLoop();
    }
}

SimHand::~SimHand()
{
    // The thread is stopped in the body, before members such as State and the pty are destroyed.
    stopLoop();
}

bool SimHand::isValid() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // True only while the loop runs and the hand has not vanished.
    return m_running && !m_vanished;
}

QString SimHand::portName() const
{
    return m_pty.slaveName();
}

// ---------------------------------------------------------------- thread

void SimHand::onReadable()
{
    const QByteArray bytes = m_pty.readMaster(0);
    if (!bytes.isEmpty())
        handleInput(bytes);
}

SimHand::Delivery SimHand::deliverLocked(QByteArray &bytes)
{
    // The master is non-blocking: a full pty keeps the rest for later.
    m_state->lineBlocked = false;
    // Partial writes drop the bytes taken and try again: of 100 bytes, a write of 60 leaves 40 for
    // the next try.
    for (;;) {
        const ssize_t n = ::write(m_pty.masterFd(), bytes.constData(), size_t(bytes.size()));
        if (n == bytes.size())
            return Delivery::Done;
        if (n > 0) {
            bytes.remove(0, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            m_state->lineBlocked = true;
            return Delivery::Blocked;
        }
        // A write of 0 bytes or an error other than EINTR and EAGAIN ends the delivery.
        return Delivery::Done; // the line is gone: the bytes are lost, as on a real line
    }
}

// Returns the next due time so that the loop wakes for it; with no interval set, there is none.
std::optional<Clock::time_point> SimHand::onTickLocked(Clock::time_point now)
{
    State &s = *m_state;
    if (s.cvp == 0)
        return std::nullopt;
    if (now >= s.nextStatus) {
        // A frame the line can't take now is not hoarded: with nobody
        // reading, the stream would pile up without end.
        ++s.statusDue;
        // statusDue counts every due frame, sent or skipped, so it exceeds the frames sent when
        // the line was full.
        if (!s.lineBlocked) {
            // Positions are advanced first so that the frame carries where the joints stand now.
            advanceLocked();
            enqueueLocked(now, simhand::buildFrame(s.id, 50, s.statusData()));
        }
        // A starved thread skips the frames it missed instead of bursting.
        s.nextStatus = std::max(s.nextStatus + std::chrono::milliseconds(s.cvp), now);
    }
    // With a 20 ms interval, a due time of t0+20 and a tick at t0+75, the next frame is due at
    // max(t0+40, t0+75) = t0+75.
    return s.nextStatus;
}

// Records the bytes, then takes every complete frame from the front of m_rx and hands it to
// handleRequest.
void SimHand::handleInput(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state->received += bytes;
        if (m_state->received.size() > kReceivedLimit)
            m_state->received.remove(0, m_state->received.size() - kReceivedLimit);
    }
    m_rx += bytes;
    while (m_rx.size() >= 7) {
        // Resynchronises one byte at a time until EE AA leads the buffer.
        if (quint8(m_rx[0]) != 0xEE || quint8(m_rx[1]) != 0xAA) {
            m_rx.remove(0, 1);
            continue;
        }
        const int n = quint8(m_rx[4]);
        // A length of 0 leaves no room for the command byte, and one above kMaxRequestN is
        // refused.
        if (n == 0 || n > kMaxRequestN) {
            m_rx.remove(0, 1);
            continue;
        }
        // An incomplete frame stays in m_rx until more bytes arrive.
        if (m_rx.size() < n + 7)
            break;
        // The CRC sits after the n + 5 header, command and data bytes, and covers exactly those
        // bytes.
        const quint16 crc = u16(m_rx, n + 5);
        if (crc != simhand::crc16(m_rx.constData(), std::size_t(n + 5))) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_state->badFrames;
            // Only one byte is dropped, so a frame that starts inside the rejected bytes can still
            // be found.
            m_rx.remove(0, 1);
            continue;
        }
        Request r;
        r.id = u16(m_rx, 2);
        r.command = quint8(m_rx[5]);
        // The n - 1 data bytes that follow the command.
        r.data = m_rx.mid(6, n - 1);
        r.raw = m_rx.left(n + 7);
        m_rx.remove(0, n + 7);
        handleRequest(r);
    }
}

// Moves each joint and motor toward its target by moveRate × elapsed seconds. At 1000 steps/s and
// 10 ms elapsed, a joint at 4000 with target 0 goes to 3990. The method is const but changes State
// through the pointer.
void SimHand::advanceLocked() const
{
    State &s = *m_state;
    const auto now = Clock::now();
    const double dt = std::chrono::duration<double>(now - s.lastMove).count();
    s.lastMove = now;
    const double step = s.moveRate * dt;
    auto travel = [&](double &p, double goal) {
        // A rate of 0, or a remaining distance within one step, puts the value on its goal
        // exactly.
        if (s.moveRate <= 0 || std::abs(goal - p) <= step)
            p = goal;
        else
            p += goal > p ? step : -step;
    };
    for (int i = 0; i < kJoints; ++i) {
        const auto k = std::size_t(i);
        double &p = s.pos[k];
        double &m = s.motorPos[k];
        if (s.moveRate > 0) {
            // With a move rate the joint's speed and current follow its
            // motion: the rate and a working current while the joint or its
            // motor travels (the step that arrives included), none and a
            // holding current once both stand.
            const bool moving = p != s.target[k] || m != s.motorTarget[k];
            // Rates above 65535 are reported as 65535.
            s.speed[k] = moving ? quint16(std::min(s.moveRate, 65535)) : 0;
            s.current[k] = moving ? kMovingCurrent : kHoldingCurrent;
        }
        travel(p, s.target[k]);
        travel(m, s.motorTarget[k]);
    }
}

void SimHand::handleRequest(const Request &request)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    State &s = *m_state;
    Request r = request;
    // Every well-formed frame is recorded, but only frames addressed to this hand or to kAnyId get
    // an answer.
    r.answered = r.id == s.id || r.id == kAnyId;
    recordRequestLocked(r);
    if (!r.answered)
        return;

    // Earlier targets are moved up to now before this request changes any of them.
    advanceLocked();
    const QByteArray &d = r.data;
    const int len = int(d.size());
    const quint8 c = r.command;
    const quint16 replyId = s.id;
    quint8 replyCommand = c;
    std::optional<QByteArray> reply;
    // Command 40's interval, taken once the hand's answer says it took it.
    std::optional<quint16> cvpOffered;
    auto jointValue = [&](int j, quint16 v) {
        QByteArray out(1, char(j));
        putU16(out, v);
        return out;
    };
    auto otaAnswer = [&](quint8 b0, int result) {
        QByteArray out(1, char(b0));
        putU32(out, quint32(result));
        return out;
    };

    switch (c) {
    case 1:
        // Only 0 or 1 is stored; other values or lengths are answered 0.
        if (len == 1 && quint8(d[0]) <= 1) {
            s.enable = quint8(d[0]);
            reply = statusByte(true);
        } else {
            reply = statusByte(false);
        }
        break;
    case 2:
        reply = QByteArray(1, char(s.enable));
        break;
    case 3:
        if (len == 1 && d[0] == 0) {
            // Sending the single byte 0 sends every joint to its homing position.
            s.target = s.homing;
            advanceLocked();
            reply = statusByte(true);
        } else if (len == 3 && validJoint(quint8(d[0]))) {
            // Homing positions are capped at 4096.
            s.homing[std::size_t(quint8(d[0]) - 1)] = std::min<quint16>(u16(d, 1), 4096);
            reply = statusByte(true);
        } else {
            reply = statusByte(false);
        }
        break;
    case 4:
        // Ids 1-2046 are taken; 0 and kAnyId are refused.
        if (len == 2 && u16(d, 0) >= 1 && u16(d, 0) <= 2046) {
            // Answered under the old id; later frames carry the new one.
            reply = statusByte(true);
            s.id = u16(d, 0);
            s.whole[5] = quint8(s.id & 0xFF);
        } else {
            reply = statusByte(false);
        }
        break;
    case 5:
        // Saving takes no data; any data makes the answer 0 and is not counted.
        reply = statusByte(len == 0);
        if (len == 0)
            ++s.saves;
        break;
    case 6:
    case 22:
    case 27:
    case 28:
        // Joint plus word, capped at 4096. Command 27 writes the min limit (register 9) and
        // command 28 the max limit (register 11). An invalid joint stores nothing but is still
        // answered, with the value sent.
        if (len == 3) {
            const int j = quint8(d[0]);
            const quint16 v = std::min<quint16>(u16(d, 1), 4096);
            if (validJoint(j)) {
                const auto i = std::size_t(j - 1);
                if (c == 6)
                    s.target[i] = v;
                else if (c == 22)
                    s.motorTarget[i] = v;
                else
                    s.writeReg(j, c == 27 ? 9 : 11, v, true);
                // With a move rate of 0 the new target is reached here, so the answer below
                // reports it.
                advanceLocked();
            }
            // A position command is answered with where the joint stands
            // (the caller stores it as the joint's position), the others
            // with the value taken.
            reply = jointValue(j, c == 6 && validJoint(j) ? s.posWord(j - 1) : v);
        }
        break;
    case 7:
    case 23:
        // A read of one joint; an invalid joint or a wrong length gets no answer.
        if (len == 1 && validJoint(quint8(d[0]))) {
            const int j = quint8(d[0]);
            reply = jointValue(j, c == 7 ? s.posWord(j - 1) : s.motorWord(j - 1));
        }
        break;
    case 8:
        // Ten target words, 20 bytes; other lengths get no answer.
        if (len == 20) {
            for (int i = 0; i < kJoints; ++i)
                s.target[std::size_t(i)] = std::min<quint16>(u16(d, 2 * i), 4096);
            advanceLocked();
            reply = s.statusData();
        }
        break;
    case 50:
        // Ten targets at bytes 0-19 and ten speeds at bytes 20-39. With a move rate set,
        // advanceLocked overwrites the speeds with the rate.
        if (len == 50) {
            for (int i = 0; i < kJoints; ++i) {
                s.target[std::size_t(i)] = std::min<quint16>(u16(d, 2 * i), 4096);
                s.speed[std::size_t(i)] = u16(d, 20 + 2 * i);
            }
            advanceLocked();
            reply = s.statusData();
        }
        break;
    case 9:
        // The answer is 20 bytes.
        reply = s.positionWords();
        break;
    case 10:
        reply = words(s.current);
        break;
    case 11:
        // Twelve words, 24 bytes, as set by setCommand11Words().
        reply = words(s.words11);
        break;
    case 12: {
        QByteArray out;
        // Each temperature as one signed byte.
        for (auto t : s.temp)
            out.append(char(t));
        reply = out;
        break;
    }
    case 13: {
        QByteArray out;
        putU16(out, s.error);
        reply = out;
        break;
    }
    case 14:
    case 32:
    case 49:
    case 129:
        // These commands always answer 1 and change nothing.
        reply = statusByte(true);
        break;
    case 15:
        // The protocol names the action by its number and defines only the
        // status byte; what the actions are is the firmware's. This hand
        // knows none: it records the number, moves nothing and says so.
        if (len == 1)
            s.builtin = quint8(d[0]);
        reply = statusByte(false);
        break;
    case 16:
        reply = words(s.range);
        break;
    case 18:
        // Three 16-byte fingertip blocks, 48 bytes in all.
        reply = s.tactileBlock(1) + s.tactileBlock(2) + s.tactileBlock(3);
        break;
    case 19:
        reply = s.tactileBlock(4) + s.tactileBlock(5);
        break;
    case 20:
        // The two 25-byte blocks, 50 bytes in all.
        reply = s.tactileBlock(6) + s.tactileBlock(7);
        break;
    case 21: // run mode: the hand answers nothing
        if (len == 2 && validJoint(quint8(d[0])))
            s.writeReg(quint8(d[0]), 33, quint8(d[1]), false);
        break;
    case 24:
    case 25:
        // Commands 24 and 25 both answer the ten motor positions.
        reply = words(s.motorWords());
        break;
    case 26:
        reply = words(s.load);
        break;
    case 29: // clear limits: no answer
        // Limits go to 0 and 4096 on every joint; the constructor sets the max to 4095.
        for (int j = 1; j <= kJoints; ++j) {
            s.writeReg(j, 9, 0, true);
            s.writeReg(j, 11, 4096, true);
        }
        break;
    case 33:
    case 34:
    case 35:
    case 37:
        if (len == 3 && validJoint(quint8(d[0]))) {
            const int j = quint8(d[0]);
            const quint16 v = u16(d, 1);
            // Command 33 writes register 39 and command 34 register 38, low byte only. Command 35
            // writes register 28 as two bytes, and command 37 writes register 16, capped at 3250.
            if (c == 33)
                s.writeReg(j, 39, v & 0xFF, false);
            else if (c == 34)
                s.writeReg(j, 38, v & 0xFF, false);
            else if (c == 35)
                s.writeReg(j, 28, v, true);
            else
                s.writeReg(j, 16, std::min<quint16>(v, 3250), true);
            reply = statusByte(true);
        } else {
            reply = statusByte(false);
        }
        break;
    case 36:
    case 52:
        if (len == 2 && validJoint(quint8(d[0]))) {
            const int j = quint8(d[0]);
            if (c == 36)
                s.writeReg(j, 24, quint8(d[1]), is2304(j));
            else
                s.writeReg(j, 40, quint8(d[1]), false);
            reply = statusByte(true);
        } else {
            reply = statusByte(false);
        }
        break;
    case 38: {
        QByteArray out;
        for (auto id : s.motorId)
            out.append(char(id));
        reply = out;
        break;
    }
    case 39:
        reply = s.bytes39;
        break;
    case 40:
        if (len == 2)
            cvpOffered = u16(d, 0);
        reply = statusByte(len == 2);
        break;
    case 48: {
        QByteArray out;
        for (int j = 1; j <= kJoints; ++j)
            putU16(out, quint16(s.readReg(j, 9)));
        for (int j = 1; j <= kJoints; ++j)
            putU16(out, quint16(s.readReg(j, 11)));
        reply = out;
        break;
    }
    case 128:
        if (len == 1) {
            for (int j = 1; j <= kJoints; ++j)
                s.writeReg(j, is2304(j) ? 48 : 55, quint8(d[0]), false);
        }
        reply = statusByte(len == 1);
        break;
    case 193:
        // Only exactly 19 bytes are taken as the serial number.
        if (len == 19)
            s.serial = d;
        reply = statusByte(len == 19);
        break;
    case 194:
        // Padded with NULs or cut to 19 bytes.
        reply = s.serial.leftJustified(19, '\0', true);
        break;
    case 205: {
        // Ten bytes: model, two spare bytes, software version, hardware version, enable state.
        QByteArray out;
        out.append(char(s.model));
        out.append(char(s.spare1));
        out.append(char(s.spare2));
        for (auto b : s.sw)
            out.append(char(b));
        for (auto b : s.hw)
            out.append(char(b));
        out.append(char(s.enable));
        reply = out;
        break;
    }
    case 208:
        // The record joint's image, 49 bytes for joints 4, 7 and 9 and 56 for the others.
        reply = s.image(s.recordJoint).left(is2304(s.recordJoint) ? 49 : 56);
        break;
    case 241: {
        if (len < 1)
            break;
        const quint8 sub = quint8(d[0]);
        // Every upgrade answer uses command 242, with the sub-command as its first data byte.
        replyCommand = 242;
        if (sub == 1 && len >= 7) {
            // Size from bytes 1-4 LE, block count from bytes 5-6. A size of 5000 needs (5000 +
            // 2047) / 2048 = 3 blocks; any other count gives 3.
            const quint32 size = quint32(u16(d, 1)) | (quint32(u16(d, 3)) << 16);
            const quint16 count = u16(d, 5);
            int result = (size > 0 && quint64(count) == (quint64(size) + 2047) / 2048) ? 0 : 3;
            // A step forced to stay silent also leaves the session untouched.
            if (s.otaForced[1] == kOtaNoAnswer)
                break;
            if (s.otaForced[1] >= 0)
                result = s.otaForced[1];
            if (s.otaForced[1] == kOtaAllOnes)
                result = -1; // 0xFFFFFFFF on the wire
            // Only a result of 0, computed or forced, starts a new session, discarding the
            // verified blocks, any open block and the finished mark.
            if (result == 0) {
                s.otaRequested = true;
                s.otaSize = size;
                s.otaCount = count;
                s.verified.clear();
                s.packetOpen = false;
                s.finished = false;
            }
            reply = otaAnswer(sub, result);
        } else if (sub == 2 && len >= 5) {
            // A packet header opens a packet; the packet is answered after
            // its 32nd data sub-frame.
            s.packetIndex = u16(d, 1);
            s.packetCrc = u16(d, 3);
            // A new header discards any partly received block.
            s.packet.clear();
            s.packetOpen = true;
        } else if (sub == 3 && len >= 5) {
            // 1 without a session, 2 while fewer or more blocks are verified than announced, 0
            // otherwise.
            int result = !s.otaRequested ? 1 : (int(s.verified.size()) == s.otaCount ? 0 : 2);
            if (s.otaForced[3] == kOtaNoAnswer)
                break;
            if (s.otaForced[3] >= 0)
                result = s.otaForced[3];
            // A forced non-zero result clears `finished` even after an earlier success.
            s.finished = result == 0;
            reply = otaAnswer(sub, result);
        } else if (sub == 4 && len >= 5) {
            // The answer leaves before the restart takes effect.
            s.reboot();
            if (s.otaForced[4] != kOtaNoAnswer)
                reply = otaAnswer(sub, s.otaForced[4] >= 0 ? s.otaForced[4] : 0);
        }
        break;
    }
    case 240:
        // Only 65-byte sub-frames with a leading 0, while a block is open, are taken; others are
        // dropped without an answer.
        if (len == 65 && d[0] == 0 && s.packetOpen) {
            s.packet += d.mid(1);
            // 32 sub-frames of 64 bytes make the 2048-byte block.
            if (s.packet.size() == 2048) {
                const quint16 crc = simhand::crc16Block(reinterpret_cast<const quint8 *>(s.packet.constData()));
                int result = crc == s.packetCrc ? 0 : 1;
                if (s.otaPacketForced >= 0)
                    result = s.otaPacketForced;
                // A block is kept only on result 0; a forced 0 keeps it even when its CRC differs.
                if (result == 0 && s.otaPacketForced != kOtaNoAnswer)
                    s.verified[s.packetIndex] = s.packet;
                // The block is closed whatever the verdict, so a resend needs a new header.
                s.packetOpen = false;
                s.packet.clear();
                if (s.otaPacketForced != kOtaNoAnswer)
                    reply = otaAnswer(0, result);
            }
        }
        break;
    default: // 17, 41 and unknown commands: no answer
        break;
    }

    // Requests without an answer do not use up a behaviour's count.
    if (!reply)
        return;

    // Scripted behaviour for this command, else the global one.
    Behaviour b;
    // A per-command behaviour wins over the global one. A positive count is decreased on each use,
    // and the behaviour is removed when the count reaches 0.
    auto it = s.perCommand.find(c);
    if (it != s.perCommand.end()) {
        b = it->second;
        if (it->second.times > 0 && --it->second.times == 0)
            s.perCommand.erase(it);
    } else if (s.global) {
        b = *s.global;
        if (s.global->times > 0 && --s.global->times == 0)
            s.global.reset();
    }
    // A silent answer still uses up one of the behaviour's count.
    if (b.silent)
        return;
    QByteArray data = *reply;
    // Scripted data takes precedence over a scripted status byte; a status byte outside 0-255 is
    // ignored.
    if (b.data)
        data = *b.data;
    else if (b.statusByte >= 0 && b.statusByte <= 255)
        data = QByteArray(1, char(b.statusByte));
    // The interval is taken only when the answer actually sent is the success byte, so silence or
    // scripted data leave it unchanged. An interval of 0 makes onTickLocked stop the frames.
    if (cvpOffered && data == statusByte(true)) {
        // The real-time frames follow the answer, one interval apart; 0
        // ends them.
        s.cvp = *cvpOffered;
        s.nextStatus = Clock::now() + std::chrono::milliseconds(s.cvp);
    }
    // A foreign id in 0-65535 replaces the hand's id in this answer only.
    const quint16 id = (b.foreignId >= 0 && b.foreignId <= 0xFFFF) ? quint16(b.foreignId) : replyId;
    // Cut to 254 bytes so that the length byte, data size + 1, fits.
    const QByteArray frame = simhand::buildFrame(id, replyCommand, data.left(255 - 1), b.crc5555);
    // Order on the wire: scripted garbage, the frame, the frame again when twice is set, then the
    // appended bytes.
    QByteArray bytes = b.garbageBefore + frame;
    if (b.twice)
        bytes += frame;
    bytes += b.appendAfter;

    // Negative delays count as 0.
    const auto start = Clock::now() + std::chrono::milliseconds(std::max(0, b.delayMs));
    if (b.splitAt > 0) {
        // Pieces of splitAt bytes, each one pause later than the one before: 10 bytes split at 4
        // leave as 4, 4 and 2 bytes at start, start + pause and start + 2 × pause.
        int k = 0;
        for (qsizetype at = 0; at < bytes.size(); at += b.splitAt, ++k)
            enqueueLocked(start + std::chrono::milliseconds(qint64(k) * std::max(0, b.splitPauseMs)),
                          bytes.mid(at, b.splitAt));
    } else {
        enqueueLocked(start, bytes);
    }
}

void SimHand::enqueueLocked(Clock::time_point due, const QByteArray &bytes)
{
    // In due order; bytes due at the same time leave in the order queued.
    queueLocked(due, bytes);
}

void SimHand::queueRaw(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        enqueueLocked(Clock::now(), bytes);
    }
    // The loop is woken after the lock is released, so that it finds the new bytes due.
    wake();
}

// ---------------------------------------------------------------- scripting

void SimHand::setBehaviour(quint8 command, const Behaviour &behaviour)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->perCommand[command] = behaviour;
}

void SimHand::clearBehaviour(quint8 command)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->perCommand.erase(command);
}

void SimHand::setGlobalBehaviour(const Behaviour &behaviour)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->global = behaviour;
}

void SimHand::clearBehaviours()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->perCommand.clear();
    m_state->global.reset();
}

void SimHand::sendFrame(quint8 command, const QByteArray &data)
{
    // deviceId() takes the lock itself, so it is called here without holding it.
    sendFrame(deviceId(), command, data);
}

void SimHand::sendFrame(quint16 id, quint8 command, const QByteArray &data, bool crc5555)
{
    queueRaw(simhand::buildFrame(id, command, data, crc5555));
}

void SimHand::sendRaw(const QByteArray &bytes)
{
    queueRaw(bytes);
}

void SimHand::vanish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_vanishing turns away a second call while the lock is released below.
        if (m_vanished || m_vanishing)
            return;
        m_vanishing = true;
    }
    // The loop is stopped before the master is closed, so the thread no longer uses that fd.
    stopLoop();
    m_pty.closeMaster();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vanished = true;
    // Queued answers are dropped, since nothing can carry them any more.
    outputLocked().clear();
}

bool SimHand::hasVanished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vanished;
}

// ---------------------------------------------------------------- records

void SimHand::clearRecordsLocked()
{
    // Clears only the received bytes and the bad-frame count.
    m_state->received.clear();
    m_state->badFrames = 0;
}

int SimHand::badFrames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state->badFrames;
}

QByteArray SimHand::receivedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state->received;
}

// ---------------------------------------------------------------- state

#define SIMHAND_LOCK std::lock_guard<std::mutex> lock(m_mutex); State &s = *m_state

// Register 5 follows the new id's low byte, as command 4 does.
void SimHand::setDeviceId(quint16 id) { SIMHAND_LOCK; s.id = id; s.whole[5] = quint8(id & 0xFF); }
quint16 SimHand::deviceId() const { SIMHAND_LOCK; return s.id; }
void SimHand::setModel(quint8 model) { SIMHAND_LOCK; s.model = model; }
quint8 SimHand::model() const { SIMHAND_LOCK; return s.model; }
void SimHand::setSoftwareVersion(quint8 a, quint8 b, quint8 c) { SIMHAND_LOCK; s.sw = {a, b, c}; }
void SimHand::setHardwareVersion(quint8 a, quint8 b, quint8 c) { SIMHAND_LOCK; s.hw = {a, b, c}; }
std::array<quint8, 3> SimHand::softwareVersion() const { SIMHAND_LOCK; return s.sw; }
std::array<quint8, 3> SimHand::hardwareVersion() const { SIMHAND_LOCK; return s.hw; }
void SimHand::setHandshakeSpare(quint8 b1, quint8 b2) { SIMHAND_LOCK; s.spare1 = b1; s.spare2 = b2; }
// Padded with NULs or cut to 19 bytes, the size command 194 answers.
void SimHand::setSerialNumber(const QByteArray &sn) { SIMHAND_LOCK; s.serial = sn.leftJustified(19, '\0', true); }
QByteArray SimHand::serialNumber() const { SIMHAND_LOCK; return s.serial; }
void SimHand::setEnabled(int state) { SIMHAND_LOCK; s.enable = state; }
int SimHand::enabled() const { SIMHAND_LOCK; return s.enable; }
void SimHand::setErrorCode(quint16 code) { SIMHAND_LOCK; s.error = code; }
quint16 SimHand::errorCode() const { SIMHAND_LOCK; return s.error; }

void SimHand::placeAt(int joint, quint16 value, bool motor)
{
    SIMHAND_LOCK;
    if (!validJoint(joint))
        return;
    // Other joints are brought up to now before this joint is placed.
    advanceLocked();
    const auto i = std::size_t(joint - 1);
    (motor ? s.motorPos : s.pos)[i] = value;
    (motor ? s.motorTarget : s.target)[i] = value;
}

void SimHand::setPosition(int joint, quint16 value)
{
    placeAt(joint, value, false);
}

quint16 SimHand::position(int joint) const
{
    SIMHAND_LOCK;
    if (!validJoint(joint))
        return 0;
    // Advanced first, so the read includes travel since the last request.
    advanceLocked();
    return quint16(std::lround(s.pos[std::size_t(joint - 1)]));
}

QVector<quint16> SimHand::positions() const
{
    SIMHAND_LOCK;
    advanceLocked();
    QVector<quint16> out;
    for (double p : s.pos)
        out.append(quint16(std::lround(p)));
    return out;
}

void SimHand::setTarget(int joint, quint16 value)
{
    SIMHAND_LOCK;
    if (!validJoint(joint))
        return;
    advanceLocked();
    s.target[std::size_t(joint - 1)] = value;
}

quint16 SimHand::target(int joint) const
{
    SIMHAND_LOCK;
    // Targets do not change with time, so no advance is needed.
    return validJoint(joint) ? s.target[std::size_t(joint - 1)] : 0;
}

QVector<quint16> SimHand::targets() const
{
    SIMHAND_LOCK;
    return QVector<quint16>(s.target.begin(), s.target.end());
}

void SimHand::setMoveRate(int stepsPerSecond)
{
    SIMHAND_LOCK;
    // Elapsed time is accounted at the old rate before the new one applies.
    advanceLocked();
    // Negative rates count as 0, which means instant moves.
    s.moveRate = std::max(0, stepsPerSecond);
}

// Setters ignore invalid joints. Getters return all ten values without advancing, so speeds and
// currents are those of the last advance.
#define SIMHAND_ARRAY(Setter, Getter, Type, member)                      \
    void SimHand::Setter(int joint, Type value)                          \
    {                                                                    \
        SIMHAND_LOCK;                                                    \
        if (validJoint(joint))                                           \
            s.member[std::size_t(joint - 1)] = value;                    \
    }                                                                    \
    QVector<Type> SimHand::Getter() const                                \
    {                                                                    \
        SIMHAND_LOCK;                                                    \
        return QVector<Type>(s.member.begin(), s.member.end());          \
    }

SIMHAND_ARRAY(setSpeed, speeds, quint16, speed)
SIMHAND_ARRAY(setCurrent, currents, quint16, current)
SIMHAND_ARRAY(setTemperature, temperatures, qint8, temp)
SIMHAND_ARRAY(setLoad, loads, quint16, load)
SIMHAND_ARRAY(setPositionRange, positionRanges, quint16, range)
SIMHAND_ARRAY(setMotorId, motorIds, quint8, motorId)
SIMHAND_ARRAY(setHomingPosition, homingPositions, quint16, homing)

#undef SIMHAND_ARRAY

void SimHand::setMotorPosition(int joint, quint16 value)
{
    placeAt(joint, value, true);
}

QVector<quint16> SimHand::motorPositions() const
{
    SIMHAND_LOCK;
    advanceLocked();
    const auto words = s.motorWords();
    return QVector<quint16>(words.begin(), words.end());
}

QVector<quint16> SimHand::motorTargets() const
{
    SIMHAND_LOCK;
    return QVector<quint16>(s.motorTarget.begin(), s.motorTarget.end());
}

// Stored as two-byte registers 9 and 11, the same ones commands 27, 28 and 48 use.
void SimHand::setMinLimit(int joint, quint16 value) { SIMHAND_LOCK; s.writeReg(joint, 9, value, true); }
void SimHand::setMaxLimit(int joint, quint16 value) { SIMHAND_LOCK; s.writeReg(joint, 11, value, true); }

QVector<quint16> SimHand::minLimits() const
{
    SIMHAND_LOCK;
    QVector<quint16> out;
    for (int j = 1; j <= kJoints; ++j)
        out.append(quint16(s.readReg(j, 9)));
    return out;
}

QVector<quint16> SimHand::maxLimits() const
{
    SIMHAND_LOCK;
    QVector<quint16> out;
    for (int j = 1; j <= kJoints; ++j)
        out.append(quint16(s.readReg(j, 11)));
    return out;
}

void SimHand::setTactile(int sensor, const QByteArray &bytes)
{
    SIMHAND_LOCK;
    if (sensor < 1 || sensor > 7)
        return;
    const int size = sensor <= 5 ? 16 : 25;
    // Padded with NULs or cut to the sensor's 16 or 25 bytes.
    s.tactile[std::size_t(sensor - 1)] = bytes.leftJustified(size, '\0', true);
}

QByteArray SimHand::tactile(int sensor) const
{
    SIMHAND_LOCK;
    if (sensor < 1 || sensor > 7)
        return QByteArray();
    // Advanced so that a pattern that follows the fingers reflects their present closure.
    advanceLocked();
    return s.tactileBlock(sensor);
}

void SimHand::setTactileFollowsFingers(bool on)
{
    SIMHAND_LOCK;
    s.tactileFollows = on;
}

void SimHand::setRegister(int joint, int address, int value)
{
    SIMHAND_LOCK;
    // The width comes from isWideRegister, so addresses 0-6 keep only the low byte.
    s.writeReg(joint, address, value, simhand::isWideRegister(joint, address));
}

int SimHand::registerValue(int joint, int address) const
{
    SIMHAND_LOCK;
    return s.readReg(joint, address);
}

QByteArray SimHand::registerImage(int joint) const
{
    SIMHAND_LOCK;
    return s.image(joint);
}

QVector<int> SimHand::record(int joint) const
{
    SIMHAND_LOCK;
    QVector<int> out;
    if (!validJoint(joint))
        return out;
    // One value per listed address, so two-byte registers appear once.
    for (int a : simhand::registerAddresses(joint))
        out.append(s.readReg(joint, a));
    return out;
}

void SimHand::setRecordJoint(int joint)
{
    SIMHAND_LOCK;
    // Invalid joints leave the record joint unchanged.
    if (validJoint(joint))
        s.recordJoint = joint;
}

int SimHand::recordJoint() const { SIMHAND_LOCK; return s.recordJoint; }

void SimHand::setCommand11Words(const QVector<quint16> &twelve)
{
    SIMHAND_LOCK;
    s.words11 = twelve;
    // Padded with zeros or cut to twelve words.
    s.words11.resize(12);
}

void SimHand::setCommand39Bytes(const QByteArray &seven)
{
    SIMHAND_LOCK;
    s.bytes39 = seven.leftJustified(7, '\0', true);
}

quint16 SimHand::cvpEnable() const { SIMHAND_LOCK; return s.cvp; }
int SimHand::realTimeFramesDue() const { SIMHAND_LOCK; return s.statusDue; }
int SimHand::queuedOutput() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(outputLocked().size());
}
int SimHand::lastBuiltinAction() const { SIMHAND_LOCK; return s.builtin; }
int SimHand::saveCount() const { SIMHAND_LOCK; return s.saves; }
int SimHand::runMode(int joint) const { SIMHAND_LOCK; return s.readReg(joint, 33); }

void SimHand::setOtaResult(OtaStep step, int result)
{
    SIMHAND_LOCK;
    // The step's value, 1, 3 or 4, selects the entry that the upgrade steps read.
    s.otaForced[std::size_t(step)] = result;
}

void SimHand::setOtaPacketResult(int result) { SIMHAND_LOCK; s.otaPacketForced = result; }
quint32 SimHand::otaImageSize() const { SIMHAND_LOCK; return s.otaSize; }
quint16 SimHand::otaPacketCount() const { SIMHAND_LOCK; return s.otaCount; }
int SimHand::otaPacketsVerified() const { SIMHAND_LOCK; return int(s.verified.size()); }

QByteArray SimHand::otaImage() const
{
    SIMHAND_LOCK;
    return s.assembledImage();
}

bool SimHand::otaFinished() const { SIMHAND_LOCK; return s.finished; }
int SimHand::otaReboots() const { SIMHAND_LOCK; return s.reboots; }
void SimHand::setOtaSoftwareVersion(quint8 a, quint8 b, quint8 c) { SIMHAND_LOCK; s.otaSw = std::array<quint8, 3>{a, b, c}; }
QByteArray SimHand::installedImage() const { SIMHAND_LOCK; return s.installed; }

#undef SIMHAND_LOCK

namespace simhand {

void makeLifelike(SimHand &hand, int number)
{
    // main() numbers its hands from 1, so the serials are SIMHAND000000000001 onward.
    hand.setMoveRate(SimHand::kLifelikeMoveRate);
    hand.setTactileFollowsFingers(true);
    hand.setSerialNumber(serialNumberFor(number));
}

} // namespace simhand
