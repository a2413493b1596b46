// The command set: what each operation puts on the line, what each reply
// does to the cached state and the reply flags, the reply wait and the
// link watchdog.

#include "links/clock.h"
#include "tests/links/linktestkit.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace linktest;
using tavro::TavroHandController;

using Op = std::function<bool(TavroHandController &)>;
using Changes = QMap<QString, QString>;
// Registering the operation type lets QtTest carry a callable in a data column; QFETCH(Op, op) in
// each test reads it back to run against a fresh controller.
Q_DECLARE_METATYPE(Op)

class TestHandCommands : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs each slot ending in _data first and then calls the slot of the same name without
    // the suffix once per row it added, so each pair below is one table-driven test.
    void requests_data();
    void requests();
    void setAllPositionsClampsCallersArray();
    void writeFailure_data();
    void writeFailure();
    void waitingOperations_data();
    void waitingOperations();
    void handshakeAndOtaRequestMarkFlags();
    void replies_data();
    void replies();
    void replyCallbackOnlyForCommand50_data();
    void replyCallbackOnlyForCommand50();
    void statusRecord_data();
    void statusRecord();
    void waitForReply_data();
    void waitForReply();
    void replyInDuringAStallIsTaken_data();
    void replyInDuringAStallIsTaken();
    void waitWithoutPortEndsAfterTimeout();
    void watchdog();
    void linkHeardFromAFrameOrAReopen();
    void forgetHandStartsAfresh();
    void deviceIdChange_data();
    void deviceIdChange();
    void tactileBlockOfSilentSensor();
    void sendFromCallbackInsideWriteIsRefused();
};

namespace {

// Gives count bytes counting up from start, each cut to 8 bits, so seq(3, 254) is FE FF 00. Reply
// payloads built this way let a test see which byte landed in which field.
QByteArray seq(int count, int start = 0)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b.append(char(quint8(start + i)));
    return b;
}

// The frame an operation must send while the id is still 0x07FF.
QByteArray req(quint8 command, const QByteArray &data = {})
{
    // A controller that has learnt no hand addresses 0x07FF. For example, req(5) is EE AA FF 07 01
    // 05 followed by the CRC of those six bytes, low byte first.
    return frame(0x07FF, command, data);
}

} // namespace

