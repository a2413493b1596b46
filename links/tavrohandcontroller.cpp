/*
 * Talks to a hand over a serial port through a framed request and reply protocol. writeFrame
 * builds each request: bytes EE AA, the 16-bit little-endian device id, n (1 + data length), the
 * command, the data, and a CRC-16 over everything before it, low byte first. onPortData gathers
 * port bytes, finds frames by their header, checks id and CRC, and passes each good frame to
 * handleFrame, which fills the cached fields and sets that command's reply flag. sendAndWait sets
 * a flag to -1, writes, then waitForReply polls the port until the flag reads 1 or 0 or the time
 * runs out. forgetHand returns everything to the no-hand state.
 */
#include "links/tavrohandcontroller.h"

#include "links/clock.h"
#include "links/crc16.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace tavro {

namespace {

constexpr int kAnyLength = -2;   // replies of any length
constexpr int kUnknown = -1;     // commands without a reply entry

// Expected n (1 + data length) of each reply the hand sends.
int replyLength(uint8_t c)
{
    // The count includes the command byte. For example, command 6 answers with 4: the command, one
    // joint byte and a 16-bit position. handleFrame only dispatches a reply whose n equals this
    // value, or any n for kAnyLength; kUnknown replies only refresh the link.
    switch (c) {
    case 1: case 2: case 3: case 4: case 5: case 14: case 15: case 40:
        return 2;
    case 6: case 7: case 22: case 23: case 27: case 28:
        return 4;
    case 8: case 50:
        return 61;
    case 9: case 10: case 16: case 24: case 25: case 26:
        return 21;
    case 11:
        return 25;
    case 12: case 38:
        return 11;
    case 13:
        return 3;
    case 17: case 208:
        return kAnyLength;
    case 18:
        return 49;
    case 19:
        return 33;
    case 20:
        return 51;
    case 32: case 33: case 34: case 35: case 36: case 37: case 49: case 52:
    case 128: case 129: case 193:
        return 2;
    case 39:
        return 8;
    case 48:
        return 41;
    case 194:
        return 20;
    case 205:
        return 11;
    case 240: case 242:
        return 6;
    default:
        return kUnknown;
    }
}

// Little-endian: the bytes 0x34 0x12 give 0x1234.
inline uint16_t le16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// Reads kJointCount consecutive little-endian words, so p must hold 2 * kJointCount bytes.
void readWords(const uint8_t *p, TavroHandController::JointU16 &out)
{
    for (int i = 0; i < TavroHandController::kJointCount; ++i)
        out[size_t(i)] = le16(p + 2 * i);
}

void readWordsAsFloat(const uint8_t *p, std::array<float, TavroHandController::kJointCount> &out)
{
    for (int i = 0; i < TavroHandController::kJointCount; ++i)
        out[size_t(i)] = float(le16(p + 2 * i));
}

// Three bytes as a dotted decimal string: 1, 2, 10 give "1.2.10".
std::string versionText(const uint8_t *p)
{
    return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]);
}

// Register layouts of the command-208 record: address and width of each
// register, in address order.
struct RegisterSlot
{
    // Byte offset of the register inside the data of the command-208 reply.
    uint8_t address;
    // 1 for a byte register, 2 for a little-endian word.
    uint8_t width;
};

// Used for every joint except 4, 7 and 9. The last entry {55, 1} makes the record need 56 data
// bytes; addresses not listed, such as 36 and 41 to 49, are skipped.
constexpr RegisterSlot kLayout3606[] = {
    {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1},
    {9, 2}, {11, 2}, {13, 1}, {14, 1}, {15, 1}, {16, 2},
    {18, 1}, {19, 1}, {20, 1}, {21, 1}, {22, 1}, {23, 1}, {24, 1}, {25, 1}, {26, 1}, {27, 1},
    {28, 2}, {30, 1}, {31, 2}, {33, 1}, {34, 1}, {35, 1},
    {37, 1}, {38, 1}, {39, 1}, {40, 1}, {50, 1}, {51, 1}, {52, 1}, {53, 1}, {55, 1},
};
// Used for joints 4, 7 and 9. The last entry {48, 1} makes the record need 49 data bytes.
constexpr RegisterSlot kLayout2304[] = {
    {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1},
    {9, 2}, {11, 2}, {13, 1}, {14, 1}, {15, 1}, {16, 2},
    {18, 1}, {19, 1}, {20, 1}, {21, 1}, {22, 1}, {24, 2},
    {37, 1}, {38, 1}, {39, 1}, {40, 1}, {48, 1},
};
// Keeps the tables in step with the sizes 40 and 26 that statusRecordSize returns.
static_assert(sizeof kLayout3606 / sizeof kLayout3606[0] == 40, "3606 record has 40 entries");
static_assert(sizeof kLayout2304 / sizeof kLayout2304[0] == 26, "2304 record has 26 entries");

