// The curve page driven as its host and its user would: started, stopped and
// cleared by its buttons, fed by the host's poll, at chosen times of day; the
// curves as drawn after a click in a chart.

#include "engineering/curvedgraph.h"
#include "links/clock.h"
#include "shell/chart.h"
#include "tests/support/chartpicture.h"

#include <QChartView>
#include <QLayout>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QTime>
#include <QValueAxis>
#include <QtTest>

namespace {

QValueAxis *axisOf(const CurvedGraph &page, int curve, Qt::Orientation orientation)
{
    const QList<QAbstractAxis *> axes = page.chart(curve)->axes(orientation);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(axes.first());
}

void click(CurvedGraph &page, const char *button)
{
    QTest::mouseClick(page.findChild<QPushButton *>(QString::fromLatin1(button)), Qt::LeftButton);
}

// The horizontal positions of a curve's points.
QList<double> xs(const CurvedGraph &page, int curve)
{
    QList<double> out;
    for (const QPointF &p : page.series(curve)->points())
        out << p.x();
    return out;
}

// The values of a curve's points.
QList<double> ys(const CurvedGraph &page, int curve)
{
    QList<double> out;
    for (const QPointF &p : page.series(curve)->points())
        out << p.y();
    return out;
}

// Steady clock under the test's hand for the page's ten-minute bound.
struct ManualTime
{
    tavro::ManualClock clock;
    ManualTime() { tavro::Clock::setInstance(&clock); }
    ~ManualTime() { tavro::Clock::setInstance(nullptr); }
};

} // namespace

class TestCurvedGraph : public QObject
{
    Q_OBJECT
private slots:
    void buildsFourCharts();
    void plotsOnlyWhileStartedAndFollowsTheJoint();
    void pointsLandOnTheirCurves();
    void windowShowsLastTwentySeconds_data();
    void windowShowsLastTwentySeconds();
    void curvesKeepTenMinutesAtMost();
    void midnightContinuesTheCurves();
    void clearStartsCurvesAgain();
    void clickedCurveBecomesWide();
    void newestPointsDrawnAfterAClick();
};

void TestCurvedGraph::buildsFourCharts()
{
    CurvedGraph page;
    QCOMPARE(page.windowTitle(), QStringLiteral("关节曲线"));
    QCOMPARE(page.selectedJoint, 1);
    QVERIFY(!page.plotting);
    auto *spin = page.findChild<QSpinBox *>(QStringLiteral("spinBox"));
    QCOMPARE(spin->minimum(), 1);
    QCOMPARE(spin->maximum(), 10);
    QCOMPARE(spin->value(), 1);
    QCOMPARE(page.layout()->contentsMargins(), QMargins(0, 40, 0, 0));

    const QStringList titles{"关节位置（位置/时间）", "电机位置（位置/时间）", "电机速度（速度/时间）",
                             "电机电流（电流/时间）"};
    const QList<QColor> colours{Qt::blue, Qt::red, Qt::green, Qt::black};
    const QList<double> tops{4096, 4096, 3000, 260};
    for (int i = 0; i < CurvedGraph::kCurveCount; ++i) {
        QCOMPARE(page.chart(i)->title(), titles.at(i));
        QCOMPARE(page.series(i)->color(), colours.at(i));
        QCOMPARE(page.series(i)->count(), 0);
        QVERIFY(!page.chart(i)->legend()->isVisible());
        QValueAxis *vertical = axisOf(page, i, Qt::Vertical);
        QVERIFY(vertical);
        QCOMPARE(vertical->min(), 0.0);
        QCOMPARE(vertical->max(), tops.at(i));
        QVERIFY(axisOf(page, i, Qt::Horizontal));
    }
}

void TestCurvedGraph::plotsOnlyWhileStartedAndFollowsTheJoint()
{
    CurvedGraph page;
    auto *spin = page.findChild<QSpinBox *>(QStringLiteral("spinBox"));

    // Before the first start nothing is drawn, whatever is fed.
    page.addPointAt(1000, 1, 2, 3, 4);
    QCOMPARE(page.series(0)->count(), 0);

    spin->setValue(6);
    QCOMPARE(page.selectedJoint, 6); // follows at once, plotting or not
    page.selectedJoint = 2;          // a host may have moved it
    click(page, "pb_start");
    QVERIFY(page.plotting);
    QCOMPARE(page.selectedJoint, 6); // start takes the spin box's joint
    page.addPointAt(2000, 10, 20, 30, 40);

    // Another joint while plotting: its points continue the same curves.
    spin->setValue(9);
    QCOMPARE(page.selectedJoint, 9);
    page.addPointAt(2500, 11, 21, 31, 41);
    QCOMPARE(ys(page, 0), (QList<double>{10, 11}));

    click(page, "pb_stop");
    QVERIFY(!page.plotting);
    page.addPointAt(3000, 12, 22, 32, 42);
    QCOMPARE(page.series(0)->count(), 2);

    // The host takes plotting down when its link goes.
    click(page, "pb_start");
    page.plotting = false;
    page.addPointAt(3500, 13, 23, 33, 43);
    QCOMPARE(page.series(0)->count(), 2);
}

