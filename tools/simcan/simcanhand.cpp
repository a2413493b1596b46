/*
 * Emulates a twelve-joint hand on the CAN bus. receive parses each host frame's extended
 * identifier into a Request, logs it, and, if the address matches, handleLocked builds the answer
 * under m_mutex. answerLocked applies scripted behaviours and queues answer frames with a due
 * time. The loop started in the constructor later passes them through deliverLocked to the sink,
 * which is how they reach the adapter's receive queue. onTickLocked adds periodic reports, and the
 * OTA commands run a small state machine in State that assembles and checks firmware blocks. Every
 * public call takes m_mutex and, when it queued something, calls wake afterwards outside the lock.
 */
#include "tools/simcan/simcanhand.h"

#include <algorithm>

using simpeer::Clock;

namespace {

constexpr int kJoints = SimCanHand::kJoints;
// Answer frames are cut to 64 bytes, the CAN-FD payload limit, and garbage lengths run from 0 to
// 64.
constexpr int kMaxData = 64;
// An OTA image is sent as blocks of 2048 bytes, each built from 32 packets of 64 bytes; a packet
// of any other length is ignored.
constexpr int kBlockSize = 2048;
constexpr int kPacketSize = 64;

constexpr quint32 kCommandAddress = 0x0101; // low 16 bits of a request, rw bit aside
constexpr quint32 kOtaAddress = 0x0208;
constexpr quint32 kAnswerAddress = 0x0201;
constexpr quint32 kOtaAnswerAddress = 0x0802;

constexpr quint8 kOtaPacket = 0xF0;
constexpr quint8 kOtaCommand = 0xF1;
constexpr quint8 kOtaVerdict = 0xF2;
constexpr quint8 kPositions = 0x13;

// The commands that hold one value per joint, and which of them only report.
constexpr std::array<quint8, 9> kValueCommands{0x03, 0x04, 0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22};
bool isValueCommand(quint8 cmd) { return std::find(kValueCommands.begin(), kValueCommands.end(), cmd) != kValueCommands.end(); }
// Report commands are read-only: a write to one is ignored and gets no answer.
bool isReport(quint8 cmd) { return cmd >= 0x20 && cmd <= 0x22; }
// Only this command stores one byte per joint; the others store a 16-bit word each.
bool isByteCommand(quint8 cmd) { return cmd == 0x10; }
bool validJoint(int joint) { return joint >= 1 && joint <= kJoints; }

// Commands this hand does not know: what garbage is made of.
bool isKnown(quint8 cmd) { return cmd == 1 || cmd == 2 || isValueCommand(cmd) || cmd >= kOtaPacket; }

// Little-endian readers; the callers check the length first, since QByteArray::operator[] on a
// const array does not grow it.
quint16 u16(const QByteArray &d, int at) { return quint16(quint8(d[at]) | (quint8(d[at + 1]) << 8)); }
quint32 u32(const QByteArray &d, int at) { return quint32(u16(d, at)) | (quint32(u16(d, at + 2)) << 16); }

void putU16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

QByteArray u32Bytes(quint32 v)
{
    QByteArray out;
    putU16(out, quint16(v & 0xFFFF));
    putU16(out, quint16(v >> 16));
    return out;
}

constexpr std::array<quint16, kJoints> kInitialPose{4000, 4000, 4000, 2048, 4000, 4000, 2048, 4000, 2048, 4000, 2000, 2000};

} // namespace

struct SimCanHand::State
{
    QByteArray model = QByteArrayLiteral("SIMCAN-K12");
    QByteArray serial = QByteArrayLiteral("SC120000000001");
    std::array<quint8, 3> hw{1, 0, 0};
    std::array<quint8, 3> sw{1, 2, 3};
    quint16 voltage = 24000;
    QByteArray deviceInfo = QByteArray("\x01\x0C\x00\x00\x00", 5);
    // One array of twelve values per value command, indexed by joint minus one; the constructor
    // creates every key, so values.at never throws for a value command.
    std::map<quint8, std::array<quint16, kJoints>> values;