// The end of the last register, which is the byte count only because the tables are in address
// order. For example, {55, 1} gives 56.
template <size_t N>
constexpr size_t bytesNeeded(const RegisterSlot (&layout)[N])
{
    return size_t(layout[N - 1].address) + layout[N - 1].width;
}

// Joints are numbered from 1. A negative int passed through unsigned() wraps to a huge value and
// fails here.
inline bool validJoint(unsigned joint)
{
    return joint >= 1 && joint <= unsigned(TavroHandController::kJointCount);
}


} // namespace

// Starting lastRxTime at construction gives checkLink a full timeout before it can mark the link
// offline.
TavroHandController::TavroHandController()
{
    positionRanges.fill(360.0f);
    for (auto &f : replyFlags)
        f.store(0);
    lastRxTime = Clock::instance()->nowMs();
}

TavroHandController::~TavroHandController() = default;

// After this, deviceId is kAnyDeviceId, so onPortData adopts the id of the next frame that carries
// a true CRC.
void TavroHandController::forgetHand()
{
    deviceId = kAnyDeviceId;
    online = false;
    enableState = 0;
    deviceModel = 0;
    errorCode = 0;
    pendingDeviceId = 0;
    m_idChangePending = false;
    // Also zeroes the reply flags of the pose commands, so waits on them end false.
    forgetPose();
    temperatures.fill(0);
    positionRanges.fill(360.0f);
    motorLoads.fill(0.0f);
    minLimits.fill(0);
    maxLimits.fill(0);
    tactileData.clear();
    motorIds.fill(0);
    {
        // statusRecord is replaced under the same mutex in parseStatusRecord.
        std::lock_guard<std::mutex> lock(statusMutex);
        statusRecord.clear();
    }
    // Half a frame of the last hand must not prefix the first of the next.
    // Inside a receive pass the pass stops at the emptied buffer.
    rxBuffer.clear();
    m_rxStart = 0;
    serialNumber.clear();
    softwareVersion.clear();
    hardwareVersion.clear();
    // A flag of 0 makes any waitForReply in progress return false instead of running to its
    // timeout.
    for (auto &f : replyFlags)
        f.store(0);
    lastAck = 0;
    otaResult.store(0);
    // Joint 1 becomes the default target of the next command-208 reply.
    statusRecordJoint.store(1);
    lastTargets.fill(0);
}

// Clears the cached pose and the reply flags of every command whose reply fills these arrays,
// leaving the rest of the hand's state in place.
void TavroHandController::forgetPose()
{
    jointPositions.fill(0);
    motorPositions.fill(0);
    speeds.fill(0);
    currents.fill(0);
    for (int command : {6, 7, 8, 9, 10, 22, 23, 24, 25, 27, 28, 50})
        replyFlags[command].store(0);
}

// Counts as traffic for checkLink in the same way an accepted frame does in handleFrame.
void TavroHandController::markLinkHeard()
{
    online = true;
    lastRxTime = Clock::instance()->nowMs();
}

// Routes every byte the port delivers into onPortData. A null port is stored as well, and then
// writeFrame returns false for every request. The result is true in every case.
bool TavroHandController::attachPort(ComPort *p)
{
    port = p;
    if (port)
        port->setReceiveCallback([this](uint8_t *bytes, size_t count) { onPortData(bytes, count); });
    attached = true;
    return true;
}

// These joints use the 26-register layout; all others use the 40-register one.
bool TavroHandController::isModel2304Joint(int joint)
{
    return joint == 4 || joint == 7 || joint == 9;
}

// Gives 0 for a joint outside 1..kJointCount.
int TavroHandController::statusRecordSize(int joint)
{
    if (joint < 1 || joint > kJointCount)
        return 0;
    return isModel2304Joint(joint) ? 26 : 40;
}

