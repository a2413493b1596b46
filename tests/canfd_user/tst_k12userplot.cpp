// The CAN-FD plot panel: its two charts side by side, the feeding of each,
// the fixed value ranges, clicked lines, closing and the ten-minute bound.

#include "canfd_user/k12_userplot.h"
#include "links/clock.h"
#include "shell/chart.h"
#include "shell/chartview.h"
#include "usermode/livetimechart.h"

#include <QDateTimeAxis>
#include <QLayout>
#include <QLegend>
#include <QLineSeries>
#include <QSignalSpy>
#include <QValueAxis>
#include <QtTest>

namespace {

// Reads the upper end of a chart's time axis as milliseconds since the epoch, the same unit the
// tests below read from a point's x, so the two compare directly.
qint64 axisEnd(const LiveTimeChart *chart)
{
    return chart->timeAxis()->max().toMSecsSinceEpoch();
}

// Collects each point's y in series order, oldest first; the ten-minute test relies on this order
// to see that points leave from the front.
QList<double> yValues(const LiveTimeChart *chart)
{
    QList<double> out;
    for (const QPointF &p : chart->series()->points())
        out << p.y();
    return out;
}

// A clock that moves only when told to, for the life of the fixture.
struct ManualClockScope
{
    // Time stands still on this clock until advance() is called, so point ages in the bound test
    // are exact to the millisecond.
    tavro::ManualClock clock;
    // Declared after clock, so the scope is built after the clock it takes and destroyed before
    // it, as members are destroyed in reverse order.
    tavro::ScopedClock scope{clock};
};

} // namespace

class TestK12UserPlot : public QObject
{
    Q_OBJECT
private slots:
    void twoChartsSideBySide();
    void eachFeedMovesOnlyItsChart();
    void valueRangesAreFixed();
    void clickedLineTurnsThick();
    void closeEventIsAnnounced();
    void seriesKeepTenMinutesAtMost();
};

