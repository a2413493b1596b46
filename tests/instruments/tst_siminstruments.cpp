// The simulated instruments themselves, seen through a plain serial port:
// later tests of the test station rely on what they answer and record.

#include "tools/siminstruments/siminstruments.h"

#include "tests/support/serialread.h"

#include <QSerialPort>
#include <QtTest>

using siminstruments::SimForceGauge;
using siminstruments::SimLaserSensor;

namespace {

// Bound in milliseconds of each wait; a passing run goes on as soon as the bytes arrive.
constexpr int kWait = 10000;

// Callers that expect no answer pass a short timeout, 200 or 300 ms, so confirming silence does
// not cost the full wait.
QByteArray readFor(QSerialPort &port, int count, int timeoutMs = kWait)
{
    return readAtLeast(port, count, timeoutMs);
}

} // namespace

class TestSimInstruments : public QObject
{
    Q_OBJECT
private slots:
    void laserAnswersOnlyItsRequest_data();
    void laserAnswersOnlyItsRequest();
    void laserScript();
    void gaugeLines();
    void readingsFromASource();
};

void TestSimInstruments::laserAnswersOnlyItsRequest_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<int>("requests");

    // The sensor must find its request with a valid CRC in any framing and answer once per
    // complete copy; a wrong CRC byte or a first byte other than 01 gets no answer.
    const QByteArray req = QByteArray::fromHex("01040000000271CB");
    QTest::newRow("exact") << QList<QByteArray>{req} << 1;
    QTest::newRow("in two writes") << QList<QByteArray>{req.left(3), req.mid(3)} << 1;
    QTest::newRow("after noise") << QList<QByteArray>{QByteArray("\x00\xff\x01", 3) + req} << 1;
    QTest::newRow("two at once") << QList<QByteArray>{req + req} << 2;
    QTest::newRow("wrong crc") << QList<QByteArray>{QByteArray::fromHex("01040000000271CC")} << 0;
    QTest::newRow("other slave") << QList<QByteArray>{QByteArray::fromHex("020400000002")} << 0;
}

void TestSimInstruments::laserAnswersOnlyItsRequest()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(int, requests);

    SimLaserSensor laser;
    laser.setValues({-200, 300});
    QSerialPort port;
    port.setPortName(laser.portName());
    QVERIFY(port.open(QIODevice::ReadWrite));

    QByteArray all;
    for (const QByteArray &w : writes) {
        all += w;
        port.write(w);
        QVERIFY(port.waitForBytesWritten(kWait));
        // Waits on the running total, since the sensor records every byte received so far, not
        // just this write.
        QVERIFY(laser.waitForReceived(int(all.size()), kWait));
    }
    QCOMPARE(laser.received(), all);
    QCOMPARE(laser.requestCount(), requests);
    // The sensor's values are used in turn, so one request answers -200 and two answer -200 then
    // 300.
    const QByteArray expected = requests == 0 ? QByteArray()
        : requests == 1 ? siminstruments::laserReply(-200)
                        : siminstruments::laserReply(-200) + siminstruments::laserReply(300);
    QVERIFY(laser.waitUntilSent(kWait));
    // With no request recognized, only 200 ms are spent confirming that nothing comes back.
    QCOMPARE(readFor(port, int(expected.size()), requests ? kWait : 200), expected);
    port.close();
}

void TestSimInstruments::laserScript()
{
    SimLaserSensor laser;
    laser.setValues({1, 2});
    QSerialPort port;
    port.setPortName(laser.portName());
    QVERIFY(port.open(QIODevice::ReadWrite));
    const QByteArray req = siminstruments::laserRequest();
    auto ask = [&] {
        port.write(req);
        QVERIFY(port.waitForBytesWritten(kWait));
    };

    // The sequence starts over after its last value.
    for (int v : {1, 2, 1}) {
        ask();
        QCOMPARE(readFor(port, 9), siminstruments::laserReply(v));
    }
    // A stray byte follows the reply.
    laser.setStrayByte(true, 0xA5);
    ask();
    QCOMPARE(readFor(port, 10), siminstruments::laserReply(2) + QByteArray("\xA5", 1));
    laser.setStrayByte(false);
    // Split: the first piece alone, then the rest.
    laser.setSplit(4, 400);
    ask();
    QCOMPARE(readFor(port, 4), siminstruments::laserReply(1).left(4));
    QCOMPARE(readFor(port, 5), siminstruments::laserReply(1).mid(4));
    laser.setSplit(0, 0);
    // Silent: recorded, not answered.
    laser.setSilent(true);
    ask();
    // Six requests are recorded but only five were answered, so the silent sixth leaves the read
    // empty.
    QVERIFY(laser.waitForRequests(6, kWait));
    QCOMPARE(readFor(port, 1, 300), QByteArray());
    QCOMPARE(laser.replyCount(), 5);
    QCOMPARE(laser.received(), req.repeated(6));
    port.close();
}

