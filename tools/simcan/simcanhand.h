#pragma once
// The simulated twelve-joint hand on the CAN-FD bus of a SimCanAdapter
// (tools/simcan/simcanadapter.h), written from the hand's CAN-FD protocol.
//
// Requests are extended frames with one of the identifiers
//   index << 24 | cmd << 16 | 0x01 << 8 | rw << 7 | 0x01     commands
//   (rw << 4 | sub) << 24 | cmd << 16 | 0x02 << 8 | 0x08     0xF0, 0xF1
// Every frame is recorded; frames of another form are not answered.
//
// Answers are extended frames with bit-rate switch, identifier
//   joint << 24 | cmd << 16 | 0x0201      (joint 0: all joints)
//   sub << 24 | cmd << 16 | 0x0802        (firmware answers)
// and carry, by request:
//   1 read      48 bytes: model (16, NUL-padded), serial number (14),
//               hardware version (3), software version (3), supply voltage
//               (u16), 10 bytes of padding up to a CAN-FD length
//   2 read      the five device-information bytes
//   value commands, one word per joint (0x10: one byte per joint):
//     3 current threshold, 4 temperature threshold, 0x10 control mode,
//     0x11 torque, 0x12 speed, 0x13 positions, 0x20 error, 0x21
//     temperature and 0x22 current reports (0x20-0x22 read only)
//     read, index 0            all twelve values (24 bytes; 0x10: 12)
//     read, joint 1-12         that joint's value (2 bytes; 0x10: 1)
//     write, joint + value     stores it (2 bytes LE; 0x10 takes the low
//                              byte); answers the joint's value
//     write, index 0 + all     stores all twelve; answers all twelve
//   except 0x13, the positions, which every request answers with all twelve
//   (24 bytes, joint 0): the position report is a list of the whole hand
//   (a host takes no shorter one), so a moved joint shows with the others.
//   0xF1 sub 1  upgrade request: image size (u32), block count (u16);
//               answer 0xF1 {result u32}: 0 when size > 0 and the count is
//               ceil(size / 2048), else 3
//   0xF1 sub 2  block header: block index (u16), CRC-16/XMODEM of the
//               block's 2048 bytes (u16); not answered: the block is
//               answered after its 32nd data packet (0xF0, 64 bytes) as
//               0xF2 {0 when the CRC matches, else 1}
//   0xF1 sub 3  finish: 0; 1 without a request; 2 while blocks are missing
//   0xF1 sub 4  reboot: 0
// Requests of a wrong length, for a joint outside 1-12 or of an unknown
// command are not answered. The protocol carries no tactile values: the
// hand has none to report. With setReportInterval() the hand also sends
// 0x20, 0x21 and 0x22 with all twelve values, unasked.
//
// Requests arrive in the thread that transmits them; answers leave from the
// hand's own thread at their due time into the adapter's receive queue. All
// public members are thread-safe.

#include "tools/simpeer/peerloop.h"

#include <QByteArray>
#include <QList>
#include <QVector>

#include <array>
#include <functional>
#include <map>
#include <optional>

namespace simcan {

// A frame on the bus: identifier word (identifier and the flag bits 29
// error, 30 remote, 31 extended), CAN-FD flags (bit 0 bit-rate switch) and
// data.
struct Frame
{
    quint32 id = 0;
    quint8 flags = 0x01;
    QByteArray data;
};

constexpr quint32 kExtended = 1u << 31;
constexpr quint32 kErrorFrame = 1u << 29;

} // namespace simcan

namespace simcan {

// One frame the host sent, as it arrived.
struct Request
{
    quint32 id = 0;        // identifier word as sent
    bool extended = false;
    quint8 cmd = 0;
    quint8 index = 0;      // joint, or the sub-command of 0xF0/0xF1
    quint8 rw = 0;
    QByteArray data;
    bool answered = false; // it had the form of a request
};

} // namespace simcan

// The record of the frames received (requests(), requestCount(),
// lastRequest(), waitForRequest(), clearRequests()) is the peer loop's: the
// newest 100,000 frames, by command.
class SimCanHand : public simpeer::RecordingPeerLoop<simcan::Frame, simcan::Request, &simcan::Request::cmd>
{
public:
    static constexpr int kJoints = 12;

    using Request = simcan::Request;