    // A per-command behaviour, keyed by the request's command, takes precedence over the global
    // one.
    std::map<quint8, Behaviour> perCommand;
    std::optional<Behaviour> global;
    // Counts every frame passed to the sink: answers, garbage, reports and queued frames alike.
    int answers = 0;
    // Fixed start value, so the garbage sequence is the same in every run for the same calls.
    quint32 garbageSeed = 0x2545F491u;

    int reportIntervalMs = 0;
    Clock::time_point nextReport;

    // Indexed by OtaStep; -1 means the computed result is used. handleLocked reads entries 1, 3
    // and 4.
    std::array<int, 5> otaForced{-1, -1, -1, -1, -1};
    int otaBlockForced = -1;
    bool otaPlainIds = false; // firmware answers without the sub-command in bits 24-27
    bool otaRequested = false;
    quint32 otaSize = 0;
    quint16 otaCount = 0;
    bool blockOpen = false;
    quint16 blockIndex = 0;
    quint16 blockCrc = 0;
    QByteArray block;
    // Blocks that passed the CRC check, keyed by block index; a resent index replaces the earlier
    // bytes.
    std::map<quint16, QByteArray> verified;
    bool finished = false;
    int reboots = 0;

    // Joint 0 yields all twelve values in joint order, otherwise the one joint's value; byte
    // commands give 1 byte per value, the rest 2 little-endian bytes, so an all-joints answer is
    // 12 or 24 bytes.
    QByteArray valueBytes(quint8 cmd, int joint) const
    {
        const auto &v = values.at(cmd);
        QByteArray out;
        if (joint == 0) {
            for (quint16 x : v) {
                if (isByteCommand(cmd))
                    out.append(char(x & 0xFF));
                else
                    putU16(out, x);
            }
        } else if (isByteCommand(cmd)) {
            out.append(char(v[std::size_t(joint - 1)] & 0xFF));
        } else {
            putU16(out, v[std::size_t(joint - 1)]);
        }
        return out;
    }

    // A 32-bit xorshift with shifts 13, 17 and 5; it never reaches 0 from a non-zero seed.
    quint32 nextRandom()
    {
        garbageSeed ^= garbageSeed << 13;
        garbageSeed ^= garbageSeed >> 17;
        garbageSeed ^= garbageSeed << 5;
        return garbageSeed;
    }
};

SimCanHand::SimCanHand(Sink sink) : m_sink(std::move(sink)), m_state(std::make_unique<State>())
{
    State &s = *m_state;
    for (quint8 cmd : kValueCommands)
        s.values[cmd].fill(0);
    for (int k = 0; k < kJoints; ++k) {
        s.values[0x03][std::size_t(k)] = 800;
        s.values[0x04][std::size_t(k)] = 70;
        s.values[0x10][std::size_t(k)] = 1;
        s.values[0x11][std::size_t(k)] = 500;
        s.values[0x12][std::size_t(k)] = 1000;
        s.values[0x13][std::size_t(k)] = kInitialPose[std::size_t(k)];
        s.values[0x21][std::size_t(k)] = quint16(30 + k);
        s.values[0x22][std::size_t(k)] = quint16(100 + 10 * k);
    }
    // The loop starts only after the state is filled, since it may call onTickLocked at once.
    startLoop();
}

SimCanHand::~SimCanHand()
{
    stopLoop();
}

// ---------------------------------------------------------------- the bus

