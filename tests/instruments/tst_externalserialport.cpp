// The instrument ports over real pseudo-terminals: each port object runs in
// a thread of its own, as on the test station, and is reached only through
// queued calls; the simulated instruments answer on their own threads.

#include "links/externalserialport.h"
#include "tools/siminstruments/siminstruments.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QThread>
#include <QtTest>

#include <memory>

using siminstruments::SimForceGauge;
using siminstruments::SimLaserSensor;
using siminstruments::SimPeer;

namespace {

constexpr int kWait = 60000; // generous: sanitizers and a loaded machine

struct GaugeReading
{
    double value;
    int joint;
};

struct LaserReading
{
    QList<int> values;
    int joint;
};

// Receives the port's signals in the test's thread, queued as on the station.
class Recorder : public QObject
{
public:
    QList<GaugeReading> grip;
    QList<GaugeReading> finger;
    QList<LaserReading> laser;
    QStringList errors;
    QList<bool> opened;
    QStringList events; // "error" and "opened" in order of arrival

    void listen(ExternalSerialPort *port)
    {
        connect(port, &ExternalSerialPort::dataReceived, this,
                [this](double v, int j) { grip.append({v, j}); });
        connect(port, &ExternalSerialPort::dataReceived_3, this,
                [this](double v, int j) { finger.append({v, j}); });
        connect(port, &ExternalSerialPort::dataReceived_2, this,
                [this](QList<int> v, int j) { laser.append({v, j}); });
        connect(port, &ExternalSerialPort::errorOccurred, this, [this](QString e) {
            errors.append(e);
            events.append("error");
        });
        connect(port, &ExternalSerialPort::portOpened, this, [this](bool ok) {
            opened.append(ok);
            events.append("opened");
        });
    }
    int readings() const { return int(grip.size() + finger.size() + laser.size()); }
};

// One port object in its own thread, driven like the test station drives it.
class PortRig
{
public:
    explicit PortRig(int type) : port(new ExternalSerialPort(type))
    {
        rec.listen(port);
        port->moveToThread(&thread);
        thread.start();
    }
    ~PortRig() { shutdown(); }

    template <class F>
    void post(F f)
    {
        QMetaObject::invokeMethod(port, f, Qt::QueuedConnection);
    }
    void open(const QString &name, int baud = 9600)
    {
        post([p = port, name, baud] { p->openPort(name, baud); });
    }
    void close()
    {
        post([p = port] { p->closePort(); });
    }
    void arm(int flag, int joint)
    {
        post([p = port, flag, joint] { p->setFlag(flag, joint); });
    }
    void request()
    {
        post([p = port] { p->sendLaserRequest(); });
    }
    // Returns once the port's thread has handled everything posted before.
    void sync()
    {
        QMetaObject::invokeMethod(port, [] {}, Qt::BlockingQueuedConnection);
    }
    // Bytes the instrument sent that the port has not read yet, asked from
    // the port's own thread: the serial port is then never halfway through
    // a read, so the pty cannot be caught between handing the port its
    // input queue and refilling that queue from bytes still in transit.
    int unread(const SimPeer &sim)
    {
        int n = -1;
        QMetaObject::invokeMethod(port, [&] { n = sim.unreadByPort(); }, Qt::BlockingQueuedConnection);
        return n;
    }
    // How much of the instrument's output the port has read at least, asked
    // from the port's thread like unread(). The count of bytes sent is taken
    // first, so bytes written meanwhile can only make the answer smaller.
    qint64 readSoFar(const SimPeer &sim)
    {
        qint64 n = -1;
        QMetaObject::invokeMethod(
            port, [&] { const qint64 sent = sim.bytesSent(); n = sent - sim.unreadByPort(); },
            Qt::BlockingQueuedConnection);
        return n;
    }
    qsizetype buffered()
    {
        qsizetype n = -1;
        QMetaObject::invokeMethod(port, [&] { n = port->bufferedBytes(); }, Qt::BlockingQueuedConnection);
        return n;
    }
    // Quits and joins the thread, then deletes the port, as the station does.
    void shutdown()
    {
        if (!port)
            return;
        thread.quit();
        thread.wait();
        delete port;
        port = nullptr;
    }

