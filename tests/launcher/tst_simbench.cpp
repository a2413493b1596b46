// The launcher's bench in this process: every port in the pages' port
// lists, the instruments measuring the first hand (the laser the joint last
// positioned, the gauges a force that grows while the joint they test
// closes and falls when it is released), and a station aging run of several
// cycles through the debug hub on the bench's hand that passes.

#include "tools/launcher/simbench.h"

#include "links/portnames.h"
#include "links/timescale.h"
#include "shell/seams.h"
#include "teststation/debugwidget.h"
#include "teststation/singlemotorcontrol.h"
#include "teststation/tablewidgets.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/serialread.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Bound of every wait for a condition: generous for sanitizers on a loaded
// machine; a passing run never waits this long.
constexpr int kWait = 60000;

QByteArray le16(quint16 v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8)); }

// A plain serial port on a pty of the bench.
class Line
{
public:
    explicit Line(const QString &name)
    {
        port.setPortName(name);
        opened = port.open(QIODevice::ReadWrite);
    }
    ~Line() { port.close(); }

    void send(const QByteArray &bytes)
    {
        port.write(bytes);
        port.waitForBytesWritten(kWait);
    }
    QByteArray readAtLeast(int count) { return ::readAtLeast(port, count, kWait); }

    QSerialPort port;
    bool opened = false;
};

// The laser's reading for one request.
int laserReading(Line &laser)
{
    laser.send(siminstruments::laserRequest());
    const QByteArray reply = laser.readAtLeast(9);
    if (reply.size() != 9)
        return -100000;
    return int(qint16(quint16(quint8(reply[5]) << 8 | quint8(reply[6]))));
}

// The readings a gauge streams, line by line.
class GaugeLines
{
public:
    explicit GaugeLines(const QString &name) : m_line(name) {}
    bool opened() const { return m_line.opened; }

    // Reads lines until `done` holds for one (true) or the wait ends.
    template<typename Done>
    bool until(Done done)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kWait) {
            while (m_pending.contains('\n')) {
                const qsizetype nl = m_pending.indexOf('\n');
                const QByteArray text = m_pending.left(nl).trimmed();
                m_pending.remove(0, nl + 1);
                bool ok = false;
                const double value = text.toDouble(&ok);
                if (ok) {
                    seen.append(value);
                    if (done(value))
                        return true;
                }
            }
            m_line.port.waitForReadyRead(50);
            m_pending += m_line.port.readAll();
        }
        return false;
    }

    QList<double> seen;

private:
    Line m_line;
    QByteArray m_pending;
};

QJsonObject action(const QString &name, quint16 position)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    for (int j = 1; j <= 10; ++j)
        o.insert(QStringLiteral("pos_axis_%1").arg(j), position);
    return o;
}

} // namespace

class TestSimBench : public QObject
{
    Q_OBJECT
private slots:
    void portsListedAndInstrumentsAnswer();
    void laserReadsTheJointLastPositioned();
    void gaugeForceFollowsTheJointItTests();
    void stationAgingRunPasses();
};

// The hands and the instruments are in every page's port list while the
// bench exists; each hand has its own serial number; the laser answers its
// request, the gauges stream.
void TestSimBench::portsListedAndInstrumentsAnswer()
{
    const QStringList before = tavro::PortNames::extra();
    {
        SimBench bench(2);
        QVERIFY(bench.isValid());
        QCOMPARE(bench.instrumentPorts().size(), 3);
        const QStringList listed = tavro::PortNames::available();
        for (const QString &name : bench.handPorts() + bench.instrumentPorts())
            QVERIFY2(listed.contains(name), qPrintable(name));
        QCOMPARE(bench.hand(0).serialNumber(), QByteArray("SIMHAND000000000001"));
        QCOMPARE(bench.hand(1).serialNumber(), QByteArray("SIMHAND000000000002"));

        Line laser(bench.instrumentPorts().at(0));
        QVERIFY(laser.opened);
        laser.send(siminstruments::laserRequest());
        const QByteArray reply = laser.readAtLeast(9);
        QCOMPARE(reply.size(), 9);
        QCOMPARE(reply.left(3), QByteArray::fromHex("010404"));
        QCOMPARE(bench.laser().requestCount(), 1);
        for (int i = 1; i <= 2; ++i) {
            GaugeLines gauge(bench.instrumentPorts().at(i));
            QVERIFY(gauge.opened());
            // Nothing presses on a gauge yet.
            QVERIFY(gauge.until([](double) { return true; }));
            QCOMPARE(gauge.seen.first(), 0.0);
        }
    }
    QCOMPARE(tavro::PortNames::extra(), before);
}

