// Round trips through the simulated hand on a real pty: the controller's
// frames go through QSerialPort, the hand answers from its own thread.

#include "links/comportserial.h"
#include "links/crc16.h"
#include "links/tavrohandcontroller.h"
#include "tools/simhand/simhand.h"

#include <QElapsedTimer>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

using tavro::TavroHandController;

namespace {

// Destroyed in reverse order: the controller, then the port (closing it),
// then the hand, so the pty master never closes under an open port.
struct Link
{
    // The hand answers with the id given here, 0x0001 unless a test picks another; the controller
    // has to learn that id from the hand's replies.
    explicit Link(quint16 id = 0x0001) : hand(id) {}
    // Attaches the port to the controller first, then opens it on the simulated hand's pty at
    // 460800 baud; false when the hand has no pty or the port fails to open, so each test's
    // QVERIFY stops there.
    bool open()
    {
        controller.attachPort(&port);
        return hand.isValid() && port.open(hand.portName(), 460800);
    }
    SimHand hand;
    ComPortSerial port;
    TavroHandController controller;
};

} // namespace

// Each test builds its own Link, so no id, flag or cached value carries over from one test to the
// next.
class TestLinkRoundTrip : public QObject
{
    Q_OBJECT
private slots:
    void handshakeLearnsId();
    void waitedCommands_data();
    void waitedCommands();
    void silentHandTimesOutAndLateReplySetsFlag();
    void replyOnThePortWhenTheWaitEndsIsTaken();
    void positionWrittenThenReadBack();
    void registerRecords_data();
    void registerRecords();
    void damagedLine_data();
    void damagedLine();
    void unsolicitedStatusCallsBack();
    void onePacketFirmwareUpgrade();
    void vanishedHandClosesPort();
};

// The hand's model, versions and enable state are set after the port is open but before the
// handshake, so all of them must arrive in the handshake's reply.
void TestLinkRoundTrip::handshakeLearnsId()
{
    Link link(0x0123);
    QVERIFY(link.open());
    link.hand.setModel(7);
    link.hand.setSoftwareVersion(1, 2, 3);
    link.hand.setHardwareVersion(4, 5, 6);
    link.hand.setEnabled(1);
    TavroHandController &c = link.controller;
    QVERIFY(c.handshake());
    // The handshake only sends its request: the flag for command 205 reads -1 (asked, no answer
    // yet) until the reply sets it to 1.
    QCOMPARE(c.replyFlags[205].load(), -1);
    QTRY_COMPARE_WITH_TIMEOUT(c.replyFlags[205].load(), 1, 60000);
    QCOMPARE(c.deviceId, quint16(0x0123));
    QVERIFY(c.online);
    QCOMPARE(int(c.deviceModel), 7);
    QCOMPARE(c.softwareVersion, std::string("1.2.3"));
    QCOMPARE(c.hardwareVersion, std::string("4.5.6"));
    QCOMPARE(c.enableState, 1);
    // Later requests carry the learnt id.
    QVERIFY(c.readErrorCode());
    QVERIFY(link.hand.waitForRequest(13, 60000));
    QCOMPARE(link.hand.lastRequest(13)->id, quint16(0x0123));
}

void TestLinkRoundTrip::waitedCommands_data()
{
    // With -1 the hand answers as it would on its own; any other value is the status byte every
    // reply carries.
    QTest::addColumn<int>("status");   // scripted status byte, -1: the hand's own answer
    QTest::addColumn<bool>("result");
    QTest::newRow("accepted") << -1 << true;
    QTest::newRow("refused") << 0 << false;
    QTest::newRow("status 2 is no success") << 2 << false;
}

// Each of these commands waits for its reply and returns true only on a success status, so status
// 0 and status 2 both fail all four.
void TestLinkRoundTrip::waitedCommands()
{
    QFETCH(int, status);
    QFETCH(bool, result);
    Link link;
    QVERIFY(link.open());
    if (status >= 0)
        link.hand.setGlobalBehaviour(SimHand::Behaviour::status(status));
    TavroHandController &c = link.controller;
    QCOMPARE(c.saveParameters(), result);
    QCOMPARE(c.homeAll(), result);
    QCOMPARE(c.setCvpEnable(0), result);
    // An enable state of 5 shows whether setEnabled touched the cache: it becomes 1 only when the
    // hand accepted, and stays 5 when the hand refused.
    c.enableState = 5;
    QCOMPARE(c.setEnabled(1), result);
    QCOMPARE(c.enableState, result ? 1 : 5);
    // For scripted statuses the count is compared with itself, so only the accepted row checks
    // that the single saveParameters call led to exactly one save on the hand.
    QCOMPARE(link.hand.saveCount(), status < 0 ? 1 : link.hand.saveCount());
    if (status < 0) {
        link.hand.setSerialNumber("HX20240000000000042");
        QVERIFY(c.readSerialNumber());
        QCOMPARE(c.serialNumber, std::string("HX20240000000000042"));
        link.hand.setPositionRange(2, 270);
        QVERIFY(c.readPositionRanges());
        // Joint numbers start at 1 and the cache starts at 0, so joint 2's range lands in
        // positionRanges[1].
        QCOMPARE(c.positionRanges[1], 270.0f);
    }
}