// Finds a register address's position in the record. For example, joint 1 and address 16 give 14,
// the 15th entry of kLayout3606. An address that is the second byte of a word, such as 10, gives
// -1.
int TavroHandController::statusRecordIndex(int joint, int address)
{
    if (joint < 1 || joint > kJointCount)
        return -1;
    const bool small = isModel2304Joint(joint);
    const RegisterSlot *layout = small ? kLayout2304 : kLayout3606;
    const size_t entries = small ? std::size(kLayout2304) : std::size(kLayout3606);
    for (size_t i = 0; i < entries; ++i) {
        if (layout[i].address == address)
            return int(i);
    }
    return -1;
}

// ---------------------------------------------------------------- send

bool TavroHandController::writeFrame(uint8_t command, const uint8_t *data, size_t length)
{
    // txBuffer has to hold n + 7 bytes, so the data is bounded by kMaxRequestData. A null pointer
    // is allowed only with no data.
    if (length > kMaxRequestData || (length > 0 && !data)) {
        qWarning("hand request too long (%zu data bytes), not sent", length);
        return false;
    }
    if (m_upgradeOwnsLink.load() && command != 240 && command != 241) {
        // Nothing but the upgrade moves or asks a hand that is being flashed.
        qWarning("hand request %u refused: a firmware upgrade owns the link", unsigned(command));
        return false;
    }
    // m_txOwner records which thread holds txMutex during the port write.
    const std::thread::id self = std::this_thread::get_id();
    if (m_txOwner.load() == self) {
        // A reply arrived inside our own write and its handler tried to send:
        // the lock is ours already, so refuse instead of deadlocking.
        qWarning("hand request from inside a write refused");
        return false;
    }
    // Serializes frames from different threads, because they all share txBuffer.
    std::lock_guard<std::mutex> lock(txMutex);
    m_txOwner.store(self);
    // n counts the command byte. A request with no data has n = 1 and forms an 8-byte frame.
    const size_t n = length + 1;
    txBuffer[0] = 0xEE;
    txBuffer[1] = 0xAA;
    txBuffer[2] = uint8_t(deviceId & 0xFF);
    txBuffer[3] = uint8_t(deviceId >> 8);
    txBuffer[4] = uint8_t(n);
    txBuffer[5] = command;
    if (length > 0)
        std::memcpy(txBuffer + 6, data, length);
    // The CRC covers the header, id, n, command and data, which is n + 5 bytes. It goes right
    // after them, so the frame is n + 7 bytes long.
    const uint16_t crc = crc16(txBuffer, uint32_t(n + 5));
    txBuffer[n + 5] = uint8_t(crc & 0xFF);
    txBuffer[n + 6] = uint8_t(crc >> 8);
    const bool ok = port ? port->write(txBuffer, n + 7) : false;
    // Cleared while the lock is still held, so the next owner never sees a stale id.
    m_txOwner.store(std::thread::id());
    return ok;
}

bool TavroHandController::sendCommand(uint8_t command, const uint8_t *data, size_t length)
{
    return writeFrame(command, data, length);
}

// Commands at or above kFlagCount have no flag and are ignored.
void TavroHandController::setFlag(uint8_t command, int value)
{
    if (command < kFlagCount)
        replyFlags[command].exchange(value);
}

// The flag is set to -1 before the write so that an old 1 is not taken as the answer and a reply
// arriving during the write still counts. If the write fails, the result is false at once and the
// flag stays at -1.
bool TavroHandController::sendAndWait(uint8_t command, const uint8_t *data, size_t length)
{
    setFlag(command, -1);
    if (!writeFrame(command, data, length))
        return false;
    return waitForReply(command, kReplyTimeoutMs);
}

// The data is joint, value low, value high. Joint 2 with value 1000 gives 02 E8 03.
bool TavroHandController::sendJointValue(uint8_t command, uint8_t joint, uint16_t value)
{
    if (!validJoint(joint))
        return false;
    const uint8_t data[3] = {joint, uint8_t(value & 0xFF), uint8_t(value >> 8)};
    return writeFrame(command, data, sizeof data);
}

// The same as sendJointValue with a one-byte value: the data is joint, value.
bool TavroHandController::sendJointByte(uint8_t command, uint8_t joint, uint8_t value)
{
    if (!validJoint(joint))
        return false;
    const uint8_t data[2] = {joint, value};
    return writeFrame(command, data, sizeof data);
}

// ---------------------------------------------------------------- receive

