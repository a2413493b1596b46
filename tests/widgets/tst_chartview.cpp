// The chart view: nearest-point search, tooltip text, keyboard and mouse zoom,
// touch suppression and the tooltip on date-time charts.

#include "shell/chart.h"
#include "shell/chartview.h"

#include <QBarSeries>
#include <QBarSet>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QRubberBand>
#include <QToolTip>
#include <QValueAxis>
#include <QtTest>

#include <memory>

using Points = QList<QPointF>;

namespace {

// Builds the event with both the local and the global position and delivers it through sendEvent,
// so the view's handler has already run when the call returns and the next check sees its effect.
void sendMouse(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Returns null while the view has no QRubberBand child, so callers test the pointer before asking
// isVisible().
QRubberBand *rubberBand(QWidget *view)
{
    return view->findChild<QRubberBand *>();
}

// A value chart 0..100 in both directions, shown offscreen and laid out.
struct ValueChartFixture
{
    Chart *chart = new Chart();
    std::unique_ptr<ChartView> view;
    // Filled in the constructor from the chart's first horizontal and first vertical axis;
    // qobject_cast gives null if either is not a value axis.
    QValueAxis *x = nullptr;
    QValueAxis *y = nullptr;

    // Eleven points on the diagonal, (0,0), (10,10) … (100,100), with both ranges then pinned to
    // exactly 0..100, so a fraction of the plot area maps straight to an axis value.
    ValueChartFixture()
    {
        auto *series = new QLineSeries();
        for (int i = 0; i <= 100; i += 10)
            series->append(i, i);
        chart->addSeries(series);
        chart->createDefaultAxes();
        x = qobject_cast<QValueAxis *>(chart->axes(Qt::Horizontal).first());
        y = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).first());
        x->setRange(0, 100);
        y->setRange(0, 100);
        // The view is made only after the ranges are set; 500×400 leaves room for a plot area over
        // 100 pixels each way, which ready() waits for.
        view = std::make_unique<ChartView>(chart);
        view->resize(500, 400);
        view->show();
    }

    // Waits for the window to be exposed, then polls until layout has given the plot area its
    // size; qWaitFor gives up and returns false after its default timeout.
    bool ready()
    {
        return QTest::qWaitForWindowExposed(view.get()) && QTest::qWaitFor([&] {
                   return chart->plotArea().width() > 100 && chart->plotArea().height() > 100;
               });
    }

    // fx and fy are fractions of the plot area measured from its top-left, taken from chart
    // coordinates to scene coordinates to viewport pixels. Because fy grows downward,
    // plotPoint(0.25, 0.25) lands near x = 25 and y = 75 on a chart at home.
    QPoint plotPoint(double fx, double fy) const
    {
        const QRectF area = chart->plotArea();
        return view->mapFromScene(chart->mapToScene(
            QPointF(area.left() + fx * area.width(), area.top() + fy * area.height())));
    }

    // Exact comparison: a reset is expected to give back the very ranges set in the constructor,
    // not values merely close to them.
    bool atHome() const { return x->min() == 0 && x->max() == 100 && y->min() == 0 && y->max() == 100; }
};

} // namespace

class TestChartView : public QObject
{
    Q_OBJECT
private slots:
    void nearestPoint_data();
    void nearestPoint();
    void tooltipText_data();
    void tooltipText();
    void keys_data();
    void keys();
    void rubberBandThenDoubleClick();
    void touchSwallowsPressesUntilRelease();
    void tooltipOnDateTimeChart();
    void noTooltipOnOtherCharts();
};