// Each row names an operation, what it must return, the one frame it must write (or that it writes
// none), and an optional payload the fake hand answers with.
void TestHandCommands::requests_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("sent");     // empty: nothing may be written
    QTest::addColumn<QByteArray>("reply");    // data of the hand's answer; empty: silent

    // With reply left empty, requests() installs no responder, so the hand stays silent and any
    // operation that waits must fail or not wait at all.
    auto row = [](const char *name, Op op, bool result, QByteArray sent, QByteArray reply = {}) {
        QTest::newRow(name) << op << result << sent << reply;
    };
    using C = TavroHandController;

    // The two worked frames, byte for byte.
    row("joint 3 to 2048", [](C &c) { return c.setJointPosition(3, 2048); }, true, hex("EEAAFF07040603000882 38"));
    // A read with no data has a length byte of 1, the command byte alone, so the whole frame is
    // eight bytes.
    row("read positions, no wait", [](C &c) { return c.readJointPositions(false); }, true, hex("EEAAFF0701097A0B"));

    row("setEnabled 1", [](C &c) { return c.setEnabled(1); }, true, req(1, bytes({1})), bytes({1}));
    // 4097 is clamped to 4096 = 0x1000, which goes out low byte first as 00 10 after the joint
    // byte 01.
    row("setHomingPosition clamps", [](C &c) { return c.setHomingPosition(1, 4097); }, true, req(3, hex("010010")));
    row("setHomingPosition joint 0", [](C &c) { return c.setHomingPosition(0, 10); }, false, {});
    row("homeAll", [](C &c) { return c.homeAll(); }, true, req(3, bytes({0})), bytes({1}));
    // 2046 = 0x07FE goes out as FE 07. The rows below show that 1 is accepted and 0 and 2047 are
    // refused before anything is written.
    row("setDeviceId 2046", [](C &c) { return c.setDeviceId(2046); }, true, req(4, hex("FE07")));
    row("setDeviceId 1", [](C &c) { return c.setDeviceId(1); }, true, req(4, hex("0100")));
    row("setDeviceId 0 refused", [](C &c) { return c.setDeviceId(0); }, false, {});
    row("setDeviceId 2047 refused", [](C &c) { return c.setDeviceId(2047); }, false, {});
    // saveParameters only succeeds because the responder answers status 1 under the request's
    // command; without that row value the wait would end in failure.
    row("saveParameters", [](C &c) { return c.saveParameters(); }, true, req(5), bytes({1}));
    // The joint clamp is 4096, not 4095: 5000 becomes 00 10, and 4096 itself passes through
    // unchanged in the next row.
    row("setJointPosition clamps 5000", [](C &c) { return c.setJointPosition(3, 5000); }, true, req(6, hex("030010")));
    row("setJointPosition 4096 kept", [](C &c) { return c.setJointPosition(10, 4096); }, true, req(6, hex("0A0010")));
    row("setJointPosition joint 0", [](C &c) { return c.setJointPosition(0, 100); }, false, {});
    row("setJointPosition joint 11", [](C &c) { return c.setJointPosition(11, 100); }, false, {});
    row("setJointPosition joint 255", [](C &c) { return c.setJointPosition(255, 100); }, false, {});
    // Ten positions, each two bytes little-endian: 4000 = 0x0FA0 is A0 0F, and 2048 is 00 08.
    row("setAllPositions", [](C &c) {
        uint16_t p[10] = {4000, 4000, 4000, 2048, 4000, 4000, 2048, 4000, 2048, 4000};
        return c.setAllPositions(p);
    }, true, req(8, hex("A00FA00FA00F0008A00FA00F0008A00F0008A00F")));
    row("readJointPositions, wait", [](C &c) { return c.readJointPositions(true); }, true, req(9), seq(20));
    row("readCurrents", [](C &c) { return c.readCurrents(); }, true, req(10));
    row("command 11 through sendCommand", [](C &c) { return c.sendCommand(11, nullptr, 0); }, true, req(11));
    row("readTemperatures", [](C &c) { return c.readTemperatures(); }, true, req(12));
    row("readErrorCode", [](C &c) { return c.readErrorCode(); }, true, req(13));
    row("playBuiltinAction", [](C &c) { return c.playBuiltinAction(7); }, true, req(15, bytes({7})));
    row("readPositionRanges", [](C &c) { return c.readPositionRanges(); }, true, req(16), seq(20));
    row("readTactileThumbIndexMiddle", [](C &c) { return c.readTactileThumbIndexMiddle(); }, true, req(18));
    row("readTactileRingLittle", [](C &c) { return c.readTactileRingLittle(); }, true, req(19));
    row("readTactilePalmBack", [](C &c) { return c.readTactilePalmBack(); }, true, req(20));
    row("setRunMode one byte", [](C &c) { return c.setRunMode(2, 3); }, true, req(21, hex("0203")));
    row("setRunMode joint 11", [](C &c) { return c.setRunMode(11, 3); }, false, {});
    // Motor positions share the 4096 clamp: 65535 for joint 10 is written as 0A 00 10.
    row("setMotorPosition clamps", [](C &c) { return c.setMotorPosition(10, 65535); }, true, req(22, hex("0A0010")));
    row("readMotorPositions", [](C &c) { return c.readMotorPositions(); }, true, req(25));
    row("readMotorLoads", [](C &c) { return c.readMotorLoads(); }, true, req(26));
    row("setMinLimit clamps", [](C &c) { return c.setMinLimit(5, 5000); }, true, req(27, hex("050010")));
    row("setMaxLimit 4095 kept", [](C &c) { return c.setMaxLimit(6, 4095); }, true, req(28, hex("06FF0F")));
    row("setMaxLimit joint 0", [](C &c) { return c.setMaxLimit(0, 1); }, false, {});
    row("clearLimits", [](C &c) { return c.clearLimits(); }, true, req(29));
    // These three setters pass any 16-bit value: 60000 = 0xEA60 as 60 EA, 5000 = 0x1388 as 88 13,
    // and 9999 = 0x270F as 0F 27.
    row("setRegister39 not clamped", [](C &c) { return c.setRegister39(1, 60000); }, true, req(33, hex("0160EA")));
    row("setProtectionTime not clamped", [](C &c) { return c.setProtectionTime(2, 5000); }, true, req(34, hex("028813")));
    row("setProtectionCurrent not clamped", [](C &c) { return c.setProtectionCurrent(3, 9999); }, true, req(35, hex("030F27")));
    // The force is sent as a single byte after the joint, so 200 shows as C8 with no high byte.
    row("setMinStartForce one byte", [](C &c) { return c.setMinStartForce(4, 200); }, true, req(36, hex("04C8")));
    // The torque clamp is 3250 = 0x0CB2 (B2 0C). 3000 = 0x0BB8 is below it and is sent as B8 0B.
    row("setMaxTorque clamps to 3250", [](C &c) { return c.setMaxTorque(5, 4000); }, true, req(37, hex("05B20C")));
    row("setMaxTorque below the clamp", [](C &c) { return c.setMaxTorque(5, 3000); }, true, req(37, hex("05B80B")));
    row("setMaxTorque joint 11", [](C &c) { return c.setMaxTorque(11, 3000); }, false, {});
    row("readMotorIds", [](C &c) { return c.readMotorIds(); }, true, req(38));
    // setCvpEnable(0) sends two zero bytes as its data and waits, so it needs the status-1 reply
    // to return true.
    row("setCvpEnable 0", [](C &c) { return c.setCvpEnable(0); }, true, req(40, hex("0000")), bytes({1}));
    row("requestCommand41", [](C &c) { return c.requestCommand41(); }, true, req(41));
    row("readLimits", [](C &c) { return c.readLimits(); }, true, req(48));
    {
        // The 30 values are ten positions of 5000 and up (above the 4096 clamp), ten speeds 0x010A
        // to 0x0113, and ten values from 0x123E whose low bytes are sent.
        std::vector<uint16_t> v;
        for (int i = 0; i < 30; ++i)
            v.push_back(uint16_t(i < 10 ? 5000 + i : i < 20 ? 0x0100 + i : 0x1234 + i));
        // The expected data is 20 little-endian words plus 10 single bytes, 50 bytes in all, with
        // no clamping on the positions.
        QByteArray data;
        for (int i = 0; i < 20; ++i)
            data += le16(v[size_t(i)]);
        for (int i = 20; i < 30; ++i)
            data += char(v[size_t(i)] & 0xFF);
        row("setPositionsWithSpeeds: words, words, low bytes, no clamp",
            [v](C &c) { return c.setPositionsWithSpeeds(v); }, true, req(50, data));
        // A 31st value is dropped and the frame is byte for byte the same; 29 values or none are
        // refused without a write.
        std::vector<uint16_t> longer = v;
        longer.push_back(7);
        row("setPositionsWithSpeeds ignores extra values",
            [longer](C &c) { return c.setPositionsWithSpeeds(longer); }, true, req(50, data));
        std::vector<uint16_t> shorter(v.begin(), v.begin() + 29);
        row("setPositionsWithSpeeds 29 values refused",
            [shorter](C &c) { return c.setPositionsWithSpeeds(shorter); }, false, {});
        row("setPositionsWithSpeeds empty refused",
            [](C &c) { return c.setPositionsWithSpeeds({}); }, false, {});
    }
    row("setTorqueSwitch", [](C &c) { return c.setTorqueSwitch(7, 1); }, true, req(52, hex("0701")));
    row("setTorqueSwitch joint 0", [](C &c) { return c.setTorqueSwitch(0, 1); }, false, {});
    // The lock flag is the whole payload: one byte, with no joint byte in front of it.
    row("setLockFlag, no joint", [](C &c) { return c.setLockFlag(1); }, true, req(128, bytes({1})));
    {
        // The string is 19 characters; exactly 19 bytes are sent. A 20-byte vector has its tail
        // cut off, and 18 bytes or none are refused.
        const QByteArray sn("HX2024ABCDEFGH12345");
        const std::vector<uint8_t> v19(sn.begin(), sn.end());
        std::vector<uint8_t> v20 = v19;
        v20.push_back('Z');
        const std::vector<uint8_t> v18(v19.begin(), v19.end() - 1);
        row("writeSerialNumber 19", [v19](C &c) { return c.writeSerialNumber(v19); }, true, req(193, sn));
        row("writeSerialNumber first 19 of 20", [v20](C &c) { return c.writeSerialNumber(v20); }, true, req(193, sn));
        row("writeSerialNumber 18 refused", [v18](C &c) { return c.writeSerialNumber(v18); }, false, {});
        row("writeSerialNumber empty refused", [](C &c) { return c.writeSerialNumber({}); }, false, {});
    }
    row("readSerialNumber", [](C &c) { return c.readSerialNumber(); }, true, req(194), QByteArray(19, 'S'));
    row("handshake, no wait", [](C &c) { return c.handshake(); }, true, req(205));
    // The joint given here selects how the reply is read later; the request itself carries no
    // data.
    row("readStatusRecord sends no joint", [](C &c) { return c.readStatusRecord(3); }, true, req(208), seq(63));
    row("readStatusRecord whole hand", [](C &c) { return c.readStatusRecord(0); }, true, req(208), seq(10));
    {
        // One leading zero byte and 64 bytes running 0x40 to 0x7F give 65 bytes, the only OTA
        // packet size the rows accept.
        const QByteArray sub = bytes({0}) + seq(64, 0x40);
        row("sendOtaPacket 65 bytes", [sub](C &c) {
            return c.sendOtaPacket(reinterpret_cast<const uint8_t *>(sub.constData()), size_t(sub.size()));
        }, true, req(240, sub));
        row("sendOtaPacket 64 bytes refused", [sub](C &c) {
            return c.sendOtaPacket(reinterpret_cast<const uint8_t *>(sub.constData()), 64);
        }, false, {});
        row("sendOtaPacket 66 bytes refused", [](C &c) {
            const QByteArray big(66, '\0');
            return c.sendOtaPacket(reinterpret_cast<const uint8_t *>(big.constData()), 66);
        }, false, {});
        // A seven-byte OTA request goes out as is. A length of -1 or 122 bytes is refused before
        // any write.
        const QByteArray request = hex("01000800001234");
        row("sendOtaRequest 7 bytes", [request](C &c) {
            return c.sendOtaRequest(reinterpret_cast<const uint8_t *>(request.constData()), 7);
        }, true, req(241, request));
        row("sendOtaRequest negative length", [request](C &c) {
            return c.sendOtaRequest(reinterpret_cast<const uint8_t *>(request.constData()), -1);
        }, false, {});
        row("sendOtaRequest too long", [](C &c) {
            const QByteArray big(122, '\0');
            return c.sendOtaRequest(reinterpret_cast<const uint8_t *>(big.constData()), 122);
        }, false, {});
    }
    // setHandSide returns false and puts nothing on the line, so the row expects an empty write
    // list.
    row("setHandSide sends nothing", [](C &c) { return c.setHandSide(true); }, false, {});
}

