// The pressure simulator: its start state, the blob of one pad (bounds, tail
// and strength), the frames it emits over many ticks and the rhythm of its
// target choices; and a frame on the tactile page.

#include "usermode/pressuredisplaywidget.h"
#include "usermode/sensorgridwidget.h"
#include "usermode/simulatepress.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

using Frame = PressureDisplayWidget::RobotHandData;

// Returns the seven pad lists in sensor order, thumb first and back of hand last, so index 5 is
// the palm and 6 the back; the tests index it by finger number, or by 5 plus the pad number.
QList<QList<int>> pads(const Frame &f)
{
    return {f.thumb, f.indexFinger, f.middleFinger, f.ringFinger, f.littleFinger, f.palm, f.backOfHand};
}

// Stops at the first element that is not zero; an empty list reads false, the same as a list of
// zeros.
bool anyNonZero(const QList<int> &values)
{
    for (int v : values)
        if (v != 0)
            return true;
    return false;
}

} // namespace

class TestSimulatePress : public QObject
{
    Q_OBJECT
private slots:
    void startsAtRestWithItsTimerIdle();
    void constructibleThroughTheMetaObject();
    void strengthAndWidthBreathe();
    void gaussianPad_data();
    void gaussianPad();
    void everyFrameHasOneContactWithinBounds();
    void targetHoldsAHundredTicks();
    void frameShowsOnTheTactilePage();
};

// A default-constructed simulator has phase, centre, countdown and both indices at zero, and owns
// a timer that has not been started.
void TestSimulatePress::startsAtRestWithItsTimerIdle()
{
    SimulatePress sim;
    QCOMPARE(sim.phase(), 0.0);
    QCOMPARE(sim.activeFinger(), 0);
    QCOMPARE(sim.activePad(), 0);
    QCOMPARE(sim.centreX(), 0.0);
    QCOMPARE(sim.centreY(), 0.0);
    QCOMPARE(sim.framesLeft(), 0);
    QVERIFY(sim.timer());
    QCOMPARE(sim.timer()->parent(), &sim);
    QVERIFY(!sim.timer()->isActive());

    // The timer is wired to tick(): one timeout is one frame.
    QSignalSpy frames(&sim, &SimulatePress::newDataGenerated);
    // An interval of 0 with a single shot gives exactly one timeout, so exactly one frame; the
    // 30-second wait only guards against a loop that never runs.
    sim.timer()->setInterval(0);
    sim.timer()->setSingleShot(true);
    sim.timer()->start();
    QVERIFY(frames.wait(30000));
    QCOMPARE(frames.count(), 1);
}

void TestSimulatePress::constructibleThroughTheMetaObject()
{
    // newInstance succeeds only for a constructor the meta-object can call; the instance has no
    // parent, so the unique_ptr is its only owner.
    std::unique_ptr<QObject> object(SimulatePress::staticMetaObject.newInstance());
    QVERIFY(qobject_cast<SimulatePress *>(object.get()));
    QCOMPARE(object->parent(), nullptr);
}

void TestSimulatePress::strengthAndWidthBreathe()
{
    // The three phases sample the low, middle and high of each curve: strength 10, 55, 100 and
    // width 1.5, 2.5, 3.5.
    QCOMPARE(SimulatePress::strengthAt(-M_PI / 2), 10.0f);
    QCOMPARE(SimulatePress::widthAt(-M_PI / 2), 1.5f);
    QCOMPARE(SimulatePress::strengthAt(M_PI / 2), 100.0f);
    QCOMPARE(SimulatePress::widthAt(M_PI / 2), 3.5f);
    QCOMPARE(SimulatePress::strengthAt(0), 55.0f);
    QCOMPARE(SimulatePress::widthAt(0), 2.5f);
}

void TestSimulatePress::gaussianPad_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("expected");

    // Strength 100 and width 2 throughout.
    QTest::newRow("centre on a cell reads the full strength") << 4 << 4 << 1.0 << 2.0 << 2 << 1 << 100;
    // x is the column and y the row: cell (row 2, column 3) is 2 columns from x = 1, which is one
    // width of 2; 60 fits 100·e^(-1/2) ≈ 60.65 truncated.
    QTest::newRow("one width away reads 60 of 100") << 4 << 4 << 1.0 << 2.0 << 2 << 3 << 60;
    // The centre (2, 0) peaks at row 0, column 2, which is index 0·5 + 2 = 2 in the flat list.
    QTest::newRow("cells are row by row: row 0, column 2") << 5 << 5 << 2.0 << 0.0 << 0 << 2 << 100;
    // From (3.99, 3.99) to cell (3, 3), d² = 2·0.99² ≈ 1.96, and 100·exp(−1.96/8) ≈ 78.3 reads 78.
    QTest::newRow("centre past the last cell shows its tail on the edge") << 4 << 4 << 3.99 << 3.99 << 3 << 3 << 78;
    // The far corner has d² = 2·3.99² ≈ 31.8, and 100·exp(−3.98) ≈ 1.87 reads 1.
    QTest::newRow("tail on the far corner, truncated") << 4 << 4 << 3.99 << 3.99 << 0 << 0 << 1;
    QTest::newRow("palm corner from a centre below the grid") << 5 << 5 << 4.99 << 4.99 << 4 << 4 << 78;
    QTest::newRow("a far centre reads zero, never below") << 4 << 4 << 40.0 << 40.0 << 0 << 0 << 0;
}