void TavroHandController::onPortData(uint8_t *bytes, size_t count)
{
    // Bytes are always stored first, even when a pass is already running.
    if (count > 0 && bytes)
        rxBuffer.insert(rxBuffer.end(), bytes, bytes + count);
    if (m_inReceive)
        return;   // the running pass below picks these bytes up
    m_inReceive = true;

    // Seven bytes are enough to read n and rule out the shortest frame. A shorter tail waits for
    // the next call.
    while (rxBuffer.size() - m_rxStart >= 7) {
        const uint8_t *f = rxBuffer.data() + m_rxStart;
        const size_t avail = rxBuffer.size() - m_rxStart;
        // Moves forward one byte at a time until the header is found again.
        if (f[0] != 0xEE || f[1] != 0xAA) {
            ++m_rxStart;
            continue;
        }
        const uint8_t n = f[4];
        // For example, n = 2 gives 9 bytes: 2 header, 2 id, n, command, one data byte, 2 CRC.
        const size_t frameLen = size_t(n) + 7;
        // A partial frame stays in rxBuffer from m_rxStart and is completed by a later call.
        if (avail < frameLen)
            break;

        const uint16_t id = le16(f + 2);
        // While an id change waits for its confirmation, a frame of the new
        // id is the hand answering under it; it must carry a true CRC.
        const bool newId = m_idChangePending && id == pendingDeviceId && id != deviceId;
        // A frame of another id is dropped unless no id is known yet or it answers a pending id
        // change.
        bool ok = n >= 1 && n <= kMaxReplyLength
                  && (deviceId == kAnyDeviceId || id == deviceId || newId);
        if (ok) {
            // The CRC sits right after the n + 5 bytes it covers.
            const uint16_t c = le16(f + n + 5);
            // A frame carrying kCrcBypass is taken without checking, but it never adopts an id.
            // With a known id, it is not accepted under the new id either.
            if (c != kCrcBypass) {
                ok = c == crc16(f, uint32_t(n + 5));
                // An unknown id is adopted, and a pending change is completed, only by a frame
                // with a checked CRC.
                if (ok && (deviceId == kAnyDeviceId || newId)) {
                    deviceId = id;
                    if (newId)
                        m_idChangePending = false;
                }
            } else if (newId && deviceId != kAnyDeviceId) {
                ok = false;
            }
        }
        if (ok) {
            // Copy out: the handler may call back into code that appends.
            uint8_t frame[kMaxReplyLength + 7];
            std::memcpy(frame, f, frameLen);
            m_rxStart += frameLen;
            handleFrame(frame, n);
        } else {
            qWarning("check frame error");
            m_rxStart += frameLen;
        }
    }

    // Consumed bytes are removed once per pass; within the pass, m_rxStart moves instead, so the
    // vector is not shifted for every frame.
    rxBuffer.erase(rxBuffer.begin(), rxBuffer.begin() + std::ptrdiff_t(m_rxStart));
    m_rxStart = 0;
    m_inReceive = false;
}

// Rebuilds the record of the joint last asked for from a command-208 reply.
// False (record unchanged) when the reply is too short for that joint's
// registers; true otherwise, also for the whole hand, whose record is kept.
bool TavroHandController::parseStatusRecord(const uint8_t *data, size_t length)
{
    // The joint is the one readStatusRecord stored before sending the request.
    const int joint = statusRecordJoint.load();
    if (!validJoint(unsigned(joint)))
        return true;
    const bool small = isModel2304Joint(joint);
    const RegisterSlot *layout = small ? kLayout2304 : kLayout3606;
    const size_t entries = small ? std::size(kLayout2304) : std::size(kLayout3606);
    // 49 bytes for the small layout and 56 for the large one.
    const size_t needed = small ? bytesNeeded(kLayout2304) : bytesNeeded(kLayout3606);
    if (length < needed) {
        qWarning("register record too short (%zu bytes) for joint %d", length, joint);
        return false;
    }
    std::vector<int> record;
    record.reserve(entries);
    for (size_t i = 0; i < entries; ++i) {
        const RegisterSlot &s = layout[i];
        // Each register is read at its own address offset, not packed, so gaps in the tables skip
        // bytes of the reply.
        record.push_back(s.width == 2 ? int(le16(data + s.address)) : int(data[s.address]));
    }
    std::lock_guard<std::mutex> lock(statusMutex);
    statusRecord = std::move(record);
    return true;
}