// A fresh controller and port per row, so no id learnt by an earlier row can change the frames
// compared here.
void TestHandCommands::requests()
{
    QFETCH(Op, op);
    QFETCH(bool, result);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, reply);

    RecordingPort port;
    TavroHandController c;
    c.attachPort(&port);
    if (!reply.isEmpty()) {
        // Byte 5 of a request is its command (after two header bytes, two id bytes and the
        // length), so the answer always carries the command the operation waits for, under id 1.
        port.responder = [reply](const QByteArray &request) {
            return frame(0x0001, quint8(request[5]), reply);
        };
    }
    QCOMPARE(op(c), result);
    if (sent.isEmpty()) {
        QVERIFY2(port.writes.isEmpty(), port.allWritten().toHex(' ').constData());
    } else {
        // Exactly one write: an operation that waits must not resend while waiting, and a reply
        // must trigger no extra frame.
        QCOMPARE(port.writes.size(), 1);
        QCOMPARE(port.writes.first().toHex(' '), sent.toHex(' '));
    }
}

// setAllPositions writes the clamped values back into the array it was given and into lastTargets.
// For example, 4097, 65535 and 6000 each become 4096, while 0 and 4096 stay.
void TestHandCommands::setAllPositionsClampsCallersArray()
{
    RecordingPort port;
    TavroHandController c;
    c.attachPort(&port);
    uint16_t raw[10] = {0, 4096, 4097, 65535, 1, 2, 3, 4, 5, 6000};
    QVERIFY(c.setAllPositions(raw));
    const uint16_t clamped[10] = {0, 4096, 4096, 4096, 1, 2, 3, 4, 5, 4096};
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(raw[i], clamped[i]);
        QCOMPARE(c.lastTargets[size_t(i)], clamped[i]);
    }
    // The JointU16 overload clamps its argument in place too. Bytes 6 and 7 of the last write are
    // the first position, right after header, id, length and command.
    TavroHandController::JointU16 arr{5000, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    QVERIFY(c.setAllPositions(arr));
    QCOMPARE(arr[0], uint16_t(4096));
    QCOMPARE(port.writes.last().mid(6, 2), hex("0010"));
}

// One row per send path: plain, command 50, one that waits for a status, and an OTA request.
void TestHandCommands::writeFailure_data()
{
    QTest::addColumn<Op>("op");
    QTest::newRow("plain send") << Op([](TavroHandController &c) { return c.setJointPosition(1, 1); });
    QTest::newRow("command 50") << Op([](TavroHandController &c) {
        return c.setPositionsWithSpeeds(std::vector<uint16_t>(30, 1));
    });
    QTest::newRow("waiting operation") << Op([](TavroHandController &c) { return c.saveParameters(); });
    QTest::newRow("OTA request") << Op([](TavroHandController &c) {
        const uint8_t d[5] = {3, 0, 0, 0, 0};
        return c.sendOtaRequest(d, 5);
    });
}

// The single write shows the frame was tried once, and zero waitCalls shows that even
// saveParameters skips its reply wait after a refused write.
void TestHandCommands::writeFailure()
{
    // A frame the port refuses is a failure, and nothing waits for its reply.
    QFETCH(Op, op);
    RecordingPort port;
    port.writeResult = false;
    TavroHandController c;
    c.attachPort(&port);
    QVERIFY(!op(c));
    QCOMPARE(port.writes.size(), 1);
    QCOMPARE(port.waitCalls, 0);
}

void TestHandCommands::waitingOperations_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("status");       // status byte of the answer
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("enableState");  // afterwards (starts at 7)

    // Each waiting command gets two rows: status 1 returns true and status 0 returns false, and
    // both leave enableState at its starting 7.
    auto rows = [](const char *name, Op op, int command) {
        QTest::newRow(qPrintable(QString("%1 accepted").arg(name))) << op << command << 1 << true << 7;
        QTest::newRow(qPrintable(QString("%1 refused").arg(name))) << op << command << 0 << false << 7;
    };
    rows("homeAll", [](TavroHandController &c) { return c.homeAll(); }, 3);
    rows("saveParameters", [](TavroHandController &c) { return c.saveParameters(); }, 5);
    rows("setCvpEnable", [](TavroHandController &c) { return c.setCvpEnable(0); }, 40);
    // Only an accepted setEnabled changes enableState, to the value it asked for (1 or 0). A
    // refused one keeps 7.
    QTest::newRow("setEnabled 1 accepted") << Op([](TavroHandController &c) { return c.setEnabled(1); })
                                           << 1 << 1 << true << 1;
    QTest::newRow("setEnabled 0 accepted") << Op([](TavroHandController &c) { return c.setEnabled(0); })
                                           << 1 << 1 << true << 0;
    QTest::newRow("setEnabled refused keeps state")
        << Op([](TavroHandController &c) { return c.setEnabled(1); }) << 1 << 0 << false << 7;
}

void TestHandCommands::waitingOperations()
{
    QFETCH(Op, op);
    QFETCH(int, command);
    QFETCH(int, status);
    QFETCH(bool, result);
    QFETCH(int, enableState);

    RecordingPort port;
    // The answer is queued during write() and handed over at the first waitForReadyRead, as
    // RecordingPort does with a real port.
    port.responder = [&](const QByteArray &) { return frame(0x0001, quint8(command), bytes({status})); };
    TavroHandController c;
    c.attachPort(&port);
    c.enableState = 7;
    QCOMPARE(op(c), result);
    // The flag slot for the command holds the status byte itself, 0 or 1, not just "answered".
    QCOMPARE(c.replyFlags[command].load(), status);
    QCOMPARE(c.enableState, enableState);
    // The answer ends the wait at once; no 100 ms of polling.
    QCOMPARE(port.waitCalls, 1);
}