// The laser reads the position of the joint last given a position, in
// steps of 0.01 mm with a scatter of a few.
void TestSimBench::laserReadsTheJointLastPositioned()
{
    SimBench bench(1);
    QVERIFY(bench.isValid());
    Line hand(bench.handPorts().at(0));
    Line laser(bench.instrumentPorts().at(0));
    QVERIFY(hand.opened && laser.opened);
    QVERIFY(qAbs(laserReading(laser) - 4000) <= 3); // joint 1, before any command

    const struct
    {
        int joint;
        quint16 position;
    } moves[] = {{5, 3700}, {2, 100}};
    for (const auto &move : moves) {
        hand.send(simhand::buildFrame(0x07FF, 6, QByteArray(1, char(move.joint)) + le16(move.position)));
        QVERIFY(bench.hand(0).waitForRequest(6, kWait, int(&move - moves) + 1));
        QTRY_COMPARE_WITH_TIMEOUT(bench.hand(0).position(move.joint), move.position, kWait);
        const int reading = laserReading(laser);
        QVERIFY2(qAbs(reading - int(move.position)) <= 3, qPrintable(QString::number(reading)));
    }
}

// A gauge reads the force of the joint last driven by a motor-position
// command: 0 while it stands open, the share of its way to the commanded
// position that its motor has covered times the full force; the joint's
// next command (its release) brings the force back to 0 as the motor
// returns. The motor is placed by hand here, so no reading depends on time.
void TestSimBench::gaugeForceFollowsTheJointItTests()
{
    SimBench bench(1);
    QVERIFY(bench.isValid());
    SimHand &measured = bench.hand(0);
    measured.setMoveRate(0); // every motor command is reached at once
    Line hand(bench.handPorts().at(0));
    GaugeLines grip(bench.instrumentPorts().at(1));
    QVERIFY(hand.opened && grip.opened());
    const double full = SimBench::kFullForce;
    auto near = [](double expected) { return [expected](double v) { return qAbs(v - expected) <= 0.06; }; };
    QVERIFY(grip.until([](double v) { return v == 0; }));

    // Pressed: from 4000 toward 0.
    hand.send(simhand::buildFrame(0x07FF, 22, QByteArray(1, char(3)) + le16(0)));
    QVERIFY(measured.waitForRequest(22, kWait));
    QVERIFY(grip.until(near(full)));
    measured.setMotorPosition(3, 3000);
    QVERIFY(grip.until(near(full / 4)));
    measured.setMotorPosition(3, 2000);
    QVERIFY(grip.until(near(full / 2)));
    measured.setMotorPosition(3, 0);
    QVERIFY(grip.until(near(full)));
    QVERIFY(std::all_of(grip.seen.cbegin(), grip.seen.cend(), [&](double v) { return v >= 0 && v <= full + 0.06; }));

    // Released: back toward 4000.
    hand.send(simhand::buildFrame(0x07FF, 22, QByteArray(1, char(3)) + le16(4000)));
    QVERIFY(measured.waitForRequest(22, kWait, 2));
    QVERIFY(grip.until([](double v) { return v == 0; }));
    measured.setMotorPosition(3, 1000);
    QVERIFY(grip.until(near(full * 3 / 4)));
    QCOMPARE(measured.motorTargets().at(2), quint16(1000));
}

