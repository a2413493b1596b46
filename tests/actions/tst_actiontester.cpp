// The action tester core against a fake owner: steps, counts, the position
// check, stops during long intervals, stale ends of earlier runs, and the
// faults the owner's poll saw since the test started.
//
// Where a test needs the owner's state to change between two steps, it
// changes it inside the position read: the worker waits for that answer, so
// the change lands after the step boundary that asked and before the next,
// however slowly either thread runs.

#include "shell/actiontester.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Action = ActionTester::Action;

Action pose(uint16_t base)
{
    Action a;
    for (int k = 0; k < 10; ++k)
        a.push_back(uint16_t(base + k));
    return a;
}

QList<quint16> asList(const Action &a)
{
    return QList<quint16>(a.begin(), a.end());
}

// Longer than any test may take: a worker that is in such an interval when
// the test ends has been woken by the stop, not by the time.
constexpr int kForever = 3600 * 1000;

// The owner of a tester: the page's link state and poll, the hand's
// positions, and what the tester asked for.
struct Owner : QObject
{
    std::atomic<bool> connected{true};
    tavro::FaultLatch faults;
    std::unique_ptr<ActionTester> tester;
    // Runs inside each position read, in the owner's thread.
    std::function<void(int read)> duringRead;

    QList<QList<quint16>> steps;
    QStringList logs;
    QList<int> counts;
    int reads = 0;
    bool readOk = true;
    std::vector<uint16_t> hand = std::vector<uint16_t>(10, 0);

    Owner()
    {
        tester = std::make_unique<ActionTester>(connected, faults);
        connect(tester.get(), &ActionTester::stepReady, this, [this](const QList<quint16> &t) { steps << t; });
        connect(tester.get(), &ActionTester::logLine, this, [this](const QString &s) { logs << s; });
        connect(tester.get(), &ActionTester::cycleCountChanged, this, [this](int c) { counts << c; });
        tester->setPositionReader([this](std::vector<uint16_t> &p) {
            ++reads;
            if (duringRead)
                duringRead(reads);
            p = hand;
            return readOk;
        });
    }
    ~Owner() override { tester.reset(); }
};

ActionTester::Settings settings(std::vector<Action> actions, int intervalMs, uint32_t repeat, bool check = false)
{
    ActionTester::Settings s;
    s.actions = std::move(actions);
    s.intervalsMs.fill(intervalMs);
    s.repeatCount = repeat;
    s.actionCheck = check;
    return s;
}

const QString kEnd = QStringLiteral("测试结束, 共循环测试%1次");

} // namespace

class TestActionTester : public QObject
{
    Q_OBJECT

private slots:
    void chooseActions_data();
    void chooseActions();
    void stepCommandValues();
    void refusedStarts();
    void repeatZeroSendsNothing_data();
    void repeatZeroSendsNothing();
    void twoActionsTwice();
    void positionCheckLogsJointsOffTarget();
    void failedPositionReadEndsTest();
    void stopDuringLongIntervalReturnsAtOnce();
    void staleEndDoesNotEndNextRun();
    void faultOrLostLinkEndsTest_data();
    void faultOrLostLinkEndsTest();
    void pastFaultDoesNotBlockLaterTests();
    void infiniteRepeatSwitch();
    void destroyedWhileRunning();
    void ownTextsAndPause_data();
    void ownTextsAndPause();
};

void TestActionTester::chooseActions_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("chosen"); // first positions of the chosen actions
    QTest::newRow("all None") << QStringList{"None", "None", "None", "None"} << QList<int>();
    QTest::newRow("combo order") << QStringList{"b", "None", "a", "None"} << QList<int>{200, 100};
    QTest::newRow("unknown text counts as None") << QStringList{"zz", "a", "", "B"} << QList<int>{100};
    QTest::newRow("an action named None cannot be chosen") << QStringList{"None", "None", "None", "a"}
                                                           << QList<int>{100};
    QTest::newRow("same action twice") << QStringList{"a", "a", "b", "a"} << QList<int>{100, 100, 200, 100};
}

void TestActionTester::chooseActions()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, chosen);
    const actionfile::ActionLibrary lib{{"a", pose(100)}, {"b", pose(200)}, {"None", pose(900)}};
    QList<int> got;
    for (const Action &a : ActionTester::chooseActions(texts, lib))
        got << a.front();
    QCOMPARE(got, chosen);
}