// Neither the handshake nor the OTA calls wait (waitCalls stays 0). The OTA request leaves flags
// 241 and 242 at -1 and 240 at 0, and a packet keeps 240 at 0.
void TestHandCommands::handshakeAndOtaRequestMarkFlags()
{
    RecordingPort port;
    TavroHandController c;
    c.attachPort(&port);
    QVERIFY(c.handshake());
    QCOMPARE(c.replyFlags[205].load(), -1);
    const uint8_t d[5] = {2, 0, 0, 0, 0};
    QVERIFY(c.sendOtaRequest(d, 5));
    QCOMPARE(c.replyFlags[241].load(), -1);
    QCOMPARE(c.replyFlags[242].load(), -1);
    QCOMPARE(c.replyFlags[240].load(), 0);
    const QByteArray sub(65, '\0');
    QVERIFY(c.sendOtaPacket(reinterpret_cast<const uint8_t *>(sub.constData()), 65));
    QCOMPARE(c.replyFlags[240].load(), 0);
    QCOMPARE(port.waitCalls, 0);
}

// Each row feeds one reply frame to a controller with every flag at -1. changes lists only the
// snapshot entries that must differ; every other entry must match the state before the frame.
void TestHandCommands::replies_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Changes>("changes");   // besides online and the learnt id

    using M = QMap<QString, QString>;
    // z10 is not used by any row below.
    const QString z10 = "0,0,0,0,0,0,0,0,0,0";
    auto words = [](std::initializer_list<int> v) {
        QByteArray b;
        for (int x : v)
            b += le16(quint16(x));
        return b;
    };

    // For plain status replies the flag takes the byte's value, so status 2 in command 5 shows as
    // "5=2".
    QTest::newRow("1 status 1") << 1 << bytes({1}) << M{{"flags", "1=1"}};
    QTest::newRow("3 status 0") << 3 << bytes({0}) << M{{"flags", "3=0"}};
    QTest::newRow("4 status 1") << 4 << bytes({1}) << M{{"flags", "4=1"}};
    QTest::newRow("5 status 2") << 5 << bytes({2}) << M{{"flags", "5=2"}};
    QTest::newRow("14 status 1") << 14 << bytes({1}) << M{{"flags", "14=1"}};
    QTest::newRow("15 status 0") << 15 << bytes({0}) << M{{"flags", "15=0"}};
    QTest::newRow("40 status 1") << 40 << bytes({1}) << M{{"flags", "40=1"}};
    QTest::newRow("2 enable state") << 2 << bytes({1}) << M{{"enableState", "1"}, {"flags", "2=1"}};
    // Joint 3 is stored at index 2 (joints count from 1). The word 00 08 is 2048, and joint 0 or
    // 11 stores nothing but still sets the flag to 1.
    QTest::newRow("6 joint 3") << 6 << hex("030008") << M{{"jointPositions", "0,0,2048,0,0,0,0,0,0,0"}, {"flags", "6=1"}};
    QTest::newRow("7 joint 10") << 7 << hex("0AFF0F") << M{{"jointPositions", "0,0,0,0,0,0,0,0,0,4095"}, {"flags", "7=1"}};
    QTest::newRow("6 joint 0 not stored") << 6 << hex("000008") << M{{"flags", "6=1"}};
    QTest::newRow("6 joint 11 not stored") << 6 << hex("0B0008") << M{{"flags", "6=1"}};
    {
        // The 60-byte status: ten position words, ten speed words, ten current bytes, then ten
        // bytes of 0x77 that change no shown entry. Each current byte is multiplied by 255, so 2
        // reads 510 and 255 reads 65025.
        QByteArray status = words({1, 2, 3, 4, 5, 6, 7, 8, 9, 4096})
                            + words({10, 20, 30, 40, 50, 60, 70, 80, 90, 100})
                            + bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 255}) + QByteArray(10, '\x77');
        const M m{{"jointPositions", "1,2,3,4,5,6,7,8,9,4096"},
                  {"speeds", "10,20,30,40,50,60,70,80,90,100"},
                  {"currents", "0,255,510,765,1020,1275,1530,1785,2040,65025"}};
        M m8 = m, m50 = m;
        m8["flags"] = "8=1";
        m50["flags"] = "50=1";
        QTest::newRow("8 status") << 8 << status << m8;
        QTest::newRow("50 status") << 50 << status << m50;
    }
    const QByteArray ten = words({100, 200, 300, 400, 500, 600, 700, 800, 900, 1000});
    const QString tenText = "100,200,300,400,500,600,700,800,900,1000";
    QTest::newRow("9 positions") << 9 << ten << M{{"jointPositions", tenText}, {"flags", "9=1"}};
    QTest::newRow("10 currents") << 10 << ten << M{{"currents", tenText}, {"flags", "10=1"}};
    QTest::newRow("11 unused, flag") << 11 << QByteArray(24, '\x01') << M{{"flags", "11=1"}};
    // Temperatures are signed bytes: 128 reads -128, 255 reads -1, and 200 reads -56.
    QTest::newRow("12 signed temperatures") << 12 << bytes({25, 26, 0, 127, 128, 255, 200, 1, 2, 3})
                                            << M{{"temperatures", "25,26,0,127,-128,-1,-56,1,2,3"}, {"flags", "12=1"}};
    QTest::newRow("13 fault word") << 13 << le16(0x8001) << M{{"errorCode", QString::number(0x8001)}, {"flags", "13=1"}};
    QTest::newRow("16 ranges as floats") << 16 << ten << M{{"positionRanges", tenText}, {"flags", "16=1"}};
    // Command 17 sets no flag and stores nothing, whatever its length.
    QTest::newRow("17 ignored") << 17 << QByteArray(30, '\x01') << M{};
    QTest::newRow("17 ignored, no data") << 17 << QByteArray() << M{};
    {
        // 48 bytes fill three sensors with 16 bytes each. Each stored block is 25 bytes, so the
        // last 9 bytes stay zero: sensor 0 holds bytes 01..10, sensor 1 holds 11..20, sensor 2
        // holds 21..30. None of the tactile rows sets a flag.
        const QByteArray d = seq(48, 1);
        const QString e = QString("0:%1%3 1:%2%3 2:")
                              .arg(QString(seq(16, 1).toHex()), QString(seq(16, 17).toHex()),
                                   QString(QByteArray(9, '\0').toHex()))
                          + QString(seq(16, 33).toHex()) + QString(QByteArray(9, '\0').toHex());
        QTest::newRow("18 three finger blocks, 16 of 25 bytes") << 18 << d << M{{"tactileData", e}};
        const QString e19 = QString("3:%1%3 4:%2%3")
                                .arg(QString(seq(16, 1).toHex()), QString(seq(16, 17).toHex()),
                                     QString(QByteArray(9, '\0').toHex()));
        QTest::newRow("19 ring and little") << 19 << seq(32, 1) << M{{"tactileData", e19}};
        // Command 20 carries two whole 25-byte blocks, stored as sensors 5 and 6 with no padding.
        const QString e20 = QString("5:%1 6:%2").arg(QString(seq(25, 1).toHex()), QString(seq(25, 26).toHex()));
        QTest::newRow("20 palm and back, whole blocks") << 20 << seq(50, 1) << M{{"tactileData", e20}};
    }
    // Commands 22, 23, 27 and 28 carry a joint and a word: joint 1 with 34 12 stores 0x1234 = 4660
    // in motorPositions[0], and joint 11 stores nothing.
    QTest::newRow("22 motor joint 1") << 22 << hex("013412") << M{{"motorPositions", "4660,0,0,0,0,0,0,0,0,0"}, {"flags", "22=1"}};
    QTest::newRow("23 motor joint 2") << 23 << hex("020100") << M{{"motorPositions", "0,1,0,0,0,0,0,0,0,0"}, {"flags", "23=1"}};
    QTest::newRow("27 motor joint 9") << 27 << hex("090200") << M{{"motorPositions", "0,0,0,0,0,0,0,0,2,0"}, {"flags", "27=1"}};
    QTest::newRow("28 joint 11 not stored") << 28 << hex("0B0200") << M{{"flags", "28=1"}};
    QTest::newRow("24 motor positions") << 24 << ten << M{{"motorPositions", tenText}, {"flags", "24=1"}};
    QTest::newRow("25 motor positions") << 25 << ten << M{{"motorPositions", tenText}, {"flags", "25=1"}};
    QTest::newRow("26 loads as floats") << 26 << ten << M{{"motorLoads", tenText}, {"flags", "26=1"}};
    // Acknowledgements keep their byte in lastAck but set the flag to 1, unlike status replies,
    // whose flag holds the byte.
    for (int c : {32, 33, 34, 35, 36, 37, 49, 52, 128, 129, 193})
        QTest::newRow(qPrintable(QString("%1 acknowledgement").arg(c)))
            << c << bytes({3}) << M{{"lastAck", "3"}, {"flags", QString("%1=1").arg(c)}};
    QTest::newRow("38 motor ids") << 38 << seq(10, 11) << M{{"motorIds", "11,12,13,14,15,16,17,18,19,20"}, {"flags", "38=1"}};
    QTest::newRow("39 unused, flag") << 39 << seq(7) << M{{"flags", "39=1"}};
    QTest::newRow("48 limits") << 48 << ten + words({4000, 4001, 4002, 4003, 4004, 4005, 4006, 4007, 4008, 4009})
                               << M{{"minLimits", tenText}, {"maxLimits", "4000,4001,4002,4003,4004,4005,4006,4007,4008,4009"}, {"flags", "48=1"}};
    QTest::newRow("194 serial number") << 194 << QByteArray("HX2024ABCDEFGH12345")
                                       << M{{"serialNumber", "HX2024ABCDEFGH12345"}, {"flags", "194=1"}};
    // Byte 0 is the model. Bytes 3 to 5 give "1.2.30", bytes 6 to 8 give "4.0.255", and the last
    // byte is the enable state. Bytes 1 and 2 change no shown entry.
    QTest::newRow("205 identity") << 205 << bytes({3, 9, 9, 1, 2, 30, 4, 0, 255, 1})
                                  << M{{"deviceModel", "3"}, {"softwareVersion", "1.2.30"},
                                       {"hardwareVersion", "4.0.255"}, {"enableState", "1"}, {"flags", "205=1"}};
    // Bytes 1 to 4 are read little-endian, so 78 56 34 12 is 0x12345678. Both an answer to 240 and
    // one to 242 set flags 241 and 242, never 240.
    QTest::newRow("240 OTA answer") << 240 << bytes({1, 0x78, 0x56, 0x34, 0x12})
                                    << M{{"otaResult", QString::number(0x12345678)}, {"flags", "241=1 242=1"}};
    // An OTA answer whose value is 0 leaves otaResult at its starting 0, so only the flags change.
    QTest::newRow("242 OTA answer 0") << 242 << bytes({3, 0, 0, 0, 0}) << M{{"flags", "241=1 242=1"}};
    QTest::newRow("242 OTA error 2") << 242 << bytes({4, 2, 0, 0, 0}) << M{{"otaResult", "2"}, {"flags", "241=1 242=1"}};
    // Lengths other than the table's change nothing but the online flag.
    QTest::newRow("9 one byte short") << 9 << ten.left(19) << M{};
    QTest::newRow("13 one byte long") << 13 << seq(3) << M{};
    QTest::newRow("205 short") << 205 << seq(9) << M{};
    QTest::newRow("1 without status byte") << 1 << QByteArray() << M{};
    QTest::newRow("240 without data") << 240 << QByteArray() << M{};
    QTest::newRow("194 one byte short") << 194 << QByteArray(18, 'S') << M{};
    QTest::newRow("unknown command 100") << 100 << seq(4) << M{};
    // Commands 241 and 243 and up set nothing: 241 is only ever sent, and 243 lies past the last
    // reply flag.
    QTest::newRow("command 241 is no reply") << 241 << seq(5) << M{};
    QTest::newRow("command 243 beyond flags") << 243 << bytes({1}) << M{};
    QTest::newRow("command 255 beyond flags") << 255 << seq(20) << M{};
}

