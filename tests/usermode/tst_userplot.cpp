// The joint plot window: its three charts, feeding, the sliding 100-second
// time axis, the ten-minute bound on every series, the buttons, closing, and
// the curves as drawn after a click in a chart.

#include "links/clock.h"
#include "shell/chart.h"
#include "shell/chartview.h"
#include "usermode/livetimechart.h"
#include "usermode/userplot.h"
#include "tests/support/chartpicture.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QLayout>
#include <QLegend>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QValueAxis>
#include <QtTest>

namespace {

// Tests UserPlot, a window with three LiveTimeChart views for position, speed and current, each
// with a date-time axis and a fixed value axis. addPoint appends one sample to all three charts at
// one timestamp and moves each time axis so that it ends at that time and starts 100000 ms
// earlier; addCurrentPoint feeds and moves only the current chart. The clear button empties the
// series but keeps the axes, start and stop set the plotting flag, and closing hides the window
// while it keeps taking points. ManualClockScope is declared before the plot, so its hand-moved
// clock is in place for the plot's whole life and ageing past LiveTimeChart::kMaxAgeMs is tested
// without waiting.
QList<LiveTimeChart *> charts(const UserPlot &plot)
{
    return {plot.positionChart(), plot.speedChart(), plot.currentChart()};
}

qint64 axisEnd(const LiveTimeChart *chart)
{
    return chart->timeAxis()->max().toMSecsSinceEpoch();
}

qint64 axisStart(const LiveTimeChart *chart)
{
    return chart->timeAxis()->min().toMSecsSinceEpoch();
}

QList<double> yValues(const LiveTimeChart *chart)
{
    QList<double> out;
    for (const QPointF &p : chart->series()->points())
        out << p.y();
    return out;
}

QPushButton *button(const UserPlot &plot, const char *name)
{
    return plot.findChild<QPushButton *>(QString::fromLatin1(name));
}

// Installs a clock that moves only when told to, for the life of the fixture.
struct ManualClockScope
{
    // Installed in the constructor and removed in the destructor, so no pointer to this clock
    // stays installed after the fixture ends.
    tavro::ManualClock clock;
    ManualClockScope() { tavro::Clock::setInstance(&clock); }
    ~ManualClockScope() { tavro::Clock::setInstance(nullptr); }
};

} // namespace

class TestUserPlot : public QObject
{
    Q_OBJECT
private slots:
    void threeChartsStacked();
    void addPointFeedsAllThreeAtOneTime();
    void currentPointMovesOnlyTheCurrentAxis();
    void valueRangesAreFixed();
    void clearKeepsTheAxes();
    void startAndStopSetTheFlag();
    void closeHidesAndKeepsCollecting();
    void clickedLineTurnsThick();
    void seriesKeepTenMinutesAtMost();
    void newestPointsDrawnAfterAClick();
};

