// The aging station worker on its own station thread against the simulated
// hand over a pty: the connect's frames and serial numbers, the one-second
// poll and lost links, runs driven by the step timer or step by step (poses
// in order, log lines, progress, the end by count, by time and on faults),
// the position check, the over-temperature watch with its pause and a
// second episode, refused starts, stops during a dwell, and the run's
// workbook, with the reports that can't be written.

#include "tests/aging/agingkit.h"

#include "links/portnames.h"
#include "links/tavrohandcontroller.h"
#include "links/timescale.h"
#include "tests/support/reportblocker.h"
#include "tools/simhand/simhand.h"

#include <QFile>
#include <QSerialPort>
#include <QtTest>

using namespace agingkit;
using testsupport::Blocked;
using testsupport::Blocker;

namespace {

const QString kTyped = QStringLiteral("TAVRO-TEST-00000019");
const QString kStart = QStringLiteral(" 开始测试");
const QString kDone = QStringLiteral(" 测试完成。测试次数：%1");
const QString kHot = QStringLiteral(" 温度超过了55摄氏度：");
const QString kMissed = QStringLiteral(" 动作执行不到位。测试次数：%1");
const QString kLost = QStringLiteral("设备断开或出错, 测试停止。测试次数：%1");
const int kHour = 3600000;

QList<QVector<uint16_t>> posesSent(const SimHand &hand)
{
    QList<QVector<uint16_t>> out;
    for (const SimHand::Request &r : hand.requests(8)) {
        QVector<uint16_t> p;
        for (int j = 0; j + 1 < r.data.size(); j += 2)
            p << uint16_t(quint8(r.data[j]) | (quint8(r.data[j + 1]) << 8));
        out << p;
    }
    return out;
}

QList<int> commandsOf(const QList<SimHand::Request> &requests)
{
    QList<int> out;
    for (const SimHand::Request &r : requests)
        out << r.command;
    return out;
}

std::vector<int8_t> temps(std::initializer_list<int> values)
{
    std::vector<int8_t> t;
    for (int v : values)
        t.push_back(int8_t(v));
    return t;
}

void setTemperatures(SimHand &hand, const std::vector<int8_t> &t)
{
    for (int j = 1; j <= 10; ++j)
        hand.setTemperature(j, t[size_t(j - 1)]);
}

// Connects and waits until the hand has had the connect's last request.
bool connectStation(StationThread &st, SimHand &hand, const QString &sn = QString())
{
    const int reads = hand.requestCount(194);
    st.connectTo(hand.portName(), sn);
    return QTest::qWaitFor([&] { return st.probe.statuses.contains(AgingDeviceStatus::Connected); }, 20000)
        && hand.waitForRequest(194, 20000, reads + 1);
}

// Connects and gives the station the serial number directly, as the page
// does with a number typed later. The number a connect writes and reads
// back is the subject of the link tests; a run's tests must not depend on
// the hand's read-back arriving within the connect's short reply wait.
bool connectStationAs(StationThread &st, SimHand &hand, const QString &sn)
{
    if (!connectStation(st, hand))
        return false;
    st.callAndWait([w = st.worker, sn] { w->le_sn_text_clicked(sn); });
    return true;
}

void start(StationThread &st, const AgingTestParameters &p)
{
    st.callAndWait([w = st.worker, p] { w->start_test(p); });
}

void stop(StationThread &st)
{
    st.callAndWait([w = st.worker] { w->stop_test(); });
}

int count(const QStringList &lines, const QString &line)
{
    return int(withoutTime(lines).count(line));
}

} // namespace

class TestAgingWorker : public QObject
{
    Q_OBJECT

private slots:
    void connectWritesAndReadsTheSerialNumber_data();
    void connectWritesAndReadsTheSerialNumber();
    void serialNumberOfAnEarlierHandIsForgotten();
    void lateSerialNumberIsTakenByThePoll();
    void connectFailures_data();
    void connectFailures();
    void pollListsPortsThenReportsTemperatures();
    void lostLinkReportedOnceAndEndsTheRun_data();
    void lostLinkReportedOnceAndEndsTheRun();
    void runEndsWhenItsLinkWasMadeAgain_data();
    void runEndsWhenItsLinkWasMadeAgain();
    void serialNumberGivenDirectly_data();
    void serialNumberGivenDirectly();

    void runOfTwoActionsTwiceOnTheStepTimer();
    void runEndsByCount_data();
    void runEndsByCount();
    void runEndsByTime_data();
    void runEndsByTime();
    void faultReportedEndsTheRun();
    void positionCheck_data();
    void positionCheck();

    void overTemperatureOneLinePerEpisode();
    void overTemperatureTooLongPausesTheRun();
    void startRefusedWhileARunIsActive();
    void stopDuringTheDwellEndsAtOnce();

    void workbookOfARun();
    void temperatureRowsFollowTheirTimer();
    void reportThatCannotBeWrittenIsLogged_data();
    void reportThatCannotBeWrittenIsLogged();
};

// ---------------------------------------------------------------- link

