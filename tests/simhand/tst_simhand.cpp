// The simulated hand, seen from the line: raw request bytes go out through a
// plain QSerialPort on the pty, and the exact reply bytes are checked.

#include "tools/simhand/simhand.h"

#include "tests/support/serialread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QSet>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(SimHand::Behaviour)

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

QByteArray request(quint8 command, const QByteArray &data = {}, quint16 id = 0x07FF)
{
    return simhand::buildFrame(id, command, data);
}

QByteArray reply(quint8 command, const QByteArray &data, quint16 id = 0x0001)
{
    return simhand::buildFrame(id, command, data);
}

// A plain serial port on the hand's pty, read synchronously.
class Line
{
public:
    explicit Line(const QString &name)
    {
        port.setPortName(name);
        port.setBaudRate(460800);
        opened = port.open(QIODevice::ReadWrite);
    }
    ~Line() { port.close(); }

    void send(const QByteArray &bytes)
    {
        port.write(bytes);
        port.waitForBytesWritten(1000);
    }
    // Everything that arrives within ms.
    QByteArray readFor(int ms)
    {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            port.waitForReadyRead(int(std::max<qint64>(1, ms - t.elapsed())));
            out += port.readAll();
        }
        return out;
    }
    // Reads until at least count bytes arrived (generous timeout).
    QByteArray readAtLeast(int count, int timeoutMs = 60000) { return ::readAtLeast(port, count, timeoutMs); }
    // Sends a request and returns the bytes of one expected reply.
    QByteArray ask(const QByteArray &bytes, int expected)
    {
        send(bytes);
        return readAtLeast(expected);
    }
    // The next whole frame from what is pending and what the line brings
    // (by its header and length byte); what follows it stays pending. Empty
    // when none comes.
    QByteArray nextFrame(QByteArray &pending)
    {
        for (;;) {
            while (!pending.isEmpty()
                   && (quint8(pending[0]) != 0xEE || (pending.size() > 1 && quint8(pending[1]) != 0xAA)))
                pending.remove(0, 1);
            if (pending.size() >= 5 && pending.size() >= quint8(pending[4]) + 7) {
                const int size = quint8(pending[4]) + 7;
                const QByteArray frame = pending.left(size);
                pending.remove(0, size);
                return frame;
            }
            const QByteArray more = readAtLeast(1);
            if (more.isEmpty())
                return QByteArray();
            pending += more;
        }
    }

    QSerialPort port;
    bool opened = false;
};

QByteArray le16(quint16 v)
{
    QByteArray out;
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
    return out;
}

// The test station's aging limit of the motor currents (0.01 A): a hand
// above it for ten seconds ends a station aging run.
constexpr quint16 kStationCurrentLimit = 50;

// The ten words of a 10-word reply (command 9, 10, 25), from its frame.
QVector<quint16> replyWords(const QByteArray &frame)
{
    QVector<quint16> out;
    for (int i = 0; i < 10 && 6 + 2 * i + 1 < frame.size(); ++i)
        out.append(quint16(quint8(frame[6 + 2 * i]) | quint8(frame[7 + 2 * i]) << 8));
    return out;
}

QByteArray otaCommand(quint8 sub, const QByteArray &rest) { return QByteArray(1, char(sub)) + rest; }

QByteArray otaRequestData(quint32 size, quint16 count)
{
    QByteArray d(1, char(1));
    for (int i = 0; i < 4; ++i)
        d.append(char((size >> (8 * i)) & 0xFF));
    return d + le16(count);
}

QByteArray otaAnswer(quint8 command, quint8 b0, quint32 result)
{
    QByteArray d(1, char(b0));
    for (int i = 0; i < 4; ++i)
        d.append(char((result >> (8 * i)) & 0xFF));
    return reply(command, d);
}

} // namespace

class TestSimHand : public QObject
{
    Q_OBJECT

private slots:
    void frameAndCrc();
    void exactReplies_data();
    void exactReplies();
    void silence_data();
    void silence();
    void statusCommands_data();
    void statusCommands();
    void echoesAndState();
    void registerRecords_data();
    void registerRecords();
    void registerWrites();
    void frameRulesOnReceive_data();
    void frameRulesOnReceive();
    void requestsInParts();
    void deviceIdChange();
    void movesTowardTargets();
    void currentsWithinTheStationLimit();
    void initialPoseWithinLimits();
    void realTimeFrames_data();
    void realTimeFrames();
    void realTimeFramesNotHoardedWithoutAReader();
    void serialNumbers();
    void tactileFollowsClosing();
    void scripted_data();
    void scripted();
    void delayedAndSplitReplies();
    void unsolicitedFrames();
    void recordsAndWaits();
    void firmwareUpgrade();
    void firmwareUpgradeRefusals();
    void firmwareRebootAndSilentSteps();
    void vanishing();
    void executable();
};

void TestSimHand::frameAndCrc()
{
    QCOMPARE(simhand::crc16("123456789", 9), quint16(0x31C3));
    QCOMPARE(simhand::crc16("", 0), quint16(0));
    QCOMPARE(simhand::buildFrame(0x07FF, 6, hex("03 00 08")), hex("EE AA FF 07 04 06 03 00 08 82 38"));
    QCOMPARE(simhand::buildFrame(0x07FF, 9, {}), hex("EE AA FF 07 01 09 7A 0B"));
    QCOMPARE(simhand::buildFrame(0x0001, 9, {}, true).right(2), hex("55 55"));
    QCOMPARE(simhand::registerAddresses(1).size(), 40);
    QCOMPARE(simhand::registerAddresses(4).size(), 26);
    QCOMPARE(simhand::servoModel(7), QStringLiteral("2304"));
    QCOMPARE(simhand::servoModel(10), QStringLiteral("3606"));
}

// Request -> exact reply bytes, with the hand's state set beforehand.
void TestSimHand::exactReplies_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("205 handshake") << 205 << QByteArray()
                                   << hex("EE AA 01 00 0B CD 02 00 00 03 01 04 02 00 01 01 96 37");
    QTest::newRow("6 position clamped to 4096") << 6 << hex("03 88 13") << hex("EE AA 01 00 04 06 03 00 10 EA 7E");
    QTest::newRow("9 read positions") << 9 << QByteArray()
                                      << hex("EE AA 01 00 15 09 6B 00 CF 00 33 01 97 01 FB 01 5F 02 C3 02 27 03 8B 03 EF 03 97 00");
    QTest::newRow("1 enable accepted") << 1 << hex("01") << hex("EE AA 01 00 02 01 01 60 AA");
    QTest::newRow("1 value 2 refused") << 1 << hex("02") << hex("EE AA 01 00 02 01 00 41 BA");
    QTest::newRow("13 fault code") << 13 << QByteArray() << hex("EE AA 01 00 03 0D 02 01 07 32");
    QTest::newRow("241 upgrade request") << 241 << otaRequestData(4097, 3)
                                         << hex("EE AA 01 00 06 F2 01 00 00 00 00 2C 87");
}