void TavroHandController::handleFrame(const uint8_t *frame, uint8_t n)
{
    online = true;
    // Any frame that passed onPortData refreshes the link, even one of an unknown command or a
    // length that does not match.
    lastRxTime = Clock::instance()->nowMs();

    const uint8_t c = frame[5];
    const uint8_t *d = frame + 6;
    // Data bytes after the command byte: n - 1.
    const size_t dataLen = size_t(n) - 1;
    const int expected = replyLength(c);

    if (expected != kUnknown && (expected == kAnyLength || expected == n)) {
        switch (c) {
        case 4:
            // The hand confirms the id sent with command 4 (1) or refuses it
            // (0); after a confirmation it answers under the new id only.
            if (m_idChangePending && (d[0] == 1 || d[0] == 0)) {
                if (d[0] == 1)
                    deviceId = pendingDeviceId;
                m_idChangePending = false;
            }
            // The flag takes the hand's answer byte, so a refusal (0) ends the wait false. Other
            // bytes keep it waiting until the timeout.
            setFlag(c, d[0]);
            break;
        case 1: case 3: case 5: case 14: case 15: case 40:
            // The flag takes the hand's byte as it is: 1 ends a wait true, 0 ends it false, and
            // any other value leaves it running until the timeout.
            setFlag(c, d[0]);
            break;
        case 2:
            // The enable state is read from the reply, and the flag is set to 1 whatever that
            // state is.
            enableState = d[0];
            setFlag(c, 1);
            break;
        case 6: case 7:
            // Only one joint's cached position changes, and only if the reply names a valid joint.
            if (validJoint(d[0]))
                jointPositions[size_t(d[0] - 1)] = le16(d + 1);
            setFlag(c, 1);
            break;
        case 8: case 50:
            readWords(d, jointPositions);
            readWords(d + 20, speeds);
            for (int i = 0; i < kJointCount; ++i)
                currents[size_t(i)] = uint16_t(d[40 + i] * 255);
            setFlag(c, 1);
            break;
        case 9:
            readWords(d, jointPositions);
            setFlag(c, 1);
            break;
        case 10:
            readWords(d, currents);
            setFlag(c, 1);
            break;
        case 11: case 39:
            setFlag(c, 1);
            break;
        case 12:
            for (int i = 0; i < kJointCount; ++i)
                temperatures[size_t(i)] = int8_t(d[i]);
            setFlag(c, 1);
            break;
        case 13:
            errorCode = le16(d);
            setFlag(c, 1);
            break;
        case 16:
            // The ranges arrive as 16-bit words and are stored as floats.
            readWordsAsFloat(d, positionRanges);
            setFlag(c, 1);
            break;
        case 17:
            break;
        case 18:
            for (int k = 0; k < 3; ++k)
                std::memcpy(tactileData[uint8_t(k)].data(), d + 16 * k, 16);
            break;
        case 19:
            for (int k = 0; k < 2; ++k)
                std::memcpy(tactileData[uint8_t(3 + k)].data(), d + 16 * k, 16);
            break;
        case 20:
            for (int k = 0; k < 2; ++k)
                std::memcpy(tactileData[uint8_t(5 + k)].data(), d + 25 * k, 25);
            break;
        case 22: case 23: case 27: case 28:
            if (validJoint(d[0]))
                motorPositions[size_t(d[0] - 1)] = le16(d + 1);
            setFlag(c, 1);
            break;
        case 24: case 25:
            readWords(d, motorPositions);
            setFlag(c, 1);
            break;
        case 26:
            readWordsAsFloat(d, motorLoads);
            setFlag(c, 1);
            break;
        case 32: case 33: case 34: case 35: case 36: case 37: case 49: case 52:
        case 128: case 129: case 193:
            lastAck = d[0];
            setFlag(c, 1);
            break;
        case 38:
            std::memcpy(motorIds.data(), d, kJointCount);
            setFlag(c, 1);
            break;
        case 48:
            readWords(d, minLimits);
            readWords(d + 20, maxLimits);
            setFlag(c, 1);
            break;
        case 194:
            // n = 20 leaves 19 data bytes, which is kSerialNumberLength per the warning in
            // writeSerialNumber.
            serialNumber.assign(reinterpret_cast<const char *>(d), kSerialNumberLength);
            setFlag(c, 1);
            break;
        case 205:
            // Reply layout: model at byte 0, software version at bytes 3 to 5, hardware version at
            // bytes 6 to 8, enable state at byte 9.
            deviceModel = d[0];
            softwareVersion = versionText(d + 3);
            hardwareVersion = versionText(d + 6);
            enableState = d[9];
            setFlag(c, 1);
            break;
        case 208:
            // A reply too short for the joint's registers keeps the old
            // record and leaves the wait to fail rather than show stale values.
            if (parseStatusRecord(d, dataLen))
                setFlag(c, 1);
            break;
        case 240: case 242: {
            qDebug().noquote() << QStringLiteral("收到回复")
                               << QStringLiteral("%1, %2, %3, %4, %5")
                                      .arg(d[0]).arg(d[1]).arg(d[2]).arg(d[3]).arg(d[4]);
            // The upgrade result is data bytes 1 to 4, read little-endian.
            const uint32_t result = uint32_t(d[1]) | (uint32_t(d[2]) << 8)
                                    | (uint32_t(d[3]) << 16) | (uint32_t(d[4]) << 24);
            otaResult.store(int(result));
            // Both flags are set, so a waiter on the request command 241 wakes as well as one on
            // 242.
            setFlag(241, 1);
            setFlag(242, 1);
            break;
        }
        default:
            break;
        }
    }

    // Outside the length check, so the callback runs for every accepted command-50 frame.
    if (c == 50 && notifyMode == 1 && replyCallback)
        replyCallback(50);
}

