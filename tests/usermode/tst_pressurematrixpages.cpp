// The pressure matrix prototype pages: the sensor chooser and its bar chart,
// the stacked grids and their buttons, and the empty page.

#include "usermode/barchartwidget.h"
#include "usermode/pressurematrixpages.h"
#include "usermode/sensorgridwidget.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QValueAxis>
#include <QtTest>

#include <memory>

// Tests the three page classes, each built on its own without a parent.
class TestPressureMatrixPages : public QObject
{
    Q_OBJECT
private slots:
    void constructibleThroughTheMetaObject_data();
    void constructibleThroughTheMetaObject();
    void chooserForm();
    void refreshAnnouncesTheSensor_data();
    void refreshAnnouncesTheSensor();
    void barChartIsFixed();
    void gridPagesOpenOnTheThumb();
    void buttonsSwitchGrids_data();
    void buttonsSwitchGrids();
    void emptyPage();
};

void TestPressureMatrixPages::constructibleThroughTheMetaObject_data()
{
    QTest::addColumn<const QMetaObject *>("meta");
    QTest::addColumn<QString>("objectName");
    // Each row pairs a class's static meta-object with the objectName its constructor is expected
    // to set.
    QTest::newRow("PressureMatrix") << &PressureMatrix::staticMetaObject << "PressureMatrix";
    QTest::newRow("PressureMatrixTest") << &PressureMatrixTest::staticMetaObject << "PressureMatrixTest";
    QTest::newRow("PressureWidget") << &PressureWidget::staticMetaObject << "PressureWidget";
}

void TestPressureMatrixPages::constructibleThroughTheMetaObject()
{
    QFETCH(const QMetaObject *, meta);
    QFETCH(QString, objectName);
    // newInstance returns nullptr unless a constructor is Q_INVOKABLE, hence the check; unique_ptr
    // deletes the page because it has no parent.
    std::unique_ptr<QObject> page(meta->newInstance());
    QVERIFY(page);
    QCOMPARE(page->parent(), nullptr);
    QCOMPARE(page->objectName(), objectName);
}

void TestPressureMatrixPages::chooserForm()
{
    PressureMatrix page;
    // Size and title as set by the page's form setup.
    QCOMPARE(page.size(), QSize(948, 713));
    QCOMPARE(page.windowTitle(), QStringLiteral("PressureMatrix"));
    QCOMPARE(page.currentSensorId(), 1);

    // Children are looked up by their form object names; findChild returns nullptr when a name is
    // missing, so each result is checked before use.
    auto *bar = page.findChild<QWidget *>("widget");
    QVERIFY(bar);
    QCOMPARE(bar->minimumHeight(), 50);
    QCOMPARE(bar->maximumHeight(), 70);
    auto *label = page.findChild<QLabel *>("label_10");
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("当前关节"));
    auto *button = page.findChild<QPushButton *>("pb_setsensor");
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("刷新"));
    QCOMPARE(button->font().pointSize(), 14);
    QCOMPARE(button->font().family(), QStringLiteral("Microsoft YaHei UI"));
    // Style sheets are compared exactly, including the newline between declarations.
    QCOMPARE(button->styleSheet(), QStringLiteral("color: rgb(0, 0, 0);\nfont: 14pt \"Microsoft YaHei UI\";"));
    QCOMPARE(label->styleSheet(), QStringLiteral("color: rgb(0, 0, 0);\nfont: 14pt \"Microsoft YaHei UI\";\n"
                                                 "background-color: rgb(255, 255, 255);"));

    auto *host = page.findChild<QWidget *>("widget_3");
    QVERIFY(host);
    // The chart is placed inside widget_3 as the first item of its layout.
    QCOMPARE(page.barChart()->parentWidget(), host);
    QVERIFY(host->layout());
    QCOMPARE(host->layout()->indexOf(page.barChart()), 0);
}

void TestPressureMatrixPages::refreshAnnouncesTheSensor_data()
{
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("announced");
    // setValue on a QSpinBox clamps to the box's range, so typing 9 or 0 announces 7 or 1, the
    // ends of the sensor range.
    QTest::newRow("7, the last sensor") << 7 << 7;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("9 is held at 7") << 9 << 7;
    QTest::newRow("0 is held at 1") << 0 << 1;
}

void TestPressureMatrixPages::refreshAnnouncesTheSensor()
{
    QFETCH(int, typed);
    QFETCH(int, announced);
    PressureMatrix page;
    // The spy is attached before the click, so it records the one emission the click causes.
    QSignalSpy spy(&page, &PressureMatrix::send_matrix_id_signal);
    page.findChild<QSpinBox *>("spin_cur_sensor")->setValue(typed);
    QTest::mouseClick(page.findChild<QPushButton *>("pb_setsensor"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), announced);
    // The announced id is also stored as the current sensor.
    QCOMPARE(page.currentSensorId(), announced);
}

