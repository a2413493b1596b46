#pragma once
// The protocol engine of one serial link to the hand: builds request frames,
// reassembles and checks reply frames, keeps a cached copy of the hand's
// state and one reply flag per command, and watches the link.
//
// Frame: EE AA, device id (LE16), n = 1 + data length, command, data,
// CRC-16/XMODEM of all preceding bytes (LE16).
//
// The device id: 0x07FF (any hand) until the first frame with a valid CRC
// teaches the hand's id; from then on only that id is heard. A device-id
// change (command 4) is followed once the hand confirms it, or once a frame
// of the new id arrives. A new connect forgets the id with everything else
// learnt from the hand (forgetHand).
//
// Everything runs in the thread that owns the port. The receive callback
// must never send: a reply callback that sends from inside a write is
// refused (the transmit lock is already held by that thread).

#include "links/comport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro {

class TavroHandController
{
public:
    static constexpr int kJointCount = 10;
    static constexpr int kFlagCount = 243;            // commands 0 to 242
    static constexpr uint16_t kAnyDeviceId = 0x07FF;  // id until the hand's id is learnt
    // A frame is the data plus 8 bytes (header, id, n, command, CRC). Requests
    // carry at most 121 data bytes, so the buffer holds 129 bytes.
    static constexpr size_t kMaxRequestData = 121;
    static constexpr size_t kTxBufferSize = kMaxRequestData + 8;
    static constexpr uint8_t kMaxReplyLength = 64;    // largest n accepted
    static constexpr uint16_t kCrcBypass = 0x5555;    // accepted without a CRC check
    static constexpr int kReplyTimeoutMs = 100;
    static constexpr int kWaitStepMs = 30;
    static constexpr int64_t kLinkTimeoutMs = 15000;
    static constexpr uint16_t kMaxPosition = 4096;
    static constexpr uint16_t kMaxTorque = 3250;
    static constexpr uint16_t kMaxDeviceId = 2046;
    static constexpr size_t kSerialNumberLength = 19;
    static constexpr size_t kTactileBlockSize = 25;
    static constexpr size_t kOtaPacketLength = 65;
    static constexpr size_t kPositionsWithSpeedsCount = 30;

    using JointU16 = std::array<uint16_t, kJointCount>;
    using TactileBlock = std::array<uint8_t, kTactileBlockSize>;

    TavroHandController();
    ~TavroHandController();
    TavroHandController(const TavroHandController &) = delete;
    TavroHandController &operator=(const TavroHandController &) = delete;

    // Link plumbing.
    bool attachPort(ComPort *port);
    // A new connect is a new hand: forgets everything learnt from the hand
    // at the other end of the link. The device id goes back to 0x07FF (the
    // next valid frame teaches the new hand's), the identity (serial number,
    // model, versions, enable state), every cached value, the reply flags,
    // a pending id change and any bytes not yet parsed go back to their
    // initial values. What the owner set stays: the port, the reply callback
    // and the notify mode. Runs in the owner's thread.
    void forgetHand();
    // A hand that restarted (into a new firmware image) is the same hand,
    // but where it stands is no longer known: forgets the joint and motor
    // positions, the speeds and currents, and the reply flags of every
    // command whose reply reports them (6 to 10, 22 to 25, 27, 28, 50), so
    // an owner that waits for the hand's positions waits for those the hand
    // tells from now on. Everything else stays: the id, the identity, the
    // ranges and limits, and the time of the hand's last frame. Runs in the
    // owner's thread.
    void forgetPose();
    // Counts the link as heard now: online, and the 15 s of the watchdog run
    // from this moment. For an owner that reopens its port for the same hand,
    // whose silence while the port was closed is none of the hand's. A
    // connect does not call it: the link of a new hand is heard when a valid
    // frame of the hand arrives, not when a port merely opens.
    void markLinkHeard();
    bool sendCommand(uint8_t command, const uint8_t *data, size_t length);
    void onPortData(uint8_t *bytes, size_t count);
    // Waits up to timeoutMs for the command's flag to read 1 (true) or 0
    // (false), taking in replies meanwhile. When the time is up it takes in
    // what has already reached the port, without waiting, and looks once
    // more: a reply that came in time counts even if this thread was not
    // scheduled while it came.
    bool waitForReply(uint8_t command, int timeoutMs);
    // Takes in what has already reached the port, without waiting (bounded,
    // so a line that never stops talking can't hold the thread).
    void takeInArrived();
    void checkLink();
    std::vector<uint8_t> tactileBlock(int sensorId);

    // Register record of a joint: 40 entries for model "3606" joints, 26 for
    // model "2304" joints (4, 7, 9), 0 for anything else.
    static int statusRecordSize(int joint);
    static bool isModel2304Joint(int joint);
    // The entry of register `address` in the record of `joint` (the record
    // lists the joint's registers in address order); -1 when that record has
    // no such register or the joint is not 1 to 10.
    static int statusRecordIndex(int joint, int address);

