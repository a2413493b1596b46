// The user control page: the joint grid and its sliders, readouts from the
// host, the detail panel, the plot window glue, and the same page laid out
// for a twelve-joint hand.

#include "usermode/jointcontrolpage.h"
#include "usermode/usercontrolnewwidget.h"
#include "usermode/userseletewidget.h"
#include "usermode/userplot.h"
#include "usermode/livetimechart.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Looks up a descendant of the page by object name at any depth. It returns null when no child of
// type T has that name, which the tests use to check that a widget is absent, such as the spin box
// on the twelve-joint page.
template <typename T>
T *child(const QWidget &page, const QString &name)
{
    return page.findChild<T *>(name);
}

QString text(const QWidget &page, const QString &label)
{
    // Dereferences the label without a null check, so a misspelled name crashes the run instead of
    // failing one comparison.
    return child<QLabel>(page, label)->text();
}

// The six read-only edits of the detail panel, in the order that detailTexts returns and
// jointDetails_data lists its values. Comparisons are positional, so the fourth value is expected
// in line_cur and the fifth in line_vel.
const QStringList kDetailEdits{"line_detail_pos_deg", "line_detail_pos_range", "line_detail_motor_temp",
                               "line_cur",            "line_vel",              "line_detail_motor_load"};

QStringList detailTexts(const QWidget &page)
{
    // Gathers the texts in kDetailEdits order so that a whole panel can be compared against one
    // QStringList.
    QStringList texts;
    for (const QString &name : kDetailEdits)
        texts << child<QLineEdit>(page, name)->text();
    return texts;
}

// The grid cell (row, column) of a joint's column in the joint grid.
QPair<int, int> gridCell(const JointControlPage &page, int joint)
{
    // Expects the child named "widget" to own a QGridLayout, with each slider's parent widget
    // placed in it as one item.
    auto *grid = qobject_cast<QGridLayout *>(child<QWidget>(page, QStringLiteral("widget"))->layout());
    QWidget *column = page.jointSlider(joint)->parentWidget();
    // Row and column start at -1 and the spans at 0; only row and column are returned.
    int row = -1, col = -1, rowSpan = 0, colSpan = 0;
    grid->getItemPosition(grid->indexOf(column), &row, &col, &rowSpan, &colSpan);
    return {row, col};
}

// Builds a layout for the generic JointControlPage with twelve joints and six per row, so the grid
// has two rows. For example, joint 7 lands at (1, 0). Every slider tops out at 2000, and each
// joint's first label is "N#" and its second is "x".
JointControlLayout twelveJointLayout()
{
    JointControlLayout layout;
    layout.objectName = QStringLiteral("TwelveJoints");
    layout.size = QSize(1044, 785);
    layout.jointCount = 12;
    layout.positionMaximum = 2000;
    layout.jointsPerRow = 6;
    // The pairs are appended in joint order, so index joint - 1 holds that joint's labels.
    for (int joint = 1; joint <= 12; ++joint)
        layout.nameLabels << qMakePair(QStringLiteral("%1#").arg(joint), QStringLiteral("x"));
    return layout;
}

} // namespace

// Each slot builds its own page, so no widget state carries from one test to the next.
class TestUserControlPage : public QObject
{
    Q_OBJECT
private slots:
    void form();
    void jointColumns();
    void sliderStepsEmitMoves();
    void displayMovesAreSilent_data();
    void displayMovesAreSilent();
    void positionsFromTheHost();
    void jointDetails_data();
    void jointDetails();
    void detailSelection();
    void plotFollowsTheSpinBoxWhenOpenedAndClosed();
    void plotFedOnlyWhilePlotting();
    void pageDeletesItsPlot();
    void twelveJointLayout();
};

