#pragma once
// A simulated dexterous hand on a pseudo-terminal, for tests and for trying
// the tool without hardware.
//
// The hand owns a PtyPair and serves its master side from a thread of its
// own (simpeer::PeerLoop: poll() on the master, replies leave from its timed
// queue), so a page that blocks its thread while it waits for a reply is
// still answered. Open portName() with QSerialPort (any baud
// rate: a pty ignores it).
//
// Frames: EE AA, device id (16 bits LE), n = 1 + data length, command, data,
// CRC-16/XMODEM of everything before it (LE). The hand resynchronises byte by
// byte on garbage and on frames whose CRC does not match. It records every
// well-formed request (whatever its id) and answers those addressed to its
// own id or to 0x07FF (the id a controller uses until it has learnt one);
// replies always carry the hand's own id unless a behaviour says otherwise.
//
// What the hand answers, by request command:
// - status byte (1 accepted, 0 refused: bad joint, value or length):
//   1, 3, 4, 5, 14, 32-37, 40, 49, 52, 128, 129, 193; and 15, the built-in
//   action, always 0: the protocol defines its answer but not what the
//   actions are, so this hand knows none (it records the number, moves
//   nothing and refuses);
// - joint and value clamped to 4096 (state kept for joints 1-10 only; the
//   echo is sent for any joint): 22, 27, 28 echo the value; 6 answers with
//   the position the joint stands at (the target, unless a move rate makes
//   the joint travel toward it), and echoes the value for other joints;
// - data: 2 enable byte, 7/23 joint and (motor) position, 8/50 the 60-byte
//   status frame, 9, 10, 16, 24, 25, 26 ten words, 11 twelve words, 12 ten
//   temperatures, 13 fault word, 18/19/20 tactile blocks, 38 motor ids, 39
//   seven bytes, 48 limits, 194 serial number, 205 handshake, 208 the
//   register image of recordJoint() (56 bytes on "3606", 49 on "2304");
// - nothing: 17, 21 (run mode, stored), 29 (limits cleared, stored), 41,
//   unknown commands, and requests of a known command with a wrong length
//   (except the status-byte commands, which answer 0);
// - firmware upgrade: 241 request / finish / reboot answered as command 242
//   with data {sub-command, uint32 result}; a 241 packet header is not
//   answered; the packet is answered as command 240 {0, result} after its
//   32nd data sub-frame (240, 65 bytes): 0 when crc16Block of the 2048
//   bytes equals the header's CRC, else 1. A reboot restarts the hand: the
//   upgrade session ends (a finish then needs a new request), and after a
//   finished upgrade the hand runs the new image and reports the software
//   version set with setOtaSoftwareVersion() in its handshake.
// Command 4 is answered under the old id; the new id holds from then on.
// Positions (command 6, 8, 50) and motor positions (command 22) follow their
// targets at once, or at setMoveRate() steps/s; with a move rate, speeds()
// and currents() follow the motion (the rate and kMovingCurrent while a
// joint or its motor travels, 0 and kHoldingCurrent once both stand),
// replacing scripted values at the next step of the motion. Currents are in
// 0.01 A, the unit the pages show them in and their limits are set in. The
// current bytes of the 8/50 status frame are currents() / 255 (max 255).
// Tactile records are the scripted bytes, or with setTactileFollowsFingers()
// a pattern that follows the fingers' closing.
//
// Real-time frames: once the hand has accepted command 40 with an interval
// of n ms (n > 0), it sends the command-50 status frame (positions, speeds,
// current bytes, as it answers command 50) every n ms, unasked, until
// command 40 with 0 ends them. While the line takes nothing (no reader) the
// frames are dropped, not queued. A behaviour shapes the answer to command
// 40: the hand takes the interval only when its answer is a 1.
//
// Every joint starts at the initial pose (4000, 4000, 4000, 2048, 4000,
// 4000, 2048, 4000, 2048, 4000), within its limits (0 to 4095).
//
// Vanishing: vanish() stops the thread and closes the master, as if the
// device were unplugged; the pty's name is then free and may soon belong to
// another pty, so never open it again. Otherwise tests must close their
// QSerialPort BEFORE the SimHand is destroyed: a master that closes under an
// open port makes Qt report end-of-file read errors in a busy loop.
//
// All public members are thread-safe.