    QThread thread;
    ExternalSerialPort *port;
    Recorder rec;
};

// Waits until the port has taken in everything the instrument sent and has
// evaluated it, then delivers the signals it emitted. The serial port reads
// the pty in the port's thread and hands the bytes to onReadyRead() in the
// same call, so when the port's thread finds nothing left for it in the pty,
// every byte has been evaluated and the readings are queued to this thread.
bool settle(PortRig &rig, SimPeer &sim)
{
    if (!sim.waitUntilSent(kWait))
        return false;
    QElapsedTimer t;
    t.start();
    while (rig.unread(sim) != 0) {
        if (t.elapsed() > kWait)
            return false;
        QThread::msleep(2); // the port's thread reads meanwhile
    }
    QCoreApplication::processEvents();
    return true;
}

bool openAndWait(PortRig &rig, const QString &name)
{
    const qsizetype before = rig.rec.opened.size();
    rig.open(name);
    return QTest::qWaitFor([&] { return rig.rec.opened.size() > before; }, kWait) && rig.rec.opened.last();
}

QList<double> repeated(double v, int n)
{
    return QList<double>(n, v);
}

// One laser request answered and taken in.
bool laserExchange(PortRig &rig, SimLaserSensor &laser)
{
    const int before = laser.requestCount();
    rig.request();
    return laser.waitForRequests(before + 1, kWait) && settle(rig, laser);
}

} // namespace

class TestExternalSerialPort : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void laserRequestOnlyWhenOpen();
    void laserRepliesAsTheyArrive_data();
    void laserRepliesAsTheyArrive();
    void laserReplyInTwoPieces();
    void laserTriplesPerJoint_data();
    void laserTriplesPerJoint();
    void laserReplyWithStrayByteNotEvaluated();
    void laserNoiseBeyondCapNotEvaluated();

    void gaugeAverageAfterEnoughValues_data();
    void gaugeAverageAfterEnoughValues();
    void gaugeTokenRules_data();
    void gaugeTokenRules();
    void disarmedGaugeBytesNeverReachReading();
    void closeWhileArmed();

    void openFailures_data();
    void openFailures();
    void openTwiceReopens();
    void receiveBuffersBounded_data();
    void receiveBuffersBounded();
    void vanishedInstrumentClosesPort();
    void destructionWhileReadingPending_data();
    void destructionWhileReadingPending();
};

void TestExternalSerialPort::initTestCase()
{
    // The gauges log their whole buffer at every notification.
    QLoggingCategory::setFilterRules(QStringLiteral("tavro.instruments.debug=false"));
}

void TestExternalSerialPort::laserRequestOnlyWhenOpen()
{
    SimLaserSensor laser;
    QVERIFY(laser.isValid());
    PortRig rig(ExternalSerialPort::LaserSensor);

    rig.request();
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec.errors, QStringList{"串口未打开！"}, kWait);
    QVERIFY(rig.rec.opened.isEmpty());

    QVERIFY(openAndWait(rig, laser.portName()));
    rig.request();
    QVERIFY(laser.waitForRequests(1, kWait));
    QVERIFY(settle(rig, laser));
    QCOMPARE(laser.received(), QByteArray::fromHex("01040000000271CB"));
    QCOMPARE(laser.requestCount(), 1);
    // Disarmed: the reply is read and dropped.
    QCOMPARE(rig.buffered(), 0);
    QCOMPARE(rig.rec.readings(), 0);
    QCOMPARE(rig.rec.errors.size(), 1);
}

void TestExternalSerialPort::laserRepliesAsTheyArrive_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("splitAt");
    QTest::addColumn<int>("gapMs");

    QTest::newRow("at once") << 0 << 0 << 0;
    QTest::newRow("late") << 300 << 0 << 0;
    QTest::newRow("split 4 + 5") << 0 << 4 << 150;
    QTest::newRow("split 1 + 8") << 0 << 1 << 150;
    QTest::newRow("split 8 + 1") << 0 << 8 << 150;
    QTest::newRow("late and split") << 200 << 5 << 150;
}