void TestActionTester::stepCommandValues()
{
    const QList<int> v = ActionTester::stepCommandValues(pose(1000));
    QCOMPARE(v.size(), 30);
    for (int k = 0; k < 10; ++k) {
        QCOMPARE(v[k], 1000 + k);
        QCOMPARE(v[10 + k], 2000);
        QCOMPARE(v[20 + k], 100);
    }
    QCOMPARE(ActionTester::numberOrZero("12"), 12);
    QCOMPARE(ActionTester::numberOrZero("-3"), -3);
    QCOMPARE(ActionTester::numberOrZero("x1"), 0);
    QCOMPARE(ActionTester::numberOrZero(""), 0);
}

void TestActionTester::refusedStarts()
{
    Owner o;
    QCOMPARE(o.tester->start(settings({}, 10, 1)), ActionTester::StartResult::NoAction);
    o.connected = false;
    QCOMPARE(o.tester->start(settings({pose(1)}, 10, 1)), ActionTester::StartResult::NotConnected);
    QVERIFY(!o.tester->isRunning());
    o.connected = true;
    QCOMPARE(o.tester->start(settings({pose(1)}, kForever, 1)), ActionTester::StartResult::Started);
    QCOMPARE(o.tester->start(settings({pose(1)}, kForever, 1)), ActionTester::StartResult::AlreadyRunning);
    o.tester->stop();
    o.tester->stop(); // nothing more while no test runs
    QCOMPARE(o.logs.count(kEnd.arg(1)) + o.logs.count(kEnd.arg(0)), 1);
    QCOMPARE(o.logs.first(), QStringLiteral("测试开始"));
}

void TestActionTester::repeatZeroSendsNothing_data()
{
    QTest::addColumn<QString>("repeatText");
    QTest::newRow("0") << "0";
    QTest::newRow("not a number") << "ten";
    QTest::newRow("empty") << "";
}

void TestActionTester::repeatZeroSendsNothing()
{
    QFETCH(QString, repeatText);
    Owner o;
    const uint32_t repeat = uint32_t(ActionTester::numberOrZero(repeatText));
    QCOMPARE(o.tester->start(settings({pose(1), pose(2)}, 10, repeat)), ActionTester::StartResult::Started);
    QTRY_VERIFY_WITH_TIMEOUT(!o.tester->isRunning(), 30000);
    QCOMPARE(o.logs, (QStringList{"测试开始", "执行次数已完成", kEnd.arg(0)}));
    QVERIFY(o.steps.isEmpty());
    QVERIFY(o.counts.isEmpty());
}

void TestActionTester::twoActionsTwice()
{
    Owner o;
    const Action a = pose(1000), b = pose(3000);
    QCOMPARE(o.tester->start(settings({a, b}, 20, 2)), ActionTester::StartResult::Started);
    QTRY_VERIFY_WITH_TIMEOUT(!o.tester->isRunning(), 30000);
    QCOMPARE(o.steps, (QList<QList<quint16>>{asList(a), asList(b), asList(a), asList(b)}));
    QCOMPARE(o.counts, (QList<int>{1, 2}));
    QCOMPARE(o.logs, (QStringList{"测试开始", "执行次数已完成", kEnd.arg(2)}));
    QCOMPARE(o.reads, 0);
    QCOMPARE(o.tester->loopCount(), 2u);
    QCOMPARE(o.tester->targetPositions(), b);
}

void TestActionTester::positionCheckLogsJointsOffTarget()
{
    Owner o;
    // The hand stays at one pose: B off by 101 at joint 3, exactly 100 at
    // joint 5 (within tolerance) and 150 at joint 10; A off by 200 at joint 1.
    Action b = pose(2000);
    o.hand = b;
    o.hand[2] += 101;
    o.hand[4] += 100;
    o.hand[9] -= 150;
    Action a = o.hand;
    a[0] += 200;
    QCOMPARE(o.tester->start(settings({a, b}, 20, 2, true)), ActionTester::StartResult::Started);
    QTRY_VERIFY_WITH_TIMEOUT(!o.tester->isRunning(), 30000);
    // The check runs before each step of cycle 2: the first against the last
    // action of cycle 1 (B), the second against A.
    QCOMPARE(o.reads, 2);
    QCOMPARE(o.logs, (QStringList{"测试开始", "轴3动作执行未到位 !", "轴10动作执行未到位 !", "轴1动作执行未到位 !",
                                  "执行次数已完成", kEnd.arg(2)}));
    QCOMPARE(o.steps.size(), 4);
}