#include "tools/pty/ptypair.h"
#include "tools/simpeer/peerloop.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace simhand {

// CRC-16/XMODEM (poly 0x1021, init 0, no reflection, no final XOR).
quint16 crc16(const void *data, std::size_t length);
// crc16 over exactly the first 2048 bytes of block (block must hold them).
quint16 crc16Block(const quint8 *block);
// A complete frame: EE AA, id, n, command, data, CRC (or 0x5555 when asked).
QByteArray buildFrame(quint16 id, quint8 command, const QByteArray &data, bool crc5555 = false);

// Servo model of a joint: "2304" for joints 4, 7 and 9, "3606" for the others.
QString servoModel(int joint);
// Register addresses of a joint's record in ascending order (40 or 26 entries).
QVector<int> registerAddresses(int joint);
// True for the two-byte registers of the joint's model (9, 11, 16; 28 and 31
// on "3606"; 24 on "2304").
bool isWideRegister(int joint, int address);

// The serial number of simulated hand `number` (1, 2, ...): 19 characters,
// "SIMHAND" and the number in twelve digits; hand 1's is every SimHand's
// default.
QByteArray serialNumberFor(int number);

} // namespace simhand

namespace simhand {

// One request as it arrived (only well-formed frames with a valid CRC).
struct Request
{
    quint16 id = 0;
    quint8 command = 0;
    QByteArray data;
    QByteArray raw;     // the whole frame, header to CRC
    bool answered = false; // addressed to this hand (own id or 0x07FF)
};

} // namespace simhand

// The request record (requests(), requestCount(), lastRequest(),
// waitForRequest(), clearRequests()) is the peer loop's: the newest 100,000
// requests, by command. clearRequests() also forgets badFrames() and
// receivedBytes().
class SimHand : public simpeer::RecordingPeerLoop<QByteArray, simhand::Request, &simhand::Request::command>
{
public:
    using Request = simhand::Request;

    // How the hand answers. Set per request command (240 and 241 for the
    // upgrade) or globally; a per-command behaviour wins over the global one.
    // Options combine. A behaviour shapes replies the hand sends; it never
    // makes the hand answer a request it leaves unanswered.
    struct Behaviour
    {
        static Behaviour silence() { Behaviour b; b.silent = true; return b; }
        static Behaviour status(int byte) { Behaviour b; b.statusByte = byte; return b; }
        static Behaviour delayed(int ms) { Behaviour b; b.delayMs = ms; return b; }
        static Behaviour withData(const QByteArray &bytes) { Behaviour b; b.data = bytes; return b; }
        Behaviour &once() { times = 1; return *this; }

        bool silent = false;        // answer nothing
        int statusByte = -1;        // 0-255: the reply data is this single byte
        std::optional<QByteArray> data; // replace the reply data with these bytes
        int delayMs = 0;            // answer this much later
        bool crc5555 = false;       // CRC field 0x5555 instead of the CRC
        int foreignId = -1;         // 0-65535: the reply carries this id
        QByteArray garbageBefore;   // bytes written just before the reply
        int splitAt = 0;            // >0: write the reply in chunks of this size
        int splitPauseMs = 20;      // pause between chunks
        bool twice = false;         // the reply twice in one write
        QByteArray appendAfter;     // bytes written right after the reply, same write
        int times = -1;             // applies this many replies, then is dropped; -1: always
    };

    enum class OtaStep { Request = 1, Finish = 3, Reboot = 4 };

    explicit SimHand(quint16 deviceId = 0x0001);
    ~SimHand() override;
    SimHand(const SimHand &) = delete;
    SimHand &operator=(const SimHand &) = delete;

    bool isValid() const;          // the pty and the thread are up
    QString portName() const;      // slave path for QSerialPort