void TestLinkRoundTrip::silentHandTimesOutAndLateReplySetsFlag()
{
    Link link;
    QVERIFY(link.open());
    TavroHandController &c = link.controller;
    link.hand.setBehaviour(5, SimHand::Behaviour::silence());
    QElapsedTimer t;
    t.start();
    // Command 5 is set to get no reply: the wait gives up after at least 100 ms and the flag stays
    // -1.
    QVERIFY(!c.saveParameters());
    QVERIFY(t.elapsed() >= 100);
    QCOMPARE(c.replyFlags[5].load(), -1);

    // A reply that comes too late fails the wait but still lands.
    link.hand.setBehaviour(5, SimHand::Behaviour::delayed(400));
    t.restart();
    // A reply 400 ms late still fails the 100 ms wait, yet it is parsed afterwards and its flag
    // turns 1.
    QVERIFY(!c.saveParameters());
    QVERIFY(t.elapsed() >= 100);
    QTRY_COMPARE_WITH_TIMEOUT(c.replyFlags[5].load(), 1, 60000);
}

void TestLinkRoundTrip::replyOnThePortWhenTheWaitEndsIsTaken()
{
#ifdef Q_OS_UNIX
    // The thread comes back to its wait only after the reply wait's time has
    // passed, while the reply sits in the port unread: it counts.
    Link link;
    QVERIFY(link.open());
    TavroHandController &c = link.controller;
    // The flag is set to -1 before the send, so only this command's reply can turn it to 1.
    c.replyFlags[5] = -1;
    QVERIFY(c.sendCommand(5, nullptr, 0));
    pollfd pfd{int(link.port.serialPort()->handle()), POLLIN, 0};
    // poll blocks on the descriptor until the reply is readable without running Qt's event loop,
    // so the controller has not yet parsed it; a wait of 0 ms must still read it.
    QCOMPARE(::poll(&pfd, 1, 60000), 1);
    QVERIFY(c.waitForReply(5, 0));
    QCOMPARE(link.hand.saveCount(), 1);
#else
    QSKIP("needs poll() on the port's descriptor");
#endif
}

void TestLinkRoundTrip::positionWrittenThenReadBack()
{
    Link link;
    QVERIFY(link.open());
    TavroHandController &c = link.controller;
    // 5000 lies above the top of the range; the controller sends 4096 instead, the hand's target
    // is 4096, and the echoed reply stores 4096 in jointPositions[2].
    QVERIFY(c.setJointPosition(3, 5000));   // clamped on our side
    QVERIFY(link.hand.waitForRequest(6, 60000));
    QTRY_COMPARE_WITH_TIMEOUT(c.jointPositions[2], quint16(4096), 60000);   // the echo
    QCOMPARE(link.hand.target(3), quint16(4096));

    uint16_t pose[10] = {4000, 4000, 4000, 2048, 4000, 4000, 2048, 4000, 2048, 4000};
    QVERIFY(c.setAllPositions(pose));
    QVERIFY(link.hand.waitForRequest(8, 60000));
    // The cache is zeroed before the read, so every value that matches the pose came back from the
    // hand through command 9 rather than from the cache.
    c.jointPositions.fill(0);
    QVERIFY(c.readJointPositions(true));
    for (int j = 0; j < 10; ++j)
        QCOMPARE(c.jointPositions[size_t(j)], pose[j]);

    link.hand.setTemperature(5, -12);
    link.hand.setErrorCode(0x0204);
    QVERIFY(c.readTemperatures());
    QVERIFY(c.readErrorCode());
    // The error code is awaited with a retry, while the temperature is compared straight away; -12
    // has to come back as a signed byte.
    QTRY_COMPARE_WITH_TIMEOUT(c.errorCode, quint16(0x0204), 60000);
    QCOMPARE(c.temperatures[4], qint8(-12));
}