// ---------------------------------------------------------------- waits, watchdog

bool TavroHandController::waitForReply(uint8_t command, int timeoutMs)
{
    using namespace std::chrono;
    if (command >= kFlagCount)
        return false;
    const auto start = steady_clock::now();
    // A negative timeout acts as zero and goes straight to takeInBuffered.
    const auto limit = milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        // -1 means still waiting. A flag holding some other answer byte keeps waiting too, until
        // the time runs out.
        const int flag = replyFlags[command].load();
        if (flag == 1)
            return true;
        if (flag == 0)
            return false;
        const auto elapsed = steady_clock::now() - start;
        if (elapsed >= limit) {
            // The time is up, but this thread may not have run for much of
            // it (a busy machine): a reply that reached the port meanwhile
            // answered in time and is taken.
            return takeInBuffered(command);
        }
        // Rounds up. For example, 7.4 ms left truncates to 7, plus 1 gives 8, so the last step
        // does not end before the deadline.
        const auto left = duration_cast<milliseconds>(limit - elapsed).count() + 1;
        const int step = int(std::min<int64_t>(kWaitStepMs, left));
        const auto before = steady_clock::now();
        const bool got = port ? port->waitForReadyRead(step) : false;
        if (!got && steady_clock::now() - before < milliseconds(1)) {
            // A closed port returns at once; don't spin the thread.
            std::this_thread::sleep_for(milliseconds(std::min(step, 2)));
        }
    }
}

// Makes up to 16 zero-time looks at the port and stops as soon as the flag settles or nothing is
// ready.
bool TavroHandController::takeInBuffered(uint8_t command)
{
    // Each look takes what the port holds now; a bound keeps a line that
    // never stops talking from holding the thread.
    constexpr int kMaxLooks = 16;
    for (int i = 0; i < kMaxLooks; ++i) {
        const int flag = replyFlags[command].load();
        if (flag == 1 || flag == 0 || !port || !port->waitForReadyRead(0))
            break;
    }
    return replyFlags[command].load() == 1;
}

// Like takeInBuffered, but with no command to watch: it only drains what the port already holds,
// bounded in the same way.
void TavroHandController::takeInArrived()
{
    constexpr int kMaxLooks = 16;
    for (int i = 0; i < kMaxLooks; ++i) {
        if (!port || !port->waitForReadyRead(0))
            break;
    }
}

void TavroHandController::checkLink()
{
    // Marks the link offline after more than kLinkTimeoutMs without an accepted frame or
    // markLinkHeard.
    if (Clock::instance()->nowMs() - lastRxTime > kLinkTimeoutMs)
        online = false;
}

std::vector<uint8_t> TavroHandController::tactileBlock(int sensorId)
{
    // sensorId counts from 1. Sensor 1 is key 0, which command 18 fills.
    const TactileBlock &block = tactileData[uint8_t(sensorId - 1)];
    return std::vector<uint8_t>(block.begin(), block.end());
}

// ---------------------------------------------------------------- operations