void TestExternalSerialPort::laserRepliesAsTheyArrive()
{
    QFETCH(int, delayMs);
    QFETCH(int, splitAt);
    QFETCH(int, gapMs);

    SimLaserSensor laser;
    laser.setValues({-200, 300, 32767});
    laser.setReplyDelayMs(delayMs);
    laser.setSplit(splitAt, gapMs);
    PortRig rig(ExternalSerialPort::LaserSensor);
    QVERIFY(openAndWait(rig, laser.portName()));
    rig.arm(1, 4);

    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rig.rec.laser.size(), 0);
        QVERIFY(laserExchange(rig, laser));
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec.laser.size(), 1, kWait);
    QCOMPARE(rig.rec.laser.first().values, (QList<int>{-200, 300, 32767}));
    QCOMPARE(rig.rec.laser.first().joint, 4);
    QCOMPARE(rig.buffered(), 0);
}

void TestExternalSerialPort::laserReplyInTwoPieces()
{
    // The pieces are sent by hand, so the port is seen between them.
    SimLaserSensor laser;
    laser.setSilent(true);
    PortRig rig(ExternalSerialPort::LaserSensor);
    QVERIFY(openAndWait(rig, laser.portName()));
    rig.arm(1, 2);

    const QByteArray replies = siminstruments::laserReply(-200) + siminstruments::laserReply(300)
                               + siminstruments::laserReply(150);
    for (int i = 0; i < 3; ++i) {
        const QByteArray reply = replies.mid(i * 9, 9);
        laser.sendRaw(reply.left(4));
        QVERIFY(settle(rig, laser));
        QCOMPARE(rig.buffered(), 4); // kept, not evaluated
        laser.sendRaw(reply.mid(4));
        QVERIFY(settle(rig, laser));
        QCOMPARE(rig.buffered(), 0); // the second piece completes the reply
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec.laser.size(), 1, kWait);
    QCOMPARE(rig.rec.laser.first().values, (QList<int>{-200, 300, 150}));
    QCOMPARE(rig.rec.laser.first().joint, 2);
}

void TestExternalSerialPort::laserTriplesPerJoint_data()
{
    // A script of steps: "aJ" arm for joint J, "dJ" disarm with J, "r" one
    // request and its reply, "c" close, "o" open again. The sensor answers
    // 1, 2, 3, ... in turn.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<QList<int>>>("triples");
    QTest::addColumn<QList<int>>("joints");

    QTest::newRow("three replies")
        << QStringList{"a4", "r", "r", "r"} << QList<QList<int>>{{1, 2, 3}} << QList<int>{4};
    QTest::newRow("fourth starts a new triple")
        << QStringList{"a4", "r", "r", "r", "r"} << QList<QList<int>>{{1, 2, 3}} << QList<int>{4};
    QTest::newRow("two triples")
        << QStringList{"a4", "r", "r", "r", "r", "r", "r"} << QList<QList<int>>{{1, 2, 3}, {4, 5, 6}}
        << QList<int>{4, 4};
    QTest::newRow("re-arm for another joint starts anew")
        << QStringList{"a3", "r", "r", "a5", "r"} << QList<QList<int>>{} << QList<int>{};
    QTest::newRow("another joint's triple is its own")
        << QStringList{"a3", "r", "r", "a5", "r", "r", "r"} << QList<QList<int>>{{3, 4, 5}}
        << QList<int>{5};
    QTest::newRow("re-arm for the same joint keeps collecting")
        << QStringList{"a3", "r", "d3", "a3", "r", "d3", "a3", "r"} << QList<QList<int>>{{1, 2, 3}}
        << QList<int>{3};
    QTest::newRow("disconnect then the same joint")
        << QStringList{"a3", "r", "r", "c", "d1", "o", "a3", "r"} << QList<QList<int>>{{1, 2, 3}}
        << QList<int>{3};
    QTest::newRow("disconnect then another joint")
        << QStringList{"a3", "r", "r", "c", "d1", "o", "a6", "r", "r", "r"}
        << QList<QList<int>>{{3, 4, 5}} << QList<int>{6};
    QTest::newRow("disarmed replies are not collected")
        << QStringList{"a3", "r", "d3", "r", "a3", "r", "r"} << QList<QList<int>>{{1, 3, 4}}
        << QList<int>{3};
}

