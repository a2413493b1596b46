// The CAN-FD four-chart curve window: built through the meta-object like the
// other windows, four empty charts from 0 to 4096 in one column below a free
// band of 40 pixels, no header, and the ten-minute bound of what a host feeds.

#include "canfd_user/k12_userrealtimecurve.h"

#include "links/clock.h"
#include "shell/chart.h"
#include "shell/chartview.h"

#include <QLegend>
#include <QLineSeries>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtTest>

#include <memory>

class TestK12UserRealTimeCurve : public QObject
{
    Q_OBJECT
private slots:
    void form();
    void fourEmptyChartsBelowABand();
    void fedCurvesKeepTenMinutes();
};

void TestK12UserRealTimeCurve::form()
{
    std::unique_ptr<QObject> created(K12_UserRealTimeCurve::staticMetaObject.newInstance());
    auto *window = qobject_cast<K12_UserRealTimeCurve *>(created.get());
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("K12_UserRealTimeCurve"));
    QCOMPARE(window->windowTitle(), QStringLiteral("关节曲线"));
    QCOMPARE(window->size(), QSize(726, 684));
    // No header row: the form's empty vertical layout holds the chart column only.
    QCOMPARE(window->findChild<QPushButton *>(), nullptr);
    QCOMPARE(window->findChild<QWidget *>("widget_2"), nullptr);
    auto *layout = qobject_cast<QVBoxLayout *>(window->layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(layout->count(), 1);
    QCOMPARE(layout->itemAt(0)->layout(), window->curves().layout());
}

void TestK12UserRealTimeCurve::fourEmptyChartsBelowABand()
{
    const char *const titles[] = {"关节位置（位置/时间）", "电机位置（位置/时间）", "电机速度（速度/时间）",
                                  "电机电流（电流/时间）"};
    const QColor colours[] = {Qt::blue, Qt::red, Qt::green, Qt::black};
    K12_UserRealTimeCurve window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const JointCurveColumn &curves = window.curves();
    QCOMPARE(curves.layout()->contentsMargins(), QMargins(0, 40, 0, 0));
    int above = 0;
    for (int i = 0; i < 4; ++i) {
        Chart *chart = window.chart(i);
        QCOMPARE(chart->title(), QString::fromUtf8(titles[i]));
        QCOMPARE(chart->margins(), QMargins(0, 0, 0, 0));
        QVERIFY(!chart->legend()->isVisible());
        QCOMPARE(window.series(i)->color(), colours[i]);
        QCOMPARE(window.series(i)->count(), 0);
        QCOMPARE(curves.verticalAxis(i)->min(), 0.0);
        QCOMPARE(curves.verticalAxis(i)->max(), 4096.0);
        QVERIFY(curves.horizontalAxis(i)); // value axes: no time tooltip

        // One column, top to bottom, the first below the free band.
        ChartView *view = curves.view(i);
        QCOMPARE(curves.layout()->itemAt(i)->widget(), view);
        const QRect r = view->geometry();
        QVERIFY2(r.top() >= (i == 0 ? 40 : above), qPrintable(QString::number(r.top())));
        above = r.bottom();
        QVERIFY(view->renderHints().testFlag(QPainter::Antialiasing));
    }
}

void TestK12UserRealTimeCurve::fedCurvesKeepTenMinutes()
{
    tavro::ManualClock clock;
    const tavro::ScopedClock useClock(clock);
    K12_UserRealTimeCurve window;
    JointCurveColumn &curves = window.curves();
    // One point a second for twenty minutes: the last ten stay.
    for (int s = 0; s <= 20 * 60; ++s) {
        curves.append(s, {double(s), 1, 2, 3});
        clock.advance(1000);
    }
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(window.series(i)->count(), 601);
        QCOMPARE(window.series(i)->at(0).x(), 600.0);
    }
}

QTEST_MAIN(TestK12UserRealTimeCurve)
#include "tst_k12userrealtimecurve.moc"