void TestActionTester::failedPositionReadEndsTest()
{
    Owner o;
    o.readOk = false;
    QCOMPARE(o.tester->start(settings({pose(1), pose(2)}, 20, 5, true)), ActionTester::StartResult::Started);
    QTRY_VERIFY_WITH_TIMEOUT(!o.tester->isRunning(), 30000);
    QCOMPARE(o.reads, 1);
    QCOMPARE(o.steps.size(), 2);
    QCOMPARE(o.logs, (QStringList{"测试开始", "位置读取失败", kEnd.arg(2)}));
}

void TestActionTester::stopDuringLongIntervalReturnsAtOnce()
{
    Owner o;
    // The interval outlasts the test: only the stop can end it.
    QCOMPARE(o.tester->start(settings({pose(1), pose(2)}, kForever, 10)), ActionTester::StartResult::Started);
    QTRY_COMPARE_WITH_TIMEOUT(o.steps.size(), 1, 30000);
    o.tester->stop();
    QVERIFY(!o.tester->isRunning());
    QCOMPARE(o.logs.last(), kEnd.arg(1));
    o.tester->join(); // returns: the worker woke at the stop
    QCoreApplication::sendPostedEvents();
    QCOMPARE(o.steps.size(), 1); // no further step
    QCOMPARE(o.logs.count(kEnd.arg(1)), 1);
}

void TestActionTester::staleEndDoesNotEndNextRun()
{
    Owner o;
    // Run 1 ends by itself at once (repeat 0); its queued end is not yet
    // delivered when the user stops it and starts run 2.
    QCOMPARE(o.tester->start(settings({pose(1)}, 10, 0)), ActionTester::StartResult::Started);
    o.tester->join();
    o.tester->stop();
    QCOMPARE(o.tester->start(settings({pose(5)}, kForever, 10)), ActionTester::StartResult::Started);
    QTRY_COMPARE_WITH_TIMEOUT(o.steps.size(), 1, 30000);
    QTest::qWait(200);
    QVERIFY(o.tester->isRunning());
    QCOMPARE(o.steps.first(), asList(pose(5)));
    // Nothing of run 1 shows up after run 2 began.
    QCOMPARE(o.logs, (QStringList{"测试开始", kEnd.arg(0), "测试开始"}));
    o.tester->stop();
}

void TestActionTester::faultOrLostLinkEndsTest_data()
{
    QTest::addColumn<QList<int>>("polls"); // fault codes the owner's poll sees between steps 3 and 4
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("message");
    QTest::newRow("fault reported") << QList<int>{0x21} << true << "设备出错或设备断线，测试停止。错误码: 33";
    QTest::newRow("fault for a single poll") << QList<int>{0, 0x21, 0} << true
                                             << "设备出错或设备断线，测试停止。错误码: 33";
    QTest::newRow("first of two faults") << QList<int>{0x22, 0x41, 0} << true
                                         << "设备出错或设备断线，测试停止。错误码: 34";
    QTest::newRow("link lost") << QList<int>{0} << false << "设备出错或设备断线，测试停止。错误码: 0";
    QTest::newRow("both") << QList<int>{0x105} << false << "设备出错或设备断线，测试停止。错误码: 261";
}

void TestActionTester::faultOrLostLinkEndsTest()
{
    QFETCH(QList<int>, polls);
    QFETCH(bool, connected);
    QFETCH(QString, message);
    Owner o;
    // The first read comes at the first step of cycle 2 (step 3); what the
    // poll sees meanwhile is looked at before step 4.
    o.duringRead = [&](int read) {
        if (read != 1)
            return;
        for (int code : polls)
            o.faults.see(code);
        o.connected = connected;
    };
    QCOMPARE(o.tester->start(settings({pose(1), pose(2)}, 20, 10, true)), ActionTester::StartResult::Started);
    QTRY_VERIFY_WITH_TIMEOUT(!o.tester->isRunning(), 30000);
    QCOMPARE(o.reads, 1);
    QCOMPARE(o.steps.size(), 3);
    QCOMPARE(o.logs, (QStringList{"测试开始", message, kEnd.arg(2)}));
}

