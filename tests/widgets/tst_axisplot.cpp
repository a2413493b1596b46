// The joint plot window: sampling, cache size and trimming, the ten-minute
// bound, charts built at the first show with the samples taken before,
// closing, and the position curve as drawn after a click in its chart.

#include "links/clock.h"
#include "shell/axisplot.h"
#include "shell/chart.h"
#include "shell/chartview.h"
#include "tests/support/chartpicture.h"

#include <QAbstractAxis>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QValueAxis>
#include <QtTest>

namespace {

QList<double> values(const QLineSeries *series)
{
    QList<double> out;
    for (const QPointF &p : series->points())
        out << p.y();
    return out;
}

QList<double> range(double from, double to)
{
    QList<double> out;
    for (double v = from; v <= to; ++v)
        out << v;
    return out;
}

// Sample i carries position i, speed 10 000 + i and current 20 000 + i.
void feed(AxisPlot &plot, int from, int to)
{
    for (int i = from; i <= to; ++i)
        plot.addSample(i, 10000 + i, 20000 + i);
}

// The samples kept and, while the window is visible, its three curves once
// they have been redrawn (at most kRefreshIntervalMs after the last sample).
void verifyCurves(const AxisPlot &plot, const QList<double> &positions)
{
    QList<double> kept, speeds, currents;
    for (const AxisPlot::Sample &s : plot.samples()) {
        kept << s.position;
        QCOMPARE(s.speed, 10000 + s.position);
        QCOMPARE(s.current, 20000 + s.position);
    }
    QCOMPARE(kept, positions);
    if (!plot.isVisible())
        return;
    for (double p : positions) {
        speeds << 10000 + p;
        currents << 20000 + p;
    }
    QTRY_COMPARE_WITH_TIMEOUT(values(plot.positionSeries), positions, 60000);
    QCOMPARE(values(plot.speedSeries), speeds);
    QCOMPARE(values(plot.currentSeries), currents);
}

void showPlot(AxisPlot &plot)
{
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
}

void setCacheSize(AxisPlot &plot, const QString &text)
{
    plot.findChild<QLineEdit *>(QStringLiteral("line_cache_size"))->setText(text);
    plot.findChild<QPushButton *>(QStringLiteral("btn_set_cache_size"))->click();
}

ChartView *viewOf(const Chart *chart)
{
    return qobject_cast<ChartView *>(chart->scene()->views().value(0));
}

// Samples for about the given time, one every 50 ms, alternating between two
// positions so that every stretch of the curve draws steep lines. The time
// axis is the time of day, so the time really has to pass.
void feedFor(AxisPlot &plot, int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; elapsed.elapsed() < ms; ++i) {
        plot.addSample(i % 2 ? 1000 : 3000, 0, 0);
        QTest::qWait(50);
    }
}

// Blue (position curve) pixels at the right end of the position chart just
// after one more sample has been drawn: the newest half second of the curve
// as the user sees it.
int newestCurvePixels(AxisPlot &plot)
{
    plot.addSample(2222, 0, 0);
    [&] { QTRY_COMPARE_WITH_TIMEOUT(plot.positionSeries->points().last().y(), 2222.0, 60000); }();
    if (QTest::currentTestFailed())
        return -1;
    return chartpicture::newestCurvePixels(viewOf(plot.positionChart), Qt::blue);
}

} // namespace

class TestAxisPlot : public QObject
{
    Q_OBJECT
private slots:
    void defaultCacheKeepsNewest500();
    void cacheSize_data();
    void cacheSize();
    void typedCacheSizeIsBounded();
    void startAndStop();
    void tenMinutesAtMost();
    void closeHidesAndKeepsRunning();
    void curveStaysDrawnAfterAClick();
};

void TestAxisPlot::defaultCacheKeepsNewest500()
{
    AxisPlot plot(3);
    QCOMPARE(plot.windowTitle(), QStringLiteral("关节曲线 #3"));
    QCOMPARE(plot.cacheSize, 500);
    QVERIFY(!plot.running);
    plot.setRunning(true);

    // The charts wait for the window; the samples do not.
    feed(plot, 0, 509);
    QVERIFY(!plot.chartsBuilt());
    verifyCurves(plot, range(10, 509));
    showPlot(plot);
    QVERIFY(plot.chartsBuilt());
    verifyCurves(plot, range(10, 509));
    feed(plot, 510, 511);
    verifyCurves(plot, range(12, 511));

    // Every chart shows the last five seconds at most, ending at the newest point.
    for (Chart *chart : {plot.positionChart, plot.speedChart, plot.currentChart}) {
        auto *x = qobject_cast<QValueAxis *>(chart->axes(Qt::Horizontal).first());
        QVERIFY(x);
        QCOMPARE(x->max(), plot.positionSeries->points().last().x());
        QVERIFY(x->max() - x->min() <= 5.0 + 1e-9);
    }
    const QList<double> tops{4096, 4096, 65535};
    const QList<Chart *> charts{plot.positionChart, plot.speedChart, plot.currentChart};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(qobject_cast<QValueAxis *>(charts[i]->axes(Qt::Vertical).first())->max(), tops[i]);
}