void SimCanHand::receive(const simcan::Frame &frame)
{
    Request r;
    r.id = frame.id;
    r.extended = (frame.id & simcan::kExtended) != 0;
    r.data = frame.data;
    // Drops the flag bits. Example: a read of command 0x13 for all joints is identifier
    // 0x00130101, giving cmd 0x13, index 0 and rw 0, while 0x00130181 is the same command as a
    // write.
    const quint32 identifier = frame.id & 0x1FFFFFFFu;
    r.cmd = quint8((identifier >> 16) & 0xFF);
    const quint8 top = quint8(identifier >> 24);
    const bool ota = r.cmd == kOtaPacket || r.cmd == kOtaCommand;
    // OTA identifiers carry the sub-command in bits 24 to 27 and rw in bit 28. Example: 0x11F10208
    // is sub-command 1 of command 0xF1 as a write.
    if (ota) {
        r.index = top & 0x0F;
        r.rw = (top >> 4) & 0x01;
        r.answered = r.extended && (identifier & 0xFFFF) == kOtaAddress && (top >> 4) <= 1;
    } else {
        r.index = top;
        r.rw = (identifier >> 7) & 0x01;
        // Masking out bit 7 lets the read and write forms of the address both match.
        r.answered = r.extended && (identifier & 0xFF7F) == kCommandAddress;
    }
    // Error frames from the host are logged but never answered.
    r.answered = r.answered && !(frame.id & simcan::kErrorFrame);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Every frame is recorded, answered or not, so a test can wait for requests the hand
        // ignores.
        recordRequestLocked(r);
        if (r.answered)
            handleLocked(r);
        m_changed.notify_all();
    }
    // wake is called after the lock is released so the loop can take m_mutex at once and send what
    // was just queued.
    wake();
}

void SimCanHand::handleLocked(const Request &r)
{
    State &s = *m_state;
    const QByteArray &d = r.data;
    const int len = int(d.size());
    const quint8 c = r.cmd;
    const int joint = r.index;
    // Answers put the joint in bits 24 and up, the request command in bits 16 to 23 and the answer
    // address below.
    const auto answerFor = [&](int answerJoint, const QByteArray &data) {
        answerLocked(c, quint32(answerJoint) << 24 | quint32(c) << 16 | kAnswerAddress, data);
    };
    // With plain answer IDs the sub-command is left out of bits 24 to 27; the result is always
    // sent as four little-endian bytes.
    const auto otaAnswer = [&](quint8 answerCmd, quint8 sub, int result) {
        if (s.otaPlainIds)
            sub = 0;
        answerLocked(c, quint32(sub) << 24 | quint32(answerCmd) << 16 | kOtaAnswerAddress, u32Bytes(quint32(result)));
    };

    // The answer is 16 bytes of model and 14 of serial, each cut or zero-padded, then 3 hardware
    // bytes, 3 software bytes and 2 bytes of voltage: 38 bytes, zero-padded to 48.
    if (c == 1 && r.rw == 0) {
        QByteArray out = s.model.leftJustified(16, '\0', true);
        out += s.serial.leftJustified(14, '\0', true);
        for (quint8 b : s.hw)
            out.append(char(b));
        for (quint8 b : s.sw)
            out.append(char(b));
        putU16(out, s.voltage);
        answerFor(0, out.leftJustified(48, '\0'));
        return;
    }
    if (c == 2 && r.rw == 0) {
        answerFor(0, s.deviceInfo);
        return;
    }
    if (isValueCommand(c)) {
        // Joint 0 addresses all twelve; 1 to 12 address one; any other index gets no answer.
        if (joint != 0 && !validJoint(joint))
            return;
        auto &v = s.values[c];
        const int width = isByteCommand(c) ? 1 : 2;
        if (r.rw == 1) {
            if (isReport(c))
                return;
            if (joint == 0) {
                // An all-joints write must carry exactly 12 bytes for the byte command or 24 for
                // the rest; otherwise nothing changes and nothing is answered.
                if (len != width * kJoints)
                    return;
                for (int k = 0; k < kJoints; ++k)
                    v[std::size_t(k)] = width == 1 ? quint8(d[k]) : u16(d, 2 * k);
            } else {
                // A value is written as a little-endian word; a one-byte
                // setting keeps its low byte.
                if (len != 2)
                    return;
                v[std::size_t(joint - 1)] = width == 1 ? quint8(d[0]) : u16(d, 0);
            }
        } else if (len != 0) {
            return;
        }
        // The positions are reported as one list of all twelve, whichever
        // joint moved: the protocol knows no position report of one joint.
        if (c == kPositions) {
            answerFor(0, s.valueBytes(c, 0));
            return;
        }
        answerFor(joint, s.valueBytes(c, joint));
        return;
    }
    if (c == kOtaCommand && r.rw == 1) {
        const int sub = r.index;
        if (sub == 1 && len == 6) {
            const quint32 size = u32(d, 0);
            const quint16 count = u16(d, 4);
            // The block count must equal the size rounded up to whole blocks: size 5000 needs
            // count 3, since 5000 plus 2047, divided by 2048, gives 3. A zero size or another
            // count gives result 3, and a forced result replaces either.
            int result = (size > 0 && quint64(count) == (quint64(size) + kBlockSize - 1) / kBlockSize) ? 0 : 3;
            if (s.otaForced[1] >= 0)
                result = s.otaForced[1];
            // Only an accepted request resets the transfer, so a rejected one leaves earlier
            // verified blocks in place.
            if (result == 0) {
                s.otaRequested = true;
                s.otaSize = size;
                s.otaCount = count;
                s.verified.clear();
                s.blockOpen = false;
                s.finished = false;
            }
            otaAnswer(kOtaCommand, 1, result);
        } else if (sub == 2 && len == 4) {
            // The header opens a block; the block is answered after its
            // last packet.
            s.blockIndex = u16(d, 0);
            s.blockCrc = u16(d, 2);
            s.block.clear();
            s.blockOpen = true;
        } else if (sub == 3 && len == 4) {
            // 1 when no transfer was accepted; 0 when as many distinct blocks were verified as
            // announced; 2 otherwise.
            int result = !s.otaRequested ? 1 : (int(s.verified.size()) == s.otaCount ? 0 : 2);
            if (s.otaForced[3] >= 0)
                result = s.otaForced[3];
            s.finished = result == 0;
            otaAnswer(kOtaCommand, 3, result);
        } else if (sub == 4 && len == 4) {
            ++s.reboots;
            otaAnswer(kOtaCommand, 4, s.otaForced[4] >= 0 ? s.otaForced[4] : 0);
        }
        return;
    }
    // Packets outside an open block are ignored; each accepted one appends 64 bytes, so the 32nd
    // packet completes the 2048-byte block.
    if (c == kOtaPacket && r.rw == 1 && len == kPacketSize && s.blockOpen) {
        s.block += d;
        if (s.block.size() == kBlockSize) {
            // The block's CRC-16/XMODEM must match the header's; a failed or forced non-zero
            // verdict keeps the block out of `verified`, and either way the block is closed and
            // needs a new header.
            const quint16 crc = simpeer::crc16Xmodem(s.block.constData(), std::size_t(kBlockSize));
            int result = crc == s.blockCrc ? 0 : 1;
            if (s.otaBlockForced >= 0)
                result = s.otaBlockForced;
            if (result == 0)
                s.verified[s.blockIndex] = s.block;
            s.blockOpen = false;
            s.block.clear();
            otaAnswer(kOtaVerdict, 0, result);
        }
    }
}