void TestExternalSerialPort::laserTriplesPerJoint()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<QList<int>>, triples);
    QFETCH(QList<int>, joints);

    SimLaserSensor laser;
    laser.setValues({1, 2, 3, 4, 5, 6, 7, 8, 9});
    PortRig rig(ExternalSerialPort::LaserSensor);
    QVERIFY(openAndWait(rig, laser.portName()));

    for (const QString &step : steps) {
        const int n = step.mid(1).toInt();
        switch (step.at(0).toLatin1()) {
        case 'a':
            rig.arm(1, n);
            break;
        case 'd':
            rig.arm(0, n);
            break;
        case 'r':
            QVERIFY2(laserExchange(rig, laser), qPrintable(step));
            break;
        case 'c': {
            const qsizetype closes = rig.rec.opened.count(false);
            rig.close();
            QTRY_COMPARE_WITH_TIMEOUT(rig.rec.opened.count(false), closes + 1, kWait);
            break;
        }
        case 'o': {
            const qsizetype opens = rig.rec.opened.count(true);
            rig.open(laser.portName());
            QTRY_COMPARE_WITH_TIMEOUT(rig.rec.opened.count(true), opens + 1, kWait);
            break;
        }
        }
    }
    rig.sync();
    QCoreApplication::processEvents();
    QCOMPARE(rig.rec.laser.size(), triples.size());
    for (qsizetype i = 0; i < triples.size(); ++i) {
        QCOMPARE(rig.rec.laser.at(i).values, triples.at(i));
        QCOMPARE(rig.rec.laser.at(i).joint, joints.at(i));
    }
}

void TestExternalSerialPort::laserReplyWithStrayByteNotEvaluated()
{
    SimLaserSensor laser;
    laser.setValues({111, 222, 333, 444, 555, 666});
    laser.setStrayByte(true, 0x5A);
    PortRig rig(ExternalSerialPort::LaserSensor);
    QVERIFY(openAndWait(rig, laser.portName()));
    rig.arm(1, 7);

    // Ten bytes: kept, never evaluated; the next reply only adds to them.
    QVERIFY(laserExchange(rig, laser));
    QCOMPARE(rig.buffered(), 10);
    QVERIFY(laserExchange(rig, laser));
    QCOMPARE(rig.buffered(), 20);

    // Arming empties the buffer; replies after it are evaluated normally.
    laser.setStrayByte(false);
    rig.arm(1, 7);
    for (int i = 0; i < 3; ++i)
        QVERIFY(laserExchange(rig, laser));
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec.laser.size(), 1, kWait);
    QCOMPARE(rig.rec.laser.first().values, (QList<int>{333, 444, 555}));
    QCOMPARE(rig.rec.laser.first().joint, 7);
}

void TestExternalSerialPort::laserNoiseBeyondCapNotEvaluated()
{
    // Noise past the cap, then exactly a reply's worth more of it: still no
    // reply, so the values collected for the joint stay clean.
    SimLaserSensor peer; // silent unless asked: only sendRaw talks
    PortRig rig(ExternalSerialPort::LaserSensor);
    QVERIFY(openAndWait(rig, peer.portName()));
    rig.arm(1, 3);
    rig.sync();
    peer.sendRaw(QByteArray(ExternalSerialPort::kLaserBufferCap + 1, 'x'));
    QVERIFY(settle(rig, peer));
    peer.sendRaw(QByteArray(ExternalSerialPort::kLaserReplySize, 'x'));
    QVERIFY(settle(rig, peer));
    QCOMPARE(rig.buffered(), ExternalSerialPort::kLaserBufferCap);

    rig.arm(1, 3);
    rig.sync();
    for (int v : {7, 8, 9}) {
        peer.sendRaw(siminstruments::laserReply(v));
        QVERIFY(settle(rig, peer));
    }
    QCOMPARE(rig.rec.laser.size(), 1);
    QCOMPARE(rig.rec.laser.first().values, (QList<int>{7, 8, 9}));
    QCOMPARE(rig.rec.laser.first().joint, 3);
}

