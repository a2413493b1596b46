// The test station's worker threads: every wait ends at once on the
// page-wide stop, a run's stop ends only that run's waits, a stale stop never
// reaches the next run, waits take their durations through the time scale,
// and no thread outlives its owner.
//
// Waits that must be ended by a stop are an hour or more long at the
// product's scale: a stop that failed to wake them would hang the test until
// ctest's limit, so none of these tests measures time.

#include "teststation/stationthreads.h"

#include "links/timescale.h"

#include <QtTest>

#include <atomic>
#include <memory>

namespace {

constexpr qint64 kHour = 3600LL * 1000;
constexpr int kWait = 20000; // for conditions; generous for a loaded machine

// What one worker saw of its wait.
struct Outcome
{
    std::atomic<bool> returned{false};
    std::atomic<bool> result{true};
    std::atomic<bool> closingSeen{false};
};

} // namespace

class TestStationThreads : public QObject
{
    Q_OBJECT
private slots:
    void closeEndsEveryWaitAndJoins_data();
    void closeEndsEveryWaitAndJoins();
    void destructionCloses();
    void runStopEndsOnlyItsRun();
    void staleStopNeverReachesTheNextRun();
    void waitUntilSeesAnUpdate();
    void waitsRunTheirCourseThroughTheTimeScale();
    void stopAlreadyRaisedEndsAWaitBeforeItBegins();
    void finishedThreadsAreJoinedByTheNextStart();
    void nothingStartsOnceClosed();
    void joinTakesOnlyTheRunsThreads();
};

void TestStationThreads::closeEndsEveryWaitAndJoins_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("plain wait, not cut by a run's stop") << 0;
    QTest::newRow("wait of a run") << 1;
    QTest::newRow("condition wait without time limit") << 2;
    QTest::newRow("condition wait of a run with a time limit") << 3;
}

void TestStationThreads::closeEndsEveryWaitAndJoins()
{
    QFETCH(int, kind);
    tavro::ScopedTimeScale scale(1.0);
    StationThreads threads;
    const StationThreads::RunHandle run = threads.newRun();

    constexpr int kWorkers = 4;
    Outcome outcomes[kWorkers];
    std::atomic<int> entered{0};
    for (Outcome &o : outcomes) {
        QVERIFY(threads.start([&threads, &o, &entered, run, kind] {
            ++entered;
            bool r = true;
            switch (kind) {
            case 0: r = threads.wait(24 * kHour); break;
            case 1: r = threads.wait(24 * kHour, run); break;
            case 2: r = threads.waitUntil([] { return false; }, -1); break;
            default: r = threads.waitUntil([] { return false; }, 24 * kHour, run); break;
            }
            o.result = r;
            o.closingSeen = threads.closing();
            o.returned = true;
        }));
    }
    QCOMPARE(threads.threadCount(), kWorkers);
    QVERIFY(QTest::qWaitFor([&] { return entered.load() == kWorkers; }, kWait));

    threads.close();
    // close() has joined them all: each has returned, by a stop.
    QCOMPARE(threads.threadCount(), 0);
    for (const Outcome &o : outcomes) {
        QVERIFY(o.returned.load());
        QVERIFY(!o.result.load());
        QVERIFY(o.closingSeen.load());
    }
    threads.close(); // a second close does nothing
}

void TestStationThreads::destructionCloses()
{
    tavro::ScopedTimeScale scale(1.0);
    Outcome outcome;
    {
        StationThreads threads;
        QVERIFY(threads.start([&] {
            outcome.result = threads.wait(24 * kHour);
            outcome.returned = true;
        }));
    }
    QVERIFY(outcome.returned.load());
    QVERIFY(!outcome.result.load());
}

void TestStationThreads::runStopEndsOnlyItsRun()
{
    tavro::ScopedTimeScale scale(1.0);
    StationThreads threads;
    const StationThreads::RunHandle a = threads.newRun();
    const StationThreads::RunHandle b = threads.newRun();
    QVERIFY(a->id() != b->id());
    Outcome outA, outB, outPlain;
    QVERIFY(threads.start([&] {
        outA.result = threads.wait(24 * kHour, a);
        outA.returned = true;
    }));
    QVERIFY(threads.start([&] {
        outB.result = threads.waitUntil([] { return false; }, -1, b);
        outB.returned = true;
    }));
    // A wait the run's stop does not cut short (a dwell that only the page's
    // closing ends).
    QVERIFY(threads.start([&] {
        outPlain.result = threads.wait(24 * kHour);
        outPlain.returned = true;
    }));

    threads.requestStop(a);
    QVERIFY(QTest::qWaitFor([&] { return outA.returned.load(); }, kWait));
    QVERIFY(!outA.result.load());
    QVERIFY(threads.stopped(a));
    QVERIFY(!threads.stopped(b));
    QVERIFY(!threads.closing());
    // The same wake-up reached the other waits; they went on waiting.
    QVERIFY(!outB.returned.load());
    QVERIFY(!outPlain.returned.load());

    threads.requestStop(StationThreads::RunHandle()); // a null run: nothing
    threads.close();
    QVERIFY(outB.returned.load() && !outB.result.load());
    QVERIFY(outPlain.returned.load() && !outPlain.result.load());
}