bool TavroHandController::setEnabled(uint8_t value)
{
    // enableState changes only when the hand answers 1. An answer of 0 ends the wait false right
    // away.
    const bool ok = sendAndWait(1, &value, 1);
    if (ok)
        enableState = value;
    return ok;
}

bool TavroHandController::setHomingPosition(uint8_t joint, uint16_t position)
{
    // The position is clamped to kMaxPosition. The request is sent without waiting for the reply.
    return sendJointValue(3, joint, std::min(position, kMaxPosition));
}

bool TavroHandController::homeAll()
{
    const uint8_t zero = 0;
    // Sends 0 as the joint byte and waits for the hand's answer.
    return sendAndWait(3, &zero, 1);
}

bool TavroHandController::setDeviceId(uint16_t id)
{
    // Ids outside 1..kMaxDeviceId are refused without sending. The request itself goes out under
    // the current id.
    if (id < 1 || id > kMaxDeviceId)
        return false;
    pendingDeviceId = id;
    // Armed before the write: the confirmation may arrive inside it.
    m_idChangePending = true;
    const uint8_t data[2] = {uint8_t(id & 0xFF), uint8_t(id >> 8)};
    return writeFrame(4, data, sizeof data);
}

bool TavroHandController::saveParameters()
{
    return sendAndWait(5, nullptr, 0);
}

bool TavroHandController::setJointPosition(uint8_t joint, uint16_t position)
{
    return sendJointValue(6, joint, std::min(position, kMaxPosition));
}

bool TavroHandController::setAllPositions(uint16_t (&positions)[kJointCount])
{
    // Clamps each target in the caller's array, records it in lastTargets even if the write then
    // fails, and packs all targets as little-endian words.
    uint8_t data[2 * kJointCount];
    for (int i = 0; i < kJointCount; ++i) {
        positions[i] = std::min(positions[i], kMaxPosition);
        lastTargets[size_t(i)] = positions[i];
        data[2 * i] = uint8_t(positions[i] & 0xFF);
        data[2 * i + 1] = uint8_t(positions[i] >> 8);
    }
    return writeFrame(8, data, sizeof data);
}

bool TavroHandController::setAllPositions(JointU16 &positions)
{
    // The detour through a plain array lets the caller's JointU16 receive the clamped values.
    uint16_t raw[kJointCount];
    std::copy(positions.begin(), positions.end(), raw);
    const bool ok = setAllPositions(raw);
    std::copy(std::begin(raw), std::end(raw), positions.begin());
    return ok;
}

bool TavroHandController::readJointPositions(bool wait)
{
    // Waits for the reply only when asked; otherwise the request is sent without waiting.
    if (wait)
        return sendAndWait(9, nullptr, 0);
    return writeFrame(9, nullptr, 0);
}

bool TavroHandController::readCurrents() { return writeFrame(10, nullptr, 0); }
bool TavroHandController::readTemperatures() { return writeFrame(12, nullptr, 0); }
bool TavroHandController::readErrorCode() { return writeFrame(13, nullptr, 0); }

bool TavroHandController::playBuiltinAction(uint8_t action)
{
    return writeFrame(15, &action, 1);
}

bool TavroHandController::readPositionRanges() { return sendAndWait(16, nullptr, 0); }
bool TavroHandController::readTactileThumbIndexMiddle() { return writeFrame(18, nullptr, 0); }
bool TavroHandController::readTactileRingLittle() { return writeFrame(19, nullptr, 0); }
bool TavroHandController::readTactilePalmBack() { return writeFrame(20, nullptr, 0); }

bool TavroHandController::setRunMode(uint8_t joint, uint8_t mode)
{
    return sendJointByte(21, joint, mode);
}

bool TavroHandController::setMotorPosition(uint8_t joint, uint16_t position)
{
    return sendJointValue(22, joint, std::min(position, kMaxPosition));
}

bool TavroHandController::readMotorPositions() { return writeFrame(25, nullptr, 0); }
bool TavroHandController::readMotorLoads() { return writeFrame(26, nullptr, 0); }

bool TavroHandController::setMinLimit(uint8_t joint, uint16_t limit)
{
    return sendJointValue(27, joint, std::min(limit, kMaxPosition));
}

bool TavroHandController::setMaxLimit(uint8_t joint, uint16_t limit)
{
    return sendJointValue(28, joint, std::min(limit, kMaxPosition));
}