void TestUserControlPage::form()
{
    UserControlNewWidget page;
    QCOMPARE(page.objectName(), QStringLiteral("UserControlNewWidget"));
    QCOMPARE(page.size(), QSize(992, 778));
    QCOMPARE(page.jointCount(), 10);
    // A fresh page is offline, has fault code 0, and selects joint 1 for both the detail panel and
    // the plot.
    QVERIFY(!page.deviceOnline);
    QCOMPARE(page.faultCode(), 0);
    QCOMPARE(page.detailJoint.load(), 1);
    QCOMPARE(page.plotJoint.load(), 1);

    // An OpenGL widget where the platform has OpenGL, a plain one elsewhere.
    auto *picture = child<QWidget>(page, QStringLiteral("openGLWidget"));
    QVERIFY(picture);
    QOpenGLContext context;
    // create() succeeds only where the platform provides OpenGL. Tying the cast result to it
    // checks that the picture's widget class follows the platform.
    QCOMPARE(qobject_cast<QOpenGLWidget *>(picture) != nullptr, context.create());
    QVERIFY(picture->testAttribute(Qt::WA_AlwaysStackOnTop));
    auto *hand = child<QLabel>(page, QStringLiteral("label_hand_picture"));
    QCOMPARE(hand->parentWidget(), picture);
    QCOMPARE(hand->alignment(), Qt::AlignCenter);
    // Twice a fifth of the picture's size, the aspect kept.
    const QPixmap source(QStringLiteral(":/image/hand.png"));
    QVERIFY(!source.isNull());
    // Each side is a fifth of the source, rounded, then doubled. A 503x301 image gives a 202x120
    // box. Scaling 503x301 into that box with the aspect kept gives 200x120, because 120 * 503 /
    // 301 truncates to 200, which fits within 202.
    const QSize box(2 * qRound(source.width() / 5.0), 2 * qRound(source.height() / 5.0));
    QCOMPARE(hand->pixmap().size(), source.size().scaled(box, Qt::KeepAspectRatio));

    auto *tabs = child<QTabWidget>(page, QStringLiteral("tab_function"));
    QCOMPARE(tabs, page.functionTabs());
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->tabText(0), QStringLiteral("关节详情"));
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("tab"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("动作播放"));
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("tab_action_player"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("动作循环播放"));
    QCOMPARE(tabs->widget(2)->objectName(), QStringLiteral("tab_2"));
    // With auto-hide, Qt hides the tab bar only when there are fewer than two tabs, so with three
    // tabs it stays visible.
    QVERIFY(tabs->tabBarAutoHide());
    QCOMPARE(tabs->font().pointSize(), 12);
    QCOMPARE(tabs->minimumHeight(), 250);
    QCOMPARE(tabs->maximumHeight(), 300);

    auto *spin = child<QSpinBox>(page, QStringLiteral("spin_detail_cur_axis"));
    QCOMPARE(spin->minimum(), 1);
    // The spin box range matches the page's ten joints.
    QCOMPARE(spin->maximum(), 10);
    QCOMPARE(child<QPushButton>(page, QStringLiteral("btn_detail_switch"))->text(), QStringLiteral("切换"));
    QCOMPARE(child<QPushButton>(page, QStringLiteral("btn_axis_plot"))->text(), QStringLiteral("实时曲线"));
    for (const QString &name : kDetailEdits) {
        auto *edit = child<QLineEdit>(page, name);
        QVERIFY2(edit, qPrintable(name));
        QCOMPARE(edit->text(), QStringLiteral("0"));
        QVERIFY(edit->isReadOnly());
        QVERIFY(edit->alignment() & Qt::AlignRight);
        // The edits are display-only, so they are read-only and carry no validator.
        QVERIFY(!edit->validator());
    }

    // The plot exists from construction as a separate top-level window, hidden and not plotting.
    QVERIFY(page.plot);
    QVERIFY(page.plot->isWindow());
    QVERIFY(page.plot->isHidden());
    QVERIFY(!page.plot->plotting);
}

void TestUserControlPage::jointColumns()
{
    UserControlNewWidget page;
    // The expected label texts, including their leading spaces. For joints 7 and 8 the joint word
    // is split across both labels. They are compared exactly.
    const QList<QPair<QString, QString>> names{
        {" 1#拇指", "   侧摆"}, {" 2#拇指", "   自旋"}, {" 3#拇指", "   弯曲"}, {" 4#食指", "   侧摆"},
        {" 5#食指", "   弯曲"}, {" 6#中指", "   弯曲"}, {"7#无名", "指侧摆"},   {"8#无名", "指弯曲"},
        {" 9#小指", "  侧摆"},  {"10#小指", "    弯曲"},
    };
    for (int joint = 1; joint <= 10; ++joint) {
        const QString n = QString::number(joint);
        QSlider *slider = child<QSlider>(page, "slider_pos_" + n);
        QCOMPARE(slider, page.jointSlider(joint));
        QCOMPARE(slider->orientation(), Qt::Vertical);
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 4096);
        QLabel *readout = child<QLabel>(page, "label_pos_" + n);
        QCOMPARE(readout, page.positionLabel(joint));
        QCOMPARE(readout->text(), QStringLiteral("0"));
        QCOMPARE(readout->alignment(), Qt::AlignCenter);
        QCOMPARE(readout->textFormat(), Qt::PlainText);
        QCOMPARE(child<QPushButton>(page, "pb_details_" + n)->text(), QStringLiteral("详情"));
        QCOMPARE(text(page, "label_joint_" + n + "_1"), names.at(joint - 1).first);
        QCOMPARE(text(page, "label_joint_" + n + "_2"), names.at(joint - 1).second);
        // Joints 1 to 5 above, 6 to 10 below, left to right.
        QCOMPARE(gridCell(page, joint), qMakePair((joint - 1) / 5, (joint - 1) % 5));
    }
    // Joint numbers outside 1 to 10 give a null slider rather than an out-of-range access.
    QVERIFY(!page.jointSlider(0));
    QVERIFY(!page.jointSlider(11));

    // Each column names the joint the parameter page's register tree names
    // by that number: a tester never reads one joint's motion for another.
    UserSeleteWidget parameters;
    for (int joint = 1; joint <= 10; ++joint) {
        const QString n = QString::number(joint);
        // Top-level item joint - 1 of the register tree is expected to name that joint. For joint
        // 1 the tree text must start with "1#" and end with the trimmed second label "侧摆". The
        // label is trimmed because it carries padding.
        const QString treeName = parameters.tree()->topLevelItem(joint - 1)->text(0);
        QVERIFY2(treeName.startsWith(n + QLatin1Char('#')), qPrintable(treeName));
        QVERIFY2(treeName.endsWith(text(page, "label_joint_" + n + "_2").trimmed()), qPrintable(treeName));
    }
}