void TestSimHand::exactReplies()
{
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);

    SimHand hand;
    QVERIFY(hand.isValid());
    hand.setModel(2);
    hand.setSoftwareVersion(3, 1, 4);
    hand.setHardwareVersion(2, 0, 1);
    hand.setEnabled(1);
    hand.setErrorCode(0x0102);
    for (int j = 1; j <= 10; ++j)
        hand.setPosition(j, quint16(j * 100 + 7));

    Line line(hand.portName());
    QVERIFY(line.opened);
    QCOMPARE(line.ask(request(quint8(command), data), int(expected.size())), expected);
    QCOMPARE(line.readFor(100), QByteArray());
}

// Where the hand sends nothing.
void TestSimHand::silence_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("21 run mode") << request(21, hex("02 01"));
    QTest::newRow("29 clear limits") << request(29);
    QTest::newRow("41") << request(41);
    QTest::newRow("17") << request(17);
    QTest::newRow("unknown command 99") << request(99);
    QTest::newRow("another hand's id") << request(9, {}, 0x0002);
    QTest::newRow("bad CRC") << hex("EE AA FF 07 01 09 7A 0C");
    QTest::newRow("CRC 5555 is not accepted from the host") << simhand::buildFrame(0x07FF, 9, {}, true);
    QTest::newRow("6 with a short payload") << request(6, hex("03 00"));
    QTest::newRow("packet header") << request(241, otaCommand(2, hex("00 00 12 34")));
    QTest::newRow("data sub-frame without a header") << request(240, QByteArray(65, 0));
}

void TestSimHand::silence()
{
    QFETCH(QByteArray, bytes);
    SimHand hand;
    Line line(hand.portName());
    QVERIFY(line.opened);
    line.send(bytes);
    QCOMPARE(line.readFor(300), QByteArray());
    // The hand is still there and answers the next request.
    QCOMPARE(line.ask(request(13), 10), reply(13, le16(0)));
}

// Commands answered with a status byte: 1 accepted, 0 refused.
void TestSimHand::statusCommands_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("status");
    QTest::newRow("3 home all") << 3 << hex("00") << 1;
    QTest::newRow("3 homing position") << 3 << hex("02 00 08") << 1;
    QTest::newRow("3 homing joint 11") << 3 << hex("0B 00 08") << 0;
    QTest::newRow("4 id 2046") << 4 << hex("FE 07") << 1;
    QTest::newRow("4 id 2047") << 4 << hex("FF 07") << 0;
    QTest::newRow("5 save") << 5 << QByteArray() << 1;
    QTest::newRow("15 built-in action: refused, the hand knows none") << 15 << hex("03") << 0;
    QTest::newRow("33 register 39") << 33 << hex("01 05 00") << 1;
    QTest::newRow("34 protection time") << 34 << hex("01 14 00") << 1;
    QTest::newRow("35 protection current") << 35 << hex("01 F4 01") << 1;
    QTest::newRow("35 joint 0") << 35 << hex("00 F4 01") << 0;
    QTest::newRow("36 min start force") << 36 << hex("04 10") << 1;
    QTest::newRow("37 max torque") << 37 << hex("01 E8 03") << 1;
    QTest::newRow("40 cvp") << 40 << hex("00 00") << 1;
    QTest::newRow("52 torque switch") << 52 << hex("0A 01") << 1;
    QTest::newRow("128 lock flag") << 128 << hex("01") << 1;
    QTest::newRow("193 serial number") << 193 << QByteArray("ABCDEFGHIJKLMNOPQRS") << 1;
    QTest::newRow("193 short serial number") << 193 << QByteArray("ABC") << 0;
}

void TestSimHand::statusCommands()
{
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(int, status);
    SimHand hand;
    Line line(hand.portName());
    QVERIFY(line.opened);
    const QByteArray expected = reply(quint8(command), QByteArray(1, char(status)));
    QCOMPARE(line.ask(request(quint8(command), data), int(expected.size())), expected);
}