// Columns: the series, the cursor x in milliseconds, the expected nearest index (-1 for none) and
// whether that point is near enough for a tooltip. The rows pin the reach as strictly under 1000
// ms: 999 is shown, 1000 is not.
void TestChartView::nearestPoint_data()
{
    QTest::addColumn<Points>("points");
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("shown");

    // With no points there is no index, and nothing is in reach.
    QTest::newRow("empty series") << Points{} << 0.0 << -1 << false;
    QTest::newRow("999 ms right") << Points{{0, 1}} << 999.0 << 0 << true;
    QTest::newRow("999 ms left") << Points{{5000, 1}} << 4001.0 << 0 << true;
    QTest::newRow("exactly 1000 ms") << Points{{0, 1}} << 1000.0 << 0 << false;
    // Points at 0 and 5000 with the cursor at 2500 are 2500 ms from each; the tie goes to index 0,
    // which is still out of reach.
    QTest::newRow("beyond 1000 ms") << Points{{0, 1}, {5000, 2}} << 2500.0 << 0 << false;
    QTest::newRow("tie: first wins") << Points{{1500, 1}, {2500, 2}} << 2000.0 << 0 << true;
    QTest::newRow("tie on equal x") << Points{{3000, 1}, {3000, 2}} << 3100.0 << 0 << true;
    // 1900 is 900 from the point at 1000 but only 100 from the point at 2000, so index 2 wins even
    // though an earlier point comes first.
    QTest::newRow("later point nearer") << Points{{0, 1}, {1000, 2}, {2000, 3}} << 1900.0 << 2 << true;
    // The search must not assume ascending x: at 0 the nearest point is 100, which sits at index
    // 1.
    QTest::newRow("unordered series") << Points{{9000, 1}, {100, 2}, {5000, 3}} << 0.0 << 1 << true;
    // At epoch size near 1.7e12 a double still holds whole milliseconds exactly, so the distances
    // 400 and 100 are exact and index 1 wins.
    QTest::newRow("epoch milliseconds")
        << Points{{1.7e12, 1}, {1.7e12 + 500, 2}} << 1.7e12 + 400 << 1 << true;
}

void TestChartView::nearestPoint()
{
    QFETCH(Points, points);
    QFETCH(double, x);
    QFETCH(int, index);
    QFETCH(bool, shown);

    // The distance is checked only when a point was found; it must be the absolute gap in x
    // between that point and the cursor.
    const ChartView::NearestPoint nearest = ChartView::nearestPoint(points, x);
    QCOMPARE(int(nearest.index), index);
    QCOMPARE(ChartView::withinTooltipReach(nearest), shown);
    if (index >= 0)
        QCOMPARE(nearest.distance, qAbs(points.at(index).x() - x));
}

// Columns: the time, the value and the full two-line tooltip text. The time shows as hours,
// minutes and seconds only, and the value in at most six significant digits.
void TestChartView::tooltipText_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    const QDateTime t(QDate(2026, 12, 14), QTime(13, 45, 7, 999));
    QTest::newRow("integer value") << t << 4096.0 << QStringLiteral("时间: 13:45:07\n数值: 4096");
    QTest::newRow("fraction") << t << 12.5 << QStringLiteral("时间: 13:45:07\n数值: 12.5");
    // 1234567 rounds at the sixth digit to 1.23457 and switches to exponent form, as printf's %g
    // does.
    QTest::newRow("six significant digits") << t << 1234567.0 << QStringLiteral("时间: 13:45:07\n数值: 1.23457e+06");
    QTest::newRow("negative") << QDateTime(QDate(2026, 1, 2), QTime(0, 0, 0)) << -3.25
                              << QStringLiteral("时间: 00:00:00\n数值: -3.25");
}

void TestChartView::tooltipText()
{
    QFETCH(QDateTime, time);
    QFETCH(double, value);
    QFETCH(QString, text);
    // A fraction of a millisecond is cut, never rounded up into the next second.
    const QPointF point(double(time.toMSecsSinceEpoch()) + 0.9, value);
    // Example: 13:45:07.999 plus 0.9 ms is 07.9999 seconds, which must still read 07 and not 08.
    QCOMPARE(ChartView::tooltipText(point), text);
}

// Each row gives the sign of the change the key makes to the x span, the x minimum and the y
// minimum. Zooming in shrinks the span and raises both minimums, so the zoom closes in from both
// ends.
void TestChartView::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // Expected change: -1 smaller, 0 unchanged, +1 larger.
    QTest::addColumn<int>("xSpan");
    QTest::addColumn<int>("xMin");
    QTest::addColumn<int>("yMin");

    QTest::newRow("plus zooms in") << int(Qt::Key_Plus) << 0 << -1 << 1 << 1;
    // The keypad modifier makes no difference to either zoom key.
    QTest::newRow("keypad plus zooms in") << int(Qt::Key_Plus) << int(Qt::KeypadModifier) << -1 << 1 << 1;
    QTest::newRow("minus zooms out") << int(Qt::Key_Minus) << 0 << 1 << -1 << -1;
    QTest::newRow("keypad minus zooms out") << int(Qt::Key_Minus) << int(Qt::KeypadModifier) << 1 << -1 << -1;
    QTest::newRow("left") << int(Qt::Key_Left) << 0 << 0 << -1 << 0;
    QTest::newRow("right") << int(Qt::Key_Right) << 0 << 0 << 1 << 0;
    QTest::newRow("up") << int(Qt::Key_Up) << 0 << 0 << 0 << 1;
    QTest::newRow("down") << int(Qt::Key_Down) << 0 << 0 << 0 << -1;
    // A key with no binding leaves every range as it was.
    QTest::newRow("other key") << int(Qt::Key_A) << 0 << 0 << 0 << 0;
}