    // ---- scripting
    void setBehaviour(quint8 command, const Behaviour &behaviour);
    void clearBehaviour(quint8 command);
    void setGlobalBehaviour(const Behaviour &behaviour);
    void clearBehaviours();        // per-command and global
    // Sends a frame now, with the hand's id (or the given one) and a good CRC.
    void sendFrame(quint8 command, const QByteArray &data);
    void sendFrame(quint16 id, quint8 command, const QByteArray &data, bool crc5555 = false);
    // Writes raw bytes on the line now.
    void sendRaw(const QByteArray &bytes);
    // The device is gone: stops the thread and closes the master. Final.
    void vanish();
    bool hasVanished() const;

    // ---- besides the recorded requests
    // Frames seen whose CRC did not match (skipped byte by byte), since the
    // last clearRequests.
    int badFrames() const;
    // Everything the hand received since the last clearRequests, in order
    // (bounded to the last 1 MiB).
    QByteArray receivedBytes() const;

    // ---- identity
    void setDeviceId(quint16 id);
    quint16 deviceId() const;
    void setModel(quint8 model);
    quint8 model() const;
    void setSoftwareVersion(quint8 a, quint8 b, quint8 c);
    void setHardwareVersion(quint8 a, quint8 b, quint8 c);
    std::array<quint8, 3> softwareVersion() const;
    std::array<quint8, 3> hardwareVersion() const;
    void setHandshakeSpare(quint8 b1, quint8 b2); // bytes 1 and 2 of the handshake reply
    void setSerialNumber(const QByteArray &sn);   // sent as 19 bytes (cut or zero-padded)
    QByteArray serialNumber() const;
    void setEnabled(int state);
    int enabled() const;
    void setErrorCode(quint16 code);
    quint16 errorCode() const;

    // ---- joints (joint 1-10; out-of-range joints are ignored / read as 0)
    void setPosition(int joint, quint16 value);        // also sets the target
    quint16 position(int joint) const;                 // after moving
    QVector<quint16> positions() const;
    void setTarget(int joint, quint16 value);
    quint16 target(int joint) const;
    QVector<quint16> targets() const;
    // 0 (default): positions jump to their targets at once; otherwise raw
    // steps per second toward the target.
    void setMoveRate(int stepsPerSecond);
    // The rate of the hands a person tries the tool with (the whole travel
    // in under a second and a half), and the currents reported with a rate,
    // in 0.01 A: both within the test station's aging limit of 50, and 0 in
    // a status frame.
    static constexpr int kLifelikeMoveRate = 3000;
    static constexpr quint16 kMovingCurrent = 40;
    static constexpr quint16 kHoldingCurrent = 10;
    void setSpeed(int joint, quint16 value);
    QVector<quint16> speeds() const;
    void setCurrent(int joint, quint16 value);
    QVector<quint16> currents() const;
    void setTemperature(int joint, qint8 value);
    QVector<qint8> temperatures() const;
    void setLoad(int joint, quint16 value);
    QVector<quint16> loads() const;
    void setPositionRange(int joint, quint16 value);
    QVector<quint16> positionRanges() const;
    void setMinLimit(int joint, quint16 value);
    void setMaxLimit(int joint, quint16 value);
    QVector<quint16> minLimits() const;
    QVector<quint16> maxLimits() const;
    void setMotorPosition(int joint, quint16 value);   // also sets the motor target
    QVector<quint16> motorPositions() const;           // after moving
    QVector<quint16> motorTargets() const;             // of command 22
    void setMotorId(int joint, quint8 value);
    QVector<quint8> motorIds() const;
    void setHomingPosition(int joint, quint16 value);
    QVector<quint16> homingPositions() const;

    // ---- tactile: sensor 1-5 fingers (16 bytes), 6 palm, 7 back (25 bytes)
    void setTactile(int sensor, const QByteArray &bytes);
    // The record the hand reports (commands 18-20).
    QByteArray tactile(int sensor) const;
    // On: the records follow the fingers instead of setTactile(): a finger's
    // pad reads 0 while its flexion joint (3, 5, 6, 8, 10) stands at its
    // initial pose or beyond, and rises to 100 at its tip as the joint
    // closes to 0; the palm follows the fingers' mean; the back reads 0.
    void setTactileFollowsFingers(bool on);