// The behaviour is consumed per answer. A `times` above zero counts down, and the entry is removed
// on reaching zero; a non-positive `times` stays until cleared. With neither entry set, `b` keeps
// Behaviour's defaults.
void SimCanHand::answerLocked(quint8 requestCmd, quint32 id, const QByteArray &data)
{
    State &s = *m_state;
    Behaviour b;
    auto it = s.perCommand.find(requestCmd);
    if (it != s.perCommand.end()) {
        b = it->second;
        if (it->second.times > 0 && --it->second.times == 0)
            s.perCommand.erase(it);
    } else if (s.global) {
        b = *s.global;
        if (s.global->times > 0 && --s.global->times == 0)
            s.global.reset();
    }
    if (b.silent)
        return;
    // Garbage and the answer share the due time; the garbage is queued first.
    const auto due = Clock::now() + std::chrono::milliseconds(std::max(0, b.delayMs));
    queueGarbageLocked(b.garbageBefore, due);
    simcan::Frame frame;
    // Answers are always extended frames; an error-frame behaviour only adds the flag and keeps
    // identifier and data.
    frame.id = id | simcan::kExtended | (b.errorFrame ? simcan::kErrorFrame : 0);
    frame.data = (b.data ? *b.data : data).left(kMaxData);
    queueLocked(due, frame);
    if (b.twice)
        queueLocked(due, frame);
}