void TestChartView::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, xSpan);
    QFETCH(int, xMin);
    QFETCH(int, yMin);

    ValueChartFixture f;
    QVERIFY(f.ready());
    // The key acts on a zoomed chart, so that the reset below has a zoom to undo.
    QTest::keyClick(f.view.get(), Qt::Key_Plus);
    QVERIFY(f.x->max() - f.x->min() < 100);
    // The baseline is taken after the first zoom, so the row's key is measured against an already
    // zoomed chart.
    const double span = f.x->max() - f.x->min();
    const double x0 = f.x->min();
    const double y0 = f.y->min();

    QTest::keyClick(f.view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The 1e-6 tolerance makes floating-point noise in the range arithmetic count as no change.
    const auto sign = [](double d) { return qAbs(d) < 1e-6 ? 0 : (d < 0 ? -1 : 1); };
    QCOMPARE(sign(f.x->max() - f.x->min() - span), xSpan);
    QCOMPARE(sign(f.x->min() - x0), xMin);
    QCOMPARE(sign(f.y->min() - y0), yMin);

    // A double click undoes the zoom and whatever the keys did after it.
    QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, {}, f.plotPoint(0.5, 0.5));
    // QTRY polls, so the ranges may get back home some time after the click.
    QTRY_VERIFY(f.atHome());
}

void TestChartView::rubberBandThenDoubleClick()
{
    ValueChartFixture f;
    QVERIFY(f.ready());
    QWidget *viewport = f.view->viewport();

    // Drag a rectangle over the middle of the plot.
    const QPoint from = f.plotPoint(0.25, 0.25);
    const QPoint to = f.plotPoint(0.75, 0.75);
    // Press carries the button. Move carries only the held buttons. Release clears the buttons, as
    // real input does.
    sendMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    QVERIFY(f.x->min() > 15 && f.x->max() < 85);
    QVERIFY(f.y->min() > 15 && f.y->max() < 85);
    // After a mouse zoom the chart is expected to use series animations.
    QCOMPARE(f.chart->animationOptions(), QChart::SeriesAnimations);

    // Rubber band, key zoom and scrolling after them stack up; one double
    // click undoes them all.
    QTest::keyClick(f.view.get(), Qt::Key_Plus);
    QTest::keyClick(f.view.get(), Qt::Key_Right);
    QTest::keyClick(f.view.get(), Qt::Key_Up);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, f.plotPoint(0.5, 0.5));
    QTRY_VERIFY(f.atHome());
}