void TestPressureMatrixPages::barChartIsFixed()
{
    PressureMatrix page;
    // Sensor 5 is chosen first to show that the chart data does not depend on it.
    page.findChild<QSpinBox *>("spin_cur_sensor")->setValue(5);
    QTest::mouseClick(page.findChild<QPushButton *>("pb_setsensor"), Qt::LeftButton);

    // Whatever sensor was chosen, the chart shows its 25 bars of 43.
    const BarChartWidget *chart = page.barChart();
    QCOMPARE(chart->chart()->title(), QStringLiteral("压力柱状图"));
    QCOMPARE(chart->chart()->animationOptions(), QChart::SeriesAnimations);
    QVERIFY(chart->series()->isLabelsVisible());
    QCOMPARE(chart->series()->count(), 1);
    QCOMPARE(chart->barSet()->label(), QStringLiteral("节点数据"));
    QCOMPARE(chart->barSet()->count(), 25);
    for (int i = 0; i < 25; ++i)
        QCOMPARE(chart->barSet()->at(i), 43.0);

    // The expected categories run "1#" to "25#", one per bar.
    QStringList categories;
    for (int i = 1; i <= 25; ++i)
        categories << QStringLiteral("%1#").arg(i);
    QCOMPARE(chart->categoryAxis()->categories(), categories);
    QCOMPARE(chart->categoryAxis()->alignment(), Qt::AlignBottom);
    // The 0 to 50 range covers the fixed value 43.
    QCOMPARE(chart->valueAxis()->min(), 0.0);
    QCOMPARE(chart->valueAxis()->max(), 50.0);
    QCOMPARE(chart->valueAxis()->titleText(), QStringLiteral("数值"));
    QCOMPARE(chart->valueAxis()->alignment(), Qt::AlignLeft);
    // Both axes must be attached to the series, not only added to the chart.
    QVERIFY(chart->series()->attachedAxes().contains(chart->categoryAxis()));
    QVERIFY(chart->series()->attachedAxes().contains(chart->valueAxis()));
}

void TestPressureMatrixPages::gridPagesOpenOnTheThumb()
{
    PressureMatrixTest page;
    QCOMPARE(page.size(), QSize(888, 672));
    QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
    auto *bar = page.findChild<QWidget *>("widget");
    QCOMPARE(bar->minimumHeight(), 40);
    QCOMPARE(bar->maximumHeight(), 40);

    auto *stack = page.findChild<QStackedWidget *>("stackedWidget");
    QVERIFY(stack);
    // Seven grid pages; index 0 is the thumb grid of 8 x 4 = 32 cells, all zero.
    QCOMPARE(stack->count(), 7);
    QCOMPARE(stack->currentIndex(), 0);
    auto *thumb = qobject_cast<SensorGridWidget *>(stack->currentWidget());
    QVERIFY(thumb);
    QCOMPARE(thumb->title(), QStringLiteral("大拇指"));
    QCOMPARE(thumb->rows(), 8);
    QCOMPARE(thumb->columns(), 4);
    QCOMPARE(thumb->values(), QList<int>(32, 0));
    for (int i = 0; i < 7; ++i)
        QCOMPARE(stack->widget(i), page.grid(i));
    QCOMPARE(page.grid(7), nullptr);
    QCOMPARE(page.grid(-1), nullptr);
}

void TestPressureMatrixPages::buttonsSwitchGrids_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");

    // Buttons are 93 wide and placed at x = 90 × page, so page 6 sits at 540; the grids hold rows
    // × columns cells, for example 15 × 14 = 210.
    QTest::newRow("手背") << "pushButton_8" << 540 << 6 << "手背" << 12 << 12;
    QTest::newRow("手掌") << "pushButton_10" << 450 << 5 << "手掌" << 15 << 14;
    QTest::newRow("小指") << "pushButton_9" << 360 << 4 << "小指" << 8 << 8;
    QTest::newRow("无名指") << "pushButton_6" << 270 << 3 << "无名指" << 8 << 8;
    QTest::newRow("中指") << "pushButton_5" << 180 << 2 << "中指" << 8 << 8;
    QTest::newRow("食指") << "pushButton_2" << 90 << 1 << "食指" << 8 << 8;
}

void TestPressureMatrixPages::buttonsSwitchGrids()
{
    QFETCH(QString, button);
    QFETCH(int, x);
    QFETCH(int, page);
    QFETCH(QString, title);
    QFETCH(int, rows);
    QFETCH(int, columns);

    PressureMatrixTest form;
    auto *b = form.findChild<QPushButton *>(button);
    QVERIFY(b);
    QCOMPARE(b->text(), title);
    // At y = 0 and 40 high, each button fits the bar, whose height is fixed at 40.
    QCOMPARE(b->geometry(), QRect(x, 0, 93, 40));
    QCOMPARE(b->minimumHeight(), 40);
    QCOMPARE(b->maximumHeight(), 40);

    // The click switches the stack synchronously, so no event processing is needed before the
    // check.
    QTest::mouseClick(b, Qt::LeftButton);
    auto *stack = form.findChild<QStackedWidget *>("stackedWidget");
    QCOMPARE(stack->currentIndex(), page);
    auto *grid = qobject_cast<SensorGridWidget *>(stack->currentWidget());
    QCOMPARE(grid->title(), title);
    QCOMPARE(grid->rows(), rows);
    QCOMPARE(grid->columns(), columns);
    QCOMPARE(grid->values(), QList<int>(rows * columns, 0));

    // And back to the thumb.
    QTest::mouseClick(form.findChild<QPushButton *>("pushButton"), Qt::LeftButton);
    // pushButton, the thumb's button, returns the stack to index 0.
    QCOMPARE(stack->currentIndex(), 0);
}

void TestPressureMatrixPages::emptyPage()
{
    PressureWidget page;
    // The empty page has only its size, title and a horizontal layout with no items.
    QCOMPARE(page.size(), QSize(833, 716));
    QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(page.styleSheet(), QString());
    auto *layout = qobject_cast<QHBoxLayout *>(page.layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QStringLiteral("horizontalLayout"));
    QCOMPARE(layout->count(), 0);
}

// The test class is declared in this .cpp, so its moc output is included below.
QTEST_MAIN(TestPressureMatrixPages)
#include "tst_pressurematrixpages.moc"