// Each garbage frame has a random command this hand does not know, a joint index from 0 to 31,
// random low 16 bits and 0 to 64 random bytes.
void SimCanHand::queueGarbageLocked(int count, Clock::time_point due)
{
    State &s = *m_state;
    for (int i = 0; i < count; ++i) {
        quint8 cmd = 0;
        do {
            cmd = quint8(s.nextRandom());
        } while (isKnown(cmd));
        const quint32 joint = s.nextRandom() % 32;
        simcan::Frame frame;
        frame.id = joint << 24 | quint32(cmd) << 16 | (s.nextRandom() & 0xFFFF) | simcan::kExtended;
        const int len = int(s.nextRandom() % (kMaxData + 1));
        for (int k = 0; k < len; ++k)
            frame.data.append(char(s.nextRandom()));
        queueLocked(due, frame);
    }
}

// Called by the loop under m_mutex; the sink takes the adapter's core lock, which keeps the
// hand-then-core lock order.
SimCanHand::Delivery SimCanHand::deliverLocked(simcan::Frame &frame)
{
    ++m_state->answers;
    m_sink(frame);
    return Delivery::Done;
}

// With reports off it returns nothing. Otherwise all three report lists go out for all joints
// whenever their time has come, and it returns the time of the next one.
std::optional<Clock::time_point> SimCanHand::onTickLocked(Clock::time_point now)
{
    State &s = *m_state;
    if (s.reportIntervalMs <= 0)
        return std::nullopt;
    const auto interval = std::chrono::milliseconds(s.reportIntervalMs);
    // Example: interval 10 ms, nextReport 100 and now 135 give max(110, 135) = 135, so one set of
    // reports is sent, not four.
    if (now >= s.nextReport) {
        for (quint8 cmd : {quint8(0x20), quint8(0x21), quint8(0x22)}) {
            simcan::Frame frame;
            frame.id = quint32(cmd) << 16 | kAnswerAddress | simcan::kExtended;
            frame.data = s.valueBytes(cmd, 0);
            queueLocked(now, frame);
        }
        // A starved thread skips the reports it missed instead of bursting.
        s.nextReport = std::max(s.nextReport + interval, now);
    }
    return s.nextReport;
}

// ---------------------------------------------------------------- scripting

void SimCanHand::setBehaviour(quint8 cmd, const Behaviour &behaviour)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->perCommand[cmd] = behaviour;
}

void SimCanHand::clearBehaviour(quint8 cmd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->perCommand.erase(cmd);
}

void SimCanHand::setGlobalBehaviour(const Behaviour &behaviour)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->global = behaviour;
}

void SimCanHand::clearBehaviours()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state->perCommand.clear();
    m_state->global.reset();
}

// Frames are queued as given, without the extended flag or behaviours; the payload is cut to 64
// bytes and a negative delay means now.
void SimCanHand::queueNow(quint32 id, const QByteArray &data, int delayMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        simcan::Frame frame;
        frame.id = id;
        frame.data = data.left(kMaxData);
        queueLocked(Clock::now() + std::chrono::milliseconds(std::max(0, delayMs)), frame);
    }
    wake();
}

void SimCanHand::sendFrame(quint32 id, const QByteArray &data, int delayMs)
{
    queueNow(id, data, delayMs);
}

void SimCanHand::sendAnswer(quint8 cmd, int joint, const QByteArray &data, int delayMs)
{
    // Builds the same identifier as a real answer; only the joint's low 8 bits are kept.
    queueNow(quint32(joint & 0xFF) << 24 | quint32(cmd) << 16 | kAnswerAddress | simcan::kExtended, data, delayMs);
}

void SimCanHand::sendErrorFrame(quint32 id)
{
    // Sent at once with no payload; the flag is added to whatever identifier is given.
    queueNow(id | simcan::kErrorFrame, QByteArray(), 0);
}

void SimCanHand::sendGarbage(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queueGarbageLocked(count, Clock::now());
    }
    wake();
}

void SimCanHand::setReportInterval(int ms)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state->reportIntervalMs = std::max(0, ms);
        // Resetting nextReport makes the first report due on the loop's next tick instead of after
        // one interval.
        m_state->nextReport = Clock::now();
    }
    wake();
}

// ---------------------------------------------------------------- records