// Echoed values and the state the commands leave behind.
void TestSimHand::echoesAndState()
{
    SimHand hand;
    Line line(hand.portName());
    QVERIFY(line.opened);

    // Echoes of joint-addressed values, clamped at 4096; joint 0 is echoed, nothing stored.
    QCOMPARE(line.ask(request(22, hex("02 00 20")), 11), reply(22, hex("02 00 10")));
    QCOMPARE(hand.motorPositions().at(1), quint16(4096));
    QCOMPARE(line.ask(request(27, hex("05 64 00")), 11), reply(27, hex("05 64 00")));
    QCOMPARE(line.ask(request(28, hex("05 FF FF")), 11), reply(28, hex("05 00 10")));
    QCOMPARE(hand.minLimits().at(4), quint16(100));
    QCOMPARE(hand.maxLimits().at(4), quint16(4096));
    QCOMPARE(line.ask(request(6, hex("00 00 01")), 11), reply(6, hex("00 00 01")));
    QCOMPARE(hand.targets().at(0), quint16(4000));

    // Limits reply: ten lower then ten upper words.
    const QByteArray limits = line.ask(request(48), 48);
    QCOMPARE(limits.size(), 48);
    QCOMPARE(quint8(limits[4]), quint8(41));
    QCOMPARE(limits.mid(6 + 8, 2), le16(100));
    QCOMPARE(limits.mid(6 + 20 + 8, 2), le16(4096));

    // Command 8: positions clamped, the status frame of 60 data bytes.
    QByteArray targets;
    for (int j = 1; j <= 10; ++j)
        targets += le16(j == 10 ? 9000 : quint16(j * 10));
    hand.setSpeed(1, 77);
    hand.setCurrent(1, 255 * 3);
    const QByteArray status = line.ask(request(8, targets), 68);
    QCOMPARE(status.size(), 68);
    QCOMPARE(quint8(status[4]), quint8(61));
    QCOMPARE(status.mid(6, 2), le16(10));
    QCOMPARE(status.mid(6 + 18, 2), le16(4096));
    QCOMPARE(status.mid(6 + 20, 2), le16(77));
    QCOMPARE(quint8(status[6 + 40]), quint8(3));
    QCOMPARE(hand.positions().at(9), quint16(4096));

    // Command 50 takes positions and speeds.
    QByteArray fifty;
    for (int j = 1; j <= 10; ++j)
        fifty += le16(quint16(1000 + j));
    for (int j = 1; j <= 10; ++j)
        fifty += le16(quint16(j));
    fifty += QByteArray(10, 0);
    const QByteArray status50 = line.ask(request(50, fifty), 68);
    QCOMPARE(status50.size(), 68);
    QCOMPARE(status50.mid(6, 20), fifty.left(20));
    QCOMPARE(status50.mid(26, 20), fifty.mid(20, 20));

    // Serial number, tactile blocks, temperatures.
    QCOMPARE(line.ask(request(193, "TAVRO-2026-0000042X"), 9), reply(193, hex("01")));
    QCOMPARE(line.ask(request(194), 27), reply(194, "TAVRO-2026-0000042X"));
    hand.setTactile(1, QByteArray(16, 'a'));
    hand.setTactile(7, QByteArray(25, 'z'));
    QCOMPARE(line.ask(request(18), 56), reply(18, QByteArray(16, 'a') + QByteArray(32, 0)));
    QCOMPARE(line.ask(request(20), 58), reply(20, QByteArray(25, 0) + QByteArray(25, 'z')));
    hand.setTemperature(2, -5);
    const QByteArray temps = line.ask(request(12), 18);
    QCOMPARE(qint8(temps[7]), qint8(-5));

    // Enable state through command 1 and the handshake's last byte.
    QCOMPARE(line.ask(request(1, hex("00")), 9), reply(1, hex("01")));
    QCOMPARE(hand.enabled(), 0);
    QCOMPARE(line.ask(request(205), 18).at(15), char(0));
    QCOMPARE(line.ask(request(2), 9), reply(2, hex("00")));
    QCOMPARE(hand.cvpEnable(), quint16(0));
    // A built-in action is recorded and refused; nothing moves.
    const QVector<quint16> before = hand.targets();
    QCOMPARE(line.ask(request(15, hex("07")), 9), reply(15, hex("00")));
    QCOMPARE(hand.lastBuiltinAction(), 7);
    QCOMPARE(hand.targets(), before);

    // Silent commands still change state.
    line.send(request(21, hex("03 02")));
    QTRY_COMPARE_WITH_TIMEOUT(hand.runMode(3), 2, 60000);
    line.send(request(29));
    QTRY_COMPARE_WITH_TIMEOUT(hand.minLimits().at(4), quint16(0), 60000);
}

// Command 208 carries the register image of the record joint: 56 bytes on
// model "3606", 49 on "2304"; the record decodes densely in address order.
void TestSimHand::registerRecords_data()
{
    QTest::addColumn<int>("joint");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("wideAddress");
    QTest::addColumn<int>("wideEntry");
    QTest::newRow("joint 1 (3606)") << 1 << 56 << 40 << 28 << 25;
    QTest::newRow("joint 4 (2304)") << 4 << 49 << 26 << 24 << 20;
    QTest::newRow("joint 10 (3606)") << 10 << 56 << 40 << 31 << 27;
    QTest::newRow("joint 9 (2304)") << 9 << 49 << 26 << 16 << 14;
}

void TestSimHand::registerRecords()
{
    QFETCH(int, joint);
    QFETCH(int, bytes);
    QFETCH(int, entries);
    QFETCH(int, wideAddress);
    QFETCH(int, wideEntry);

    SimHand hand;
    hand.setRecordJoint(joint);
    hand.setRegister(joint, wideAddress, 0x1234);
    hand.setRegister(0, 6, 5); // whole-hand part
    Line line(hand.portName());
    QVERIFY(line.opened);

    const QByteArray got = line.ask(request(208), bytes + 8);
    QCOMPARE(got.size(), bytes + 8);
    QCOMPARE(got, reply(208, hand.registerImage(joint).left(bytes)));
    const QByteArray data = got.mid(6, bytes);
    QCOMPARE(quint8(data[wideAddress]), quint8(0x34));
    QCOMPARE(quint8(data[wideAddress + 1]), quint8(0x12));
    QCOMPARE(quint8(data[6]), quint8(5));

    // Decode densely as a host would, independently of the hand's helper.
    QVector<int> decoded;
    for (int a : simhand::registerAddresses(joint)) {
        int v = quint8(data[a]);
        if (simhand::isWideRegister(joint, a))
            v |= quint8(data[a + 1]) << 8;
        decoded.append(v);
    }
    QCOMPARE(decoded.size(), entries);
    QCOMPARE(decoded.at(wideEntry), 0x1234);
    QCOMPARE(decoded, hand.record(joint));
}

// Register commands land in the register image at their addresses.
void TestSimHand::registerWrites()
{
    SimHand hand;
    Line line(hand.portName());
    QVERIFY(line.opened);
    QCOMPARE(line.ask(request(37, hex("02 10 27")), 9), reply(37, hex("01"))); // 10000 -> 3250
    QCOMPARE(hand.registerValue(2, 16), 3250);
    QCOMPARE(line.ask(request(36, hex("04 C8")), 9), reply(36, hex("01")));
    QCOMPARE(hand.registerValue(4, 24), 200);
    QCOMPARE(line.ask(request(35, hex("01 34 12")), 9), reply(35, hex("01")));
    QCOMPARE(hand.registerValue(1, 28), 0x1234);
    QCOMPARE(line.ask(request(34, hex("01 2A 00")), 9), reply(34, hex("01")));
    QCOMPARE(hand.registerValue(1, 38), 42);
    QCOMPARE(line.ask(request(33, hex("01 09 00")), 9), reply(33, hex("01")));
    QCOMPARE(hand.registerValue(1, 39), 9);
    QCOMPARE(line.ask(request(52, hex("07 02")), 9), reply(52, hex("01")));
    QCOMPARE(hand.registerValue(7, 40), 2);
    QCOMPARE(line.ask(request(128, hex("01")), 9), reply(128, hex("01")));
    QCOMPARE(hand.registerValue(1, 55), 1);
    QCOMPARE(hand.registerValue(4, 48), 1);
    QCOMPARE(line.ask(request(27, hex("04 0A 00")), 11), reply(27, hex("04 0A 00")));
    hand.setRecordJoint(4);
    const QByteArray rec = line.ask(request(208), 57);
    QCOMPARE(rec.mid(6 + 9, 2), le16(10));
    QCOMPARE(rec.mid(6 + 24, 2), le16(200));
    QCOMPARE(quint8(rec[6 + 48]), quint8(1));
}