    // How the hand answers, per command (0xF1 for the upgrade steps, 0xF0
    // for the block answers) or for all; a per-command behaviour wins.
    // Options combine; none makes the hand answer what it would not.
    struct Behaviour
    {
        static Behaviour silence() { Behaviour b; b.silent = true; return b; }
        static Behaviour delayed(int ms) { Behaviour b; b.delayMs = ms; return b; }
        static Behaviour withData(const QByteArray &bytes) { Behaviour b; b.data = bytes; return b; }
        static Behaviour asErrorFrame() { Behaviour b; b.errorFrame = true; return b; }
        Behaviour &once() { times = 1; return *this; }

        bool silent = false;
        int delayMs = 0;                 // answer this much later
        std::optional<QByteArray> data;  // these bytes instead of the answer's (64 at most)
        bool errorFrame = false;         // the answer comes with the error-frame bit
        int garbageBefore = 0;           // this many frames of unknown commands first
        bool twice = false;              // the answer twice
        int times = -1;                  // for this many answers, then dropped; -1 always
    };

    enum class OtaStep { Request = 1, Finish = 3, Reboot = 4 };

    // Where answers go; called on the hand's thread with the hand's lock
    // held (it must not call back into the hand).
    using Sink = std::function<void(const simcan::Frame &)>;

    explicit SimCanHand(Sink sink);
    ~SimCanHand() override;

    // A frame the host put on the bus.
    void receive(const simcan::Frame &frame);

    // ---- scripting
    void setBehaviour(quint8 cmd, const Behaviour &behaviour);
    void clearBehaviour(quint8 cmd);
    void setGlobalBehaviour(const Behaviour &behaviour);
    void clearBehaviours();
    // Any frame, now or `delayMs` later (data cut to 64 bytes).
    void sendFrame(quint32 id, const QByteArray &data, int delayMs = 0);
    // A frame as the hand's answers look (joint 0 for all joints).
    void sendAnswer(quint8 cmd, int joint, const QByteArray &data, int delayMs = 0);
    // An error frame with this identifier (the error bit is added).
    void sendErrorFrame(quint32 id);
    // `count` frames of commands the protocol does not know, of every length.
    void sendGarbage(int count);
    // Unasked reports 0x20, 0x21 and 0x22 every `ms` (0: none, the default).
    void setReportInterval(int ms);

    // ---- beside the recorded frames
    // Answers handed to the bus so far.
    int answersSent() const;
    bool waitForAnswersSent(int count, int timeoutMs) const;

    // ---- identity
    void setModel(const QByteArray &model);              // 16 bytes at most
    void setSerialNumber(const QByteArray &serial);      // 14 bytes at most
    void setHardwareVersion(quint8 a, quint8 b, quint8 c);
    void setSoftwareVersion(quint8 a, quint8 b, quint8 c);
    void setSupplyVoltage(quint16 value);
    void setDeviceInformation(const QByteArray &five);

    // ---- values per joint 1-12 of the value commands (others: ignored, 0)
    void setValue(quint8 cmd, int joint, quint16 value);
    quint16 value(quint8 cmd, int joint) const;
    QVector<quint16> values(quint8 cmd) const;

    // ---- firmware upgrade
    // Result of a step (-1: the computed one).
    void setOtaResult(OtaStep step, int result);
    // Verdict of every block (-1: the CRC check).
    void setOtaBlockResult(int result);
    // Firmware answers with bits 24-27 of their identifier 0 instead of the
    // step's sub-command (the protocol reads only the command, bits 16-23).
    void setOtaPlainAnswerIds(bool plain);
    quint32 otaImageSize() const;
    quint16 otaBlockCount() const;
    int otaBlocksVerified() const;
    QByteArray otaImage() const; // verified blocks, cut to the announced size
    bool otaFinished() const;
    int otaReboots() const;

protected:
    Delivery deliverLocked(simcan::Frame &frame) override;
    std::optional<simpeer::Clock::time_point> onTickLocked(simpeer::Clock::time_point now) override;

private:
    struct State;
    void handleLocked(const Request &request);
    void answerLocked(quint8 requestCmd, quint32 id, const QByteArray &data);
    void queueGarbageLocked(int count, simpeer::Clock::time_point due);
    void queueNow(quint32 id, const QByteArray &data, int delayMs);

    Sink m_sink;
    std::unique_ptr<State> m_state;
};