int SimCanHand::answersSent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state->answers;
}

bool SimCanHand::waitForAnswersSent(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A negative timeout is treated as 0; true also when the count was already reached.
    return m_changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                              [&] { return m_state->answers >= count; });
}

// ---------------------------------------------------------------- state

#define SIMCAN_LOCK std::lock_guard<std::mutex> lock(m_mutex); State &s = *m_state

// Inputs are cut to the field widths of the information answer: 16 bytes of model, 14 of serial.
void SimCanHand::setModel(const QByteArray &model) { SIMCAN_LOCK; s.model = model.left(16); }
void SimCanHand::setSerialNumber(const QByteArray &serial) { SIMCAN_LOCK; s.serial = serial.left(14); }
void SimCanHand::setHardwareVersion(quint8 a, quint8 b, quint8 c) { SIMCAN_LOCK; s.hw = {a, b, c}; }
void SimCanHand::setSoftwareVersion(quint8 a, quint8 b, quint8 c) { SIMCAN_LOCK; s.sw = {a, b, c}; }
void SimCanHand::setSupplyVoltage(quint16 value) { SIMCAN_LOCK; s.voltage = value; }
// Always exactly five bytes: longer input is cut, shorter is padded with zeros.
void SimCanHand::setDeviceInformation(const QByteArray &five) { SIMCAN_LOCK; s.deviceInfo = five.left(5).leftJustified(5, '\0'); }

void SimCanHand::setValue(quint8 cmd, int joint, quint16 value)
{
    SIMCAN_LOCK;
    // Unknown commands and joints outside 1 to 12 are ignored; there is no all-joints form here.
    if (isValueCommand(cmd) && validJoint(joint))
        s.values[cmd][std::size_t(joint - 1)] = value;
}

quint16 SimCanHand::value(quint8 cmd, int joint) const
{
    SIMCAN_LOCK;
    // Reads 0 for an unknown command or joint, which cannot be told apart from a stored 0.
    return isValueCommand(cmd) && validJoint(joint) ? s.values.at(cmd)[std::size_t(joint - 1)] : 0;
}

QVector<quint16> SimCanHand::values(quint8 cmd) const
{
    SIMCAN_LOCK;
    if (!isValueCommand(cmd))
        return QVector<quint16>(kJoints, 0);
    const auto &v = s.values.at(cmd);
    return QVector<quint16>(v.begin(), v.end());
}

// The step indexes the five-entry array directly, so only steps below 5 are valid.
void SimCanHand::setOtaResult(OtaStep step, int result) { SIMCAN_LOCK; s.otaForced[std::size_t(step)] = result; }
void SimCanHand::setOtaBlockResult(int result) { SIMCAN_LOCK; s.otaBlockForced = result; }
void SimCanHand::setOtaPlainAnswerIds(bool plain) { SIMCAN_LOCK; s.otaPlainIds = plain; }
quint32 SimCanHand::otaImageSize() const { SIMCAN_LOCK; return s.otaSize; }
quint16 SimCanHand::otaBlockCount() const { SIMCAN_LOCK; return s.otaCount; }
int SimCanHand::otaBlocksVerified() const { SIMCAN_LOCK; return int(s.verified.size()); }

// Rebuilds the image from verified blocks in index order, with gaps for missing blocks. Example:
// blocks 0 and 2 verified give 2048 bytes of block 0, 2048 bytes of 0xFF, then block 2.
QByteArray SimCanHand::otaImage() const
{
    SIMCAN_LOCK;
    QByteArray out;
    for (const auto &[index, bytes] : s.verified) {
        if (qsizetype(index) * kBlockSize > out.size())
            out.append(QByteArray(qsizetype(index) * kBlockSize - out.size(), char(0xFF)));
        out.append(bytes);
    }
    // Cut to the announced size, which drops the padding of the last block; after no accepted
    // request the size is 0 and the image empty.
    return out.left(qsizetype(s.otaSize));
}

bool SimCanHand::otaFinished() const { SIMCAN_LOCK; return s.finished; }
int SimCanHand::otaReboots() const { SIMCAN_LOCK; return s.reboots; }

#undef SIMCAN_LOCK