void TestHandCommands::replies()
{
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(Changes, changes);

    RecordingPort port;
    TavroHandController c;
    c.attachPort(&port);
    // Every flag starts at -1, so the "flags" entry of the snapshot lists only what this one frame
    // set.
    resetFlags(c);
    auto expected = snapshot(c);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        QVERIFY2(expected.contains(it.key()), qPrintable(it.key()));
        expected[it.key()] = it.value();
    }
    // Any frame that passes its CRC marks the hand online and teaches the controller id 1, even a
    // frame whose payload is ignored.
    expected["online"] = "1";
    expected["deviceId"] = "1";
    port.deliver(frame(0x0001, quint8(command), data));
    const auto actual = snapshot(c);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(actual.value(it.key()), it.value());
}

// replyCallback fires only for command 50, and only with notifyMode 1. It fires even when the
// payload length is wrong, but not for a frame with a bad CRC.
void TestHandCommands::replyCallbackOnlyForCommand50_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("notifyMode");
    QTest::addColumn<int>("calls");
    const QByteArray full = frame(1, 50, QByteArray(60, '\x01'));
    QTest::newRow("50 status frame") << full << 1 << 1;
    QTest::newRow("50 of another length") << frame(1, 50, QByteArray(3, '\x01')) << 1 << 1;
    QTest::newRow("8 status frame does not call") << frame(1, 8, QByteArray(60, '\x01')) << 1 << 0;
    // Two status frames in mode 2 still produce no call, so that mode suppresses every call, not
    // just the first.
    QTest::newRow("mode 2 never calls") << full + full << 2 << 0;
    QTest::newRow("mode 0 never calls") << full << 0 << 0;
    QTest::newRow("damaged 50 does not call") << frame(1, 50, QByteArray(60, '\x01'), 0x1111) << 1 << 0;
}