void TestAxisPlot::cacheSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<double>>("afterSet");  // samples 0..9 fed before
    QTest::addColumn<QList<double>>("afterMore"); // then samples 10..11
    // The window is open throughout: its curves follow the samples kept.

    QTest::newRow("500 keeps all") << "500" << 500 << range(0, 9) << range(0, 11);
    QTest::newRow("3 trims oldest") << "3" << 3 << range(7, 9) << range(9, 11);
    QTest::newRow("10 keeps all") << "10" << 10 << range(0, 9) << range(2, 11);
    QTest::newRow("0 empties") << "0" << 0 << QList<double>{} << QList<double>{};
    QTest::newRow("negative empties") << "-5" << -5 << QList<double>{} << QList<double>{};
    QTest::newRow("not a number empties") << "abc" << 0 << QList<double>{} << QList<double>{};
    QTest::newRow("empty text empties") << "" << 0 << QList<double>{} << QList<double>{};
    QTest::newRow("above the bound") << "250000" << AxisPlot::kMaxCacheSize << range(0, 9) << range(0, 11);
    QTest::newRow("beyond int") << "99999999999" << 0 << QList<double>{} << QList<double>{};
}

void TestAxisPlot::cacheSize()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(QList<double>, afterSet);
    QFETCH(QList<double>, afterMore);

    AxisPlot plot(1);
    plot.setRunning(true);
    showPlot(plot);
    feed(plot, 0, 9);

    setCacheSize(plot, text);
    QCOMPARE(plot.cacheSize, size);
    verifyCurves(plot, afterSet);

    feed(plot, 10, 11);
    verifyCurves(plot, afterMore);

    // Raising the size again keeps the curves as they are.
    setCacheSize(plot, QStringLiteral("500"));
    verifyCurves(plot, afterMore);
}

void TestAxisPlot::typedCacheSizeIsBounded()
{
    AxisPlot plot(1);
    auto *edit = plot.findChild<QLineEdit *>(QStringLiteral("line_cache_size"));
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));

    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("12345678"));
    QVERIFY(edit->text().size() <= 6);
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("7x5"));
    QCOMPARE(edit->text(), QStringLiteral("75"));

    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("999999"));
    plot.findChild<QPushButton *>(QStringLiteral("btn_set_cache_size"))->click();
    QCOMPARE(plot.cacheSize, AxisPlot::kMaxCacheSize);
}

void TestAxisPlot::startAndStop()
{
    AxisPlot plot(2);
    auto *start = plot.findChild<QPushButton *>(QStringLiteral("btn_start"));
    auto *stop = plot.findChild<QPushButton *>(QStringLiteral("btn_stop"));

    feed(plot, 0, 4); // stopped: ignored
    verifyCurves(plot, {});
    start->click();
    feed(plot, 5, 6);
    stop->click();
    feed(plot, 7, 8);
    verifyCurves(plot, {5, 6});
    start->click();
    feed(plot, 9, 9);
    verifyCurves(plot, {5, 6, 9});
}

void TestAxisPlot::tenMinutesAtMost()
{
    tavro::ManualClock clock;
    tavro::ScopedClock useClock(clock);
    {
        AxisPlot plot(4);
        plot.setRunning(true);
        setCacheSize(plot, QString::number(AxisPlot::kMaxCacheSize));

        feed(plot, 0, 4);
        clock.advance(300000);
        feed(plot, 5, 5);
        clock.advance(300000); // the first five are exactly ten minutes old: kept
        feed(plot, 6, 6);
        verifyCurves(plot, range(0, 6));
        clock.advance(1);
        feed(plot, 7, 7);
        verifyCurves(plot, range(5, 7));

        // A cache trim keeps the times in step with the points.
        setCacheSize(plot, QStringLiteral("1"));
        verifyCurves(plot, {7});
        setCacheSize(plot, QStringLiteral("100"));
        clock.advance(599999);
        feed(plot, 8, 8);
        verifyCurves(plot, {7, 8});
        clock.advance(2);
        feed(plot, 9, 9);
        verifyCurves(plot, {8, 9});
        showPlot(plot);
        verifyCurves(plot, {8, 9});
    }
}

void TestAxisPlot::closeHidesAndKeepsRunning()
{
    AxisPlot plot(5);
    QSignalSpy closing(&plot, &AxisPlot::aboutToClose);
    plot.setRunning(true);
    showPlot(plot);
    feed(plot, 0, 1);
    verifyCurves(plot, {0, 1});

    QVERIFY(plot.close());
    QCOMPARE(closing.count(), 1);
    QVERIFY(!plot.isVisible());
    QVERIFY(plot.running);
    feed(plot, 2, 2);
    verifyCurves(plot, {0, 1, 2});
    // Opened again, the window shows what came in while it was closed.
    showPlot(plot);
    verifyCurves(plot, {0, 1, 2});
}

// A mouse release in a chart switches its series animations on; the curve
// that is redrawn while samples arrive must still show its newest samples,
// also after the window was closed and opened again.
void TestAxisPlot::curveStaysDrawnAfterAClick()
{
    AxisPlot plot(1);
    plot.setRunning(true);
    showPlot(plot);
    ChartView *view = viewOf(plot.positionChart);
    QVERIFY(view);

    feedFor(plot, 1000);
    QVERIFY(newestCurvePixels(plot) > 0);

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->viewport()->rect().center());
    QCOMPARE(plot.positionChart->animationOptions(), QChart::AnimationOptions(QChart::SeriesAnimations));
    feedFor(plot, 500);
    QVERIFY(newestCurvePixels(plot) > 0);
    feedFor(plot, 500);
    QVERIFY(newestCurvePixels(plot) > 0);
    // The redraws leave the user's choice as it was.
    QCOMPARE(plot.positionChart->animationOptions(), QChart::AnimationOptions(QChart::SeriesAnimations));

    QVERIFY(plot.close());
    feedFor(plot, 300);
    showPlot(plot);
    feedFor(plot, 300);
    QVERIFY(newestCurvePixels(plot) > 0);
}

QTEST_MAIN(TestAxisPlot)
#include "tst_axisplot.moc"