void TestUserControlPage::sliderStepsEmitMoves()
{
    UserControlNewWidget page;
    // The spies are attached before any slider changes, so every emission is recorded.
    QSignalSpy moves(&page, &JointControlPage::send_set_pos_signal);
    QSignalSpy poses(&page, &JointControlPage::send_all_pos_signal);

    // A drag of joint 3: one move per step, unthrottled.
    QSlider *slider = page.jointSlider(3);
    // With QSlider's default single step of 1, three steps give values 1, 2 and 3. Each step emits
    // its own move, hence {3, i + 1}.
    for (int i = 0; i < 3; ++i)
        slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(moves.count(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(moves.at(i), (QList<QVariant>{3, i + 1}));

    // Each slider names its own joint; the end of the range is 4096.
    moves.clear();
    // QSlider clamps 5000 to its maximum before valueChanged fires, so the move carries 4096.
    page.jointSlider(10)->setValue(5000);
    page.jointSlider(1)->setValue(17);
    QCOMPARE(moves.count(), 2);
    QCOMPARE(moves.at(0), (QList<QVariant>{10, 4096}));
    QCOMPARE(moves.at(1), (QList<QVariant>{1, 17}));
    // User moves on a single slider never emit the all-positions signal.
    QCOMPARE(poses.count(), 0);
}

void TestUserControlPage::displayMovesAreSilent_data()
{
    QTest::addColumn<int>("joint");
    QTest::addColumn<int>("value");
    // When the joint is out of range, no slider index equals it, so the -1 is never compared and
    // every slider is expected to stay at 0.
    QTest::addColumn<int>("shown"); // -1: no slider moved

    QTest::newRow("joint 1") << 1 << 1234 << 1234;
    QTest::newRow("joint 10 at the top") << 10 << 4096 << 4096;
    // 65535 still fits in uint16_t, so the clamp to the slider's 4096 maximum is what is tested,
    // not a wrap.
    QTest::newRow("above the range clamps") << 5 << 65535 << 4096;
    QTest::newRow("joint 0 does nothing") << 0 << 100 << -1;
    QTest::newRow("joint 11 does nothing") << 11 << 100 << -1;
}

void TestUserControlPage::displayMovesAreSilent()
{
    QFETCH(int, joint);
    QFETCH(int, value);
    QFETCH(int, shown);

    UserControlNewWidget page;
    QSignalSpy moves(&page, &JointControlPage::send_set_pos_signal);
    // Setting a slider from code must move it without emitting send_set_pos_signal.
    page.setJointSlider(joint, uint16_t(value));
    QCOMPARE(moves.count(), 0);
    // Only the named joint's slider may change; all the others stay at 0.
    for (int j = 1; j <= 10; ++j)
        QCOMPARE(page.jointSlider(j)->value(), j == joint ? shown : 0);
}

void TestUserControlPage::positionsFromTheHost()
{
    UserControlNewWidget page;
    // Twelve values for ten joints: values past the tenth are ignored, and joint 10 shows 4096.
    page.showCurrentPositions(std::vector<uint16_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 4096, 7, 8});
    for (int joint = 1; joint <= 10; ++joint)
        QCOMPARE(page.positionLabel(joint)->text(),
                 QString::number(joint == 10 ? 4096 : joint * 10));

    // Fewer values leave the other readouts as they are.
    page.showCurrentPositions(std::vector<uint16_t>{1, 2});
    // With {1, 2}, only joints 1 and 2 update, and joint 3 keeps the 30 shown before.
    QCOMPARE(page.positionLabel(1)->text(), QStringLiteral("1"));
    QCOMPARE(page.positionLabel(2)->text(), QStringLiteral("2"));
    QCOMPARE(page.positionLabel(3)->text(), QStringLiteral("30"));

    // The QList<int> overload fills readouts in the same order, so the third value, 7, goes to
    // joint 3.
    page.showCurrentPositions(QList<int>{5, 6, 7});
    QCOMPARE(page.positionLabel(3)->text(), QStringLiteral("7"));
    // Readouts never move the sliders.
    QCOMPARE(page.jointSlider(1)->value(), 0);
}

void TestUserControlPage::jointDetails_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("shown");

    // Each of the six texts is expected in the edit at the same position in kDetailEdits.
    const QStringList six{"12.50", "360", "41", "1500", "230", "0.5"};
    QTest::newRow("six texts, speed to line_cur, current to line_vel") << six << six;
    // Any count other than six leaves all six edits at their initial "0", whether five, seven or
    // none are given.
    QTest::newRow("five ignored") << six.mid(0, 5) << QStringList(6, "0");
    QTest::newRow("seven ignored") << (six + QStringList{"x"}) << QStringList(6, "0");
    QTest::newRow("none ignored") << QStringList{} << QStringList(6, "0");
}