void TestExternalSerialPort::gaugeAverageAfterEnoughValues_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("joint");
    QTest::newRow("grip gauge") << int(ExternalSerialPort::GripGauge) << 2;
    QTest::newRow("single-finger gauge") << int(ExternalSerialPort::FingerGauge) << 5;
}

void TestExternalSerialPort::gaugeAverageAfterEnoughValues()
{
    QFETCH(int, type);
    QFETCH(int, joint);

    SimForceGauge gauge;
    PortRig rig(type);
    QVERIFY(openAndWait(rig, gauge.portName()));
    rig.arm(1, joint);
    rig.sync();

    // The first 130 values (the joint still pressing) are left out; the
    // window runs to the newest value.
    QList<double> values = repeated(500.5, 130) + repeated(10.0, 70);
    gauge.sendValues(values.mid(0, 120));
    QVERIFY(settle(rig, gauge));
    gauge.sendValues(values.mid(120));
    QVERIFY(settle(rig, gauge));
    QCOMPARE(rig.rec.readings(), 0); // exactly 200 values: no reading

    gauge.sendValues({81.0});
    QVERIFY(settle(rig, gauge));
    const QList<GaugeReading> &mine = type == ExternalSerialPort::GripGauge ? rig.rec.grip : rig.rec.finger;
    QTRY_COMPARE_WITH_TIMEOUT(mine.size(), 1, kWait);
    QCOMPARE(rig.rec.readings(), 1);
    QVERIFY(qAbs(mine.first().value - (70 * 10.0 + 81.0) / 71) < 1e-9);
    QCOMPARE(mine.first().joint, joint);

    // Still armed: every further notification evaluates the whole buffer.
    gauge.sendValues(repeated(81.0, 71));
    QVERIFY(settle(rig, gauge));
    QCOMPARE(mine.size(), 2);
    QVERIFY(qAbs(mine.last().value - (70 * 10.0 + 72 * 81.0) / 142) < 1e-9);
}

void TestExternalSerialPort::gaugeTokenRules_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<double>("value");

    QTest::newRow("plain") << QByteArray("012.345\r\n") << true << 12.345;
    QTest::newRow("too many digits") << QByteArray("1234.5678\r\n") << true << 234.567;
    QTest::newRow("minus sign dropped") << QByteArray("-012.345 N\r\n") << true << 12.345;
    QTest::newRow("labelled") << QByteArray("ST,GS,+012.500kg\r\n") << true << 12.5;
    QTest::newRow("too few digits") << QByteArray("12.345\r\n") << false << 0.0;
    QTest::newRow("no point") << QByteArray("12345\r\n") << false << 0.0;
    QTest::newRow("decimal comma") << QByteArray("012,345\r\n") << false << 0.0;
    QTest::newRow("garbage") << QByteArray("\xff\xfe?!\r\n") << false << 0.0;
}

void TestExternalSerialPort::gaugeTokenRules()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, reads);
    QFETCH(double, value);

    SimForceGauge gauge;
    gauge.setMalformedLine(line);
    gauge.setRate(2000);
    PortRig rig(ExternalSerialPort::GripGauge);
    QVERIFY(openAndWait(rig, gauge.portName()));
    rig.arm(1, 9);
    rig.sync();

    if (reads) {
        gauge.sendRaw(line.repeated(201));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.rec.grip.isEmpty(), kWait);
        QVERIFY(qAbs(rig.rec.grip.first().value - value) < 1e-9);
        QCOMPARE(rig.rec.grip.first().joint, 9);
    } else {
        // A stream of such lines never gives a reading.
        gauge.setStreaming(true);
        QVERIFY(gauge.waitForLinesStreamed(600, kWait));
        gauge.setStreaming(false);
        QVERIFY(settle(rig, gauge));
        QCOMPARE(rig.rec.readings(), 0);
        QVERIFY(rig.buffered() > 0); // kept until the next arming
        rig.arm(1, 9);
        QCOMPARE(rig.buffered(), 0);
    }
}