void TestChartView::touchSwallowsPressesUntilRelease()
{
    ValueChartFixture f;
    QVERIFY(f.ready());
    QWidget *viewport = f.view->viewport();
    // All animations are switched on first, so the switch to none on touch begin is visible.
    f.chart->setAnimationOptions(QChart::AllAnimations);

    const QPoint at = f.plotPoint(0.3, 0.3);
    std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QEventPoint point(0, QEventPoint::Pressed, QPointF(at), QPointF(viewport->mapToGlobal(at)));
    // The touch begins with one pressed point at the same spot the mouse presses use below.
    QTouchEvent touch(QEvent::TouchBegin, device.get(), Qt::NoModifier, {point});
    QCoreApplication::sendEvent(viewport, &touch);
    QVERIFY(f.view->isTouching());
    QCOMPARE(f.chart->animationOptions(), QChart::NoAnimation);

    // Swallowed: no rubber band starts, however often.
    for (int i = 0; i < 2; ++i) {
        sendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(!rubberBand(f.view.get()) || !rubberBand(f.view.get())->isVisible());
    }

    // The release ends the touch and turns series animations on.
    sendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QVERIFY(!f.view->isTouching());
    QCOMPARE(f.chart->animationOptions(), QChart::SeriesAnimations);
    // Nothing the touch and its swallowed presses did may have moved the ranges.
    QVERIFY(f.atHome());

    // Once the touch is over, the same press starts a visible rubber band again.
    sendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(rubberBand(f.view.get()) && rubberBand(f.view.get())->isVisible());
    sendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

void TestChartView::tooltipOnDateTimeChart()
{
    // The points sit at base, base+3 s and base+6 s with values 11, 22 and 33; the axis leaves one
    // second spare on each side.
    const qint64 base = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)).toMSecsSinceEpoch();
    auto *chart = new Chart();
    auto *series = new QLineSeries();
    series->append(double(base), 11);
    series->append(double(base + 3000), 22);
    series->append(double(base + 6000), 33);
    chart->addSeries(series);
    auto *x = new QDateTimeAxis();
    x->setRange(QDateTime::fromMSecsSinceEpoch(base - 1000), QDateTime::fromMSecsSinceEpoch(base + 7000));
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis();
    y->setRange(0, 50);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);

    ChartView view(chart);
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(chart->plotArea().width() > 100);

    // Maps a time at y = 25 to viewport pixels through the series, chart and scene. Only x decides
    // the nearest point, so the y value does not matter.
    const auto at = [&](qint64 ms) {
        return view.mapFromScene(chart->mapToScene(chart->mapToPosition(QPointF(double(ms), 25), series)));
    };
    // Clears any tooltip left from earlier, so a stale one cannot satisfy the visibility check.
    QToolTip::hideText();
    sendMouse(view.viewport(), QEvent::MouseMove, at(base + 3000), Qt::NoButton, Qt::NoButton);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("时间: 10:00:03\n数值: 22"));

    // Half way between two points is 1500 ms from each: the tooltip goes.
    sendMouse(view.viewport(), QEvent::MouseMove, at(base + 4500), Qt::NoButton, Qt::NoButton);
    // 1500 ms is beyond the 1000 ms reach.
    QTRY_VERIFY(!QToolTip::isVisible());

    // An empty series hides it too.
    sendMouse(view.viewport(), QEvent::MouseMove, at(base + 6000), Qt::NoButton, Qt::NoButton);
    QTRY_VERIFY(QToolTip::isVisible());
    // With no points left there is no nearest index, so the next move hides the tooltip.
    series->clear();
    sendMouse(view.viewport(), QEvent::MouseMove, at(base + 6000), Qt::NoButton, Qt::NoButton);
    QTRY_VERIFY(!QToolTip::isVisible());
}

// The first pass uses value axes only. The second puts a bar series first and a date-time line
// second.
void TestChartView::noTooltipOnOtherCharts()
{
    // The view neither shows nor hides a tooltip on a value chart, or on a
    // date-time chart whose first series is not XY data.
    const qint64 base = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)).toMSecsSinceEpoch();
    for (int kind = 0; kind < 2; ++kind) {
        auto *chart = new Chart();
        if (kind == 0) {
            auto *series = new QLineSeries();
            series->append(0, 1);
            series->append(1, 2);
            chart->addSeries(series);
            chart->createDefaultAxes();
        } else {
            auto *bars = new QBarSeries();
            auto *set = new QBarSet(QStringLiteral("a"));
            *set << 1 << 2;
            bars->append(set);
            chart->addSeries(bars);
            auto *line = new QLineSeries();
            line->append(double(base), 1);
            chart->addSeries(line);
            auto *x = new QDateTimeAxis();
            x->setRange(QDateTime::fromMSecsSinceEpoch(base - 1000), QDateTime::fromMSecsSinceEpoch(base + 1000));
            chart->addAxis(x, Qt::AlignBottom);
            line->attachAxis(x);
            auto *y = new QValueAxis();
            chart->addAxis(y, Qt::AlignLeft);
            line->attachAxis(y);
        }
        ChartView view(chart);
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(chart->plotArea().width() > 100);
        const QPoint centre = view.viewport()->rect().center();

        QToolTip::hideText();
        // Waits until the hide has taken effect, so the check after the move starts from no
        // tooltip.
        QTRY_VERIFY(!QToolTip::isVisible());
        sendMouse(view.viewport(), QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton);
        // A fixed wait, not QTRY, because the expected outcome is that nothing appears.
        QTest::qWait(50);
        QVERIFY2(!QToolTip::isVisible(), kind == 0 ? "value chart showed a tooltip" : "bar series showed a tooltip");

        // A manual tooltip held for 60 s over the whole view. It should outlast the 3-pixel move
        // unless the view itself hides it.
        QToolTip::showText(view.mapToGlobal(centre), QStringLiteral("kept"), &view, view.rect(), 60000);
        QTRY_VERIFY(QToolTip::isVisible());
        sendMouse(view.viewport(), QEvent::MouseMove, centre + QPoint(3, 0), Qt::NoButton, Qt::NoButton);
        QTest::qWait(50);
        QVERIFY2(QToolTip::isVisible(), "a tooltip was hidden");
        QToolTip::hideText();
    }
}

// The test class is declared in this .cpp, so its moc output is included here.
QTEST_MAIN(TestChartView)
#include "tst_chartview.moc"