// What may precede a request on the line; the request after it is answered.
void TestSimHand::frameRulesOnReceive_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("badFrames");
    QTest::newRow("nothing") << QByteArray() << 0;
    QTest::newRow("stray bytes") << hex("00 EE 11 EE") << 0;
    QTest::newRow("header without a frame") << hex("EE AA EE") << 0;
    QTest::newRow("n = 0") << hex("EE AA FF 07 00 09 00") << 0;
    QTest::newRow("n too long for a request") << hex("EE AA FF 07 C8 09 00") << 0;
    QTest::newRow("damaged CRC") << hex("EE AA FF 07 01 09 7A 0C") << 1;
    QTest::newRow("damaged data") << hex("EE AA FF 07 04 06 03 00 09 82 38") << 1;
}

void TestSimHand::frameRulesOnReceive()
{
    QFETCH(QByteArray, before);
    QFETCH(int, badFrames);
    SimHand hand;
    Line line(hand.portName());
    QVERIFY(line.opened);
    const QByteArray answer13 = reply(13, le16(0));

    line.send(before + request(13));
    QCOMPARE(line.readAtLeast(10), answer13);
    QCOMPARE(line.readFor(100), QByteArray());
    QCOMPARE(hand.badFrames(), badFrames);
    QCOMPARE(hand.requests().size(), 1);
    QCOMPARE(hand.receivedBytes(), before + request(13));
}

// A request split across writes is answered once complete; two requests in
// one write are both answered; the hand's own id is answered like 0x07FF.
void TestSimHand::requestsInParts()
{
    SimHand hand;
    Line line(hand.portName());
    QVERIFY(line.opened);
    const QByteArray answer13 = reply(13, le16(0));

    const QByteArray req = request(13);
    line.send(req.left(3));
    QCOMPARE(line.readFor(100), QByteArray());
    line.send(req.mid(3));
    QCOMPARE(line.readAtLeast(10), answer13);

    line.send(request(13) + request(205));
    const QByteArray both = line.readAtLeast(10 + 18);
    QCOMPARE(both.left(10), answer13);
    QCOMPARE(both.size(), 28);
    QCOMPARE(quint8(both[10 + 5]), quint8(205));

    QCOMPARE(line.ask(request(13, {}, 0x0001), 10), answer13);
}

void TestSimHand::deviceIdChange()
{
    SimHand hand(0x0021);
    QCOMPARE(hand.deviceId(), quint16(0x21));
    Line line(hand.portName());
    QVERIFY(line.opened);
    QCOMPARE(line.ask(request(4, le16(0x0155), 0x0021), 9), reply(4, hex("01"), 0x0021));
    QCOMPARE(hand.deviceId(), quint16(0x0155));
    QCOMPARE(line.ask(request(13), 10), reply(13, le16(0), 0x0155));
    line.send(request(13, {}, 0x0021)); // the old id is no longer this hand's
    QCOMPARE(line.readFor(200), QByteArray());
    QCOMPARE(hand.registerValue(0, 5), 0x55);
}

void TestSimHand::movesTowardTargets()
{
    SimHand hand;
    hand.setMoveRate(100); // 2000 steps take 20 s
    hand.setPosition(3, 1000);
    Line line(hand.portName());
    QVERIFY(line.opened);
    // Command 6 is answered with where the joint stands, not the target it
    // was given (which the caller would store as its position).
    const QByteArray answer = line.ask(request(6, hex("03 B8 0B")), 11);
    QCOMPARE(answer.size(), 11);
    QCOMPARE(answer.left(6), reply(6, hex("03 00 00")).left(6));
    const quint16 answered = quint16(quint8(answer[7]) | quint8(answer[8]) << 8);
    QVERIFY2(answered >= 1000 && answered < 3000, qPrintable(QString::number(answered)));
    QCOMPARE(answer, reply(6, QByteArray(1, 3) + le16(answered)));
    QCOMPARE(hand.target(3), quint16(3000));
    QTRY_VERIFY_WITH_TIMEOUT(hand.position(3) > 1000, 60000);
    QVERIFY(hand.position(3) < 3000);
    const quint16 reported = replyWords(line.ask(request(9), 28)).at(2);
    QVERIFY(reported > 1000 && reported < 3000);
    // While the joint travels it reports the rate and a working current;
    // the joints standing still report neither.
    const QByteArray currents = line.ask(request(10), 28);
    QCOMPARE(currents.mid(6 + 2 * 2, 2), le16(SimHand::kMovingCurrent));
    QCOMPARE(currents.mid(6, 2), le16(SimHand::kHoldingCurrent));
    QCOMPARE(hand.speeds().at(2), quint16(100));
    QCOMPARE(hand.speeds().at(0), quint16(0));
    hand.setMoveRate(0);
    QCOMPARE(hand.position(3), quint16(3000));
    // Without a move rate the joint is at its target when it answers.
    QCOMPARE(line.ask(request(6, hex("03 D0 07")), 11), reply(6, hex("03 D0 07")));
}