void TestExternalSerialPort::disarmedGaugeBytesNeverReachReading()
{
    SimForceGauge gauge;
    gauge.setRate(1000);
    gauge.setReading(111.111);
    gauge.setStreaming(true);
    PortRig rig(ExternalSerialPort::GripGauge);
    QVERIFY(openAndWait(rig, gauge.portName()));

    // Open but disarmed for far more values than a reading skips.
    const qint64 start = gauge.linesStreamed();
    QVERIFY(gauge.waitForLinesStreamed(start + 400, kWait));
    QCOMPARE(rig.buffered(), 0);
    // The stream goes on: arm once the port has read every line of the old
    // reading, whatever it still has to read of the new one.
    gauge.setReading(222.222);
    const qint64 oldLinesEnd = gauge.bytesQueued();
    QVERIFY(gauge.waitForLinesStreamed(gauge.linesStreamed() + 20, kWait));
    QTRY_VERIFY_WITH_TIMEOUT(rig.readSoFar(gauge) >= oldLinesEnd, kWait);
    rig.arm(1, 6);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.rec.grip.isEmpty(), kWait);
    rig.arm(0, 0);
    rig.sync();
    QCoreApplication::processEvents();
    for (const GaugeReading &r : qAsConst(rig.rec.grip)) {
        QVERIFY2(qAbs(r.value - 222.222) < 1e-9, qPrintable(QString::number(r.value)));
        QCOMPARE(r.joint, 6);
    }

    // The next test, for another joint, sees only what came after its arming.
    const qsizetype first = rig.rec.grip.size();
    gauge.setReading(333.333);
    const qint64 earlierLinesEnd = gauge.bytesQueued();
    QVERIFY(gauge.waitForLinesStreamed(gauge.linesStreamed() + 400, kWait));
    QTRY_VERIFY_WITH_TIMEOUT(rig.readSoFar(gauge) >= earlierLinesEnd, kWait);
    QCOMPARE(rig.rec.grip.size(), first);
    rig.arm(1, 8);
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec.grip.size() > first, kWait);
    rig.arm(0, 0);
    gauge.setStreaming(false);
    rig.sync();
    QCoreApplication::processEvents();
    for (qsizetype i = first; i < rig.rec.grip.size(); ++i) {
        QVERIFY(qAbs(rig.rec.grip.at(i).value - 333.333) < 1e-9);
        QCOMPARE(rig.rec.grip.at(i).joint, 8);
    }
}

void TestExternalSerialPort::closeWhileArmed()
{
    SimForceGauge gauge;
    PortRig rig(ExternalSerialPort::FingerGauge);
    QVERIFY(openAndWait(rig, gauge.portName()));
    rig.arm(1, 5);
    gauge.sendValues(repeated(20.0, 150));
    QVERIFY(settle(rig, gauge));
    QVERIFY(rig.buffered() > 0);

    rig.close();
    rig.close(); // a closed port: nothing happens
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec.opened, (QList<bool>{true, false}), kWait);
    QCOMPARE(rig.buffered(), 0);

    // Bytes sent meanwhile are not taken in.
    gauge.sendValues(repeated(20.0, 300));
    QVERIFY(gauge.waitUntilSent(kWait));
    rig.sync();
    QCOMPARE(rig.buffered(), 0);

    // Reopened, the port is still disarmed: closing dropped the flag.
    QVERIFY(openAndWait(rig, gauge.portName()));
    gauge.sendValues(repeated(20.0, 300));
    QVERIFY(settle(rig, gauge));
    QCOMPARE(rig.buffered(), 0);
    QCOMPARE(rig.rec.readings(), 0);

    rig.arm(1, 5);
    gauge.sendValues(repeated(30.0, 201));
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec.finger.size(), 1, kWait);
    QCOMPARE(rig.rec.finger.first().value, 30.0);
    QCOMPARE(rig.rec.finger.first().joint, 5);
    QCOMPARE(rig.rec.opened, (QList<bool>{true, false, true}));
    QVERIFY(rig.rec.errors.isEmpty());
}