void TestSimulatePress::gaussianPad()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, expected);

    // The list is rows·columns long and indexed row·columns + column; every cell stays between 0
    // and the strength of 100.
    const QList<int> pad = SimulatePress::gaussianPad(rows, columns, x, y, 100.0f, 2.0f);
    QCOMPARE(pad.size(), qsizetype(rows) * columns);
    QCOMPARE(pad.at(row * columns + column), expected);
    for (int v : pad)
        QVERIFY(v >= 0 && v <= 100);
}

void TestSimulatePress::everyFrameHasOneContactWithinBounds()
{
    SimulatePress sim;
    QList<Frame> frames;
    // The lambda copies each emitted frame; the connection is direct, so a frame is in the list as
    // soon as tick() returns.
    connect(&sim, &SimulatePress::newDataGenerated, this, [&frames](const Frame &f) { frames << f; });

    for (int tick = 1; tick <= 1000; ++tick) {
        sim.tick();
        QCOMPARE(frames.size(), qsizetype(tick));
        const QList<QList<int>> p = pads(frames.last());

        // Exactly one of finger and pad is chosen, and only its list carries pressure.
        QVERIFY((sim.activeFinger() == -1) != (sim.activePad() == -1));
        // A finger index 0 to 4 names lists 0 to 4, and a pad index names list 5 plus the pad, so
        // the palm is 5 and the back of hand 6.
        const int active = sim.activeFinger() >= 0 ? sim.activeFinger() : 5 + sim.activePad();
        QVERIFY(active >= 0 && active < 7);
        for (int i = 0; i < 7; ++i) {
            // Fingers carry 16 cells (4 × 4); the palm and the back of hand carry 25 (5 × 5).
            QCOMPARE(p.at(i).size(), i < 5 ? 16 : 25);
            QCOMPARE(anyNonZero(p.at(i)), i == active);
            for (int v : p.at(i))
                QVERIFY2(v >= 0 && v <= 100, qPrintable(QString::number(v)));
        }

        // The centre lies in [0, side) of the chosen grid: [0, 4) for a finger, [0, 5) for a pad.
        const double side = active < 5 ? 4 : 5;
        QVERIFY(sim.centreX() >= 0 && sim.centreX() < side);
        QVERIFY(sim.centreY() >= 0 && sim.centreY() < side);
        // The phase grows by 0.1 each tick, so after tick n it is 0.1·n; the 1e-9 tolerance allows
        // for summed rounding.
        QVERIFY(std::abs(sim.phase() - 0.1 * tick) < 1e-9);
    }
}

void TestSimulatePress::targetHoldsAHundredTicks()
{
    SimulatePress sim;
    int choices = 0;
    for (int tick = 1; tick <= 101; ++tick) {
        sim.tick();
        // A choice sets the countdown to 100; otherwise it only falls.
        if (sim.framesLeft() == SimulatePress::kFramesPerTarget)
            ++choices;
        // Worked: tick 1 chooses and sets 100, ticks 2 to 100 fall to 99 down to 1, and tick 101
        // chooses again and sets 100, so each target lasts 100 ticks.
        QCOMPARE(sim.framesLeft(), tick == 1 ? 100 : tick <= 100 ? 101 - tick : 100);
    }
    QCOMPARE(choices, 2); // on ticks 1 and 101
}

void TestSimulatePress::frameShowsOnTheTactilePage()
{
    SimulatePress sim;
    PressureDisplayWidget page;
    QList<Frame> frames;
    // Both connections are direct and the page's comes first, so after one tick grid id (1 to 7)
    // holds the list at index id − 1 of the same frame.
    connect(&sim, &SimulatePress::newDataGenerated, &page, &PressureDisplayWidget::updateAllPressures);
    connect(&sim, &SimulatePress::newDataGenerated, this, [&frames](const Frame &f) { frames << f; });
    sim.tick();
    QCOMPARE(frames.size(), 1);
    const QList<QList<int>> p = pads(frames.first());
    for (int id = 1; id <= 7; ++id)
        QCOMPARE(page.grid(id)->values(), p.at(id - 1));
}

QTEST_MAIN(TestSimulatePress)
#include "tst_simulatepress.moc"