// The currents of a lifelike hand, in 0.01 A: a holding current while it
// stands, a higher one while a joint or its motor travels, both within the
// test station's aging limit; a status frame carries them as 0.
void TestSimHand::currentsWithinTheStationLimit()
{
    QVERIFY(SimHand::kHoldingCurrent > 0);
    QVERIFY(SimHand::kHoldingCurrent < SimHand::kMovingCurrent);
    QVERIFY(SimHand::kMovingCurrent <= kStationCurrentLimit);

    SimHand hand;
    simhand::makeLifelike(hand, 1);
    Line line(hand.portName());
    QVERIFY(line.opened);
    const QVector<quint16> holding(10, SimHand::kHoldingCurrent);
    QCOMPARE(replyWords(line.ask(request(10), 28)), holding);

    hand.setMoveRate(10); // the travels below take minutes
    QByteArray pose;
    for (int j = 1; j <= 10; ++j)
        pose += le16(j == 5 ? 1000 : hand.targets().at(j - 1));
    const QByteArray status = line.ask(request(8, pose), 68);
    QCOMPARE(status.size(), 68);
    QCOMPARE(status.mid(6 + 40, 10), QByteArray(10, 0));
    QCOMPARE(line.ask(request(22, hex("08 00 00")), 11), reply(22, hex("08 00 00")));
    QTRY_VERIFY_WITH_TIMEOUT(hand.motorPositions().at(7) < 4000, 60000);
    QVERIFY(hand.motorPositions().at(7) > 0);
    QCOMPARE(hand.motorTargets().at(7), quint16(0));

    QVector<quint16> moving = holding;
    moving[4] = SimHand::kMovingCurrent; // the joint travels
    moving[7] = SimHand::kMovingCurrent; // the motor travels
    QCOMPARE(replyWords(line.ask(request(10), 28)), moving);

    hand.setMoveRate(0); // both arrive
    QCOMPARE(hand.position(5), quint16(1000));
    QCOMPARE(hand.motorPositions().at(7), quint16(0));
    hand.setMoveRate(100);
    QCOMPARE(replyWords(line.ask(request(10), 28)), holding);
}

// Every joint and its motor start at the initial pose the pages send, and
// within the limits the hand reports for them.
void TestSimHand::initialPoseWithinLimits()
{
    SimHand hand;
    Line line(hand.portName());
    QVERIFY(line.opened);
    const QVector<quint16> positions = replyWords(line.ask(request(9), 28));
    const QVector<quint16> motors = replyWords(line.ask(request(25), 28));
    const QByteArray limits = line.ask(request(48), 48);
    QCOMPARE(limits.size(), 48);
    const QVector<quint16> lower = replyWords(limits);
    const QVector<quint16> upper = replyWords(limits.mid(20));
    QCOMPARE(positions, QVector<quint16>({4000, 4000, 4000, 2048, 4000, 4000, 2048, 4000, 2048, 4000}));
    QCOMPARE(motors, positions);
    for (int j = 1; j <= 10; ++j) {
        const int i = j - 1;
        QVERIFY2(lower[i] <= positions[i] && positions[i] <= upper[i],
                 qPrintable(QStringLiteral("joint %1 at %2, limits %3 to %4")
                                .arg(j).arg(positions[i]).arg(lower[i]).arg(upper[i])));
        // The register record says the same as command 48.
        QCOMPARE(hand.registerValue(j, 9), int(lower[i]));
        QCOMPARE(hand.registerValue(j, 11), int(upper[i]));
    }
}

// Once the hand has taken an interval with command 40 it sends its status
// frame of command 50 unasked, every interval, following the joints' motion,
// until command 40 with 0; a refused switch-on starts nothing.
void TestSimHand::realTimeFrames_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("taken: frames until switched off") << false;
    QTest::newRow("refused: no frames") << true;
}

void TestSimHand::realTimeFrames()
{
    QFETCH(bool, refused);
    SimHand hand;
    hand.setMoveRate(1000);
    Line line(hand.portName());
    QVERIFY(line.opened);
    // Joint 2 travels for 3 s.
    QCOMPARE(line.ask(request(6, hex("02 E8 03")), 11).left(6), reply(6, hex("02 00 00")).left(6));
    if (refused)
        hand.setBehaviour(40, SimHand::Behaviour::status(0));
    line.send(request(40, le16(refused ? 1 : 20)));
    QByteArray pending;
    QCOMPARE(line.nextFrame(pending), reply(40, QByteArray(1, refused ? 0 : 1)));

    if (refused) {
        QCOMPARE(hand.cvpEnable(), quint16(0));
        QCOMPARE(pending + line.readFor(100), QByteArray());
        return;
    }
    QCOMPARE(hand.cvpEnable(), quint16(20));
    quint16 last = 4000;
    for (int k = 0; k < 3; ++k) {
        const QByteArray frame = line.nextFrame(pending);
        const QByteArray data = frame.mid(6, 60);
        QCOMPARE(frame, reply(50, data));
        const QVector<quint16> positions = replyWords(frame);
        const QVector<quint16> speeds = replyWords(frame.mid(20));
        QVERIFY2(positions[1] < last, qPrintable(QString::number(positions[1])));
        last = positions[1];
        QCOMPARE(positions[0], quint16(4000));
        QCOMPARE(speeds[1], quint16(1000));
        QCOMPARE(speeds[0], quint16(0));
        // Current bytes: the working current in units of 255 (0.4 A: 0).
        QCOMPARE(data.mid(40, 10), QByteArray(10, 0));
    }

    // Switched off: frames may come until the answer, none after it.
    line.send(request(40, le16(0)));
    const QByteArray off = reply(40, hex("01"));
    QByteArray frame;
    do {
        frame = line.nextFrame(pending);
    } while (!frame.isEmpty() && frame != off);
    QCOMPARE(frame, off);
    QCOMPARE(hand.cvpEnable(), quint16(0));
    QCOMPARE(pending, QByteArray());
    QCOMPARE(line.ask(request(13), 10), reply(13, le16(0)));
}

// With nobody reading the line the frames are dropped, not kept to pile up;
// once someone reads again they flow again.
void TestSimHand::realTimeFramesNotHoardedWithoutAReader()
{
    SimHand hand;
    {
        Line line(hand.portName());
        QVERIFY(line.opened);
        line.send(request(40, le16(1)));
        QByteArray pending;
        QCOMPARE(line.nextFrame(pending), reply(40, hex("01")));
    }
    // The line fills up: one frame waits for room.
    QVERIFY(QTest::qWaitFor([&] { return hand.queuedOutput() > 0; }, 120000));
    const int due = hand.realTimeFramesDue();
    QVERIFY(QTest::qWaitFor([&] { return hand.realTimeFramesDue() >= due + 50; }, 120000));
    QCOMPARE(hand.queuedOutput(), 1);

    Line line(hand.portName());
    QVERIFY(line.opened);
    const int flowing = hand.realTimeFramesDue();
    QVERIFY(QTest::qWaitFor(
        [&] {
            line.port.waitForReadyRead(10);
            line.port.readAll();
            return hand.realTimeFramesDue() >= flowing + 50 && hand.queuedOutput() == 0;
        },
        120000));
}