// The panel gets the page as parent, so it is a child widget and the page deletes it at the end of
// the test.
void TestK12UserPlot::twoChartsSideBySide()
{
    QWidget page;
    auto *plot = new K12_UserPlot(&page);
    QVERIFY(!plot->isWindow()); // a panel of its page
    QCOMPARE(plot->objectName(), QStringLiteral("K12_UserPlot"));
    QCOMPARE(plot->windowTitle(), QStringLiteral("关节曲线"));
    QCOMPARE(plot->size(), QSize(836, 630));
    QVERIFY(qobject_cast<QHBoxLayout *>(plot->layout()));
    QCOMPARE(plot->layout()->contentsMargins(), QMargins(0, 0, 0, 0));

    // The four lists are read together by index: 0 is the temperature chart, blue, topping out at
    // 4096; 1 is the current chart, green, topping out at 65535.
    const QList<LiveTimeChart *> charts{plot->temperatureChart(), plot->currentChart()};
    const QStringList titles{"电机温度（温度/时间）", "电机电流（电流/时间）"};
    const QList<QColor> colors{Qt::blue, Qt::green};
    const QList<double> tops{4096, 65535};
    for (int i = 0; i < 2; ++i) {
        LiveTimeChart *chart = charts.at(i);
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
        QCOMPARE(chart->view()->parentWidget(), plot);
        QCOMPARE(chart->view()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(chart->view()->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        QVERIFY(chart->view()->renderHints().testFlag(QPainter::Antialiasing));
        QCOMPARE(plot->layout()->indexOf(chart->view()), i); // left to right
    }
}

void TestK12UserPlot::eachFeedMovesOnlyItsChart()
{
    K12_UserPlot plot;
    // The current chart's axis end is taken before any feeding, so the later check shows that a
    // temperature point leaves that axis where it was.
    const qint64 currentAxisEnd = axisEnd(plot.currentChart());
    // No manual clock here, so the point's x comes from the wall clock during the call and must
    // fall between these two readings.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    plot.addTemperaturePoint(35);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    QCOMPARE(yValues(plot.temperatureChart()), QList<double>{35});
    const qint64 x = qint64(plot.temperatureChart()->series()->at(0).x());
    QVERIFY(x >= before && x <= after);
    QCOMPARE(axisEnd(plot.temperatureChart()), x);
    // After a point, the time axis shows the hundred seconds ending at it: with x = 1,000,000 the
    // axis runs from 900,000 to 1,000,000.
    QCOMPARE(plot.temperatureChart()->timeAxis()->min().toMSecsSinceEpoch(), x - 100000);
    QCOMPARE(plot.currentChart()->series()->count(), 0);
    QCOMPARE(axisEnd(plot.currentChart()), currentAxisEnd);

    plot.addCurrentPoint(300);
    QCOMPARE(yValues(plot.currentChart()), QList<double>{300});
    const qint64 y = qint64(plot.currentChart()->series()->at(0).x());
    // The current point is added later on the same wall clock, so its x cannot be smaller, though
    // within one millisecond it may be equal.
    QVERIFY(y >= x);
    QCOMPARE(axisEnd(plot.currentChart()), y);
    QCOMPARE(axisEnd(plot.temperatureChart()), x);
    QCOMPARE(plot.temperatureChart()->series()->count(), 1);
}

void TestK12UserPlot::valueRangesAreFixed()
{
    K12_UserPlot plot;
    plot.addTemperaturePoint(5000); // outside, and the range does not grow
    plot.addCurrentPoint(65535);    // on the top edge
    QCOMPARE(yValues(plot.temperatureChart()), QList<double>{5000});
    QCOMPARE(yValues(plot.currentChart()), QList<double>{65535});
    QCOMPARE(plot.temperatureChart()->valueAxis()->max(), 4096.0);
    QCOMPARE(plot.currentChart()->valueAxis()->max(), 65535.0);
}

void TestK12UserPlot::clickedLineTurnsThick()
{
    K12_UserPlot plot;
    QLineSeries *current = plot.currentChart()->series();
    // The width is first checked not to be 3, so the 3 seen after the click comes from the click.
    QVERIFY(current->pen().width() != 3);
    emit current->clicked(QPointF(1, 2));
    QCOMPARE(current->pen().width(), 3);
    QCOMPARE(current->color(), QColor(Qt::green));
    // A second click leaves the width at 3: the click thickens the line and does not toggle it
    // back.
    emit current->clicked(QPointF(1, 2));
    QCOMPARE(current->pen().width(), 3);
    QVERIFY(plot.temperatureChart()->series()->pen().width() != 3);
}

void TestK12UserPlot::closeEventIsAnnounced()
{
    K12_UserPlot plot;
    // The spy is attached before show and close, so it counts the one emission that closing
    // causes.
    QSignalSpy closing(&plot, &K12_UserPlot::aboutToClose);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QVERIFY(plot.close());
    QCOMPARE(closing.count(), 1);
    plot.addTemperaturePoint(1); // values still arrive whenever the host calls
    QCOMPARE(plot.temperatureChart()->series()->count(), 1);
}

void TestK12UserPlot::seriesKeepTenMinutesAtMost()
{
    // Created before the plot, so the plot is built and fed under the manual clock, and the clock
    // outlives the plot.
    ManualClockScope time;
    K12_UserPlot plot;

    plot.addTemperaturePoint(1);
    plot.addCurrentPoint(1);
    // The bound is inclusive: the first points are exactly 600,000 ms older than the newest and
    // both charts still hold them.
    time.clock.advance(10 * 60 * 1000); // exactly ten minutes old is kept
    plot.addTemperaturePoint(2);
    plot.addCurrentPoint(2);
    QCOMPARE(yValues(plot.temperatureChart()), (QList<double>{1, 2}));
    QCOMPARE(yValues(plot.currentChart()), (QList<double>{1, 2}));

    // One more millisecond makes the first points 600,001 ms old, past the bound, so the next
    // point drops them.
    time.clock.advance(1);
    plot.addTemperaturePoint(3);
    QCOMPARE(yValues(plot.temperatureChart()), (QList<double>{2, 3}));
    // The other chart drops its old points at its own next point.
    QCOMPARE(yValues(plot.currentChart()), (QList<double>{1, 2}));
    plot.addCurrentPoint(3);
    QCOMPARE(yValues(plot.currentChart()), (QList<double>{2, 3}));

    // An hour of reports at one a second: never more than ten minutes' worth.
    for (int i = 0; i < 3600; ++i) {
        time.clock.advance(1000);
        plot.addCurrentPoint(uint16_t(i));
    }
    // With the newest point at T, a point stays while T - x <= 600,000; one point a second gives x
    // = T, T-1000, …, T-600,000, which is 601 points.
    QCOMPARE(plot.currentChart()->series()->count(), 601);
}

QTEST_MAIN(TestK12UserPlot)
#include "tst_k12userplot.moc"