void TestCurvedGraph::pointsLandOnTheirCurves()
{
    CurvedGraph page;
    click(page, "pb_start");
    const int before = QTime::currentTime().msecsSinceStartOfDay();
    page.addPoint(4096, 65535, 3000, 260);
    const int after = QTime::currentTime().msecsSinceStartOfDay();

    const QList<double> values{4096, 65535, 3000, 260};
    for (int i = 0; i < CurvedGraph::kCurveCount; ++i)
        QCOMPARE(ys(page, i), QList<double>{values.at(i)});
    // At the time of day (unless midnight fell between the two readings).
    if (before <= after) {
        const double x = page.series(0)->at(0).x();
        QVERIFY(x >= before / 1000.0 && x <= after / 1000.0);
        for (int i = 1; i < CurvedGraph::kCurveCount; ++i)
            QCOMPARE(page.series(i)->at(0).x(), x);
    }
}

void TestCurvedGraph::windowShowsLastTwentySeconds_data()
{
    QTest::addColumn<int>("msecs");   // time of day of the point
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::newRow("midnight itself") << 0 << 0.0 << 0.0;
    QTest::newRow("10 s after midnight") << 10000 << 0.0 << 10.0;
    QTest::newRow("exactly 20 s") << 20000 << 0.0 << 20.0;
    QTest::newRow("just past 20 s") << 20500 << 0.5 << 20.5;
    QTest::newRow("30 s") << 30000 << 10.0 << 30.0;
    QTest::newRow("noon") << 43200000 << 43180.0 << 43200.0;
    QTest::newRow("last millisecond of the day") << 86399999 << 86379.999 << 86399.999;
}

void TestCurvedGraph::windowShowsLastTwentySeconds()
{
    QFETCH(int, msecs);
    QFETCH(double, lo);
    QFETCH(double, hi);
    CurvedGraph page;
    click(page, "pb_start");
    page.addPointAt(msecs, 1, 2, 3, 4);
    for (int i = 0; i < CurvedGraph::kCurveCount; ++i) {
        QValueAxis *axis = axisOf(page, i, Qt::Horizontal);
        QCOMPARE(axis->min(), lo);
        QCOMPARE(axis->max(), hi);
        QCOMPARE(page.series(i)->at(0).x(), hi);
        // The vertical ranges stay as built.
        QCOMPARE(axisOf(page, i, Qt::Vertical)->min(), 0.0);
    }
}

void TestCurvedGraph::curvesKeepTenMinutesAtMost()
{
    ManualTime time;
    CurvedGraph page;
    click(page, "pb_start");

    int tod = 36000000; // 10:00:00
    const auto feed = [&](int value) {
        page.addPointAt(tod, quint16(value), quint16(value), quint16(value), quint16(value));
    };
    feed(0);
    feed(1);
    time.clock.advance(300000);
    tod += 300000;
    feed(2);
    time.clock.advance(300000); // the first two are exactly ten minutes old: kept
    tod += 300000;
    feed(3);
    for (int i = 0; i < CurvedGraph::kCurveCount; ++i)
        QCOMPARE(ys(page, i), (QList<double>{0, 1, 2, 3}));
    time.clock.advance(1);
    tod += 1;
    feed(4);
    for (int i = 0; i < CurvedGraph::kCurveCount; ++i)
        QCOMPARE(ys(page, i), (QList<double>{2, 3, 4}));

    // Two points a second for a quarter of an hour: ten minutes of them stay.
    for (int n = 0; n < 1800; ++n) {
        time.clock.advance(500);
        tod += 500;
        feed(n % 4096);
    }
    QCOMPARE(page.series(0)->count(), 1201);
    QCOMPARE(page.series(3)->count(), 1201);
}

