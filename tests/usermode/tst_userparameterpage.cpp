// The user parameter page and its register table: the rows of each joint by
// its servo model, choosing a joint, the register values from the host and
// pressed rows; and the same page laid out with other parameters.

#include "engineering/dbtableview.h"
#include "usermode/jointregisterpage.h"
#include "usermode/userseletewidget.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Tests the joint register page: the shared register table keyed by each joint's tree text, the
// address list per joint, the page's state after construction, and how choosing a joint emits
// send_switch_signal and reloads the rows with values reset to "0". It also covers how setData
// fills the value column and how pressing a row stores its address. Expected rows come from two
// reference lists, one per servo model, and hasModel2304 picks the list by joint number. Tests
// that need real mouse input use ShownPage; the rest work on unshown pages, and the last one
// builds a JointRegisterPage from its own JointRegisterLayout and table.
const QStringList kJoints{"1#大拇指侧摆", "2#大拇指自旋", "3#大拇指弯曲", "4#食指侧摆", "5#食指弯曲",
                          "6#中指弯曲",   "7#无名指侧摆", "8#无名指弯曲", "9#小指侧摆", "10#小指弯曲"};

// Fields address, name, minimum, maximum, unit, description, servo models of every row;
// initial value "0" and access "读写" are checked for all rows at once.
using Row = QStringList;

// Reference rows for 3606 joints, in the order the table must hold them; each record is compared
// field by field with these, so a change here needs the same change in the table.
const QList<Row> kModel3606{
    {"5", "ID", "0", "253", "号", "总线上唯一的身份识别码，同一总线不可出现重复ID号254号(OxFE)为广播ID，广播不返回应答包", "3606、2304"},
    {"9", "最小角度限制", "0", "1022（2304）4094（3606）", "步", "设置最小运行角度限制，取值小于最大角度限制，电机模式时此值为0", "3606、2304"},
    {"11", "最大角度限制", "0（2304）1（3606）", "1023（2304）4095（3606）", "步", "设置最大运行角度限制，取值大于最小角度限制，电机模式时此值为0", "3606、2304"},
    {"16", "最大扭矩", "0", "1000", "0.001", "设置舵机的最大输出扭矩限制，设1000 = 100% * 堵转扭力", "3606、2304"},
    {"24", "最小启动力", "0", "254", "0.001", "设置舵机的最小输出启动扭矩", "3606"},
    {"28", "保护电流", "0", "2047", "6.5mA", "上电赋值给44号地址目标扭矩", "3606"},
    {"33", "运行模式", "0", "3", "无", "0：位置伺服模式；1：电机恒速模式；2：电机恒流模式；3：PWM开环调速度模式", "3606"},
    {"38", "过流保护时间", "0", "254", "10ms", "", "3606"},
    {"40", "扭矩开关", "0", "3", "无", "写0：关闭扭力输出/自由状态； 写1：打开扭力输出； 写2：阻尼状态", "3606、2304"},
    {"55", "锁标志", "0", "1", "无", "写0关闭写入锁，写入EPROM地址的值掉电保存；写1打开写入锁，写入EPROM地址的值掉电不保存", "3606"},
};

// The rows at 0 to 3 and at 8 (addresses 5, 9, 11, 16 and 40) are reused from the 3606 list,
// because they carry the same text and the model field "3606、2304"; the others differ in address,
// range or description.
const QList<Row> kModel2304{
    kModel3606.at(0),
    kModel3606.at(1),
    kModel3606.at(2),
    kModel3606.at(3),
    {"24", "最小启动力", "0", "1000", "0.001", "设置舵机的最小输出启动扭矩，设1000 = 100% * 堵转扭力", "2304"},
    {"37", "保护扭力", "0", "100", "0.01", "进入过载保护后输出扭矩，如设20表示20%的最大扭矩", "2304"},
    {"38", "保护时间", "0", "254", "40ms", "当前负载输出超过过载扭力并保持的计时时长，如设100表示4秒，最大可设10秒", "2304"},
    {"39", "过载扭力", "0", "100", "0.01", "启动过载保护时间计时的最大扭力阀值，如设80表示80%的最大扭矩", "2304"},
    kModel3606.at(8),
    {"48", "锁标志", "0", "1", "无", "写0关闭写入锁，写入EPROM地址的值掉电保存写1打开写入锁，写入EPROM地址的值掉电不保存", "2304"},
};

// Joints 4, 7 and 9 get the 2304 rows; every other number, including ones outside 1 to 10, maps to
// the 3606 rows.
bool hasModel2304(int joint)
{
    return joint == 4 || joint == 7 || joint == 9;
}

// Reads one column of the page's table model as display text, top row first; an empty model gives
// an empty list.
QStringList column(const JointRegisterPage &page, int col)
{
    QStringList out;
    const QAbstractItemModel *model = page.table()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, col).data().toString();
    return out;
}