bool TavroHandController::clearLimits() { return writeFrame(29, nullptr, 0); }

bool TavroHandController::setRegister39(uint8_t joint, uint16_t value)
{
    return sendJointValue(33, joint, value);
}

bool TavroHandController::setProtectionTime(uint8_t joint, uint16_t value)
{
    return sendJointValue(34, joint, value);
}

bool TavroHandController::setProtectionCurrent(uint8_t joint, uint16_t value)
{
    return sendJointValue(35, joint, value);
}

bool TavroHandController::setMinStartForce(uint8_t joint, uint8_t value)
{
    return sendJointByte(36, joint, value);
}

bool TavroHandController::setMaxTorque(uint8_t joint, uint16_t value)
{
    return sendJointValue(37, joint, std::min(value, kMaxTorque));
}

bool TavroHandController::readMotorIds() { return writeFrame(38, nullptr, 0); }

bool TavroHandController::setCvpEnable(uint16_t value)
{
    const uint8_t data[2] = {uint8_t(value & 0xFF), uint8_t(value >> 8)};
    return sendAndWait(40, data, sizeof data);
}

bool TavroHandController::requestCommand41() { return writeFrame(41, nullptr, 0); }
bool TavroHandController::readLimits() { return writeFrame(48, nullptr, 0); }

bool TavroHandController::setPositionsWithSpeeds(std::vector<uint16_t> values)
{
    // The first 20 values are sent as words, and the next 10 as their low byte only: 300 is sent
    // as 0x2C. Values after the 30th are ignored.
    if (values.size() < kPositionsWithSpeedsCount) {
        qWarning("command 50 needs 30 values, got %zu; not sent", values.size());
        return false;
    }
    uint8_t data[50];
    for (int i = 0; i < 20; ++i) {
        data[2 * i] = uint8_t(values[size_t(i)] & 0xFF);
        data[2 * i + 1] = uint8_t(values[size_t(i)] >> 8);
    }
    for (int i = 0; i < 10; ++i)
        data[40 + i] = uint8_t(values[size_t(20 + i)] & 0xFF);
    return writeFrame(50, data, sizeof data);
}

bool TavroHandController::setTorqueSwitch(uint8_t joint, uint8_t value)
{
    return sendJointByte(52, joint, value);
}

bool TavroHandController::setLockFlag(uint8_t value)
{
    return writeFrame(128, &value, 1);
}

bool TavroHandController::writeSerialNumber(std::vector<uint8_t> serial)
{
    // An empty vector is refused without a warning. One longer than 19 bytes is cut to its first
    // 19.
    if (serial.size() < kSerialNumberLength) {
        if (!serial.empty())
            qWarning("serial number of %zu bytes refused; 19 needed", serial.size());
        return false;
    }
    return writeFrame(193, serial.data(), kSerialNumberLength);
}

bool TavroHandController::readSerialNumber() { return sendAndWait(194, nullptr, 0); }

bool TavroHandController::handshake()
{
    // The flag is set but not waited on. A caller can use waitForReply(205, ...) to learn whether
    // the hand answered.
    setFlag(205, -1);
    return writeFrame(205, nullptr, 0);
}

bool TavroHandController::readStatusRecord(int joint)
{
    // Stored before the request so that parseStatusRecord reads the reply with this joint's
    // layout. A joint outside the range still gets flag 1 and leaves the record unchanged.
    statusRecordJoint.store(joint);
    return sendAndWait(208, nullptr, 0);
}

bool TavroHandController::sendOtaPacket(const uint8_t *data, size_t length)
{
    // Only packets of exactly kOtaPacketLength bytes are sent.
    if (!data || length != kOtaPacketLength) {
        qWarning("firmware sub-frame of %zu bytes refused; 65 needed", length);
        return false;
    }
    return writeFrame(240, data, length);
}

bool TavroHandController::sendOtaRequest(const uint8_t *data, int length)
{
    if (length < 0 || size_t(length) > kMaxRequestData || (length > 0 && !data)) {
        qWarning("firmware request of %d bytes refused", length);
        return false;
    }
    // Both flags are set to -1 because a 240 or 242 reply sets both.
    setFlag(241, -1);
    setFlag(242, -1);
    return writeFrame(241, data, size_t(length));
}

bool TavroHandController::setHandSide(bool)
{
    // Returns false for any argument and sends nothing.
    return false;
}

} // namespace tavro