// Hand n reports serial number n; hand 1's is the default of every hand.
void TestSimHand::serialNumbers()
{
    QCOMPARE(simhand::serialNumberFor(1), QByteArray("SIMHAND000000000001"));
    QCOMPARE(SimHand().serialNumber(), simhand::serialNumberFor(1));
    QSet<QByteArray> seen;
    for (int n = 1; n <= 64; ++n) {
        QCOMPARE(simhand::serialNumberFor(n).size(), 19);
        seen.insert(simhand::serialNumberFor(n));
    }
    QCOMPARE(seen.size(), 64);

    SimHand hand;
    simhand::makeLifelike(hand, 12);
    Line line(hand.portName());
    QVERIFY(line.opened);
    QCOMPARE(line.ask(request(194), 27), reply(194, "SIMHAND000000000012"));
}

// With the tactile records following the fingers, a finger's pad is 0 while
// it stands open, turns non-zero while its flexion joint closes and reads
// 100 at its tip once closed; the fingers that stand still and the back of
// the hand stay 0. Scripted records come back when it is switched off.
void TestSimHand::tactileFollowsClosing()
{
    SimHand hand;
    simhand::makeLifelike(hand, 1);
    hand.setTactile(2, QByteArray(16, 'x'));
    Line line(hand.portName());
    QVERIFY(line.opened);
    QCOMPARE(line.ask(request(18), 56), reply(18, QByteArray(48, 0)));

    hand.setMoveRate(10); // the index finger closes over minutes
    QCOMPARE(line.ask(request(6, hex("05 00 00")), 11).size(), 11);
    QByteArray index;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        const QByteArray tips = line.ask(request(18), 56);
        QCOMPARE(tips.size(), 56);
        index = tips.mid(6 + 16, 16);
        QCOMPARE(tips.mid(6, 16), QByteArray(16, 0)); // the thumb stands open
        if (index != QByteArray(16, 0))
            break;
    }
    QVERIFY(index != QByteArray(16, 0));
    QVERIFY(hand.position(5) > 0); // still closing
    QVERIFY(quint8(index[1]) >= quint8(index[15])); // the tip presses hardest
    const QByteArray palmAndBack = line.ask(request(20), 58);
    QCOMPARE(palmAndBack.mid(6 + 25, 25), QByteArray(25, 0));

    hand.setMoveRate(0);
    QCOMPARE(quint8(hand.tactile(2).at(1)), quint8(100));
    QVERIFY(quint8(hand.tactile(6).at(12)) > 0); // the palm's centre

    hand.setTactileFollowsFingers(false);
    QCOMPARE(line.ask(request(18), 56), reply(18, QByteArray(16, 0) + QByteArray(16, 'x') + QByteArray(16, 0)));
}

// Scripted answers to command 13 (fault code 0x0000).
void TestSimHand::scripted_data()
{
    using B = SimHand::Behaviour;
    const QByteArray normal = reply(13, le16(0));
    QTest::addColumn<bool>("global");
    QTest::addColumn<SimHand::Behaviour>("behaviour");
    QTest::addColumn<QByteArray>("expected");

    B silent; silent.silent = true;
    B status; status.statusByte = 0;
    B crc; crc.crc5555 = true;
    B foreign; foreign.foreignId = 0x0002;
    B garbage; garbage.garbageBefore = hex("01 02 EE");
    B twice; twice.twice = true;
    B append; append.appendAfter = reply(50, QByteArray(60, 1));
    B data; data.data = hex("AA BB CC");
    B combo; combo.garbageBefore = hex("FF"); combo.crc5555 = true; combo.foreignId = 7;

    QTest::newRow("silent") << false << silent << QByteArray();
    QTest::newRow("global silent") << true << silent << QByteArray();
    QTest::newRow("status byte") << false << status << reply(13, hex("00"));
    QTest::newRow("crc 5555") << false << crc << simhand::buildFrame(1, 13, le16(0), true);
    QTest::newRow("foreign id") << false << foreign << reply(13, le16(0), 0x0002);
    QTest::newRow("garbage before") << false << garbage << hex("01 02 EE") + normal;
    QTest::newRow("two replies in one write") << false << twice << normal + normal;
    QTest::newRow("reply and a status frame") << true << append << normal + reply(50, QByteArray(60, 1));
    QTest::newRow("other data") << false << data << reply(13, hex("AA BB CC"));
    QTest::newRow("garbage, 5555 and foreign id") << false << combo
                                                  << hex("FF") + simhand::buildFrame(7, 13, le16(0), true);
}

void TestSimHand::scripted()
{
    QFETCH(bool, global);
    QFETCH(SimHand::Behaviour, behaviour);
    QFETCH(QByteArray, expected);

    SimHand hand;
    Line line(hand.portName());
    QVERIFY(line.opened);
    SimHand::Behaviour once = behaviour;
    once.times = 1;
    if (global)
        hand.setGlobalBehaviour(once);
    else
        hand.setBehaviour(13, once);

    line.send(request(13));
    if (expected.isEmpty())
        QCOMPARE(line.readFor(300), QByteArray());
    else
        QCOMPARE(line.readAtLeast(int(expected.size())), expected);
    // Used up after one reply: the next answer is normal again.
    QCOMPARE(line.ask(request(13), 10), reply(13, le16(0)));
    QCOMPARE(line.readFor(50), QByteArray());

    // A per-command behaviour applies only to its command and lasts.
    // An answer is awaited as long as a loaded machine needs; silence can
    // only be watched for a while.
    hand.setBehaviour(12, behaviour);
    QCOMPARE(line.ask(request(13), 10), reply(13, le16(0)));
    auto answerTo12 = [&] {
        line.send(request(12));
        if (expected.isEmpty())
            return line.readFor(300);
        // Two statements: the operands of one + may be read in either order.
        QByteArray answer = line.readAtLeast(1);
        return answer + line.readFor(200);
    };
    answerTo12();
    QCOMPARE(answerTo12().isEmpty(), expected.isEmpty());
    hand.clearBehaviours();
    QByteArray temperatures;
    for (qint8 t : hand.temperatures())
        temperatures.append(char(t));
    QVERIFY(line.ask(request(12), 18).endsWith(reply(12, temperatures)));
}