void TestUserControlPage::jointDetails()
{
    QFETCH(QStringList, values);
    QFETCH(QStringList, shown);

    UserControlNewWidget page;
    // The QStringList is copied into a std::vector<QString>, the type showJointDetails takes.
    page.showJointDetails(std::vector<QString>(values.begin(), values.end()));
    QCOMPARE(detailTexts(page), shown);
}

void TestUserControlPage::detailSelection()
{
    UserControlNewWidget page;
    auto *spin = child<QSpinBox>(page, QStringLiteral("spin_detail_cur_axis"));

    // A joint's detail button selects that joint and mirrors it into the spin box.
    child<QPushButton>(page, QStringLiteral("pb_details_7"))->click();
    QCOMPARE(page.detailJoint.load(), 7);
    QCOMPARE(spin->value(), 7);
    child<QPushButton>(page, QStringLiteral("pb_details_10"))->click();
    QCOMPARE(page.detailJoint.load(), 10);

    // The spin box alone changes nothing until "切换".
    spin->setValue(3);
    QCOMPARE(page.detailJoint.load(), 10);
    // "切换" applies the spin box's value to the detail joint; plotJoint keeps its own value of 1.
    child<QPushButton>(page, QStringLiteral("btn_detail_switch"))->click();
    QCOMPARE(page.detailJoint.load(), 3);
    QCOMPARE(page.plotJoint.load(), 1);

    // Enter in an edit of the page does nothing of its own.
    QSignalSpy moves(&page, &JointControlPage::send_set_pos_signal);
    QSignalSpy poses(&page, &JointControlPage::send_all_pos_signal);
    // Return in a read-only detail edit must not emit either signal or change any detail text.
    QTest::keyClick(child<QLineEdit>(page, QStringLiteral("line_cur")), Qt::Key_Return);
    QCOMPARE(moves.count() + poses.count(), 0);
    QCOMPARE(detailTexts(page), QStringList(6, "0"));
}

void TestUserControlPage::plotFollowsTheSpinBoxWhenOpenedAndClosed()
{
    UserControlNewWidget page;
    auto *spin = child<QSpinBox>(page, QStringLiteral("spin_detail_cur_axis"));
    auto *plotButton = child<QPushButton>(page, QStringLiteral("btn_axis_plot"));
    UserPlot *plot = page.plot;

    spin->setValue(4);
    // Opening the plot copies the spin box's joint 4 into plotJoint, starts plotting, shows the
    // window, and disables the button while the window is open.
    plotButton->click();
    QCOMPARE(page.plotJoint.load(), 4);
    QVERIFY(plot->plotting);
    QVERIFY(plot->isVisible());
    QVERIFY(!plotButton->isEnabled());

    // The detail button moves the spin box to 7, but the open plot keeps joint 4.
    child<QPushButton>(page, QStringLiteral("pb_details_7"))->click();
    QCOMPARE(page.detailJoint.load(), 7);
    QCOMPARE(page.plotJoint.load(), 4);

    // Closing takes the spin box's joint and leaves the flag set.
    QVERIFY(plot->close());
    QVERIFY(plotButton->isEnabled());
    QCOMPARE(page.plotJoint.load(), 7);
    QVERIFY(plot->plotting);
    QCOMPARE(page.plot, plot); // not recreated

    // Opening again keeps the points the window holds.
    page.plotValues(1, 2, 3);
    plotButton->click();
    QCOMPARE(plot->positionChart()->series()->count(), 1);
    QVERIFY(plot->close());
}