void TestUserPlot::threeChartsStacked()
{
    UserPlot plot;
    QVERIFY(plot.isWindow());
    QCOMPARE(plot.objectName(), QStringLiteral("UserPlot"));
    QCOMPARE(plot.windowTitle(), QStringLiteral("关节曲线"));
    QCOMPARE(plot.size(), QSize(721, 729));
    QVERIFY(!plot.plotting);
    // The 40-pixel top margin leaves a band for the buttons, which sit at y 0 and are 30 pixels
    // high.
    QCOMPARE(plot.layout()->contentsMargins(), QMargins(0, 40, 0, 0));

    const struct
    {
        const char *name;
        const char *text;
        int x;
    } buttons[] = {{"pushButton", "开始", 170}, {"pushButton_2", "停止", 275}, {"pushButton_3", "清空", 385}};
    for (const auto &b : buttons) {
        QPushButton *pb = button(plot, b.name);
        QVERIFY(pb);
        QCOMPARE(pb->text(), QString::fromUtf8(b.text));
        QCOMPARE(pb->geometry(), QRect(b.x, 0, 91, 30));
    }

    const QStringList titles{"关节位置（位置/时间）", "电机速度（速度/时间）", "电机电流（电流/时间）"};
    const QList<QColor> colors{Qt::blue, Qt::green, Qt::black};
    // Value-axis tops follow charts() order: position, speed, current.
    const QList<double> tops{4096, 3000, 65535};
    const QList<LiveTimeChart *> all = charts(plot);
    for (int i = 0; i < 3; ++i) {
        LiveTimeChart *chart = all.at(i);
        QCOMPARE(chart->chart()->title(), titles.at(i));
        QCOMPARE(chart->series()->color(), colors.at(i));
        QCOMPARE(chart->series()->count(), 0);
        QCOMPARE(chart->chart()->margins(), QMargins(0, 0, 0, 0));
        QVERIFY(!chart->chart()->legend()->isVisible());
        QCOMPARE(chart->chart()->axes(Qt::Horizontal).value(0), chart->timeAxis());
        QCOMPARE(chart->chart()->axes(Qt::Vertical).value(0), chart->valueAxis());
        QCOMPARE(chart->timeAxis()->format(), QStringLiteral("HH:mm:ss"));
        QCOMPARE(chart->valueAxis()->min(), 0.0);
        QCOMPARE(chart->valueAxis()->max(), tops.at(i));
        QCOMPARE(chart->view()->chart(), chart->chart());
        QCOMPARE(chart->view()->parentWidget(), &plot);
        QCOMPARE(chart->view()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(chart->view()->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        // The layout order matches charts(): position at 0, speed at 1, current at 2.
        QCOMPARE(plot.layout()->indexOf(chart->view()), i);
    }
}

void TestUserPlot::addPointFeedsAllThreeAtOneTime()
{
    UserPlot plot;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    plot.addPoint(100, 200, 300);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    QCOMPARE(yValues(plot.positionChart()), QList<double>{100});
    QCOMPARE(yValues(plot.speedChart()), QList<double>{200});
    QCOMPARE(yValues(plot.currentChart()), QList<double>{300});
    const qint64 x = qint64(plot.positionChart()->series()->at(0).x());
    // The timestamp is taken during addPoint, so it falls between the two wall-clock reads.
    QVERIFY(x >= before && x <= after);
    for (LiveTimeChart *chart : charts(plot)) {
        QCOMPARE(qint64(chart->series()->at(0).x()), x);
        QCOMPARE(axisEnd(chart), x);
        // The visible window is 100 s: start = end − 100000 ms.
        QCOMPARE(axisStart(chart), x - 100000);
    }
}

void TestUserPlot::currentPointMovesOnlyTheCurrentAxis()
{
    UserPlot plot;
    plot.addPoint(1, 2, 3);
    const qint64 first = axisEnd(plot.positionChart());
    plot.addCurrentPoint(300);

    QCOMPARE(plot.positionChart()->series()->count(), 1);
    QCOMPARE(plot.speedChart()->series()->count(), 1);
    QCOMPARE(yValues(plot.currentChart()), (QList<double>{3, 300}));
    const qint64 second = qint64(plot.currentChart()->series()->at(1).x());
    // The current point comes later, so its time is not before the first one.
    QVERIFY(second >= first);
    QCOMPARE(axisEnd(plot.currentChart()), second);
    // Position and speed keep the window of the first point.
    QCOMPARE(axisEnd(plot.positionChart()), first);
    QCOMPARE(axisEnd(plot.speedChart()), first);
}

void TestUserPlot::valueRangesAreFixed()
{
    UserPlot plot;
    plot.addPoint(65535, 4000, 65535);
    // 4000 is above the speed axis top of 3000 but is kept as it is: values are not clipped and
    // the axis does not grow.
    QCOMPARE(yValues(plot.speedChart()), QList<double>{4000});
    QCOMPARE(plot.positionChart()->valueAxis()->max(), 4096.0);
    QCOMPARE(plot.speedChart()->valueAxis()->max(), 3000.0);
    QCOMPARE(plot.currentChart()->valueAxis()->max(), 65535.0);
}

void TestUserPlot::clearKeepsTheAxes()
{
    UserPlot plot;
    button(plot, "pushButton_3")->click(); // on an empty window: nothing to do
    for (LiveTimeChart *chart : charts(plot))
        QCOMPARE(chart->series()->count(), 0);

    plot.addPoint(1, 2, 3);
    plot.addPoint(4, 5, 6);
    const qint64 end = axisEnd(plot.currentChart());
    button(plot, "pushButton_3")->click();
    for (LiveTimeChart *chart : charts(plot)) {
        QCOMPARE(chart->series()->count(), 0);
        // Clearing keeps the last window: all three axes still end at the second point's time.
        QCOMPARE(axisEnd(chart), end);
        QCOMPARE(axisStart(chart), end - 100000);
    }

    plot.addCurrentPoint(7);
    // After a clear the new point is the only one.
    QCOMPARE(yValues(plot.currentChart()), QList<double>{7});
}

void TestUserPlot::startAndStopSetTheFlag()
{
    UserPlot plot;
    // Stop when the flag is clear, and start when it is set, leave it unchanged.
    button(plot, "pushButton_2")->click(); // stop while clear
    QVERIFY(!plot.plotting);
    button(plot, "pushButton")->click();
    QVERIFY(plot.plotting);
    button(plot, "pushButton")->click(); // start while set
    QVERIFY(plot.plotting);
    button(plot, "pushButton_2")->click();
    QVERIFY(!plot.plotting);
}

void TestUserPlot::closeHidesAndKeepsCollecting()
{
    UserPlot plot;
    QSignalSpy closing(&plot, &UserPlot::aboutToClose);
    // The flag is set before closing to show that close leaves it set.
    plot.plotting = true;
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));

    QVERIFY(plot.close());
    QCOMPARE(closing.count(), 1);
    QVERIFY(plot.isHidden());
    QVERIFY(plot.plotting);
    plot.addPoint(1, 2, 3); // a closed window still takes points
    QCOMPARE(plot.positionChart()->series()->count(), 1);

    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    // Each close emits aboutToClose again and keeps the points.
    QVERIFY(plot.close());
    QCOMPARE(closing.count(), 2);
    QCOMPARE(plot.positionChart()->series()->count(), 1);
}