void TestActionTester::pastFaultDoesNotBlockLaterTests()
{
    Owner o;
    o.faults.see(0x21);
    QCOMPARE(o.tester->start(settings({pose(1)}, 10, 1)), ActionTester::StartResult::Started);
    QTRY_VERIFY_WITH_TIMEOUT(!o.tester->isRunning(), 30000);
    QCOMPARE(o.logs, (QStringList{"测试开始", "设备出错或设备断线，测试停止。错误码: 33", kEnd.arg(0)}));
    QVERIFY(o.steps.isEmpty());

    // The hand no longer reports it: the next test runs.
    o.faults.see(0);
    o.logs.clear();
    QCOMPARE(o.tester->start(settings({pose(1)}, 10, 1)), ActionTester::StartResult::Started);
    QTRY_VERIFY_WITH_TIMEOUT(!o.tester->isRunning(), 30000);
    QCOMPARE(o.steps.size(), 1);
    QCOMPARE(o.logs, (QStringList{"测试开始", "执行次数已完成", kEnd.arg(1)}));

    // A fault that came and went between two tests is not held against the next.
    o.faults.see(0x41);
    o.faults.see(0);
    o.logs.clear();
    QCOMPARE(o.tester->start(settings({pose(1)}, 10, 1)), ActionTester::StartResult::Started);
    QTRY_VERIFY_WITH_TIMEOUT(!o.tester->isRunning(), 30000);
    QCOMPARE(o.steps.size(), 2);
    QCOMPARE(o.logs, (QStringList{"测试开始", "执行次数已完成", kEnd.arg(1)}));
}

void TestActionTester::infiniteRepeatSwitch()
{
    Owner o;
    ActionTester::Settings s = settings({pose(1)}, 0, 1);
    s.infiniteRepeat = true;
    QCOMPARE(o.tester->start(s), ActionTester::StartResult::Started);
    QTRY_VERIFY_WITH_TIMEOUT(o.counts.size() >= 3, 30000);
    QVERIFY(o.tester->isRunning());
    o.tester->setInfiniteRepeat(false); // the limit holds again at the next cycle start
    QTRY_VERIFY_WITH_TIMEOUT(!o.tester->isRunning(), 30000);
    const uint32_t cycles = o.tester->loopCount();
    QVERIFY(cycles >= 3);
    QCOMPARE(uint32_t(o.steps.size()), cycles);
    QCOMPARE(o.logs.mid(o.logs.size() - 2), (QStringList{"执行次数已完成", kEnd.arg(cycles)}));
}

void TestActionTester::destroyedWhileRunning()
{
    Owner o;
    QCOMPARE(o.tester->start(settings({pose(1)}, kForever, 10)), ActionTester::StartResult::Started);
    QTRY_COMPARE_WITH_TIMEOUT(o.steps.size(), 1, 30000);
    o.tester.reset(); // stops and joins: returns only because the stop woke the worker
    QCOMPARE(o.logs.last(), kEnd.arg(1));
    QTest::qWait(50); // nothing left over is delivered to a destroyed tester
}

void TestActionTester::ownTextsAndPause_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QStringList>("logs");
    const QString end = QStringLiteral("结束%1");
    QTest::newRow("played through, a line before every step")
        << 0 << QStringList{"发送", "发送", "发送", "发送", "完成", end.arg(2)};
    QTest::newRow("a fault text without a code")
        << 7 << QStringList{"出错", end.arg(0)};
}

void TestActionTester::ownTextsAndPause()
{
    QFETCH(int, fault);
    QFETCH(QStringList, logs);
    Owner o;
    o.faults.see(fault);
    ActionTester::Settings s = settings({pose(1), pose(2)}, 0, 2);
    s.texts.started.clear(); // no start line
    s.texts.ended = QStringLiteral("结束%1");
    s.texts.fault = QStringLiteral("出错");
    s.texts.done = QStringLiteral("完成");
    s.texts.step = QStringLiteral("发送");
    s.stepPauseMs = 0;
    QCOMPARE(o.tester->start(s), ActionTester::StartResult::Started);
    QTRY_VERIFY_WITH_TIMEOUT(!o.tester->isRunning(), 30000);
    QCOMPARE(o.logs, logs);
    QCOMPARE(o.steps.size(), fault ? 0 : 4);
}

QTEST_MAIN(TestActionTester)
#include "tst_actiontester.moc"