    // Command operations. Joints are 1 to 10; others are refused (false,
    // nothing sent). Operations that wait return whether the reply flag
    // became 1 within 100 ms; the others whether the frame was written.
    bool setEnabled(uint8_t value);                               // 1
    bool setHomingPosition(uint8_t joint, uint16_t position);     // 3
    bool homeAll();                                               // 3
    bool setDeviceId(uint16_t id);                                // 4
    bool saveParameters();                                        // 5
    bool setJointPosition(uint8_t joint, uint16_t position);      // 6
    bool setAllPositions(uint16_t (&positions)[kJointCount]);     // 8
    bool setAllPositions(JointU16 &positions);                    // 8
    bool readJointPositions(bool wait);                           // 9
    bool readCurrents();                                          // 10
    bool readTemperatures();                                      // 12
    bool readErrorCode();                                         // 13
    bool playBuiltinAction(uint8_t action);                       // 15
    bool readPositionRanges();                                    // 16
    bool readTactileThumbIndexMiddle();                           // 18
    bool readTactileRingLittle();                                 // 19
    bool readTactilePalmBack();                                   // 20
    bool setRunMode(uint8_t joint, uint8_t mode);                 // 21
    bool setMotorPosition(uint8_t joint, uint16_t position);      // 22
    bool readMotorPositions();                                    // 25
    bool readMotorLoads();                                        // 26
    bool setMinLimit(uint8_t joint, uint16_t limit);              // 27
    bool setMaxLimit(uint8_t joint, uint16_t limit);              // 28
    bool clearLimits();                                           // 29
    bool setRegister39(uint8_t joint, uint16_t value);            // 33
    bool setProtectionTime(uint8_t joint, uint16_t value);        // 34
    bool setProtectionCurrent(uint8_t joint, uint16_t value);     // 35
    bool setMinStartForce(uint8_t joint, uint8_t value);          // 36
    bool setMaxTorque(uint8_t joint, uint16_t value);             // 37
    bool readMotorIds();                                          // 38
    bool setCvpEnable(uint16_t value);                            // 40
    bool requestCommand41();                                      // 41
    bool readLimits();                                            // 48
    bool setPositionsWithSpeeds(std::vector<uint16_t> values);    // 50
    bool setTorqueSwitch(uint8_t joint, uint8_t value);           // 52
    bool setLockFlag(uint8_t value);                              // 128
    bool writeSerialNumber(std::vector<uint8_t> serial);          // 193
    bool readSerialNumber();                                      // 194
    bool handshake();                                             // 205
    bool readStatusRecord(int joint);                             // 208
    bool sendOtaPacket(const uint8_t *data, size_t length);       // 240
    bool sendOtaRequest(const uint8_t *data, int length);         // 241
    bool setHandSide(bool left);                                  // no frame

    // While a firmware upgrade runs on this link the upgrade owns it: every
    // request but its own (commands 240 and 241) is refused (false, nothing
    // written), whichever page, tester or test asks. The owner sets it when
    // the upgrade starts and clears it when the upgrade no longer writes; a
    // new hand (forgetHand) keeps it, like the other owner settings.
    void setUpgradeOwnsLink(bool owns) { m_upgradeOwnsLink.store(owns); }
    bool upgradeOwnsLink() const { return m_upgradeOwnsLink.load(); }

    // Cached state of the hand (raw values as the hand sends them).
    uint16_t deviceId = kAnyDeviceId;
    bool online = false;
    int enableState = 0;
    uint8_t deviceModel = 0;
    uint16_t errorCode = 0;
    uint16_t pendingDeviceId = 0;
    JointU16 jointPositions{};
    JointU16 motorPositions{};
    JointU16 speeds{};
    JointU16 currents{};
    std::array<int8_t, kJointCount> temperatures{};
    std::array<float, kJointCount> positionRanges{};
    std::array<float, kJointCount> motorLoads{};
    JointU16 minLimits{};
    JointU16 maxLimits{};
    std::map<uint8_t, TactileBlock> tactileData;   // key = sensor id - 1
    std::array<uint8_t, kJointCount> motorIds{};
    std::vector<int> statusRecord;                 // guarded by statusMutex
    uint8_t txBuffer[kTxBufferSize] = {};          // guarded by txMutex
    std::vector<uint8_t> rxBuffer;
    std::string serialNumber;
    std::string softwareVersion;
    std::string hardwareVersion;
    std::mutex txMutex;
    std::atomic<int> replyFlags[kFlagCount];
    int64_t lastRxTime = 0;                        // ms of tavro::Clock (steady)
    ComPort *port = nullptr;                       // not owned
    std::function<void(uint8_t)> replyCallback;
    int notifyMode = 1;
    uint8_t lastAck = 0;
    std::atomic<int> otaResult{0};
    std::atomic<int> statusRecordJoint{1};
    std::mutex statusMutex;
    bool attached = false;
    JointU16 lastTargets{};                        // last targets of setAllPositions

private:
    void handleFrame(const uint8_t *frame, uint8_t n);
    bool writeFrame(uint8_t command, const uint8_t *data, size_t length);
    bool sendJointValue(uint8_t command, uint8_t joint, uint16_t value);
    bool sendJointByte(uint8_t command, uint8_t joint, uint8_t value);
    bool sendAndWait(uint8_t command, const uint8_t *data, size_t length);
    void setFlag(uint8_t command, int value);
    bool parseStatusRecord(const uint8_t *data, size_t length);

    // Takes in what has reached the port without waiting; true when the
    // command's flag then reads 1.
    bool takeInBuffered(uint8_t command);

    bool m_idChangePending = false; // command 4 sent, the hand's new id not yet followed
    size_t m_rxStart = 0;          // bytes of rxBuffer already consumed
    bool m_inReceive = false;      // onPortData is running (re-entry only appends)
    std::atomic<std::thread::id> m_txOwner{};
    std::atomic<bool> m_upgradeOwnsLink{false};
};

} // namespace tavro