void TestUserPlot::clickedLineTurnsThick()
{
    UserPlot plot;
    QLineSeries *speed = plot.speedChart()->series();
    QVERIFY(speed->pen().width() != 3);
    // The signal is emitted directly; the width becomes 3 and stays 3 on a second click, while the
    // colour stays green.
    emit speed->clicked(QPointF(1, 2));
    QCOMPARE(speed->pen().width(), 3);
    QCOMPARE(speed->color(), QColor(Qt::green));
    emit speed->clicked(QPointF(1, 2));
    QCOMPARE(speed->pen().width(), 3);
    // Only the clicked series changes.
    QVERIFY(plot.positionChart()->series()->pen().width() != 3);
}

void TestUserPlot::seriesKeepTenMinutesAtMost()
{
    ManualClockScope time;
    UserPlot plot;

    plot.addPoint(1, 1, 1);
    plot.addCurrentPoint(2);
    // Position, speed and current get 1 at t0, and current also gets 2 at t0; 3 comes at 300000
    // ms.
    time.clock.advance(5 * 60 * 1000);
    plot.addPoint(3, 3, 3);
    // Exactly ten minutes old is still kept.
    time.clock.advance(5 * 60 * 1000);
    plot.addPoint(4, 4, 4);
    // At 600000 ms the t0 samples are exactly at the limit and stay.
    QCOMPARE(yValues(plot.positionChart()), (QList<double>{1, 3, 4}));
    QCOMPARE(yValues(plot.currentChart()), (QList<double>{1, 2, 3, 4}));

    time.clock.advance(1);
    // One millisecond later the t0 samples are 600001 ms old, so 1 goes from all three charts and
    // 2 from the current chart.
    plot.addPoint(5, 5, 5);
    QCOMPARE(yValues(plot.positionChart()), (QList<double>{3, 4, 5}));
    QCOMPARE(yValues(plot.speedChart()), (QList<double>{3, 4, 5}));
    QCOMPARE(yValues(plot.currentChart()), (QList<double>{3, 4, 5}));

    // A chart fed only now and then drops its old points at its next point.
    time.clock.advance(20 * 60 * 1000);
    // 3, 4 and 5 in the current chart are now over 20 minutes old and go, while position keeps
    // them because it got no new point.
    plot.addCurrentPoint(6);
    QCOMPARE(yValues(plot.currentChart()), QList<double>{6});
    QCOMPARE(yValues(plot.positionChart()), (QList<double>{3, 4, 5}));

    // After a clear the old times are gone with the points.
    button(plot, "pushButton_3")->click();
    plot.addPoint(7, 7, 7);
    time.clock.advance(9 * 60 * 1000);
    plot.addPoint(8, 8, 8);
    // 7 is 540000 ms old when 8 arrives, under the limit.
    QCOMPARE(yValues(plot.positionChart()), (QList<double>{7, 8}));
}