void TestHandCommands::replyCallbackOnlyForCommand50()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, notifyMode);
    QFETCH(int, calls);
    RecordingPort port;
    TavroHandController c;
    c.attachPort(&port);
    c.notifyMode = notifyMode;
    int seen = 0;
    // A QCOMPARE that fails inside the lambda only returns from the lambda; the test still fails,
    // because the failure is recorded.
    c.replyCallback = [&seen](uint8_t command) {
        QCOMPARE(int(command), 50);
        ++seen;
    };
    port.deliver(stream);
    QCOMPARE(seen, calls);
}

void TestHandCommands::statusRecord_data()
{
    QTest::addColumn<int>("joint");
    QTest::addColumn<int>("dataBytes");
    QTest::addColumn<QString>("record");    // afterwards
    QTest::addColumn<int>("flag");          // flag 208 afterwards

    // Reply byte k carries the value k, so a one-byte register reads as its
    // address and a two-byte register at k as k + 256 (k + 1).
    const QString r3606 = "0,1,2,3,4,5,6,7,8,2569,3083,13,14,15,4368,18,19,20,21,22,23,24,25,26,27,"
                          "7452,30,8223,33,34,35,37,38,39,40,50,51,52,53,55";
    const QString r2304 = "0,1,2,3,4,5,6,7,8,2569,3083,13,14,15,4368,18,19,20,21,22,6424,37,38,39,40,48";
    const QString old = "-7";
    // Joints 4, 7 and 9 use the 26-entry layout; the other joints from 1 to 10 use 40. With too
    // few bytes the record stays "-7" and flag 208 stays -1.
    QTest::newRow("joint 3, 40 entries") << 3 << 63 << r3606 << 1;
    QTest::newRow("joint 10, exactly 56 bytes") << 10 << 56 << r3606 << 1;
    QTest::newRow("joint 4, 26 entries") << 4 << 63 << r2304 << 1;
    QTest::newRow("joint 9, exactly 49 bytes") << 9 << 49 << r2304 << 1;
    QTest::newRow("joint 7") << 7 << 50 << r2304 << 1;
    // Joint 0 or 11 has no layout, so the record is kept, but flag 208 is still set to 1 because
    // the reply arrived.
    QTest::newRow("whole hand keeps the record") << 0 << 63 << old << 1;
    QTest::newRow("joint 11 keeps the record") << 11 << 63 << old << 1;
    QTest::newRow("joint 3, 55 bytes: too short") << 3 << 55 << old << -1;
    QTest::newRow("joint 4, 48 bytes: too short") << 4 << 48 << old << -1;
    QTest::newRow("joint 1, no data") << 1 << 0 << old << -1;
}

void TestHandCommands::statusRecord()
{
    QFETCH(int, joint);
    QFETCH(int, dataBytes);
    QFETCH(QString, record);
    QFETCH(int, flag);

    RecordingPort port;
    TavroHandController c;
    c.attachPort(&port);
    // The sentinel -7 shows whether the reply replaced the record. statusRecordJoint tells the
    // parser which layout to apply, because the request itself sends no joint.
    c.statusRecord = {-7};
    c.statusRecordJoint = joint;
    c.replyFlags[208] = -1;
    port.deliver(frame(0x0001, 208, seq(dataBytes)));
    {
        // statusRecord is guarded by statusMutex, so it is read under the lock here, as snapshot()
        // also does.
        std::lock_guard<std::mutex> lock(c.statusMutex);
        QCOMPARE(join(c.statusRecord), record);
    }
    QCOMPARE(c.replyFlags[208].load(), flag);
    // The size follows from the joint alone: 26 for joints 4, 7 and 9, 40 for any other joint from
    // 1 to 10, and 0 otherwise.
    QCOMPARE(TavroHandController::statusRecordSize(joint),
             joint >= 1 && joint <= 10 ? (joint == 4 || joint == 7 || joint == 9 ? 26 : 40) : 0);

    // Each entry is found again by its register's address (the low byte of
    // its value here); addresses the record lacks, and other joints, by none.
    if (flag == 1 && record != QLatin1String("-7")) {
        std::lock_guard<std::mutex> lock(c.statusMutex);
        for (int i = 0; i < int(c.statusRecord.size()); ++i)
            QCOMPARE(TavroHandController::statusRecordIndex(joint, c.statusRecord[size_t(i)] & 0xFF), i);
    }
    // Addresses 10, 12, 17 and 29 are the high halves of two-byte registers. 41 and 54 fall in
    // gaps, and 56, 255 and -1 lie outside both layouts.
    for (int missing : {10, 12, 17, 29, 41, 54, 56, 255, -1})
        QCOMPARE(TavroHandController::statusRecordIndex(joint, missing), -1);
    const bool valid = joint >= 1 && joint <= 10;
    const bool small = joint == 4 || joint == 7 || joint == 9;
    // Address 5 is index 5 in both layouts. 48 exists only in the 26-entry layout, as its last
    // index 25, and 55 only in the 40-entry layout, as index 39.
    QCOMPARE(TavroHandController::statusRecordIndex(joint, 5), valid ? 5 : -1);
    QCOMPARE(TavroHandController::statusRecordIndex(joint, 48), small ? 25 : -1);
    QCOMPARE(TavroHandController::statusRecordIndex(joint, 55), valid && !small ? 39 : -1);
}

// Only status 1 or 0 for command 5 ends saveParameters' wait early. Status 2, another command's
// answer and a bad CRC all leave it waiting the whole 100 ms.
void TestHandCommands::waitForReply_data()
{
    QTest::addColumn<QByteArray>("answer");   // written by the hand after the request
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("fullTimeout");    // the whole 100 ms passed
    QTest::newRow("success") << frame(1, 5, bytes({1})) << true << false;
    QTest::newRow("refusal") << frame(1, 5, bytes({0})) << false << false;
    QTest::newRow("silence") << QByteArray() << false << true;
    QTest::newRow("status 2 keeps waiting") << frame(1, 5, bytes({2})) << false << true;
    QTest::newRow("answer of another command") << frame(1, 3, bytes({1})) << false << true;
    QTest::newRow("damaged answer") << frame(1, 5, bytes({1}), 0x0BAD) << false << true;
    // The bytes ahead of the EE AA header are skipped, and the frame after them is still found in
    // the same delivery.
    QTest::newRow("answer after garbage") << hex("00FFEE") + frame(1, 5, bytes({1})) << true << false;
}