void TestCurvedGraph::midnightContinuesTheCurves()
{
    ManualTime time;
    CurvedGraph page;
    click(page, "pb_start");
    const auto feedAt = [&](int msecs, int value) {
        page.addPointAt(msecs, quint16(value), 0, 0, 0);
        time.clock.advance(500);
    };
    feedAt(86399000, 1);   // 23:59:59
    feedAt(86399500, 2);
    feedAt(0, 3);          // 00:00:00 of the next day
    feedAt(500, 4);

    // The curve goes on to the right: 86400 s on from the last midnight.
    QCOMPARE(xs(page, 0), (QList<double>{86399.0, 86399.5, 86400.0, 86400.5}));
    QCOMPARE(ys(page, 0), (QList<double>{1, 2, 3, 4}));
    QCOMPARE(axisOf(page, 0, Qt::Horizontal)->min(), 86380.5);
    QCOMPARE(axisOf(page, 0, Qt::Horizontal)->max(), 86400.5);

    // A second midnight, for a page left plotting for days.
    for (int msecs = 1000; msecs < 86400000; msecs += 3600000)
        feedAt(msecs, 5);
    feedAt(200, 6);
    const QList<double> all = xs(page, 0);
    QVERIFY(std::is_sorted(all.cbegin(), all.cend()));
    QCOMPARE(all.last(), 2 * 86400.0 + 0.2);

    // Once every point has aged out, the curves start again at the plain time of day.
    time.clock.advance(CurvedGraph::kMaxAgeMs + 1);
    feedAt(1000, 7);
    QCOMPARE(xs(page, 0), QList<double>{1.0});
    QCOMPARE(axisOf(page, 0, Qt::Horizontal)->min(), 0.0);
    QCOMPARE(axisOf(page, 0, Qt::Horizontal)->max(), 1.0);
}

void TestCurvedGraph::clearStartsCurvesAgain()
{
    CurvedGraph page;
    click(page, "pb_start");
    page.addPointAt(86399500, 1, 2, 3, 4);
    page.addPointAt(500, 1, 2, 3, 4); // past midnight: x 86400.5
    click(page, "pb_clear");
    for (int i = 0; i < CurvedGraph::kCurveCount; ++i) {
        QCOMPARE(page.series(i)->count(), 0);
        QCOMPARE(axisOf(page, i, Qt::Vertical)->max(), (QList<double>{4096, 4096, 3000, 260}).at(i));
    }
    QVERIFY(page.plotting);

    // The next poll starts the curves at the time of day, not on the day before's scale.
    page.addPointAt(1500, 5, 6, 7, 8);
    QCOMPARE(xs(page, 2), QList<double>{1.5});
    QCOMPARE(ys(page, 2), QList<double>{7});
    QCOMPARE(axisOf(page, 2, Qt::Horizontal)->min(), 0.0);
    QCOMPARE(axisOf(page, 2, Qt::Horizontal)->max(), 1.5);

    // Clearing while stopped works too.
    click(page, "pb_stop");
    click(page, "pb_clear");
    QCOMPARE(page.series(0)->count(), 0);
}

void TestCurvedGraph::clickedCurveBecomesWide()
{
    CurvedGraph page;
    const int before = page.series(1)->pen().width();
    QVERIFY(before != 3);
    emit page.series(2)->clicked(QPointF(1, 2));
    QCOMPARE(page.series(2)->pen().width(), 3);
    QCOMPARE(page.series(2)->color(), QColor(Qt::green));
    emit page.series(2)->clicked(QPointF(1, 2));
    QCOMPARE(page.series(2)->pen().width(), 3);
    QCOMPARE(page.series(1)->pen().width(), before);
}

// A click in a chart switches its series animations on. The curves must
// still show their newest points while points arrive and older ones age out
// several at a time (the feed was faster ten minutes before).
void TestCurvedGraph::newestPointsDrawnAfterAClick()
{
    ManualTime time;
    CurvedGraph page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    click(page, "pb_start");
    auto *view = qobject_cast<QChartView *>(page.chart(0)->scene()->views().value(0));
    QVERIFY(view);

    int tod = 36000000; // 10:00:00, half a second per point
    int n = 0;
    const auto feed = [&] {
        const quint16 value = n++ % 2 ? 1000 : 3000;
        page.addPointAt(tod, value, value, value, value);
        tod += 500;
    };
    for (int i = 0; i < 60; ++i) {
        feed();
        time.clock.advance(10);
    }
    QVERIFY(chartpicture::newestCurvePixels(view, Qt::blue) > 0);

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->viewport()->rect().center());
    QCOMPARE(page.chart(0)->animationOptions(), QChart::AnimationOptions(QChart::SeriesAnimations));
    time.clock.advance(CurvedGraph::kMaxAgeMs - 550);
    for (int i = 0; i < 8; ++i) {
        time.clock.advance(50); // five early points age out at each poll
        feed();
        QTest::qWait(50);       // the next poll comes later
        QVERIFY2(chartpicture::newestCurvePixels(view, Qt::blue) > 0, qPrintable(QString::number(i)));
    }
    QCOMPARE(page.series(0)->count(), 60 - 45 + 8);
    QCOMPARE(page.chart(0)->animationOptions(), QChart::AnimationOptions(QChart::SeriesAnimations));
}

QTEST_MAIN(TestCurvedGraph)
#include "tst_curvedgraph.moc"