void TestAgingWorker::connectWritesAndReadsTheSerialNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("handSerial");
    QTest::addColumn<QByteArray>("readBack"); // replaces the hand's 194 answer when not empty
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QStringList>("shown");   // serial numbers sent to the page
    QTest::addColumn<QString>("kept");        // the worker's serial number afterwards

    const QList<int> writeAndRead{205, 193, 194};
    QTest::newRow("19 typed: written, read back, kept")
        << kTyped << QByteArray("SIMHAND000000000001") << QByteArray() << writeAndRead
        << QList<int>{AgingDeviceStatus::Connected} << QStringList() << kTyped;
    QTest::newRow("19 typed, the hand reads back another: not confirmed")
        << kTyped << QByteArray("SIMHAND000000000001") << QByteArray("OTHERSERIAL00000000") << writeAndRead
        << QList<int>{AgingDeviceStatus::Connected, AgingDeviceStatus::SerialNumberNotConfirmed} << QStringList()
        << QStringLiteral("OTHERSERIAL00000000");
    QTest::newRow("18 typed: the hand's number is read and shown")
        << kTyped.left(18) << QByteArray("SIMHAND000000000001") << QByteArray() << QList<int>{205, 194}
        << QList<int>{AgingDeviceStatus::Connected} << QStringList{"SIMHAND000000000001"}
        << QStringLiteral("SIMHAND000000000001");
    QTest::newRow("nothing typed, a short number padded with zero bytes")
        << QString() << QByteArray("SHORT") << QByteArray() << QList<int>{205, 194}
        << QList<int>{AgingDeviceStatus::Connected} << QStringList{"SHORT"} << QStringLiteral("SHORT");
}

void TestAgingWorker::connectWritesAndReadsTheSerialNumber()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, handSerial);
    QFETCH(QByteArray, readBack);
    QFETCH(QList<int>, commands);
    QFETCH(QList<int>, statuses);
    QFETCH(QStringList, shown);
    QFETCH(QString, kept);

    SimHand hand;
    hand.setSerialNumber(handSerial);
    if (!readBack.isEmpty())
        hand.setBehaviour(194, SimHand::Behaviour::withData(readBack));
    StationThread st;
    QVERIFY(connectStation(st, hand, typed));
    QVERIFY(st.pollOnce()); // the connect's reports have all arrived before this one

    const QList<SimHand::Request> requests = hand.requests();
    QCOMPARE(commandsOf(requests.mid(0, commands.size())), commands);
    // The first frame goes out before the hand's id is known.
    QCOMPARE(requests.at(0).raw, simhand::buildFrame(0x07FF, 205, QByteArray()));
    for (const SimHand::Request &r : requests) {
        QVERIFY(r.id == 0x07FF || r.id == hand.deviceId());
        QCOMPARE(r.raw, simhand::buildFrame(r.id, r.command, r.data));
    }
    if (commands.contains(193))
        QCOMPARE(hand.requests(193).at(0).data, typed.toLatin1());
    QCOMPARE(hand.requests(194).at(0).data, QByteArray());

    QCOMPARE(st.probe.statuses, statuses);
    QCOMPARE(st.probe.serials, shown);
    QCOMPARE(st.probe.temperatureSerials.last(), kept);
}

void TestAgingWorker::serialNumberOfAnEarlierHandIsForgotten()
{
    SimHand first;
    first.setSerialNumber("FIRSTHAND0000000001");
    SimHand second;
    second.setBehaviour(194, SimHand::Behaviour::silence());
    StationThread st;
    QVERIFY(connectStation(st, first));
    QVERIFY(st.pollOnce());
    QCOMPARE(st.probe.temperatureSerials.last(), QStringLiteral("FIRSTHAND0000000001"));
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });

    // The second hand does not answer: its number is unknown, not the first's.
    st.probe.statuses.clear();
    QVERIFY(connectStation(st, second));
    QVERIFY(st.pollOnce());
    QCOMPARE(st.probe.serials, (QStringList{"FIRSTHAND0000000001", ""}));
    QCOMPARE(st.probe.temperatureSerials.last(), QString());

    // A number written to a hand that never reads it back is not taken.
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
    st.probe.statuses.clear();
    QVERIFY(connectStation(st, second, kTyped));
    QVERIFY(st.pollOnce());
    QCOMPARE(st.probe.statuses.mid(0, 2),
             (QList<int>{AgingDeviceStatus::Connected, AgingDeviceStatus::SerialNumberNotConfirmed}));
    QCOMPARE(st.probe.temperatureSerials.last(), QString());
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

void TestAgingWorker::lateSerialNumberIsTakenByThePoll()
{
    // The hand tells its number after the connect's read has given up: the
    // next poll takes it and shows it on the page.
    SimHand hand;
    hand.setSerialNumber("LATEHAND00000000005");
    hand.setBehaviour(194, SimHand::Behaviour::delayed(400));
    StationThread st;
    QVERIFY(connectStation(st, hand));
    QVERIFY(QTest::qWaitFor(
        [&] { return st.pollOnce() && st.probe.temperatureSerials.last() == QStringLiteral("LATEHAND00000000005"); },
        kSlowMs));
    QCOMPARE(st.probe.serials.last(), QStringLiteral("LATEHAND00000000005"));
    QVERIFY(st.probe.serials.size() <= 2);
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

void TestAgingWorker::connectFailures_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("no such port") << false;
    QTest::newRow("port held by another program") << true;
}