void TestHandCommands::waitForReply()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, result);
    QFETCH(bool, fullTimeout);
    RecordingPort port;
    port.responder = [answer](const QByteArray &) { return answer; };
    TavroHandController c;
    c.attachPort(&port);
    QElapsedTimer t;
    t.start();
    QCOMPARE(c.saveParameters(), result);
    if (fullTimeout) {
        // The wait ran its full budget, made in calls of at most 30 ms each, so a late answer is
        // taken within 30 ms of arriving.
        QVERIFY(t.elapsed() >= 100);
        // Waited in steps of at most 30 ms (how many depends on how long
        // each sleep really took).
        QVERIFY(port.waitCalls >= 1);
        QVERIFY(port.longestWait <= 30);
    } else {
        // A single wait is enough when the answer ends it, so the controller stops polling as soon
        // as the status is in.
        QCOMPARE(port.waitCalls, 1);
    }
}

void TestHandCommands::replyInDuringAStallIsTaken_data()
{
    QTest::addColumn<QByteArray>("answer");   // in the port while the thread stalls
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("flag");
    QTest::newRow("success that came in time is taken") << frame(1, 5, bytes({1})) << true << 1;
    QTest::newRow("refusal that came in time is taken") << frame(1, 5, bytes({0})) << false << 0;
    QTest::newRow("nothing came: the wait fails") << QByteArray() << false << -1;
    QTest::newRow("status 2 is still no success") << frame(1, 5, bytes({2})) << false << 2;
    QTest::newRow("answer of another command") << frame(1, 3, bytes({1})) << false << -1;
}

void TestHandCommands::replyInDuringAStallIsTaken()
{
    // The waiting thread is not scheduled for longer than the reply wait
    // while the hand's answer reaches the port: the answer came within the
    // wait and counts.
    QFETCH(QByteArray, answer);
    QFETCH(bool, result);
    QFETCH(int, flag);
    RecordingPort port;
    // With stallMs 150, every wait longer than 0 ms sleeps past the 100 ms budget and delivers
    // nothing. The answer can only arrive through a 0 ms wait, so a pass shows the controller
    // makes one after its time runs out.
    port.stallMs = 150;
    port.responder = [answer](const QByteArray &) { return answer; };
    TavroHandController c;
    c.attachPort(&port);
    QCOMPARE(c.saveParameters(), result);
    // The flag keeps whatever status arrived: 2 is stored but returns false. An answer to another
    // command leaves flag 5 at -1.
    QCOMPARE(c.replyFlags[5].load(), flag);
    QCOMPARE(port.longestWait, 30);
}

void TestHandCommands::waitWithoutPortEndsAfterTimeout()
{
    TavroHandController c;
    // Without a port, sendCommand fails. waitForReply still waits out the full timeout, and flag
    // numbers past the table (243, 255) return false.
    QVERIFY(!c.sendCommand(5, nullptr, 0));
    c.replyFlags[5] = -1;
    QElapsedTimer t;
    t.start();
    QVERIFY(!c.waitForReply(5, 100));
    QVERIFY(t.elapsed() >= 100);
    QVERIFY(!c.waitForReply(243, 100));   // no such flag
    QVERIFY(!c.waitForReply(255, 100));
}

void TestHandCommands::watchdog()
{
    // ScopedClock makes the controller read time from the manual clock while it is in scope, so
    // only advance() moves time here.
    tavro::ManualClock clock;
    tavro::ScopedClock useClock(clock);

    RecordingPort port;
    TavroHandController c;
    c.attachPort(&port);
    const QByteArray reply = frame(1, 13, le16(0));
    port.deliver(reply);
    QVERIFY(c.online);
    clock.advance(15000);
    c.checkLink();
    // The limit is "more than 15000 ms": 15000 keeps the link, and 15001 drops it.
    QVERIFY2(c.online, "15 s exactly is not yet silence");
    clock.advance(1);
    c.checkLink();
    QVERIFY(!c.online);
    port.deliver(reply);
    QVERIFY(c.online);
    clock.advance(10000);
    port.deliver(reply);        // each frame restarts the 15 s
    clock.advance(10000);
    c.checkLink();
    QVERIFY(c.online);
    // A rejected frame is no sign of life.
    port.deliver(frame(2, 13, le16(0)));
    clock.advance(5001);
    c.checkLink();
    QVERIFY(!c.online);
}

void TestHandCommands::linkHeardFromAFrameOrAReopen()
{
    // A new hand is not heard until a frame of it arrives, whatever the last
    // hand did; an owner that reopens its port for the same hand counts it
    // heard from the reopen, and the watchdog gives it its 15 s from then.
    tavro::ManualClock clock;
    tavro::ScopedClock useClock(clock);
    RecordingPort port;
    TavroHandController c;
    c.attachPort(&port);
    port.deliver(frame(1, 13, le16(0)));
    QVERIFY(c.online);

    // forgetHand clears the learnt id, so the next frame, from id 2, is accepted and learnt. After
    // 60 s with nothing more, that hand is silent too.
    c.forgetHand();
    c.checkLink();
    QVERIFY(!c.online);
    port.deliver(frame(2, 13, le16(0)));
    QVERIFY(c.online);
    clock.advance(60000);
    c.checkLink();
    QVERIFY(!c.online);

    // markLinkHeard counts as a sign of life: it sets online and restarts the 15 s from now.
    c.markLinkHeard();
    QVERIFY(c.online);
    clock.advance(15000);
    c.checkLink();
    QVERIFY2(c.online, "15 s after the reopen exactly is not yet silence");
    clock.advance(1);
    c.checkLink();
    QVERIFY(!c.online);
}