void TestUserControlPage::plotFedOnlyWhilePlotting()
{
    UserControlNewWidget page;
    UserPlot *plot = page.plot;

    // While plotting is false, neither call adds any point to any chart.
    page.plotValues(0, 0, 0);
    page.plotValue(5);
    for (LiveTimeChart *chart : {plot->positionChart(), plot->speedChart(), plot->currentChart()})
        QCOMPARE(chart->series()->count(), 0);

    // The flag is set directly, without going through the plot button.
    plot->plotting = true;
    // plotValues adds one point to each of the three charts. plotValue adds a second point to the
    // current chart only, with y equal to 5.
    page.plotValues(0, 0, 0);
    page.plotValue(5);
    QCOMPARE(plot->positionChart()->series()->count(), 1);
    QCOMPARE(plot->speedChart()->series()->count(), 1);
    QCOMPARE(plot->currentChart()->series()->count(), 2);
    QCOMPARE(plot->currentChart()->series()->at(1).y(), 5.0);

    // The stop button clears plotting, so the feeds that follow are dropped and the current chart
    // stays at two points.
    plot->findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click(); // "停止"
    page.plotValues(1, 1, 1);
    page.plotValue(1);
    QCOMPARE(plot->currentChart()->series()->count(), 2);
}

void TestUserControlPage::pageDeletesItsPlot()
{
    // The page is made on the heap so its deletion can be timed. The QPointer becomes null once
    // the plot window is destroyed.
    auto *page = new UserControlNewWidget;
    QPointer<UserPlot> plot = page->plot;
    child<QPushButton>(*page, QStringLiteral("btn_axis_plot"))->click();
    delete page;
    QVERIFY(plot.isNull());
}

void TestUserControlPage::twelveJointLayout()
{
    // The :: prefix reaches the namespace function, which the member slot of the same name would
    // otherwise hide.
    JointControlPage page(::twelveJointLayout());
    QCOMPARE(page.objectName(), QStringLiteral("TwelveJoints"));
    QCOMPARE(page.jointCount(), 12);
    QVERIFY(page.jointSlider(12));
    QVERIFY(!page.jointSlider(13));
    // Exactly twelve sliders exist, with none left over from a ten-joint form.
    QCOMPARE(page.findChildren<QSlider *>().size(), 12);
    for (int joint = 1; joint <= 12; ++joint) {
        QCOMPARE(page.jointSlider(joint)->maximum(), 2000);
        // Six per row gives joint 6 at (0, 5), joint 7 at (1, 0) and joint 12 at (1, 5).
        QCOMPARE(gridCell(page, joint), qMakePair((joint - 1) / 6, (joint - 1) % 6));
        QCOMPARE(text(page, QStringLiteral("label_joint_%1_1").arg(joint)), QStringLiteral("%1#").arg(joint));
    }
    // The page itself gives the detail buttons no behaviour and has no detail panel.
    QVERIFY(!child<QSpinBox>(page, QStringLiteral("spin_detail_cur_axis")));
    // detailTab() exists but holds no children.
    QCOMPARE(page.detailTab()->children().size(), 0);

    QSignalSpy moves(&page, &JointControlPage::send_set_pos_signal);
    page.jointSlider(12)->setValue(page.jointSlider(12)->maximum());
    QCOMPARE(moves.count(), 1);
    QCOMPARE(moves.at(0), (QList<QVariant>{12, 2000}));

    // 2500 is clamped to the 2000 maximum with no new emission, so the count stays at 1.
    page.setJointSlider(12, 2500);
    QCOMPARE(page.jointSlider(12)->value(), 2000);
    QCOMPARE(moves.count(), 1);

    QList<int> positions;
    // Thirteen values for twelve joints: the thirteenth is ignored, and joint 12 shows 1200.
    for (int joint = 1; joint <= 13; ++joint)
        positions << joint * 100;
    page.showCurrentPositions(positions);
    QCOMPARE(page.positionLabel(12)->text(), QStringLiteral("1200"));
    QCOMPARE(page.positionLabel(1)->text(), QStringLiteral("100"));
}

// QTEST_MAIN creates the application object that the widgets need and runs each private slot. The
// .moc include follows because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestUserControlPage)
#include "tst_usercontrolpage.moc"