void TestSimHand::delayedAndSplitReplies()
{
    SimHand hand;
    Line line(hand.portName());
    QVERIFY(line.opened);
    const QByteArray normal = reply(13, le16(0));

    hand.setBehaviour(13, SimHand::Behaviour::delayed(400));
    QElapsedTimer t;
    t.start();
    line.send(request(13));
    QCOMPARE(line.readAtLeast(10), normal);
    QVERIFY(t.elapsed() >= 350);
    // The delay does not hold up replies to other commands.
    line.send(request(13));
    QCOMPARE(line.ask(request(2), 9), reply(2, hex("01")));
    QCOMPARE(line.readAtLeast(10), normal);

    SimHand::Behaviour split;
    split.splitAt = 4;
    split.splitPauseMs = 300;
    hand.setBehaviour(13, split);
    line.send(request(13));
    const QByteArray first = line.readAtLeast(1);
    QVERIFY2(first.size() < normal.size(), first.toHex().constData());
    QCOMPARE(first + line.readAtLeast(int(normal.size() - first.size())), normal);
}

void TestSimHand::unsolicitedFrames()
{
    SimHand hand;
    Line line(hand.portName());
    QVERIFY(line.opened);
    hand.sendFrame(50, QByteArray(60, 2));
    QCOMPARE(line.readAtLeast(68), reply(50, QByteArray(60, 2)));
    hand.sendFrame(0x0300, 13, le16(5), true);
    QCOMPARE(line.readAtLeast(10), simhand::buildFrame(0x0300, 13, le16(5), true));
    hand.sendRaw(hex("DE AD"));
    QCOMPARE(line.readAtLeast(2), hex("DE AD"));
    QCOMPARE(hand.requests().size(), 0);
}

void TestSimHand::recordsAndWaits()
{
    SimHand hand;
    Line line(hand.portName());
    QVERIFY(line.opened);
    QVERIFY(!hand.waitForRequest(6, 50));
    const QByteArray req = request(6, hex("03 00 08"));
    line.send(hex("00") + req);
    QVERIFY(hand.waitForRequest(6, 60000));
    const auto last = hand.lastRequest(6);
    QVERIFY(last.has_value());
    QCOMPARE(last->raw, req);
    QCOMPARE(last->data, hex("03 00 08"));
    QCOMPARE(last->id, quint16(0x07FF));
    QVERIFY(last->answered);
    line.send(request(9, {}, 0x0002));
    QVERIFY(hand.waitForRequest(9, 60000));
    QVERIFY(!hand.lastRequest(9)->answered);
    line.send(request(6, hex("04 00 08")));
    QVERIFY(hand.waitForRequest(6, 60000, 2));
    QCOMPARE(hand.requests(6).size(), 2);
    QCOMPARE(hand.requests().size(), 3);
    QVERIFY(hand.receivedBytes().startsWith(hex("00") + req));
    hand.clearRequests();
    QCOMPARE(hand.requestCount(6), 0);
    QVERIFY(!hand.waitForRequest(6, 50));
}

// A whole upgrade of a 4097-byte image: request, three packets of one
// header and 32 sub-frames each, finish and reboot.
void TestSimHand::firmwareUpgrade()
{
    SimHand hand;
    Line line(hand.portName());
    QVERIFY(line.opened);
    QByteArray image(4097, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + 3) & 0xFF);

    QCOMPARE(line.ask(request(241, otaRequestData(4097, 3)), 13), otaAnswer(242, 1, 0));
    QCOMPARE(hand.otaPacketCount(), quint16(3));

    auto sendPacket = [&](int index, bool goodCrc, bool lastFrame) {
        QByteArray packet = image.mid(index * 2048, 2048);
        packet = packet.leftJustified(2048, char(0xFF));
        quint16 crc = simhand::crc16Block(reinterpret_cast<const quint8 *>(packet.constData()));
        if (!goodCrc)
            crc ^= 1;
        line.send(request(241, otaCommand(2, le16(quint16(index)) + le16(crc))));
        for (int k = 0; k < 31; ++k)
            line.send(request(240, QByteArray(1, 0) + packet.mid(k * 64, 64)));
        if (lastFrame)
            line.send(request(240, QByteArray(1, 0) + packet.mid(31 * 64, 64)));
    };

    // No answer before the 32nd sub-frame, then 0 for a matching CRC.
    sendPacket(0, true, false);
    QCOMPARE(line.readFor(300), QByteArray());
    line.send(request(240, QByteArray(1, 0) + image.mid(31 * 64, 64)));
    QCOMPARE(line.readAtLeast(13), otaAnswer(240, 0, 0));

    // A packet whose header CRC does not match is answered 1 and not kept.
    sendPacket(1, false, true);
    QCOMPARE(line.readAtLeast(13), otaAnswer(240, 0, 1));
    QCOMPARE(hand.otaPacketsVerified(), 1);
    // Finish with a packet missing: 2.
    QCOMPARE(line.ask(request(241, otaCommand(3, QByteArray(4, 0))), 13), otaAnswer(242, 3, 2));

    sendPacket(1, true, true);
    QCOMPARE(line.readAtLeast(13), otaAnswer(240, 0, 0));
    sendPacket(2, true, true);
    QCOMPARE(line.readAtLeast(13), otaAnswer(240, 0, 0));
    QCOMPARE(line.ask(request(241, otaCommand(3, QByteArray(4, 0))), 13), otaAnswer(242, 3, 0));
    QVERIFY(hand.otaFinished());
    QCOMPARE(line.ask(request(241, otaCommand(4, QByteArray(4, 0))), 13), otaAnswer(242, 4, 0));
    QCOMPARE(hand.otaReboots(), 1);
    QCOMPARE(hand.otaImageSize(), quint32(4097));
    QCOMPARE(hand.otaImage(), image);
    QCOMPARE(hand.installedImage(), image);
}