void TestHandCommands::forgetHandStartsAfresh()
{
    RecordingPort port;
    TavroHandController fresh;
    TavroHandController c;
    c.attachPort(&port);
    int calls = 0;
    c.replyCallback = [&calls](uint8_t) { ++calls; };
    // notifyMode and replyCallback are set by the owner; forgetHand must leave both in place.
    c.notifyMode = 2;

    // Everything a hand tells, and a change of its id on the way.
    QByteArray sn("AAAAAAAAAAAAAAAAAA1");
    port.deliver(frame(0x0001, 205, bytes({3, 0, 0, 1, 2, 3, 4, 5, 6, 1})));
    port.deliver(frame(0x0001, 194, sn));
    port.deliver(frame(0x0001, 13, le16(0x0021)));
    port.deliver(frame(0x0001, 9, QByteArray(20, '\x07')));
    port.deliver(frame(0x0001, 16, QByteArray(20, '\x01')));
    port.deliver(frame(0x0001, 18, QByteArray(48, '\x05')));
    port.deliver(frame(0x0001, 48, QByteArray(40, '\x02')));
    port.deliver(frame(0x0001, 12, QByteArray(10, '\x30')));
    // There is no responder, so the id change goes out without a wait and returns true. The id
    // stays 1 until the hand confirms it.
    QVERIFY(c.setDeviceId(9));
    // Half a frame of the old hand is still buffered.
    port.deliver(frame(0x0001, 13, le16(0)).left(5));
    QCOMPARE(c.deviceId, quint16(1));
    QVERIFY(snapshot(c) != snapshot(fresh));

    c.forgetHand();
    // Every cached entry, the flags and the receive buffer go back to a new controller's state,
    // and the id returns to kAnyDeviceId, so the next request goes out to 0x07FF again.
    QCOMPARE(snapshot(c), snapshot(fresh));
    QVERIFY(c.rxBuffer.empty());
    QCOMPARE(c.deviceId, TavroHandController::kAnyDeviceId);
    // What the owner set stays.
    QCOMPARE(c.notifyMode, 2);
    QVERIFY(c.replyCallback);
    QVERIFY(c.readErrorCode());
    QCOMPARE(port.writes.last(), req(13));

    // The next hand is learnt as the first was; the old id's change is gone.
    port.deliver(frame(0x0002, 194, QByteArray("BBBBBBBBBBBBBBBBBB2")));
    QCOMPARE(c.deviceId, quint16(2));
    QCOMPARE(c.serialNumber, std::string("BBBBBBBBBBBBBBBBBB2"));
    // Id 9 was only pending for the forgotten hand. A frame from it is now foreign: it is dropped
    // with a warning, and errorCode stays 0.
    QTest::ignoreMessage(QtWarningMsg, "check frame error");
    port.deliver(frame(9, 13, le16(0x0044)));
    QCOMPARE(c.deviceId, quint16(2));
    QCOMPARE(c.errorCode, quint16(0));
}

void TestHandCommands::deviceIdChange_data()
{
    QTest::addColumn<QByteArray>("answer");   // the hand's frames after command 4 to id 9
    QTest::addColumn<int>("idAfter");
    QTest::addColumn<int>("flag4");
    QTest::addColumn<int>("warnings");        // frames dropped as foreign or damaged

    // The hand had id 1; the request asks for 9.
    QTest::newRow("confirmed under the old id: followed") << frame(1, 4, bytes({1})) << 9 << 1 << 0;
    QTest::newRow("confirmed under the new id: followed") << frame(9, 4, bytes({1})) << 9 << 1 << 0;
    QTest::newRow("refused: the old id stays") << frame(1, 4, bytes({0})) << 1 << 0 << 0;
    QTest::newRow("no answer, then a frame of the new id: followed")
        << frame(9, 13, le16(0)) << 9 << -1 << 0;
    QTest::newRow("a frame of the new id with CRC 5555 is no proof")
        << frame(9, 13, le16(0), 0x5555) << 1 << -1 << 1;
    QTest::newRow("a frame of the new id with a bad CRC is no proof")
        << frame(9, 13, le16(0), 0x0BAD) << 1 << -1 << 1;
    QTest::newRow("a frame of a third id is foreign") << frame(5, 4, bytes({1})) << 1 << -1 << 1;
    QTest::newRow("refused, then a frame of the asked id is foreign")
        << frame(1, 4, bytes({0})) + frame(9, 13, le16(0)) << 1 << 0 << 1;
}

void TestHandCommands::deviceIdChange()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, idAfter);
    QFETCH(int, flag4);
    QFETCH(int, warnings);
    RecordingPort port;
    TavroHandController c;
    c.attachPort(&port);
    // An identity frame from id 1 teaches the controller that id; setDeviceId then addresses the
    // request to 1, with 9 as a little-endian word.
    port.deliver(frame(1, 205, QByteArray(10, '\0')));
    QCOMPARE(c.deviceId, quint16(1));

    c.replyFlags[4] = -1;
    QVERIFY(c.setDeviceId(9));
    QCOMPARE(port.writes.last(), frame(1, 4, le16(9)));
    // Each dropped frame logs "check frame error" once; ignoreMessage must be queued before
    // deliver() for each one expected.
    for (int i = 0; i < warnings; ++i)
        QTest::ignoreMessage(QtWarningMsg, "check frame error");
    port.deliver(answer);
    QCOMPARE(int(c.deviceId), idAfter);
    QCOMPARE(c.replyFlags[4].load(), flag4);
    // pendingDeviceId keeps the asked-for 9 whether or not it was followed.
    QCOMPARE(c.pendingDeviceId, quint16(9));

    // Requests go to the id followed, and its replies are heard.
    QVERIFY(c.readErrorCode());
    QCOMPARE(port.writes.last(), frame(quint16(idAfter), 13, {}));
    port.deliver(frame(quint16(idAfter), 13, le16(0x0055)));
    QCOMPARE(c.errorCode, quint16(0x0055));
    // The hand's old id is foreign once the new one is followed.
    QTest::ignoreMessage(QtWarningMsg, "check frame error");
    // After following 9, frames from the old id 1 are foreign; when 1 was kept, id 5 stands in as
    // the foreign id.
    port.deliver(frame(idAfter == 9 ? 1 : 5, 13, le16(0x0066)));
    QCOMPARE(c.errorCode, quint16(0x0055));
}

void TestHandCommands::tactileBlockOfSilentSensor()
{
    TavroHandController c;
    // Asking for a sensor that never sent data returns 25 zero bytes and adds an entry, so sensors
    // 1 to 7 leave seven entries.
    for (int sensor = 1; sensor <= 7; ++sensor)
        QCOMPARE(c.tactileBlock(sensor), std::vector<uint8_t>(25, 0));
    QCOMPARE(int(c.tactileData.size()), 7);
}

void TestHandCommands::sendFromCallbackInsideWriteIsRefused()
{
    // A status frame that arrives while our own frame is being flushed calls
    // back into a page; a send from there must fail, not deadlock on the
    // transmit lock.
    RecordingPort port;
    // Command 9 gets a command-50 status frame delivered inside write(). The callback runs with
    // the default notifyMode, and that mode calls it.
    port.deliverInsideWrite = true;
    port.responder = [](const QByteArray &request) {
        return request[5] == char(9) ? frame(1, 50, QByteArray(60, '\0')) : QByteArray();
    };
    TavroHandController c;
    c.attachPort(&port);
    int calls = 0;
    bool nestedResult = true;
    c.replyCallback = [&](uint8_t) {
        ++calls;
        // The nested send is refused with a warning and writes nothing, so the port sees only the
        // command 9 frame.
        nestedResult = c.setJointPosition(1, 100);
    };
    QTest::ignoreMessage(QtWarningMsg, "hand request from inside a write refused");
    // The outer read still returns true: the refusal inside the callback does not fail the write
    // that was under way.
    QVERIFY(c.readJointPositions(false));
    QCOMPARE(calls, 1);
    QVERIFY(!nestedResult);
    QCOMPARE(port.writes.size(), 1);
    // Outside the write the same call goes through.
    QVERIFY(c.setJointPosition(1, 100));
    QCOMPARE(port.writes.size(), 2);
}

QTEST_GUILESS_MAIN(TestHandCommands)
#include "tst_handcommands.moc"