// Several cycles of the station's aging test through the debug hub on the
// bench's first hand, with the time scale shrunk: the hand's currents, polled
// while its joints travel and while they hold, stay within the station's
// limit, so the run ends by its count, passed, with its report.
void TestSimBench::stationAgingRunPasses()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    QFile file(folder.filePath(QStringLiteral("actions.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonArray{action(QStringLiteral("open"), 4000), action(QStringLiteral("fist"), 500)}).toJson());
    file.close();
    seams::ScopedActionFolder actions(folder.path());
    FakePrompts prompts;
    // Dwells of 100 ms and a watchdog of one second: a hand whose currents
    // stood above the limit would end the run before its count.
    tavro::ScopedTimeScale scale(0.1);

    SimBench bench(1);
    QVERIFY(bench.isValid());
    auto hub = std::make_unique<DebugWidget>();
    SingleMotorControl *station = hub->stationPage();
    QSignalSpy results(station, &SingleMotorControl::Aging_test_results);

    // Connect the hub to the first hand, as a user does.
    auto *column = hub->findChild<QWidget *>(QStringLiteral("widget"), Qt::FindDirectChildrenOnly);
    QVERIFY(column);
    auto *ports = column->findChild<QComboBox *>(QStringLiteral("combo_serial_list"));
    QVERIFY(ports);
    QTRY_VERIFY_WITH_TIMEOUT(ports->findText(bench.handPorts().at(0)) >= 0, kWait);
    ports->setCurrentIndex(ports->findText(bench.handPorts().at(0)));
    column->findChild<QPushButton *>(QStringLiteral("btn_connect"))->click();
    QVERIFY(station->isConnected.load());
    QTRY_COMPARE_WITH_TIMEOUT(station->serialNumber, QStringLiteral("SIMHAND000000000001"), kWait);
    // The poll has brought the hand's holding currents.
    auto *current = hub->findChild<QLabel *>(QStringLiteral("label_current_1"));
    QVERIFY(current);
    QTRY_COMPARE_WITH_TIMEOUT(current->text(), QString::number(SimHand::kHoldingCurrent), kWait);

    auto *first = station->findChild<QComboBox *>(QStringLiteral("combo_tester_action_list_1"));
    auto *second = station->findChild<QComboBox *>(QStringLiteral("combo_tester_action_list_2"));
    QVERIFY(first && second);
    bench.hand(0).clearRequests();
    first->setCurrentIndex(first->findText(QStringLiteral("fist")));
    second->setCurrentIndex(second->findText(QStringLiteral("open")));
    station->findChild<QLineEdit *>(QStringLiteral("line_tester_repeat_time"))->setText(QStringLiteral("5"));
    station->findChild<QPushButton *>(QStringLiteral("btn_tester_start"))->click();
    QVERIFY(QTest::qWaitFor([&] { return results.count() == 1; }, kWait));
    QVERIFY(results.at(0).at(0).toBool());

    auto *log = station->findChild<QTextEdit *>(QStringLiteral("text_tester_log"));
    QVERIFY(log);
    QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains(QStringLiteral("测试结束, 共循环测试5次")), kWait);
    QVERIFY(!log->toPlainText().contains(QStringLiteral("电流超过了50")));
    QCOMPARE(bench.hand(0).requestCount(8), 10);
    auto *checklist = hub->checklistPage()->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    QVERIFY(checklist);
    const QTableWidgetItem *aging = checklist->item(DebugWidget::kRowAging, DebugWidget::kResultColumn - 1);
    QVERIFY(aging);
    QCOMPARE(aging->text(), QStringLiteral("合格"));
    const QStringList reports = QDir(folder.filePath(QStringLiteral("老化测试"))).entryList(QDir::Files);
    QCOMPARE(reports.size(), 1);
    QVERIFY(reports.at(0).startsWith(QStringLiteral("SIMHAND000000000001_")));

    hub.reset(); // the port closes before the hand's pty goes
    QDir::setCurrent(previous);
}

QTEST_MAIN(TestSimBench)
#include "tst_simbench.moc"