void TestLinkRoundTrip::registerRecords_data()
{
    QTest::addColumn<int>("joint");
    QTest::addColumn<int>("entries");
    // Joints 1 and 10 return 40 entries; joints 4 and 9 return 26.
    QTest::newRow("3606 joint 1") << 1 << 40;
    QTest::newRow("2304 joint 4") << 4 << 26;
    QTest::newRow("2304 joint 9") << 9 << 26;
    QTest::newRow("3606 joint 10") << 10 << 40;
}

void TestLinkRoundTrip::registerRecords()
{
    QFETCH(int, joint);
    QFETCH(int, entries);
    Link link;
    QVERIFY(link.open());
    // Registers 9 and 38 of the joint and register 5 of joint 0 are set, so values come from both;
    // register 38 lies beyond a 26-entry record.
    link.hand.setRegister(joint, 9, 0x1234);
    link.hand.setRegister(joint, 38, 77);
    link.hand.setRegister(0, 5, 2);
    link.hand.setRecordJoint(joint);
    TavroHandController &c = link.controller;
    QVERIFY(c.readStatusRecord(joint));
    const QVector<int> expected = link.hand.record(joint);
    // The record is read under c.statusMutex, which stays locked until the end of the test.
    std::lock_guard<std::mutex> lock(c.statusMutex);
    QCOMPARE(int(c.statusRecord.size()), entries);
    QCOMPARE(QVector<int>(c.statusRecord.begin(), c.statusRecord.end()), expected);
    QCOMPARE(c.statusRecord[9], 0x1234);
    QCOMPARE(c.statusRecord[5], 2);
}

void TestLinkRoundTrip::damagedLine_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("result");
    // Rows 0 to 3 damage the framing or timing of a good reply and must still be accepted; row 4
    // is a well-formed reply from another id, which must be refused.
    QTest::newRow("garbage before the reply") << 0 << true;
    QTest::newRow("reply split in pieces") << 1 << true;
    QTest::newRow("reply twice in one write") << 2 << true;
    QTest::newRow("CRC 5555") << 3 << true;
    QTest::newRow("foreign id after learning") << 4 << false;
}

void TestLinkRoundTrip::damagedLine()
{
    QFETCH(int, kind);
    QFETCH(bool, result);
    Link link;
    QVERIFY(link.open());
    TavroHandController &c = link.controller;
    // The first reply fixes deviceId at 0x0001; from then on the foreign id of row 4 no longer
    // matches.
    QVERIFY(c.readJointPositions(true));   // learns the id 0x0001
    SimHand::Behaviour b;
    switch (kind) {
    // Stray bytes ahead of the frame, which the parser has to skip to find the reply.
    case 0: b.garbageBefore = QByteArray::fromHex("00EE11AAFF5501"); break;
    // The reply goes out as its first 3 bytes, then the rest 10 ms later.
    case 1: b.splitAt = 3; b.splitPauseMs = 10; break;
    case 2: b.twice = true; break;
    case 3: b.crc5555 = true; break;
    case 4: b.foreignId = 0x0002; break;
    }
    link.hand.setBehaviour(9, b);
    // Kept so that a refused reply can be shown to leave the cached position as it was.
    const quint16 before = c.jointPositions[0];
    link.hand.setPosition(1, 1234);
    // An accepted reply is awaited as long as a loaded machine needs (a reply
    // in pieces may take longer than the controller's own 100 ms); a refused
    // one fails the wait whenever it comes.
    const auto answered = [&c] {
        // The flag is reset so that only a new reply can set it; the read with false is paired
        // with the test's own 60 s wait on command 9's flag.
        c.replyFlags[9] = -1;
        return c.readJointPositions(false)
               && QTest::qWaitFor([&c] { return c.replyFlags[9].load() == 1; }, 60000);
    };
    // Refused rows use the controller's own waiting read, which has to return false.
    QCOMPARE(result ? answered() : c.readJointPositions(true), result);
    QCOMPARE(c.jointPositions[0], result ? quint16(1234) : before);
    // The link stays usable.
    link.hand.clearBehaviours();
    QVERIFY(answered());
    QCOMPARE(c.jointPositions[0], quint16(1234));
    // After clearing the hand's behaviours, the same link reads again, and the learnt id is still
    // 0x0001: the foreign frame did not replace it.
    QCOMPARE(c.deviceId, quint16(0x0001));
}