// The address is the first of the seven reference fields.
QStringList addressesOf(const QList<Row> &rows)
{
    QStringList out;
    for (const Row &row : rows)
        out << row.at(0);
    return out;
}

// Makes the top-level item at a zero-based index current without mouse input, so it works on a
// page that is never shown.
void choose(JointRegisterPage &page, int index)
{
    page.tree()->setCurrentItem(page.tree()->topLevelItem(index));
}

// A shown page whose rows can be pressed and whose items can be clicked.
struct ShownPage
{
    UserSeleteWidget page;
    ShownPage()
    {
        // Shown at the size the page is built with (see pageAfterConstruction), so cells and items
        // have on-screen rectangles to hit.
        page.resize(860, 685);
        page.show();
    }
    void pressCell(int row, int col)
    {
        // The centre of the cell in viewport coordinates, where visualRect places it; the callers
        // wait for the window to be exposed before pressing.
        const QPoint at = page.table()->visualRect(page.table()->model()->index(row, col)).center();
        QTest::mousePress(page.table()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(page.table()->viewport(), Qt::LeftButton, {}, at);
    }
    void clickItem(int index)
    {
        // A click on the item's centre makes it current, which emits nothing when it already is.
        QTreeWidgetItem *item = page.tree()->topLevelItem(index);
        QTest::mouseClick(page.tree()->viewport(), Qt::LeftButton, {},
                          page.tree()->visualItemRect(item).center());
    }
};

} // namespace

class TestUserParameterPage : public QObject
{
    Q_OBJECT
private slots:
    void tableRowsByServoModel();
    void tableLookupIsByWholeText_data();
    void tableLookupIsByWholeText();
    void registerAddressesOfAJoint();
    void pageAfterConstruction();
    void choosingAJoint_data();
    void choosingAJoint();
    void clickingTheCurrentJointChangesNothing();
    void valuesFromTheHost_data();
    void valuesFromTheHost();
    void pressedRowKeepsItsAddress();
    void otherParameters();
};

void TestUserParameterPage::tableRowsByServoModel()
{
    // The same object comes back from every call, so the table is built only once.
    const RegisterTable &table = UserSeleteWidget::registerTable();
    QCOMPARE(&table, &UserSeleteWidget::registerTable()); // built once, shared
    QCOMPARE(UserSeleteWidget::jointNames(), kJoints);
    QCOMPARE(table.size(), 10);
    for (int joint = 1; joint <= 10; ++joint) {
        // Joint texts are zero-based in kJoints, so joint 1 is kJoints.at(0).
        const QList<registerRecord> rows = table.value(kJoints.at(joint - 1));
        const QList<Row> &expected = hasModel2304(joint) ? kModel2304 : kModel3606;
        QCOMPARE(rows.size(), 10);
        for (int i = 0; i < 10; ++i) {
            const registerRecord &record = rows.at(i);
            QCOMPARE(record.size(), 9);
            QCOMPARE(record.at(2), QStringLiteral("0"));
            QCOMPARE(record.at(3), QStringLiteral("读写"));
            // Record fields 0, 1 and 4 to 8 line up with the seven reference fields; fields 2 and
            // 3 are the initial value and access checked above.
            const Row shown{record.at(0), record.at(1), record.at(4), record.at(5),
                            record.at(6), record.at(7), record.at(8)};
            QCOMPARE(shown, expected.at(i));
        }
    }
    // Spot checks of the ends: joint 4 (2304) runs from 5 to 48 and joint 1 (3606) ends at 55.
    QCOMPARE(table.value("4#食指侧摆").first().at(0), QStringLiteral("5"));
    QCOMPARE(table.value("4#食指侧摆").last().at(0), QStringLiteral("48"));
    QCOMPARE(table.value("1#大拇指侧摆").last().at(0), QStringLiteral("55"));
}

void TestUserParameterPage::tableLookupIsByWholeText_data()
{
    // Each key is close to a joint text but not equal to it, so value() must find no rows.
    QTest::addColumn<QString>("key");
    QTest::newRow("whole-hand entry") << QStringLiteral("0整手信息");
    QTest::newRow("joint number without its name") << QStringLiteral("4");
    QTest::newRow("number and hash only") << QStringLiteral("4#");
    // The full-width ＃ is a different character from #, so this key matches no joint.
    QTest::newRow("full-width hash") << QStringLiteral("4＃食指侧摆");
    QTest::newRow("empty") << QString();
}

void TestUserParameterPage::tableLookupIsByWholeText()
{
    QFETCH(QString, key);
    QVERIFY(UserSeleteWidget::registerTable().value(key).isEmpty());
}