// A click in a chart switches its series animations on. The curve must
// still show its newest points while points arrive and older ones age out
// several at a time (the feed was faster ten minutes before). The points
// are appended at chosen times, 2.5 s apart, so that they spread over the
// 100 s shown without the test waiting for the wall clock.
void TestUserPlot::newestPointsDrawnAfterAClick()
{
    ManualClockScope time;
    UserPlot plot;
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    LiveTimeChart *chart = plot.positionChart();

    // The x values start at the wall clock and step 2.5 s per point, apart from the manual clock.
    qint64 at = QDateTime::currentMSecsSinceEpoch();
    int n = 0;
    const auto feed = [&] {
        chart->append(at, n++ % 2 ? 1000 : 3000);
        at += 2500;
    };
    // 60 points with the manual clock moved 10 ms after each: the arrivals run from 0 to 590 ms,
    // and the clock ends at 600 ms.
    for (int i = 0; i < 60; ++i) {
        feed();
        time.clock.advance(10);
    }
    // Before any click the newest part of the curve is drawn in the series' blue.
    QVERIFY(chartpicture::newestCurvePixels(chart->view(), Qt::blue) > 0);

    QTest::mouseClick(chart->view()->viewport(), Qt::LeftButton, {}, chart->view()->viewport()->rect().center());
    // The click switches on series animations.
    QCOMPARE(chart->chart()->animationOptions(), QChart::AnimationOptions(QChart::SeriesAnimations));
    // This puts the clock at kMaxAgeMs + 50 ms after the first arrival, so the five arrivals
    // before 50 ms are already past the limit.
    time.clock.advance(LiveTimeChart::kMaxAgeMs - 550);
    for (int i = 0; i < 8; ++i) {
        time.clock.advance(50); // five early points age out at each poll
        feed();
        QTest::qWait(50);       // the next poll comes later
        QVERIFY2(chartpicture::newestCurvePixels(chart->view(), Qt::blue) > 0, qPrintable(QString::number(i)));
    }
    // After eight 50 ms steps the arrivals from 0 to 440 ms, 45 points, have aged out, and the 8
    // new points stay.
    QCOMPARE(chart->series()->count(), 60 - 45 + 8);
    // Series animations stay on while points age out.
    QCOMPARE(chart->chart()->animationOptions(), QChart::AnimationOptions(QChart::SeriesAnimations));
}

QTEST_MAIN(TestUserPlot)
#include "tst_userplot.moc"
