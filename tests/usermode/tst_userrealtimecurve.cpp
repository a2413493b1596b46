// The four-chart curve window: its form, the four charts and their vertical
// bounds, buttons that change nothing, the ten-minute bound of what a host
// feeds, and the chart-only form of the same window.

#include "usermode/userrealtimecurve.h"

#include "links/clock.h"
#include "shell/chart.h"
#include "shell/chartview.h"
#include "shell/jointcurvecolumn.h"

#include <QFrame>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtTest>

#include <memory>

namespace {

// The same window without its header, as a twin window builds it.
class ChartsOnlyCurve : public UserRealTimeCurve
{
public:
    ChartsOnlyCurve()
        : UserRealTimeCurve(Form::ChartsOnly, QStringLiteral("ChartsOnlyCurve"), nullptr)
    {
    }
};


// Chart titles in chart order, stored as UTF-8 and compared through QString::fromUtf8; index i
// goes with kColours[i] and with window.chart(i).
const char *const kTitles[] = {"关节位置（位置/时间）", "电机位置（位置/时间）", "电机速度（速度/时间）",
                               "电机电流（电流/时间）"};
const QColor kColours[] = {Qt::blue, Qt::red, Qt::green, Qt::black};

// Shared by the default window, the window after its buttons are clicked and the charts-only form:
// each of the four charts must hold one series of the same index, be empty, and have a vertical
// axis from 0 to 4096.
void checkCharts(UserRealTimeCurve &window)
{
    const JointCurveColumn &curves = window.curves();
    QCOMPARE(curves.layout()->contentsMargins(), QMargins(0, 40, 0, 0));
    QCOMPARE(curves.layout()->count(), 4);
    for (int i = 0; i < 4; ++i) {
        Chart *chart = window.chart(i);
        QCOMPARE(chart->title(), QString::fromUtf8(kTitles[i]));
        QCOMPARE(chart->margins(), QMargins(0, 0, 0, 0));
        QVERIFY(!chart->legend()->isVisible());
        // Each chart holds exactly one series, and it is the window's series with the same index.
        QCOMPARE(chart->series(), QList<QAbstractSeries *>{window.series(i)});
        QCOMPARE(window.series(i)->color(), kColours[i]);
        QCOMPARE(window.series(i)->count(), 0);

        QValueAxis *vertical = curves.verticalAxis(i);
        QVERIFY(vertical);
        QCOMPARE(vertical->min(), 0.0);
        QCOMPARE(vertical->max(), 4096.0);
        QVERIFY(curves.horizontalAxis(i)); // a value axis, so the views show no time tooltip

        ChartView *view = curves.view(i);
        QCOMPARE(view->chart(), chart);
        // View i must sit at item i of the column's layout, so layout order and chart index agree.
        QCOMPARE(curves.layout()->itemAt(i)->widget(), view);
        QVERIFY(window.isAncestorOf(view));
        QCOMPARE(view->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(view->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        QVERIFY(view->renderHints().testFlag(QPainter::Antialiasing));
    }
}

} // namespace

class TestUserRealTimeCurve : public QObject
{
    Q_OBJECT
private slots:
    void constructibleThroughTheMetaObject();
    void headerAndForm();
    void fourEmptyChartsFrom0To4096();
    void buttonsChangeNothing();
    void fedCurvesKeepTenMinutes();
    void chartsOnlyForm();
};

void TestUserRealTimeCurve::constructibleThroughTheMetaObject()
{
    // newInstance returns null when the class has no invokable constructor that takes no
    // arguments; the qobject_cast below then fails too.
    std::unique_ptr<QObject> window(UserRealTimeCurve::staticMetaObject.newInstance());
    QVERIFY(qobject_cast<UserRealTimeCurve *>(window.get()));
    // Built with no arguments, the window gets no parent.
    QCOMPARE(window->parent(), nullptr);
}

void TestUserRealTimeCurve::headerAndForm()
{
    UserRealTimeCurve window;
    QCOMPARE(window.objectName(), QStringLiteral("UserRealTimeCurve"));
    QCOMPARE(window.windowTitle(), QStringLiteral("关节曲线"));
    QCOMPARE(window.size(), QSize(726, 684));

    auto *header = window.findChild<QWidget *>("widget_2");
    QVERIFY(header);
    QCOMPARE(header->minimumSize(), QSize(0, 50));
    // 16777215 is QWIDGETSIZE_MAX, so the header has a fixed height of 50 and a free width.
    QCOMPARE(header->maximumSize(), QSize(16777215, 50));
    const QList<QPair<const char *, QString>> texts = {{"label", QStringLiteral("当前关节")},
                                                       {"label_2", QString()},
                                                       {"pb_start", QStringLiteral("开始")},
                                                       {"pb_stop", QStringLiteral("停止")},
                                                       {"pb_clear", QStringLiteral("清空")}};
    for (const auto &t : texts) {
        QWidget *w = header->findChild<QWidget *>(t.first);
        QVERIFY2(w, t.first);
        QCOMPARE(w->font().pointSize(), 12);
        // Each named child is either a label or a push button; anything that is not a label is
        // cast to a push button.
        if (auto *label = qobject_cast<QLabel *>(w))
            QCOMPARE(label->text(), t.second);
        else
            QCOMPARE(qobject_cast<QPushButton *>(w)->text(), t.second);
    }

    auto *line = window.findChild<QFrame *>("line");
    QVERIFY(line);
    QCOMPARE(line->frameShape(), QFrame::HLine);
    QCOMPARE(line->frameShadow(), QFrame::Sunken);

    // Header, line and the widget that holds the charts, top to bottom.
    auto *layout = qobject_cast<QVBoxLayout *>(window.layout());
    QCOMPARE(layout->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(layout->itemAt(0)->widget(), header);
    QCOMPARE(layout->itemAt(1)->widget(), line);
    auto *chartArea = window.findChild<QWidget *>("widget");
    QCOMPARE(layout->itemAt(2)->widget(), chartArea);
    // The chart area uses the curves' own layout rather than a layout around it.
    QCOMPARE(chartArea->layout(), window.curves().layout());
}

void TestUserRealTimeCurve::fourEmptyChartsFrom0To4096()
{
    UserRealTimeCurve window;
    checkCharts(window);
}

void TestUserRealTimeCurve::buttonsChangeNothing()
{
    UserRealTimeCurve window;
    // Shown so the simulated clicks land on visible buttons.
    window.show();
    for (const char *name : {"pb_start", "pb_stop", "pb_clear"})
        QTest::mouseClick(window.findChild<QPushButton *>(name), Qt::LeftButton);
    // Lets any queued reaction to the clicks run before checkCharts proves that the charts are
    // still untouched.
    QCoreApplication::processEvents();
    checkCharts(window);
}

void TestUserRealTimeCurve::fedCurvesKeepTenMinutes()
{
    tavro::ManualClock clock;
    // The manual clock stays installed for the whole test, so point ages are measured in the
    // milliseconds advanced here rather than in real time.
    const tavro::ScopedClock useClock(clock);
    UserRealTimeCurve window;
    JointCurveColumn &curves = window.curves();

    // One point a second for a quarter of an hour.
    for (int s = 0; s <= 15 * 60; ++s) {
        curves.append(s, {double(s), 1, 2, 3});
        // There is no advance after the last point, so the clock stands 900 000 ms after the first
        // one when point 900 is appended.
        if (s < 15 * 60)
            clock.advance(1000);
    }
    // Only points 300 to 900 remain, 601 in all: point 299 is 601 s old, beyond the 600 s bound.
    QCOMPARE(curves.pointCount(), 601);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(window.series(i)->count(), 601);
        QCOMPARE(window.series(i)->at(0).x(), 300.0);
    }

    // Exactly ten minutes old stays; a millisecond older goes at the next point.
    clock.advance(0);
    // With no time passed, point 300 is exactly 600 000 ms old and is kept, so the bound is
    // inclusive.
    curves.dropExpired();
    QCOMPARE(window.series(0)->at(0).x(), 300.0);
    // One more millisecond makes point 300 600 001 ms old, so it goes and 600 points remain.
    clock.advance(1);
    curves.dropExpired();
    QCOMPARE(window.series(0)->at(0).x(), 301.0);
    QCOMPARE(curves.pointCount(), 600);

    // Clearing empties the column and every series, here checked on the last one.
    curves.clear();
    QVERIFY(curves.isEmpty());
    QCOMPARE(window.series(3)->count(), 0);
}

void TestUserRealTimeCurve::chartsOnlyForm()
{
    ChartsOnlyCurve window;
    QCOMPARE(window.objectName(), QStringLiteral("ChartsOnlyCurve"));
    QCOMPARE(window.windowTitle(), QStringLiteral("关节曲线"));
    QCOMPARE(window.size(), QSize(726, 684));
    // The charts-only form has no header and no push buttons at all.
    QCOMPARE(window.findChild<QWidget *>("widget_2"), nullptr);
    QCOMPARE(window.findChild<QPushButton *>(), nullptr);
    auto *layout = qobject_cast<QVBoxLayout *>(window.layout());
    QCOMPARE(layout->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(layout->count(), 1);
    // The single layout item is the curves' layout itself, with no wrapping widget.
    QCOMPARE(layout->itemAt(0)->layout(), window.curves().layout());
    checkCharts(window);
}

// QTEST_MAIN builds the application and runs the private slots in declaration order; the moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestUserRealTimeCurve)
#include "tst_userrealtimecurve.moc"