void TestUserParameterPage::registerAddressesOfAJoint()
{
    const QList<int> m3606{5, 9, 11, 16, 24, 28, 33, 38, 40, 55};
    const QList<int> m2304{5, 9, 11, 16, 24, 37, 38, 39, 40, 48};
    // registerAddresses turns the address fields of joint 1 to 10 into ints, in row order.
    for (int joint = 1; joint <= 10; ++joint)
        QCOMPARE(UserSeleteWidget::registerAddresses(joint), hasModel2304(joint) ? m2304 : m3606);
    // Joint numbers outside 1 to 10 give an empty list rather than rows of some other joint.
    QVERIFY(UserSeleteWidget::registerAddresses(0).isEmpty());
    QVERIFY(UserSeleteWidget::registerAddresses(11).isEmpty());
}

void TestUserParameterPage::pageAfterConstruction()
{
    UserSeleteWidget page;
    QCOMPARE(page.objectName(), QStringLiteral("UserSeleteWidget"));
    QCOMPARE(page.size(), QSize(860, 685));
    QCOMPARE(page.registerAddress, 0);

    QTreeWidget *tree = page.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
    QCOMPARE(tree, page.tree());
    QCOMPARE(tree->topLevelItemCount(), 10);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(tree->topLevelItem(i)->text(0), kJoints.at(i));
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("  所有关节信息"));
    QCOMPARE(tree->minimumWidth(), 150);
    QCOMPARE(tree->maximumWidth(), 150);
    // Only these fragments of the style sheet are checked, so its other rules can change without
    // breaking the test.
    for (const char *selector : {"QTreeWidget {", "QTreeWidget::item {", "QTreeWidget::item:hover {",
                                 "QTreeWidget::item:selected {", "background: #0078d4;"})
        QVERIFY2(tree->styleSheet().contains(QLatin1String(selector)), selector);
    QCOMPARE(page.findChild<DBTableView *>(QStringLiteral("tableView")), page.table());

    // The first joint is current, its rows show "0" and the columns are fixed.
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
    // selectedJoint is read with load() and is 1-based: the first tree item gives 1.
    QCOMPARE(page.selectedJoint.load(), 1);
    QCOMPARE(column(page, 0), addressesOf(kModel3606));
    QCOMPARE(column(page, 2), QStringList(10, "0"));
    QCOMPARE(page.table()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    // Column 0 holds the address and keeps a fixed 70-pixel width.
    QCOMPARE(page.table()->horizontalHeader()->sectionSize(0), 70);
}

void TestUserParameterPage::choosingAJoint_data()
{
    QTest::addColumn<int>("joint");
    for (int joint = 1; joint <= 10; ++joint)
        QTest::newRow(qPrintable(kJoints.at(joint - 1))) << joint;
}

void TestUserParameterPage::choosingAJoint()
{
    QFETCH(int, joint);

    UserSeleteWidget page;
    // Start from a joint other than the one chosen, with values shown.
    choose(page, joint == 2 ? 2 : 1);
    // Non-zero values leave a value column that the switch has to reset to "0".
    std::vector<int> values(10, 7);
    page.setData(values);

    // The spy starts after the setup, so the first switch is not counted.
    QSignalSpy switched(&page, &UserSeleteWidget::send_switch_signal);
    choose(page, joint - 1);
    QCOMPARE(switched.count(), 1);
    // The signal carries the 1-based joint number, not the tree index.
    QCOMPARE(switched.at(0).at(0).toInt(), joint);
    QCOMPARE(page.selectedJoint.load(), joint);

    const QList<Row> &rows = hasModel2304(joint) ? kModel2304 : kModel3606;
    QCOMPARE(column(page, 0), addressesOf(rows));
    QStringList names;
    for (const Row &row : rows)
        names << row.at(1);
    QCOMPARE(column(page, 1), names);
    QCOMPARE(column(page, 2), QStringList(10, "0"));
}

void TestUserParameterPage::clickingTheCurrentJointChangesNothing()
{
    ShownPage shown;
    UserSeleteWidget &page = shown.page;
    // Waiting for exposure makes sure the item rectangles exist before clicking.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QSignalSpy switched(&page, &UserSeleteWidget::send_switch_signal);

    // Right after construction joint 1 is current: a click reads nothing again.
    shown.clickItem(0);
    // Joint 1 is already current, so the click emits nothing.
    QCOMPARE(switched.count(), 0);

    shown.clickItem(3);
    QCOMPARE(switched.count(), 1);
    QCOMPARE(switched.at(0).at(0).toInt(), 4);
    std::vector<int> values{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    page.setData(values);

    // Clicking the current joint again reloads nothing, so the host values 1 to 10 stay.
    shown.clickItem(3);
    QCOMPARE(switched.count(), 1);
    QCOMPARE(column(page, 2), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));

    // Coming back to joint 1 asks for its values.
    shown.clickItem(0);
    QCOMPARE(switched.count(), 2);
    QCOMPARE(switched.at(1).at(0).toInt(), 1);
    // Switching back resets the value column of joint 1 to "0".
    QCOMPARE(column(page, 2), QStringList(10, "0"));
}