void TestLinkRoundTrip::unsolicitedStatusCallsBack()
{
    Link link;
    QVERIFY(link.open());
    TavroHandController &c = link.controller;
    int calls = 0;
    c.replyCallback = [&calls](uint8_t) { ++calls; };
    // The payload is ten little-endian words 1 to 10, then 40 bytes of 2, sent by the hand without
    // any request.
    QByteArray status;
    for (int i = 0; i < 10; ++i)
        status.append(char(i + 1)).append('\0');
    status += QByteArray(40, '\x02');
    link.hand.sendFrame(50, status);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 60000);
    // The callback ran once; joint 10's word 10 is stored at jointPositions[9], and currents[0]
    // comes out as 2 * 255 = 510.
    QCOMPARE(c.jointPositions[9], quint16(10));
    QCOMPARE(c.currents[0], quint16(2 * 255));
}

void TestLinkRoundTrip::onePacketFirmwareUpgrade()
{
    Link link;
    QVERIFY(link.open());
    TavroHandController &c = link.controller;
    // 100 bytes of i * 3, truncated to a char, padded with 0xFF to a single 2048-byte packet.
    QByteArray image(100, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 3);
    QByteArray packet = image + QByteArray(2048 - image.size(), '\xFF');

    auto request = [&](const QByteArray &bytes) {
        // otaResult is set to 99 before each request, so a 0 afterwards must come from the reply
        // to this request.
        c.otaResult = 99;
        QVERIFY(c.sendOtaRequest(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size())));
    };
    // Writes v in n bytes, lowest byte first; for example le(100, 4) gives the bytes 64 00 00 00
    // in hex.
    auto le = [](quint32 v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };

    // Start request: byte 1, the image size in 4 bytes, then a packet count of 1 in 2 bytes.
    request(QByteArray(1, '\x01') + le(quint32(image.size()), 4) + le(1, 2));
    QTRY_COMPARE_WITH_TIMEOUT(c.replyFlags[242].load(), 1, 60000);
    QCOMPARE(c.otaResult.load(), 0);

    // No length is passed here; the CRC is taken over the padded 2048-byte packet.
    const quint16 crc = crc16Block(reinterpret_cast<const uint8_t *>(packet.constData()));
    // Packet header: byte 2, packet index 0, then the CRC.
    request(QByteArray(1, '\x02') + le(0, 2) + le(crc, 2));
    for (int k = 0; k < 32; ++k) {
        // Each sub-packet is a 0 byte followed by 64 bytes of the packet; 32 of them cover 2048
        // bytes, so k = 31 carries bytes 1984 to 2047.
        const QByteArray sub = QByteArray(1, '\0') + packet.mid(64 * k, 64);
        QVERIFY(c.sendOtaPacket(reinterpret_cast<const uint8_t *>(sub.constData()), size_t(sub.size())));
    }
    QTRY_COMPARE_WITH_TIMEOUT(c.replyFlags[241].load(), 1, 60000);
    QCOMPARE(c.otaResult.load(), 0);
    // The packet is answered on flag 241, and flag 240 must never be raised.
    QCOMPARE(c.replyFlags[240].load(), 0);

    // Finish request: byte 3 and four zero bytes; the hand then holds the image without its
    // padding.
    request(QByteArray(1, '\x03') + le(0, 4));
    QTRY_COMPARE_WITH_TIMEOUT(c.replyFlags[242].load(), 1, 60000);
    QCOMPARE(c.otaResult.load(), 0);
    QVERIFY(link.hand.otaFinished());
    QCOMPARE(link.hand.otaImage(), image);
}

void TestLinkRoundTrip::vanishedHandClosesPort()
{
    Link link;
    QVERIFY(link.open());
    TavroHandController &c = link.controller;
    QVERIFY(c.readJointPositions(true));
    link.hand.vanish();
    // The port closes by itself once the pty's far side is gone, and every later read fails.
    QTRY_VERIFY_WITH_TIMEOUT(!link.port.isOpen(), 60000);
    QVERIFY(!c.readJointPositions(false));
    // A closed port fails the write, and nothing waits for a reply
    // (tst_handcommands counts the waits of a refused write).
    QVERIFY(!c.saveParameters());
}

// No widget is needed here, so the test runs under a core application.
QTEST_GUILESS_MAIN(TestLinkRoundTrip)
#include "tst_linkroundtrip.moc"