// Steps scripted to go unanswered, and what a reboot does. A handshake sent
// right after a step shows whether the step was answered: the hand answers in
// order, so an answer to the step would come first.
void TestSimHand::firmwareRebootAndSilentSteps()
{
    SimHand hand;
    hand.setOtaSoftwareVersion(2, 0, 1);
    Line line(hand.portName());
    QVERIFY(line.opened);
    const QByteArray handshake = request(205);
    const auto handshakeAnswersFirst = [&](const QByteArray &step) {
        line.send(step + handshake);
        const QByteArray got = line.readAtLeast(18);
        return got.size() == 18 && quint8(got[5]) == 205;
    };
    const auto softwareVersion = [&] {
        const QByteArray got = line.ask(handshake, 18);
        return got.size() == 18 ? got.mid(9, 3).toHex() : QByteArray();
    };
    const QByteArray image(2048, char(0x5A));
    const quint16 crc = simhand::crc16Block(reinterpret_cast<const quint8 *>(image.constData()));
    QByteArray packet = request(241, otaCommand(2, le16(0) + le16(crc)));
    for (int k = 0; k < 32; ++k)
        packet += request(240, QByteArray(1, 0) + image.mid(k * 64, 64));
    const QByteArray finish = request(241, otaCommand(3, QByteArray(4, 0)));
    const QByteArray reboot = request(241, otaCommand(4, QByteArray(4, 0)));

    // An unanswered request is not taken in.
    hand.setOtaResult(SimHand::OtaStep::Request, SimHand::kOtaNoAnswer);
    QVERIFY(handshakeAnswersFirst(request(241, otaRequestData(2048, 1))));
    QCOMPARE(hand.otaPacketCount(), quint16(0));
    hand.setOtaResult(SimHand::OtaStep::Request, -1);
    QCOMPARE(line.ask(request(241, otaRequestData(2048, 1)), 13), otaAnswer(242, 1, 0));

    // An unanswered packet is not kept.
    hand.setOtaPacketResult(SimHand::kOtaNoAnswer);
    QVERIFY(handshakeAnswersFirst(packet));
    QCOMPARE(hand.otaPacketsVerified(), 0);
    hand.setOtaPacketResult(-1);
    QCOMPARE(line.ask(packet, 13), otaAnswer(240, 0, 0));

    hand.setOtaResult(SimHand::OtaStep::Finish, SimHand::kOtaNoAnswer);
    QVERIFY(handshakeAnswersFirst(finish));
    QVERIFY(!hand.otaFinished());
    hand.setOtaResult(SimHand::OtaStep::Finish, -1);
    QCOMPARE(line.ask(finish, 13), otaAnswer(242, 3, 0));
    QCOMPARE(softwareVersion(), QByteArray("010203"));
    QVERIFY(hand.installedImage().isEmpty());

    // A hand that restarts without answering the reboot still restarts: it
    // runs the new image, reports its version and needs a new request.
    hand.setOtaResult(SimHand::OtaStep::Reboot, SimHand::kOtaNoAnswer);
    QVERIFY(handshakeAnswersFirst(reboot));
    QCOMPARE(hand.otaReboots(), 1);
    QCOMPARE(hand.installedImage(), image);
    QCOMPARE(softwareVersion(), QByteArray("020001"));
    QCOMPARE(line.ask(finish, 13), otaAnswer(242, 3, 1));
}

void TestSimHand::firmwareUpgradeRefusals()
{
    SimHand hand;
    Line line(hand.portName());
    QVERIFY(line.opened);
    const QByteArray finish = request(241, otaCommand(3, QByteArray(4, 0)));
    QCOMPARE(line.ask(finish, 13), otaAnswer(242, 3, 1));                               // no request yet
    QCOMPARE(line.ask(request(241, otaRequestData(4097, 2)), 13), otaAnswer(242, 1, 3)); // count disagrees
    QCOMPARE(line.ask(request(241, otaRequestData(0, 0)), 13), otaAnswer(242, 1, 3));
    hand.setOtaResult(SimHand::OtaStep::Request, 2);
    QCOMPARE(line.ask(request(241, otaRequestData(2048, 1)), 13), otaAnswer(242, 1, 2));
    hand.setOtaResult(SimHand::OtaStep::Request, -1);
    QCOMPARE(line.ask(request(241, otaRequestData(2048, 1)), 13), otaAnswer(242, 1, 0));

    // A forced packet verdict; sub-frames of the wrong size are ignored.
    hand.setOtaPacketResult(5);
    line.send(request(241, otaCommand(2, le16(0) + le16(0))));
    line.send(request(240, QByteArray(64, 0)));
    for (int k = 0; k < 32; ++k)
        line.send(request(240, QByteArray(65, 0)));
    QCOMPARE(line.readAtLeast(13), otaAnswer(240, 0, 5));
    QCOMPARE(line.readFor(100), QByteArray());
    QCOMPARE(hand.otaPacketsVerified(), 0);

    // Behaviours apply to the upgrade answers too.
    hand.setBehaviour(241, SimHand::Behaviour::status(9).once());
    QCOMPARE(line.ask(finish, 9), reply(242, hex("09")));
    hand.setBehaviour(241, SimHand::Behaviour::silence());
    line.send(finish);
    QCOMPARE(line.readFor(300), QByteArray());
}

void TestSimHand::vanishing()
{
    SimHand hand;
    {
        Line line(hand.portName());
        QVERIFY(line.opened);
        QCOMPARE(line.ask(request(13), 10), reply(13, le16(0)));
    } // a test closes its port before the device goes away...
    hand.vanish();
    QVERIFY(hand.hasVanished());
    QVERIFY(!hand.isValid());
    hand.vanish(); // a second time does nothing

    // ...or keeps it open to see the device vanish: the port reports an error.
    SimHand other;
    Line line(other.portName());
    QVERIFY(line.opened);
    QCOMPARE(line.ask(request(13), 10), reply(13, le16(0)));
    other.vanish();
    QElapsedTimer t;
    t.start();
    while (line.port.error() == QSerialPort::NoError && t.elapsed() < 60000)
        line.port.waitForReadyRead(50);
    QVERIFY(line.port.error() != QSerialPort::NoError);
    line.port.close();
}

void TestSimHand::executable()
{
    QProcess process;
    process.start(QStringLiteral(SIMHAND_EXE), {QStringLiteral("2")});
    QVERIFY(process.waitForStarted(60000));
    QStringList names;
    QElapsedTimer t;
    t.start();
    while (names.size() < 2 && t.elapsed() < 60000) {
        if (!process.canReadLine())
            process.waitForReadyRead(200);
        while (process.canReadLine())
            names << QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    QCOMPARE(names.size(), 2);
    QVERIFY(names[0] != names[1]);
    // Each is a hand as a person tries the tool with: its own serial number.
    for (int n = 1; n <= 2; ++n) {
        Line line(names[n - 1]);
        QVERIFY2(line.opened, qPrintable(names[n - 1]));
        QCOMPARE(line.ask(request(13), 10), reply(13, le16(0)));
        QCOMPARE(line.ask(request(194), 27), reply(194, simhand::serialNumberFor(n)));
    }
    process.terminate();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    QProcess bad;
    bad.start(QStringLiteral(SIMHAND_EXE), {QStringLiteral("zero")});
    QVERIFY(bad.waitForFinished(60000));
    QCOMPARE(bad.exitCode(), 2);
}


QTEST_GUILESS_MAIN(TestSimHand)
#include "tst_simhand.moc"