void TestUserParameterPage::valuesFromTheHost_data()
{
    // The data use QList<int>; the test copies it into the std::vector that setData takes.
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("ten values, row order")
        << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}
        << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    // 253 and -1 land in rows 0 and 1 as they are, with no range check against the row's minimum
    // or maximum; rows 2 to 9 keep "0".
    QTest::newRow("fewer fill the first rows")
        << QList<int>{253, -1} << QStringList{"253", "-1", "0", "0", "0", "0", "0", "0", "0", "0"};
    // Only the first ten values have rows; 11 and 12 are dropped.
    QTest::newRow("surplus ignored")
        << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}
        << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    QTest::newRow("empty changes nothing") << QList<int>{} << QStringList(10, "0");
}

void TestUserParameterPage::valuesFromTheHost()
{
    QFETCH(QList<int>, values);
    QFETCH(QStringList, shown);

    UserSeleteWidget page;
    std::vector<int> vector(values.begin(), values.end());
    page.setData(vector);
    QCOMPARE(column(page, 2), shown);
}

void TestUserParameterPage::pressedRowKeepsItsAddress()
{
    ShownPage shown;
    UserSeleteWidget &page = shown.page;
    // Waiting for exposure makes sure visualRect gives real cell positions.
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    // Row 3 of joint 1 (3606) has address 16.
    shown.pressCell(3, 0);
    QCOMPARE(page.registerAddress, 16);
    // Row 9 has address 55.
    shown.pressCell(9, 6); // any cell of a row
    QCOMPARE(page.registerAddress, 55);

    // Below the last row nothing is recorded.
    const QRect last = page.table()->visualRect(page.table()->model()->index(9, 0));
    // A press 40 pixels below the last row hits no index, so the stored 55 stays.
    QTest::mousePress(page.table()->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 40));
    QCOMPARE(page.registerAddress, 55);

    // An address that is no number reads as 0.
    page.SetUpModifications_slots(QStringLiteral("abc"), QStringLiteral("x"));
    QCOMPARE(page.registerAddress, 0);
}

void TestUserParameterPage::otherParameters()
{
    // Another hand: a joint text that is no key, a text without a number, a
    // hexadecimal address column and an address kept before any press.
    RegisterTable table;
    // "12#食指侧摆" is not one of kJoints; only this key has rows.
    table.insert(QStringLiteral("12#食指侧摆"),
                 {{"3", "电流阈值", "0", "读写", "0", "0", "mA", " ", "3606、2304"},
                  {"10", "控制模式", "0", "读写", "0", "0", " ", " ", "3606、2304"}});
    JointRegisterLayout layout;
    layout.objectName = QStringLiteral("OtherRegisters");
    layout.size = QSize(748, 615);
    // The second text has no number before #, and the third has a number but no table entry.
    layout.joints = QStringList{"12#食指侧摆", "x#无号", "13#无行"};
    layout.table = &table;
    // Base 16 makes the address column read as hexadecimal.
    layout.addressBase = 16;
    // Replaces the default starting address of 0.
    layout.initialAddress = 1;

    JointRegisterPage page(layout);
    QCOMPARE(page.objectName(), QStringLiteral("OtherRegisters"));
    // The number before # in the first joint text gives 12.
    QCOMPARE(page.selectedJoint.load(), 12);
    QCOMPARE(page.registerAddress, 1);
    QCOMPARE(column(page, 0), (QStringList{"3", "10"}));

    page.SetUpModifications_slots(QStringLiteral("10"), QStringLiteral("控制模式"));
    // With base 16 the text "10" reads as 0x10, which is 16.
    QCOMPARE(page.registerAddress, 0x10);

    QSignalSpy switched(&page, &JointRegisterPage::send_switch_signal);
    choose(page, 1);
    QCOMPARE(switched.count(), 1);
    // A text with no number gives joint 0 and no rows.
    QCOMPARE(switched.at(0).at(0).toInt(), 0);
    QCOMPARE(page.table()->model()->rowCount(), 0);

    choose(page, 2);
    // 13 has a number but no table entry: the signal carries 13 and the table stays empty.
    QCOMPARE(switched.at(1).at(0).toInt(), 13);
    QCOMPARE(page.table()->model()->rowCount(), 0);

    // No current item: nothing happens.
    page.handleTreeSelectionChanged(nullptr, page.tree()->topLevelItem(0));
    QCOMPARE(switched.count(), 2);
    QCOMPARE(page.selectedJoint.load(), 13);
}

QTEST_MAIN(TestUserParameterPage)
#include "tst_userparameterpage.moc"