    // ---- registers: joint 0 is the whole-hand part (addresses 0-6, shared
    // by every joint's record); joints 1-10 hold addresses 7-55. Two-byte
    // registers of the joint's model are written and read as one value.
    void setRegister(int joint, int address, int value);
    int registerValue(int joint, int address) const;
    QByteArray registerImage(int joint) const;   // 56 bytes, address order
    QVector<int> record(int joint) const;        // dense record, as a 208 reply decodes
    // The joint whose registers a 208 reply carries (the request names none).
    void setRecordJoint(int joint);
    int recordJoint() const;

    // ---- other commands' state
    void setCommand11Words(const QVector<quint16> &twelve);
    void setCommand39Bytes(const QByteArray &seven);
    quint16 cvpEnable() const;        // real-time interval taken with command 40 (0: none)
    int realTimeFramesDue() const;    // real-time frames due so far, sent or dropped
    int queuedOutput() const;         // replies and frames waiting to leave
    int lastBuiltinAction() const;    // last action of command 15, -1 none
    int saveCount() const;            // command-5 requests answered
    int runMode(int joint) const;     // register 33 as set by command 21

    // ---- firmware upgrade (241 requests, 240 data sub-frames)
    // A result that makes the hand leave a step unanswered: a request or a
    // finish is then lost (nothing changes), a packet is neither verified nor
    // answered, and a reboot happens without its answer.
    static constexpr int kOtaNoAnswer = -2;
    // A request answered with all ones (0xFFFFFFFF), which no table lists.
    static constexpr int kOtaAllOnes = -3;
    // Result the hand gives for a step (default 0; for Request 3 when size
    // and packet count disagree, for Finish 1 without a request and 2 when
    // packets are missing). -1 restores the computed result.
    void setOtaResult(OtaStep step, int result);
    // Forces the packet verdict (-1: 0 when crc16Block matches the header, else 1).
    void setOtaPacketResult(int result);
    // The software version the hand reports once it has rebooted into a
    // finished upgrade (until then, and without this call, it keeps its own).
    void setOtaSoftwareVersion(quint8 a, quint8 b, quint8 c);
    quint32 otaImageSize() const;     // announced by the request
    quint16 otaPacketCount() const;
    int otaPacketsVerified() const;
    QByteArray otaImage() const;      // verified packets, cut to the announced size
    bool otaFinished() const;
    int otaReboots() const;
    // The image the hand runs since a reboot after a finished upgrade (empty
    // until then).
    QByteArray installedImage() const;

protected:
    Delivery deliverLocked(QByteArray &bytes) override;
    std::optional<simpeer::Clock::time_point> onTickLocked(simpeer::Clock::time_point now) override;
    void onReadable() override;
    void clearRecordsLocked() override;

private:
    struct State;

    void handleInput(const QByteArray &bytes);
    void handleRequest(const Request &request);
    void queueRaw(const QByteArray &bytes);
    // Inserts bytes into the outgoing queue by due time; with m_mutex held.
    void enqueueLocked(std::chrono::steady_clock::time_point due, const QByteArray &bytes);
    void advanceLocked() const;
    // Puts a joint (or its motor) at a position at once, its target with it.
    void placeAt(int joint, quint16 value, bool motor);

    PtyPair m_pty;
    bool m_running = false;
    bool m_vanishing = false;
    bool m_vanished = false;
    std::unique_ptr<State> m_state;
    QByteArray m_rx;
};

namespace simhand {

// Sets a hand up as a person tries the tool with it: joints that travel at
// the lifelike rate (with their speeds and currents), tactile records that
// follow the fingers, and the serial number of its number (1, 2, ...).
void makeLifelike(SimHand &hand, int number);

} // namespace simhand