void TestExternalSerialPort::openFailures_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("how");
    QTest::newRow("no such port") << 1 << "missing";
    QTest::newRow("empty name") << 2 << "empty";
    QTest::newRow("port held elsewhere") << 3 << "busy";
    QTest::newRow("baud rate 0") << 2 << "baud0";
}

void TestExternalSerialPort::openFailures()
{
    QFETCH(int, type);
    QFETCH(QString, how);

    SimForceGauge gauge;
    QSerialPort other;
    PortRig rig(type);
    QString name = gauge.portName();
    int baud = 9600;
    if (how == "missing")
        name = "/dev/pts/tavro-no-such-port";
    else if (how == "empty")
        name.clear();
    else if (how == "baud0")
        baud = 0;
    if (how == "busy") {
        other.setPortName(gauge.portName());
        QVERIFY(other.open(QIODevice::ReadWrite));
    }

    rig.open(name, baud);
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec.opened, QList<bool>{false}, kWait);
    QCOMPARE(rig.rec.events, (QStringList{"error", "opened"}));
    QCOMPARE(rig.rec.errors.size(), 1);
    const QString text = rig.rec.errors.first();
    QVERIFY2(text.startsWith("无法打开串口errorOccurred: "), qPrintable(text));
    QVERIFY2(text.endsWith(QString(", flag: %1").arg(type)), qPrintable(text));
    QVERIFY(text.size() > QString("无法打开串口errorOccurred: , flag: 1").size()); // carries the reason

    // The port stays closed and can be opened again.
    rig.close();
    rig.request();
    other.close();
    rig.open(gauge.portName(), 9600);
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec.opened, (QList<bool>{false, true}), kWait);
}

void TestExternalSerialPort::openTwiceReopens()
{
    SimLaserSensor laser;
    laser.setValues({5});
    PortRig rig(ExternalSerialPort::LaserSensor);
    QVERIFY(openAndWait(rig, laser.portName()));
    rig.open(laser.portName());
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec.opened, (QList<bool>{true, true}), kWait);
    QVERIFY(rig.rec.errors.isEmpty());
    rig.arm(1, 1);
    for (int i = 0; i < 3; ++i)
        QVERIFY(laserExchange(rig, laser));
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec.laser.size(), 1, kWait);
}

void TestExternalSerialPort::receiveBuffersBounded_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("flood");
    QTest::addColumn<qsizetype>("cap");

    const QByteArray letters(512 * 1024, 'x');
    const QByteArray digits(512 * 1024, '7');
    QByteArray values;
    while (values.size() < 512 * 1024)
        values += "012.345\r\n";
    QTest::newRow("grip gauge, letters") << 1 << letters << ExternalSerialPort::kGaugeBufferCap;
    QTest::newRow("grip gauge, digits") << 1 << digits << ExternalSerialPort::kGaugeBufferCap;
    QTest::newRow("finger gauge, values") << 3 << values << ExternalSerialPort::kGaugeBufferCap;
    QTest::newRow("laser, letters") << 2 << letters << ExternalSerialPort::kLaserBufferCap;
}