void TestAgingWorker::connectFailures()
{
    QFETCH(bool, held);
    SimHand hand;
    QSerialPort other;
    QString name = QStringLiteral("/dev/tavro-no-such-port");
    if (held) {
        name = hand.portName();
        other.setPortName(name);
        QVERIFY(other.open(QIODevice::ReadWrite));
    }
    StationThread st;
    st.connectTo(name);
    QTRY_COMPARE_WITH_TIMEOUT(st.probe.statuses, QList<int>{AgingDeviceStatus::OpenFailed}, 20000);
    // Still disconnected: the next tick lists the ports.
    QVERIFY(st.pollOnce());
    QCOMPARE(st.probe.portLists.size(), 1);
    QCOMPARE(hand.requestCount(205), 0);
    st.finish();
    other.close();
}

void TestAgingWorker::pollListsPortsThenReportsTemperatures()
{
    SimHand hand;
    const std::vector<int8_t> t = temps({20, 21, -4, 23, 24, 25, 26, 27, 28, 22});
    setTemperatures(hand, t);
    tavro::ScopedExtraPortNames ports({hand.portName()});
    StationThread st;
    QVERIFY(st.pollOnce());
    QVERIFY(st.probe.portLists.last().contains(hand.portName()));
    QVERIFY(connectStation(st, hand));
    hand.clearRequests();

    QVERIFY(st.pollUntilTemperatures(t));
    QCOMPARE(st.probe.maxTemperatures.last(), 28);
    // Each tick asks for positions, temperatures, currents and the fault code, without waiting.
    QCOMPARE(commandsOf(hand.requests()).mid(0, 4), (QList<int>{9, 12, 10, 13}));

    // A hand whose motors are all below zero: the highest is negative, not 65531.
    const std::vector<int8_t> cold = temps({-5, -9, -12, -6, -7, -8, -10, -11, -13, -14});
    setTemperatures(hand, cold);
    QVERIFY(st.pollUntilTemperatures(cold));
    QCOMPARE(st.probe.maxTemperatures.last(), -5);
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

void TestAgingWorker::lostLinkReportedOnceAndEndsTheRun_data()
{
    QTest::addColumn<bool>("portVanishes");
    QTest::addColumn<int>("status");
    QTest::newRow("adapter pulled: port closed") << true << AgingDeviceStatus::PortClosed;
    QTest::newRow("hand silent for 15 s: link lost") << false << AgingDeviceStatus::LinkLost;
}

void TestAgingWorker::lostLinkReportedOnceAndEndsTheRun()
{
    QFETCH(bool, portVanishes);
    QFETCH(int, status);
    ScopedCurrentDir dir;
    ScopedManualClock clock;
    SimHand hand;
    StationThread st;
    QVERIFY(connectStation(st, hand));
    QVERIFY(st.pollOnce());
    start(st, parameters({pose(1000)}, kHour, 10));
    st.step();
    QVERIFY(hand.waitForRequest(8, 20000));

    if (portVanishes) {
        hand.vanish();
        QVERIFY(QTest::qWaitFor(
            [&] {
                st.pollOnce();
                return st.probe.statuses.contains(status);
            },
            20000));
    } else {
        // Replies already on their way may still come in; from then on the
        // hand says nothing, and 15 s later the link counts as lost.
        hand.setGlobalBehaviour(SimHand::Behaviour::silence());
        QVERIFY(QTest::qWaitFor(
            [&] {
                clock.clock.advance(tavro::TavroHandController::kLinkTimeoutMs + 1);
                st.pollOnce();
                return st.probe.statuses.contains(status);
            },
            20000));
    }
    QCOMPARE(st.probe.statuses, (QList<int>{AgingDeviceStatus::Connected, status}));
    QVERIFY(!st.worker->isConnected());

    // Reported once: the next ticks list the ports.
    const int lists = int(st.probe.portLists.size());
    QVERIFY(st.pollOnce());
    QCOMPARE(st.probe.portLists.size(), lists + 1);
    QCOMPARE(st.probe.statuses.count(status), 1);

    // The run ends at its next step.
    st.step();
    QTRY_COMPARE(st.probe.statuses.last(), AgingDeviceStatus::RunEnded);
    QTRY_COMPARE(withoutTime(st.probe.logs), (QStringList{kStart, kLost.arg(1)}));
}

void TestAgingWorker::runEndsWhenItsLinkWasMadeAgain_data()
{
    QTest::addColumn<bool>("otherHand");
    QTest::newRow("the same hand connected again") << false;
    QTest::newRow("another hand connected between two steps") << true;
}

void TestAgingWorker::runEndsWhenItsLinkWasMadeAgain()
{
    // The link a run started on went down and was made again before the
    // run's next step: the run belonged to that link and ends, and its
    // report keeps the number of the hand it ran on.
    QFETCH(bool, otherHand);
    ScopedCurrentDir dir;
    SimHand first;
    SimHand second;
    second.setSerialNumber("SECONDHAND000000002");
    StationThread st;
    QVERIFY(connectStationAs(st, first, kTyped));
    QVERIFY(st.pollOnce());
    start(st, parameters({pose(1000), pose(2000)}, kHour, 10));
    st.step();
    QVERIFY(first.waitForRequest(8, 20000));

    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
    QVERIFY(connectStation(st, otherHand ? second : first));
    QVERIFY(st.pollOnce());
    st.step();
    QTRY_COMPARE(st.probe.statuses.last(), AgingDeviceStatus::RunEnded);
    QCOMPARE(withoutTime(st.probe.logs), (QStringList{kStart, kLost.arg(1)}));
    QCOMPARE(first.requestCount(8) + second.requestCount(8), 1);

    QTRY_COMPARE_WITH_TIMEOUT(dir.reports().size(), 1, 30000);
    QVERIFY2(dir.reports().first().startsWith(kTyped + '_'), qPrintable(dir.reports().first()));
    const QStringList rows = workbookRows(dir.reportFolder() + "/" + dir.reports().first());
    QVERIFY(rows.size() >= 2);
    QCOMPARE(rows.at(1).split('|').first(), kTyped);
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

void TestAgingWorker::serialNumberGivenDirectly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::newRow("19 characters") << kTyped << true;
    QTest::newRow("18 characters") << kTyped.left(18) << false;
    QTest::newRow("20 characters") << kTyped + "X" << false;
}

void TestAgingWorker::serialNumberGivenDirectly()
{
    QFETCH(QString, text);
    QFETCH(bool, taken);
    SimHand hand;
    StationThread st;
    QVERIFY(connectStation(st, hand));
    st.callAndWait([w = st.worker, text] { w->le_sn_text_clicked(text); });
    QVERIFY(st.pollOnce());
    // Not taken: the number stays the one the connect read.
    QCOMPARE(st.probe.serials.size(), 1);
    QCOMPARE(st.probe.temperatureSerials.last(), taken ? text : st.probe.serials.first());
    QCOMPARE(st.probe.statuses.contains(AgingDeviceStatus::SerialNumberLength), !taken);
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

// ---------------------------------------------------------------- runs

void TestAgingWorker::runOfTwoActionsTwiceOnTheStepTimer()
{
    ScopedCurrentDir dir;
    tavro::ScopedTimeScale fast(0.01); // 1000 ms steps take 10 ms
    SimHand hand;
    setTemperatures(hand, temps({30, 31, 32, 33, 34, 35, 36, 37, 38, 39}));
    StationThread st;
    QVERIFY(connectStationAs(st, hand, kTyped));
    QVERIFY(st.pollUntilTemperatures(temps({30, 31, 32, 33, 34, 35, 36, 37, 38, 39})));
    hand.clearRequests();

    const QVector<uint16_t> a = pose(1000);
    const QVector<uint16_t> b = pose(2000, 7);
    start(st, parameters({a, b}, 1000, 2));
    QVERIFY(QTest::qWaitFor([&] { return st.probe.statuses.contains(AgingDeviceStatus::RunEnded); }, 30000));

    QVERIFY(hand.waitForRequest(8, 20000, 4));
    QCOMPARE(posesSent(hand), (QList<QVector<uint16_t>>{a, b, a, b}));
    // From the first pose on, poses only: no position check asked for. (The
    // last poll's requests may reach the hand after it was cleared.)
    QList<int> sent = commandsOf(hand.requests());
    sent = sent.mid(sent.indexOf(8));
    QCOMPARE(sent, (QList<int>{8, 8, 8, 8}));
    for (const SimHand::Request &r : hand.requests(8))
        QCOMPARE(r.raw, simhand::buildFrame(hand.deviceId(), 8, r.data));
    QTRY_COMPARE(withoutTime(st.probe.logs), (QStringList{kStart, kDone.arg(2)}));
    QCOMPARE(st.probe.progress, (QList<double>{50, 100}));
    QCOMPARE(st.probe.statuses, (QList<int>{AgingDeviceStatus::Connected, AgingDeviceStatus::RunEnded}));
    QVERIFY(!st.worker->isTesting());

    QTRY_COMPARE_WITH_TIMEOUT(dir.reports().size(), 1, 30000);
    const QString startText = st.probe.logs.first().left(19);
    QCOMPARE(dir.reports().first(), kTyped + "_" + startText + ".xlsx");
    const QStringList summary = workbookRows(dir.reportFolder() + "/" + dir.reports().first()).value(1).split('|');
    QCOMPARE(summary.size(), 11);
    QCOMPARE(summary.at(0), kTyped);
    QCOMPARE(summary.at(1), QStringLiteral("老化测试"));
    QCOMPARE(summary.at(2), startText);
    QVERIFY(timePrefix().match(summary.at(3)).hasMatch());
    QCOMPARE(summary.mid(4), (QStringList{"2", "39", "1000", "a1", "a2", "None", "None"}));
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

void TestAgingWorker::runEndsByCount_data()
{
    QTest::addColumn<int>("actions");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("poses");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QList<double>>("progress");

    QTest::newRow("repeat 0: the first step ends it, no pose")
        << 2 << 0 << 3 << 0 << kDone.arg(0) << QList<double>();
    QTest::newRow("a negative repeat count ends like 0") << 1 << -5 << 2 << 0 << kDone.arg(0) << QList<double>();
    QTest::newRow("two actions, repeat 10: twenty poses, the 21st step ends it")
        << 2 << 10 << 25 << 20 << kDone.arg(10)
        << QList<double>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    QTest::newRow("three actions, repeat 3: progress in thirds")
        << 3 << 3 << 10 << 9 << kDone.arg(3) << QList<double>{100.0 / 3, 200.0 / 3, 100};
}

void TestAgingWorker::runEndsByCount()
{
    QFETCH(int, actions);
    QFETCH(int, repeat);
    QFETCH(int, steps);
    QFETCH(int, poses);
    QFETCH(QString, last);
    QFETCH(QList<double>, progress);
    ScopedCurrentDir dir;
    SimHand hand;
    StationThread st;
    QVERIFY(connectStation(st, hand));
    hand.clearRequests();
    QList<QVector<uint16_t>> list;
    for (int i = 0; i < actions; ++i)
        list << pose(uint16_t(500 + 1000 * i));
    start(st, parameters(list, kHour, repeat));
    for (int i = 0; i < steps; ++i)
        st.step();
    QVERIFY(hand.waitForRequest(8, 20000, poses));
    QCOMPARE(hand.requestCount(8), poses);
    QTRY_COMPARE(withoutTime(st.probe.logs), (QStringList{kStart, last}));
    QCOMPARE(st.probe.progress, progress);
    QCOMPARE(st.probe.statuses.count(AgingDeviceStatus::RunEnded), 1);
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

void TestAgingWorker::runEndsByTime_data()
{
    QTest::addColumn<bool>("twoHours");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<QList<double>>("progress");
    QTest::newRow("two-hour mode: the count grows past the repeat count")
        << true << 1 << QList<double>{0, 50, 50};
    QTest::newRow("a repeat count too large for two hours") << false << 1000000 << QList<double>{1e-4, 2e-4, 3e-4};
}

void TestAgingWorker::runEndsByTime()
{
    QFETCH(bool, twoHours);
    QFETCH(int, repeat);
    QFETCH(QList<double>, progress);
    ScopedCurrentDir dir;
    ScopedManualClock clock;
    tavro::ScopedTimeScale scale(0.001); // the two hours last 7200 ms of the manual clock
    SimHand hand;
    StationThread st;
    QVERIFY(connectStation(st, hand));
    start(st, parameters({pose(1000), pose(2000)}, 1000000000, repeat, false, twoHours));
    st.step();
    st.step();
    clock.clock.advance(3600);
    st.step();
    st.step();
    st.step();
    st.step();
    clock.clock.advance(3600); // exactly two hours: not yet more
    st.step();
    st.step();
    clock.clock.advance(1);
    st.step(); // the first cycle start after two hours ends the run
    st.step();
    QTRY_COMPARE(withoutTime(st.probe.logs), (QStringList{kStart, kDone.arg(4)}));
    QVERIFY(hand.waitForRequest(8, 20000, 8));
    QCOMPARE(hand.requestCount(8), 8);
    progress << (twoHours ? 100.0 : 4e-4);
    QCOMPARE(st.probe.progress.size(), progress.size());
    for (int i = 0; i < progress.size(); ++i)
        QVERIFY2(qFuzzyCompare(st.probe.progress.at(i) + 1, progress.at(i) + 1), qPrintable(QString::number(i)));
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

void TestAgingWorker::faultReportedEndsTheRun()
{
    ScopedCurrentDir dir;
    SimHand hand;
    StationThread st;
    QVERIFY(connectStation(st, hand));
    QVERIFY(st.pollOnce());
    start(st, parameters({pose(1000), pose(2000)}, kHour, 10));
    st.step();
    st.step();
    st.step();
    hand.setErrorCode(0x21);
    QVERIFY(st.pollOnce()); // asks for the fault code
    // Temperatures asked for later are answered later: once they are in,
    // so is the fault code.
    const std::vector<int8_t> marker = temps({33, 33, 33, 33, 33, 33, 33, 33, 33, 34});
    setTemperatures(hand, marker);
    QVERIFY(st.pollUntilTemperatures(marker));
    st.step();
    QCOMPARE(withoutTime(st.probe.logs), (QStringList{kStart, kLost.arg(2)}));
    QCOMPARE(st.probe.statuses.count(AgingDeviceStatus::RunEnded), 1);
    QVERIFY(hand.waitForRequest(8, 20000, 3));
    QCOMPARE(hand.requestCount(8), 3);
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

void TestAgingWorker::positionCheck_data()
{
    QTest::addColumn<bool>("check");
    QTest::addColumn<QList<int>>("offsets"); // where the hand reports each joint, from its target
    QTest::addColumn<bool>("silent");        // the hand does not answer position requests
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<int>("reads");
    QTest::addColumn<int>("poses");

    const QList<int> none(10, 0);
    QList<int> edge(10, 100);
    edge[3] = -100;
    QList<int> one = none;
    one[4] = 101;
    QList<int> three = none;
    three[0] = -101;
    three[5] = 300;
    three[9] = 2000;

    QTest::newRow("100 off passes, either way") << true << edge << false
                                              << QStringList{kStart, kDone.arg(3)} << 2 << 3;
    QTest::newRow("101 off: one line, then the end") << true << one << false
                                                   << QStringList{kStart, kMissed.arg(2)} << 1 << 1;
    QTest::newRow("three joints off: three identical lines")
        << true << three << false << QStringList{kStart, kMissed.arg(2), kMissed.arg(2), kMissed.arg(2)} << 1 << 1;
    QTest::newRow("positions not read back")
        << true << none << true << QStringList{kStart, QStringLiteral(" 位置读取错误。测试次数：2")} << 1 << 1;
    QTest::newRow("check off: no position asked for")
        << false << three << false << QStringList{kStart, kDone.arg(3)} << 0 << 3;
}

void TestAgingWorker::positionCheck()
{
    QFETCH(bool, check);
    QFETCH(QList<int>, offsets);
    QFETCH(bool, silent);
    QFETCH(QStringList, logs);
    QFETCH(int, reads);
    QFETCH(int, poses);
    ScopedCurrentDir dir;
    SimHand hand;
    StationThread st;
    QVERIFY(connectStation(st, hand));
    hand.clearRequests();

    const QVector<uint16_t> target = pose(2000);
    QVector<uint16_t> reported;
    for (int j = 0; j < 10; ++j)
        reported << uint16_t(target.at(j) + offsets.at(j));
    hand.setBehaviour(9, silent ? SimHand::Behaviour::silence() : SimHand::Behaviour::withData(words(reported)));

    start(st, parameters({target}, kHour, 3, check));
    for (int i = 0; i < 5; ++i)
        st.step();
    QTRY_COMPARE(withoutTime(st.probe.logs), logs);
    QVERIFY(hand.waitForRequest(8, 20000, poses));
    QVERIFY(hand.waitForRequest(9, 20000, reads));
    QCOMPARE(hand.requestCount(9), reads);
    QCOMPARE(hand.requestCount(8), poses);
    QCOMPARE(st.probe.statuses.count(AgingDeviceStatus::RunEnded), 1);
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

// ---------------------------------------------------------------- watch, refusals, stops

void TestAgingWorker::overTemperatureOneLinePerEpisode()
{
    ScopedCurrentDir dir;
    ScopedManualClock clock; // an episode never outlasts its 10 s here
    SimHand hand;
    std::vector<int8_t> t = temps({30, 30, 61, 30, 30, 30, 30, 30, 30, 30});
    setTemperatures(hand, t);
    StationThread st;
    QVERIFY(connectStation(st, hand));
    QVERIFY(st.pollUntilTemperatures(t));
    start(st, parameters({pose(1000), pose(2000)}, kHour, 100));

    for (int i = 0; i < 4; ++i)
        st.step();
    QCOMPARE(count(st.probe.logs, kHot), 1);
    QVERIFY(st.worker->isWatching());

    // 60 is not above the limit: the episode ends, and 60 starts none.
    t[2] = 60;
    setTemperatures(hand, t);
    QVERIFY(st.pollUntilTemperatures(t));
    QTRY_VERIFY(!st.worker->isWatching());
    st.step();
    st.step();
    QCOMPARE(count(st.probe.logs, kHot), 1);
    QVERIFY(!st.worker->isWatching());

    // A second episode later: its own watcher, its own line.
    t[7] = 75;
    setTemperatures(hand, t);
    QVERIFY(st.pollUntilTemperatures(t));
    st.step();
    st.step();
    QCOMPARE(count(st.probe.logs, kHot), 2);
    QVERIFY(st.worker->isWatching());
    QVERIFY(hand.waitForRequest(8, 20000, 8));
    QCOMPARE(hand.requestCount(8), 8);

    // The run's stop ends its watcher.
    stop(st);
    QVERIFY(!st.worker->isWatching());
    QTRY_COMPARE(st.probe.statuses.count(AgingDeviceStatus::RunEnded), 1);
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

void TestAgingWorker::overTemperatureTooLongPausesTheRun()
{
    ScopedCurrentDir dir;
    tavro::ScopedTimeScale fast(0.01); // 10 ms steps, 100 ms episodes
    SimHand hand;
    const std::vector<int8_t> t = temps({30, 30, 30, 30, 30, 30, 30, 30, 30, 90});
    setTemperatures(hand, t);
    StationThread st;
    QVERIFY(connectStation(st, hand));
    QVERIFY(st.pollUntilTemperatures(t));

    start(st, parameters({pose(1000), pose(2000)}, 1000, 100000));
    QTRY_COMPARE_WITH_TIMEOUT(count(st.probe.logs, kHot), 1, 20000);
    // The episode outlasts its span: the run pauses, still active, and says nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!st.worker->isWatching(), 20000);
    QVERIFY(st.worker->isTesting());
    // A poll's requests reach the hand after every pose sent before it.
    auto pollAndSettle = [&] {
        const int asked = hand.requestCount(13);
        return st.pollOnce() && hand.waitForRequest(13, 20000, asked + 1);
    };
    QVERIFY(pollAndSettle());
    const int poses = hand.requestCount(8);
    for (int i = 0; i < 3; ++i)
        QVERIFY(pollAndSettle());
    QCOMPARE(hand.requestCount(8), poses);
    QCOMPARE(withoutTime(st.probe.logs), (QStringList{kStart, kHot}));

    // The user stops it; a new run watches again with a new watcher.
    stop(st);
    QTRY_COMPARE(st.probe.statuses.count(AgingDeviceStatus::RunEnded), 1);
    start(st, parameters({pose(1000), pose(2000)}, 1000, 100000));
    QTRY_COMPARE_WITH_TIMEOUT(count(st.probe.logs, kHot), 2, 20000);
    stop(st);
    QTRY_COMPARE(st.probe.statuses.count(AgingDeviceStatus::RunEnded), 2);
    QVERIFY(!st.worker->isWatching());
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

void TestAgingWorker::startRefusedWhileARunIsActive()
{
    ScopedCurrentDir dir;
    SimHand hand;
    StationThread st;
    QVERIFY(connectStation(st, hand));
    hand.clearRequests();
    const QVector<uint16_t> first = pose(1000);
    start(st, parameters({first}, kHour, 5));
    QTest::ignoreMessage(QtWarningMsg, "aging run already active; start refused");
    start(st, parameters({pose(3000)}, 10, 1));
    st.step();
    QCOMPARE(withoutTime(st.probe.logs), QStringList{kStart});
    QVERIFY(hand.waitForRequest(8, 20000));
    QCOMPARE(posesSent(hand), QList<QVector<uint16_t>>{first});
    QVERIFY(st.worker->isTesting());

    stop(st);
    QTRY_COMPARE(st.probe.statuses.count(AgingDeviceStatus::RunEnded), 1);
    QTRY_COMPARE_WITH_TIMEOUT(dir.reports().size(), 1, 30000);
    // Once ended, a start is taken again.
    start(st, parameters({first}, kHour, 5));
    QCOMPARE(count(st.probe.logs, kStart), 2);
    stop(st);
    QTRY_COMPARE_WITH_TIMEOUT(dir.reports().size(), 2, 30000);
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

void TestAgingWorker::stopDuringTheDwellEndsAtOnce()
{
    ScopedCurrentDir dir;
    SimHand hand;
    StationThread st;
    QVERIFY(connectStation(st, hand));
    hand.clearRequests();
    // An hour between steps, at full scale.
    start(st, parameters({pose(1000)}, kHour, 5));
    QVERIFY(st.worker->isTesting());
    st.call([w = st.worker] { w->stop_test(); });
    QTRY_COMPARE_WITH_TIMEOUT(st.probe.statuses.count(AgingDeviceStatus::RunEnded), 1, 20000);
    QCOMPARE(hand.requestCount(8), 0);

    // A stop of the ended run does nothing, and never touches the next run.
    stop(st);
    start(st, parameters({pose(1000)}, kHour, 5));
    stop(st);
    QCOMPARE(count(st.probe.logs, kStart), 2);
    QTRY_COMPARE(st.probe.statuses.count(AgingDeviceStatus::RunEnded), 2);
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

// ---------------------------------------------------------------- workbook

void TestAgingWorker::workbookOfARun()
{
    // The run's 20 ms steps take 140 s and its 300 s rows 35 min: only the
    // test's own steps and rows happen, however loaded the machine.
    tavro::ScopedTimeScale slow(7000);
    ScopedCurrentDir dir;
    SimHand hand;
    const std::vector<int8_t> t = temps({55, 56, -3, 40, 41, 42, 43, 44, 45, 46});
    setTemperatures(hand, t);
    StationThread st;
    QVERIFY(connectStationAs(st, hand, kTyped));
    QVERIFY(st.pollUntilTemperatures(t));
    // No step of the timer comes between the test's own.
    start(st, parameters({pose(1000), pose(2000)}, kHour, 10));
    // Every 300 s a row of the temperatures of the last poll, at the next step.
    st.callAndWait([w = st.worker] { w->test_log_write(); });
    st.step();
    st.step();
    st.callAndWait([w = st.worker] { w->test_log_write(); });
    st.step();
    stop(st);
    QTRY_COMPARE_WITH_TIMEOUT(dir.reports().size(), 1, 30000);
    const QStringList rows = workbookRows(dir.reportFolder() + "/" + dir.reports().first());
    QCOMPARE(rows.size(), 5);
    QVERIFY(rows.at(0).startsWith("SN|测试项|开始时间"));
    QCOMPARE(rows.at(1).split('|').mid(4),
             (QStringList{"2", "56", QString::number(kHour), "a1", "a2", "None", "None"}));
    QVERIFY(rows.at(2).startsWith("记录时间|1#"));
    QCOMPARE(rows.at(3), QStringLiteral("<time>|55|56|-3|40|41|42|43|44|45|46"));
    QCOMPARE(rows.at(4), rows.at(3));
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

void TestAgingWorker::temperatureRowsFollowTheirTimer()
{
    ScopedCurrentDir dir;
    tavro::ScopedTimeScale fast(0.0001); // 1 ms steps, a row every 30 ms
    SimHand hand;
    const std::vector<int8_t> t = temps({30, 31, 32, 33, 34, 35, 36, 37, 38, 39});
    setTemperatures(hand, t);
    StationThread st;
    QVERIFY(connectStationAs(st, hand, kTyped));
    QVERIFY(st.pollUntilTemperatures(t));
    // At least 200 ms of steps: the row timer fires before the last of them.
    start(st, parameters({pose(1000), pose(2000)}, 1000, 100));
    QVERIFY(QTest::qWaitFor([&] { return st.probe.statuses.contains(AgingDeviceStatus::RunEnded); }, 60000));
    QTRY_COMPARE_WITH_TIMEOUT(dir.reports().size(), 1, 30000);
    const QStringList rows = workbookRows(dir.reportFolder() + "/" + dir.reports().first());
    QVERIFY2(rows.size() >= 4, qPrintable(rows.join('\n')));
    for (const QString &r : rows.mid(3))
        QCOMPARE(r, QStringLiteral("<time>|30|31|32|33|34|35|36|37|38|39"));
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

// A report that can't be written is told once in the station's log, where
// the tester reads how the run went, with where and why, in the words of the
// test station's aging reports; the next run, once it can be written, holds
// its own rows only.
void TestAgingWorker::reportThatCannotBeWrittenIsLogged_data()
{
    QTest::addColumn<Blocker>("blocker");
    QTest::addColumn<QString>("line"); // "<folder>" and "<file>" stand for the report's
    QTest::newRow("a file in the folder's place") << Blocker::FileInFolderPlace << " 目录创建失败：<folder>（已有同名文件）";
    QTest::newRow("folder without write permission") << Blocker::FolderLocked << " 导出失败！<file>（没有写入权限）";
    QTest::newRow("full medium") << Blocker::FullMedium << " 导出失败！<file>（文件超出大小限制）";
}

void TestAgingWorker::reportThatCannotBeWrittenIsLogged()
{
    QFETCH(Blocker, blocker);
    QFETCH(QString, line);
    ScopedCurrentDir dir;
    const QString folder = dir.reportFolder();
    const Blocked held = testsupport::block(folder, blocker);
    if (held == Blocked::WritableAllTheSame)
        QSKIP(testsupport::kWritableAllTheSame);
    QCOMPARE(held, Blocked::Holds);
    // The writer makes the report's folder as the run starts, on its own
    // thread: what it prints is expected before then.
    if (blocker == Blocker::FileInFolderPlace)
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("目录创建失败：") + folder));
    else
        QTest::ignoreMessage(QtDebugMsg, "导出失败！");
    SimHand hand;
    StationThread st;
    QVERIFY(connectStationAs(st, hand, kTyped));
    QVERIFY(st.pollOnce());
    QVERIFY(st.pollOnce());
    start(st, parameters({pose(1000)}, kHour, 10));
    st.callAndWait([w = st.worker] { w->test_log_write(); });
    st.step();
    const QStringList started = st.probe.logs.filter(kStart);
    QCOMPARE(started.size(), 1);
    const QString file = folder + QStringLiteral("/") + kTyped + QLatin1Char('_') + started.at(0).left(19)
                         + QStringLiteral(".xlsx");
    line.replace(QLatin1String("<folder>"), QDir::toNativeSeparators(folder));
    line.replace(QLatin1String("<file>"), QDir::toNativeSeparators(file));
    {
        // The workbook is written as the run stops, on the writer's thread.
        const testsupport::ScopedFullMedium medium(blocker);
        QVERIFY(medium.ok());
        stop(st);
        QTRY_COMPARE_WITH_TIMEOUT(count(st.probe.logs, line), 1, 30000);
    }
    testsupport::unblock(folder);
    const auto told = [&] {
        return st.probe.logs.filter(QStringLiteral("目录创建失败")).size()
               + st.probe.logs.filter(QStringLiteral("导出失败")).size();
    };
    QCOMPARE(told(), 1);
    if (blocker == Blocker::FileInFolderPlace)
        QVERIFY(QFileInfo(folder).isFile());
    else
        QCOMPARE(dir.reports(), QStringList());

    // With the report possible again, the next run's workbook holds that run only.
    if (blocker == Blocker::FileInFolderPlace)
        QVERIFY(QFile::remove(folder));
    start(st, parameters({pose(1000)}, kHour, 10));
    stop(st);
    QTRY_COMPARE_WITH_TIMEOUT(dir.reports().size(), 1, 30000);
    const QStringList rows = workbookRows(folder + "/" + dir.reports().first());
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(1).split('|').value(4), QStringLiteral("0"));
    QCOMPARE(told(), 1);
    st.callAndWait([w = st.worker] { w->disconnect_serial_port(); });
}

QTEST_GUILESS_MAIN(TestAgingWorker)
#include "tst_agingworker.moc"