void TestStationThreads::staleStopNeverReachesTheNextRun()
{
    tavro::ScopedTimeScale scale(1.0);
    StationThreads threads;
    StationThreads::RunHandle first = threads.newRun();
    Outcome outFirst;
    QVERIFY(threads.start([&threads, &outFirst, first] {
        outFirst.result = threads.wait(24 * kHour, first);
        outFirst.returned = true;
    }));
    threads.requestStop(first);
    QVERIFY(QTest::qWaitFor([&] { return outFirst.returned.load(); }, kWait));

    // The next run; a stop meant for the first one comes late.
    const StationThreads::RunHandle second = threads.newRun();
    bool go = false;
    Outcome outSecond;
    QVERIFY(threads.start([&threads, &outSecond, &go, second] {
        outSecond.result = threads.waitUntil([&go] { return go; }, -1, second);
        outSecond.returned = true;
    }));
    threads.requestStop(first);
    QVERIFY(!threads.stopped(second));
    threads.update([&go] { go = true; });
    QVERIFY(QTest::qWaitFor([&] { return outSecond.returned.load(); }, kWait));
    QVERIFY(outSecond.result.load());
}

void TestStationThreads::waitUntilSeesAnUpdate()
{
    tavro::ScopedTimeScale scale(1.0);
    StationThreads threads;
    int answer = 0; // written through update(), read by the condition
    std::atomic<int> seen{0};
    std::atomic<bool> result{false};
    QVERIFY(threads.start([&] {
        int copy = 0;
        result = threads.waitUntil([&] { copy = answer; return answer != 0; }, 24 * kHour);
        seen = copy;
    }));
    threads.update([&] { answer = 42; });
    QVERIFY(QTest::qWaitFor([&] { return seen.load() == 42; }, kWait));
    QVERIFY(result.load());
}

void TestStationThreads::waitsRunTheirCourseThroughTheTimeScale()
{
    // An hour of the product at a millionth: a few milliseconds. A wait that
    // ignored the scale would hang here.
    tavro::ScopedTimeScale scale(1e-6);
    StationThreads threads;
    const StationThreads::RunHandle run = threads.newRun();
    std::atomic<int> elapsed{0};
    std::atomic<bool> timedOut{false};
    std::atomic<bool> done{false};
    QVERIFY(threads.start([&] {
        elapsed += threads.wait(kHour) ? 1 : 0;
        elapsed += threads.wait(kHour, run) ? 1 : 0;
        elapsed += threads.wait(0) ? 1 : 0;   // no wait at all
        elapsed += threads.wait(-5) ? 1 : 0;
        // A condition that never holds: false when the time has run out.
        timedOut = !threads.waitUntil([] { return false; }, kHour, run);
        done = true;
    }));
    QVERIFY(QTest::qWaitFor([&] { return done.load(); }, kWait));
    QCOMPARE(elapsed.load(), 4);
    QVERIFY(timedOut.load());
    QVERIFY(!threads.stopped(run));
}

void TestStationThreads::stopAlreadyRaisedEndsAWaitBeforeItBegins()
{
    tavro::ScopedTimeScale scale(1.0);
    StationThreads threads;
    const StationThreads::RunHandle run = threads.newRun();
    threads.requestStop(run);
    // In the caller's thread: it would block for a day if the request were missed.
    QVERIFY(!threads.wait(24 * kHour, run));
    QVERIFY(!threads.wait(0, run));
    QVERIFY(!threads.waitUntil([] { return true; }, -1, run));
    QVERIFY(threads.wait(0));
}

void TestStationThreads::finishedThreadsAreJoinedByTheNextStart()
{
    StationThreads threads;
    // Every start joins what has finished; with bodies that return at once
    // the count soon comes down to the one just started.
    QVERIFY(QTest::qWaitFor(
        [&] {
            threads.start([] {});
            return threads.threadCount() == 1;
        },
        kWait));
}

void TestStationThreads::nothingStartsOnceClosed()
{
    StationThreads threads;
    threads.close();
    std::atomic<bool> ran{false};
    QVERIFY(!threads.start([&] { ran = true; }));
    QCOMPARE(threads.threadCount(), 0);
    QVERIFY(!ran.load());
    QVERIFY(threads.closing());
    QVERIFY(!threads.wait(24 * kHour));
}

void TestStationThreads::joinTakesOnlyTheRunsThreads()
{
    tavro::ScopedTimeScale scale(1.0);
    StationThreads threads;
    const StationThreads::RunHandle previous = threads.newRun();
    const StationThreads::RunHandle other = threads.newRun();
    Outcome finishing, watching;
    // The previous run's worker in a dwell that its stop does not cut short,
    // until the test lets it go; another run's worker waits on.
    bool letGo = false;
    QVERIFY(threads.start(
        [&] {
            finishing.result = threads.waitUntil([&] { return letGo; }, -1);
            finishing.returned = true;
        },
        previous));
    QVERIFY(threads.start(
        [&] {
            watching.result = threads.wait(24 * kHour, other);
            watching.returned = true;
        },
        other));
    QVERIFY(threads.isRunning(previous));
    QVERIFY(threads.isRunning(other));
    QVERIFY(!threads.isRunning(threads.newRun()));

    threads.requestStop(previous);
    QVERIFY(threads.isRunning(previous)); // the stop does not end its dwell
    threads.update([&] { letGo = true; });
    threads.join(previous);
    QVERIFY(finishing.returned.load() && finishing.result.load());
    QVERIFY(!threads.isRunning(previous));
    QCOMPARE(threads.threadCount(), 1);
    QVERIFY(!watching.returned.load());
    threads.join(StationThreads::RunHandle()); // no run: nothing

    threads.close();
    QVERIFY(watching.returned.load() && !watching.result.load());
}

QTEST_GUILESS_MAIN(TestStationThreads)
#include "tst_stationthreads.moc"