void TestExternalSerialPort::receiveBuffersBounded()
{
    QFETCH(int, type);
    QFETCH(QByteArray, flood);
    QFETCH(qsizetype, cap);

    SimLaserSensor peer; // silent unless asked: only sendRaw talks
    PortRig rig(type);
    QVERIFY(openAndWait(rig, peer.portName()));
    rig.arm(1, 3);
    rig.sync();
    for (qsizetype at = 0; at < flood.size(); at += 64 * 1024)
        peer.sendRaw(flood.mid(at, 64 * 1024));
    QVERIFY(settle(rig, peer));
    const qsizetype held = rig.buffered();
    QVERIFY2(held <= cap, qPrintable(QString::number(held)));

    // The port still reads after the flood.
    if (type == ExternalSerialPort::LaserSensor) {
        // Re-armed before the first reply leaves: otherwise that reply could
        // join what the flood left in the buffer and be dropped with it.
        rig.arm(1, 3);
        rig.sync();
        for (int v : {7, 8, 9}) {
            peer.sendRaw(siminstruments::laserReply(v));
            QVERIFY(settle(rig, peer));
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.rec.laser.size(), 1, kWait);
        QCOMPARE(rig.rec.laser.first().values, (QList<int>{7, 8, 9}));
    } else {
        QByteArray lines;
        for (int i = 0; i < 300; ++i)
            lines += "\r\n007.000";
        peer.sendRaw(lines + "\r\n");
        QVERIFY(settle(rig, peer));
        const QList<GaugeReading> &mine = type == ExternalSerialPort::GripGauge ? rig.rec.grip : rig.rec.finger;
        QVERIFY(!mine.isEmpty());
        if (!flood.contains('.'))
            QCOMPARE(mine.last().value, 7.0);
        QVERIFY(rig.buffered() <= cap);
    }
}

void TestExternalSerialPort::vanishedInstrumentClosesPort()
{
    SimForceGauge gauge;
    gauge.setRate(500);
    gauge.setReading(12.0);
    gauge.setStreaming(true);
    PortRig rig(ExternalSerialPort::GripGauge);
    QVERIFY(openAndWait(rig, gauge.portName()));
    rig.arm(1, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.rec.grip.isEmpty(), kWait);

    gauge.vanish();
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec.opened, (QList<bool>{true, false}), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.rec.errors.isEmpty(), kWait);
    QVERIFY2(rig.rec.errors.last().startsWith("串口已断开"), qPrintable(rig.rec.errors.last()));
    // Taken down once: no stream of errors follows, and a close does nothing.
    rig.close();
    rig.sync();
    QTest::qWait(100);
    QCOMPARE(rig.rec.opened, (QList<bool>{true, false}));
    QCOMPARE(rig.rec.errors.size(), 1);
}

void TestExternalSerialPort::destructionWhileReadingPending_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("grip gauge streaming") << 1;
    QTest::newRow("laser request unanswered") << 2;
    QTest::newRow("finger gauge streaming") << 3;
}

void TestExternalSerialPort::destructionWhileReadingPending()
{
    QFETCH(int, type);

    // Closing or destroying the serial port outside its thread warns.
    QTest::failOnWarning(QRegularExpression("thread", QRegularExpression::CaseInsensitiveOption));

    SimLaserSensor laser;
    laser.setSilent(true);
    SimForceGauge gauge;
    gauge.setRate(1000);
    gauge.setMalformedLine("12.34 N\r\n"); // never enough values
    gauge.setStreaming(true);
    SimPeer &peer = type == ExternalSerialPort::LaserSensor ? static_cast<SimPeer &>(laser)
                                                           : static_cast<SimPeer &>(gauge);

    auto rig = std::make_unique<PortRig>(type);
    QVERIFY(openAndWait(*rig, peer.portName()));
    rig->arm(1, 4);
    if (type == ExternalSerialPort::LaserSensor) {
        rig->request();
        QVERIFY(laser.waitForRequests(1, kWait));
    } else {
        QVERIFY(gauge.waitForLinesStreamed(gauge.linesStreamed() + 50, kWait));
    }

    QElapsedTimer t;
    t.start();
    rig->thread.quit();
    QVERIFY(rig->thread.wait(kWait));
    // The serial port was closed and destroyed in the port's own thread.
    QVERIFY(rig->port->findChildren<QSerialPort *>().isEmpty());
    rig->shutdown();
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(rig->rec.readings(), 0);
    rig.reset();

    // The device is free again.
    QSerialPort again;
    again.setPortName(peer.portName());
    QVERIFY(again.open(QIODevice::ReadWrite));
    again.close();
}

QTEST_GUILESS_MAIN(TestExternalSerialPort)
#include "tst_externalserialport.moc"