void TestSimInstruments::gaugeLines()
{
    SimForceGauge gauge;
    QSerialPort port;
    port.setPortName(gauge.portName());
    QVERIFY(port.open(QIODevice::ReadWrite));

    const QByteArray burst("012.345\r\n-001.500\r\n");
    gauge.sendValues({12.345, -1.5});
    QCOMPARE(readFor(port, int(burst.size())), burst);

    // %1 takes the formatted reading, so 3.25 streams as ST,GS,+003.250kg with CRLF.
    gauge.setLineTemplate("ST,GS,+%1kg\r\n");
    gauge.setReading(3.25);
    gauge.setRate(500);
    gauge.setStreaming(true);
    QVERIFY(gauge.waitForLinesStreamed(5, kWait));
    gauge.setMalformedLine("12.34 N\r\n");
    const qint64 lines = gauge.linesStreamed();
    QVERIFY(gauge.waitForLinesStreamed(lines + 5, kWait));
    gauge.setStreaming(false);
    QVERIFY(gauge.waitUntilSent(kWait));
    // The burst was already read, so only the bytes sent after it are awaited.
    const QByteArray text = readFor(port, int(gauge.bytesSent() - burst.size()));
    QVERIFY(text.startsWith("ST,GS,+003.250kg\r\n"));
    QVERIFY(text.endsWith("12.34 N\r\n"));
    // Silent now: nothing more comes.
    QCOMPARE(readFor(port, 1, 200), QByteArray());
    QVERIFY(gauge.received().isEmpty());
    port.close();
}

// What an instrument measures can come from a source: the laser answers
// what the source says at each request, the gauge streams it; an empty
// source returns to the scripted values.
void TestSimInstruments::readingsFromASource()
{
    std::atomic<int> measured{1234};
    SimLaserSensor laser;
    laser.setValues({7});
    // The source is consulted when a request is answered, so changing the atomic between requests
    // changes the next reply and the scripted 7 is not used.
    laser.setValueSource([&] { return measured.load(); });
    QSerialPort laserPort;
    laserPort.setPortName(laser.portName());
    QVERIFY(laserPort.open(QIODevice::ReadWrite));
    const QByteArray req = siminstruments::laserRequest();
    for (int v : {1234, -50}) {
        measured = v;
        laserPort.write(req);
        QVERIFY(laserPort.waitForBytesWritten(kWait));
        QCOMPARE(readFor(laserPort, 9), siminstruments::laserReply(v));
    }
    // An empty function removes the source, and the scripted value 7 answers again.
    laser.setValueSource({});
    laserPort.write(req);
    QVERIFY(laserPort.waitForBytesWritten(kWait));
    QCOMPARE(readFor(laserPort, 9), siminstruments::laserReply(7));
    laserPort.close();

    std::atomic<int> force{0};
    SimForceGauge gauge;
    QSerialPort gaugePort;
    gaugePort.setPortName(gauge.portName());
    QVERIFY(gaugePort.open(QIODevice::ReadWrite));
    gauge.setReading(99);
    // The source overrides setReading(99): force 0 streams as 000.000 and 12345 / 1000 as 012.345,
    // so 099.000 must never appear.
    gauge.setReadingSource([&] { return force.load() / 1000.0; });
    gauge.setStreaming(true);
    QVERIFY(readFor(gaugePort, 9).startsWith("000.000\r\n"));
    force = 12345;
    QByteArray text;
    QElapsedTimer t;
    t.start();
    // Lines streamed before the change can still arrive first, so output is gathered until 012.345
    // shows up or the wait ends.
    while (!text.contains("012.345\r\n") && t.elapsed() < kWait) {
        gaugePort.waitForReadyRead(50);
        text += gaugePort.readAll();
    }
    QVERIFY(text.contains("012.345\r\n"));
    QVERIFY(!text.contains("099.000"));
    gauge.setStreaming(false);
    gaugePort.close();
}

QTEST_GUILESS_MAIN(TestSimInstruments)
#include "tst_siminstruments.moc"
