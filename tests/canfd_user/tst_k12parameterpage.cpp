// The CAN-FD parameter page: its five rows for each of the twelve joints,
// choosing a joint, pressed rows, the values the host shows, the writes it
// takes and refuses; and the page served against the simulated hand.

#include "canfd_user/k12_userseletewidget.h"
#include "engineering/dbtableview.h"
#include "links/canfdframe.h"
#include "tests/canfd_user/canfdtesthost.h"
#include "tests/support/fakeprompts.h"
#include "tools/simcan/simcanadapter.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Milliseconds allowed for each wait on the simulated hand.
constexpr int kWait = 20000;

// Address, name, value, minimum, maximum, unit, description of the five rows.
const QList<QStringList> kRows{
    {"3", "电流阈值", "0", "0", "0", "mA", " "},
    {"4", "温度阈值", "0", "0", "0", "°", " "},
    {"10", "控制模式", "0", "0", "0", " ", " "},
    {"11", "力矩控制", "0", "0", "0", "g", " "},
    {"12", "速度控制", "0", "0", "0", "1/65535", " "},
};

// Returns every column of one table row as display text, in the same order as an entry of kRows.
QStringList rowTexts(const K12_UserSeleteWidget &page, int row)
{
    QStringList out;
    const QAbstractItemModel *model = page.table()->model();
    for (int col = 0; col < model->columnCount(); ++col)
        out << model->index(row, col).data().toString();
    return out;
}

// Column 2 holds the values, one entry per row from top to bottom.
QStringList valueColumn(const K12_UserSeleteWidget &page)
{
    QStringList out;
    const QAbstractItemModel *model = page.table()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, 2).data().toString();
    return out;
}

// A shown page whose rows can be pressed.
struct ShownPage
{
    K12_UserSeleteWidget page;
    // Showing the page and waiting for it to be exposed lays out the table, which visualRect and
    // the simulated mouse presses need.
    ShownPage()
    {
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }
    void pressRow(int row)
    {
        // Aims at the centre of the row's column-1 cell and sends the press and the release to the
        // viewport.
        const QPoint at = page.table()->visualRect(page.table()->model()->index(row, 1)).center();
        QTest::mousePress(page.table()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(page.table()->viewport(), Qt::LeftButton, {}, at);
    }
    // Joint n is top-level item n - 1, so a joint outside 1 to 12 selects a null item.
    void choose(int joint) { page.tree()->setCurrentItem(page.tree()->topLevelItem(joint - 1)); }
    void write(const QString &text)
    {
        page.valueEdit()->setText(text);
        QTest::mouseClick(page.writeButton(), Qt::LeftButton);
    }
};

} // namespace

class TestK12ParameterPage : public QObject
{
    Q_OBJECT
private slots:
    void pageAfterConstruction();
    void everyJointShowsTheSameRows();
    void choosingAJointReportsIt();
    void pressedRowChoosesTheCommand_data();
    void pressedRowChoosesTheCommand();
    void writes_data();
    void writes();
    void writeWaitsForARow();
    void rowValuesByKey();
    void servedAgainstTheHand();
};

void TestK12ParameterPage::pageAfterConstruction()
{
    K12_UserSeleteWidget page;
    QCOMPARE(page.objectName(), QStringLiteral("K12_UserSeleteWidget"));
    QCOMPARE(page.size(), QSize(748, 615));
    QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
    // Starts at 1, which writeWaitsForARow describes as no parameter.
    QCOMPARE(page.registerAddress, 1);
    QCOMPARE(page.selectedJoint.load(), 1);

    QTreeWidget *tree = page.tree();
    QCOMPARE(tree->topLevelItemCount(), 12);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(tree->topLevelItem(i)->text(0), QStringLiteral("%1#大拇指侧摆").arg(i + 1));
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("  所有关节信息"));
    QCOMPARE(tree->minimumWidth(), 150);
    QCOMPARE(tree->maximumWidth(), 150);

    QCOMPARE(page.table()->model()->rowCount(), 5);
    for (int row = 0; row < 5; ++row)
        QCOMPARE(rowTexts(page, row), kRows.at(row));

    // The edit group beneath the table, its children at fixed places.
    QGroupBox *group = page.editGroup();
    QCOMPARE(group->objectName(), QStringLiteral("groupBox"));
    QCOMPARE(group->title(), QStringLiteral("参数修改"));
    QCOMPARE(group->minimumHeight(), 110);
    QCOMPARE(group->maximumHeight(), 110);
    // With no layout, the group's children keep the fixed geometries checked below.
    QCOMPARE(group->layout(), nullptr);
    QCOMPARE(page.selectionLabel()->objectName(), QStringLiteral("label"));
    QCOMPARE(page.selectionLabel()->text(), QStringLiteral("当前选择"));
    QCOMPARE(page.selectionLabel()->geometry(), QRect(40, 30, 71, 19));
    QCOMPARE(page.valueEdit()->objectName(), QStringLiteral("lineEdit"));
    QCOMPARE(page.valueEdit()->geometry(), QRect(40, 60, 81, 25));
    // There is no validator, so the range checks happen only when the write is pressed (see
    // writes).
    QCOMPARE(page.valueEdit()->validator(), nullptr);
    QCOMPARE(page.writeButton()->objectName(), QStringLiteral("pushButton"));
    QCOMPARE(page.writeButton()->text(), QStringLiteral("修改"));
    QCOMPARE(page.writeButton()->geometry(), QRect(130, 60, 71, 28));
    // The write stays disabled until a row has been pressed.
    QVERIFY(!page.writeButton()->isEnabled());

    auto *column = page.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout"));
    QVERIFY(column);
    // The table comes first in the column, with the edit group beneath it.
    QCOMPARE(column->indexOf(page.table()), 0);
    QCOMPARE(column->indexOf(group), 1);
}

void TestK12ParameterPage::everyJointShowsTheSameRows()
{
    // The table is keyed by joint name and holds one entry for each of the twelve joints.
    const RegisterTable &table = K12_UserSeleteWidget::registerTable();
    QCOMPARE(table.size(), 12);
    for (const QString &joint : K12_UserSeleteWidget::jointNames()) {
        const QList<registerRecord> rows = table.value(joint);
        QCOMPARE(rows.size(), 5);
        for (int i = 0; i < 5; ++i) {
            const registerRecord &r = rows.at(i);
            // Each record has nine fields: 0 and 1 match the address and name in kRows, 2 is the
            // value, 3 the access text, 6 the unit.
            QCOMPARE(r.size(), 9);
            QCOMPARE(r.at(0), kRows.at(i).at(0));
            QCOMPARE(r.at(1), kRows.at(i).at(1));
            QCOMPARE(r.at(2), QStringLiteral("0"));
            QCOMPARE(r.at(3), QStringLiteral("读写"));
            QCOMPARE(r.at(6), kRows.at(i).at(5));
            QCOMPARE(r.at(8), QStringLiteral("3606、2304"));
        }
    }
    // Row 1's unit is the single character U+00B0, the same one kRows writes as "°".
    QCOMPARE(table.value(QStringLiteral("2#大拇指侧摆")).at(1).at(6), QString(QChar(0x00B0)));
}

void TestK12ParameterPage::choosingAJointReportsIt()
{
    ShownPage shown;
    K12_UserSeleteWidget &page = shown.page;
    QSignalSpy switched(&page, &K12_UserSeleteWidget::send_switch_signal);

    // Row "3" is set to 7 before the switches, so a row reading "0" afterwards shows that
    // switching reset it.
    page.setRowValue("3", 7);
    shown.choose(12);
    shown.choose(5);
    // One signal per change of joint, each carrying the new joint number.
    QCOMPARE(switched.count(), 2);
    QCOMPARE(switched.at(0).at(0).toInt(), 12);
    QCOMPARE(switched.at(1).at(0).toInt(), 5);
    QCOMPARE(page.selectedJoint.load(), 5);
    // The same rows, back to "0".
    for (int row = 0; row < 5; ++row)
        QCOMPARE(rowTexts(page, row), kRows.at(row));

    // Clicking the current joint again asks for nothing.
    QTreeWidgetItem *current = page.tree()->currentItem();
    // Clicking the item that is already current does not change the current item, so no switch is
    // reported.
    QTest::mouseClick(page.tree()->viewport(), Qt::LeftButton, {}, page.tree()->visualItemRect(current).center());
    QCOMPARE(switched.count(), 2);
}

void TestK12ParameterPage::pressedRowChoosesTheCommand_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("name");
    QTest::newRow("current threshold") << 0 << 0x03 << "电流阈值";
    QTest::newRow("temperature threshold") << 1 << 0x04 << "温度阈值";
    // Address "10" read as hexadecimal gives 0x10 = 16.
    QTest::newRow("control mode: hexadecimal 10") << 2 << 0x10 << "控制模式";
    QTest::newRow("torque") << 3 << 0x11 << "力矩控制";
    QTest::newRow("speed") << 4 << 0x12 << "速度控制";
}

void TestK12ParameterPage::pressedRowChoosesTheCommand()
{
    QFETCH(int, row);
    QFETCH(int, command);
    QFETCH(QString, name);

    ShownPage shown;
    shown.pressRow(row);
    QCOMPARE(shown.page.registerAddress, command);
    QCOMPARE(shown.page.selectionLabel()->text(), name);
    // Pressing a row enables the write.
    QVERIFY(shown.page.writeButton()->isEnabled());
}

void TestK12ParameterPage::writes_data()
{
    QTest::addColumn<int>("joint");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("sent"); // -1: refused

    // Row 2, control mode, takes 0 to 255; every other row takes 0 to 65535. Blanks around a
    // number are accepted; signs, fractions and hexadecimal text are not.
    QTest::newRow("control mode 2") << 5 << 2 << "2" << 2;
    QTest::newRow("current threshold 3000") << 1 << 0 << "3000" << 3000;
    QTest::newRow("speed 65535: the widest word") << 12 << 4 << "65535" << 65535;
    QTest::newRow("zero") << 7 << 3 << "0" << 0;
    QTest::newRow("blanks around") << 3 << 1 << " 45 " << 45;
    QTest::newRow("control mode 255: the widest byte") << 2 << 2 << "255" << 255;
    // 256 is 0x100, which needs more than one byte.
    QTest::newRow("control mode 256 would lose its high byte") << 2 << 2 << "256" << -1;
    // 70000 is 0x11170; its low 16 bits, 0x1170, are 4464.
    QTest::newRow("70000 would lose its high bits") << 1 << 0 << "70000" << -1;
    QTest::newRow("negative") << 1 << 4 << "-1" << -1;
    QTest::newRow("empty") << 1 << 0 << "" << -1;
    QTest::newRow("no number") << 1 << 0 << "abc" << -1;
    QTest::newRow("fraction") << 1 << 3 << "2.5" << -1;
    QTest::newRow("hexadecimal text") << 1 << 3 << "0x10" << -1;
}

void TestK12ParameterPage::writes()
{
    QFETCH(int, joint);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(int, sent);

    FakePrompts prompts;
    ShownPage shown;
    QSignalSpy written(&shown.page, &K12_UserSeleteWidget::send_set_data_signal);
    shown.choose(joint);
    shown.pressRow(row);
    shown.write(text);

    if (sent < 0) {
        QCOMPARE(written.count(), 0);
        QCOMPARE(prompts.count("warning"), 1);
        QCOMPARE(prompts.calls.at(0).title, QStringLiteral("修改失败"));
        // The warning's upper bound follows the row: 255 for row 2, otherwise 65535.
        const int top = row == 2 ? 255 : 65535;
        QCOMPARE(prompts.calls.at(0).text, QStringLiteral("请输入0到%1之间的整数").arg(top));
    } else {
        QCOMPARE(prompts.calls.size(), 0);
        QCOMPARE(written.count(), 1);
        // Joint 1's record gives the command, because every joint has the same rows; e.g. row 2's
        // "10" parsed as hexadecimal gives 0x10.
        const int command = K12_UserSeleteWidget::registerTable().first().at(row).at(0).toInt(nullptr, 16);
        // The write signal carries the joint, the command and the value, in that order.
        QCOMPARE(written.at(0), (QList<QVariant>{joint, command, sent}));
    }
}

void TestK12ParameterPage::writeWaitsForARow()
{
    FakePrompts prompts;
    ShownPage shown;
    QSignalSpy written(&shown.page, &K12_UserSeleteWidget::send_set_data_signal);

    // Before a row is pressed the command would be 1, which is no parameter.
    shown.page.valueEdit()->setText("2");
    QVERIFY(!shown.page.writeButton()->isEnabled());
    // Calling the slot directly skips the disabled button; nothing is written even so.
    shown.page.on_pushButton_clicked();
    QCOMPARE(written.count(), 0);

    // A press outside the rows chooses nothing.
    const QRect last = shown.page.table()->visualRect(shown.page.table()->model()->index(4, 1));
    // Three row heights below the centre of the last row lands in empty viewport.
    QTest::mouseClick(shown.page.table()->viewport(), Qt::LeftButton, {}, last.center() + QPoint(0, 3 * last.height()));
    QVERIFY(!shown.page.writeButton()->isEnabled());

    // Once chosen, the command stays for every joint (all show the same rows).
    shown.pressRow(2);
    shown.choose(9);
    QVERIFY(shown.page.writeButton()->isEnabled());
    shown.write("1");
    QCOMPARE(written.count(), 1);
    // Pressing row 2 chose 0x10; joint 9, chosen afterwards, goes out with it.
    QCOMPARE(written.at(0), (QList<QVariant>{9, 0x10, 1}));
    QCOMPARE(prompts.calls.size(), 0);
}

void TestK12ParameterPage::rowValuesByKey()
{
    K12_UserSeleteWidget page;
    // Key "12" matches row 4's address text, so only the last value changes.
    page.setRowValue("12", 1500);
    QCOMPARE(valueColumn(page), (QStringList{"0", "0", "0", "0", "1500"}));
    page.setRowValue("5", 99); // no row has it
    // Keys are matched against the address text, and no row reads "0x10", so nothing changes.
    page.setRowValue("0x10", 99);
    QCOMPARE(valueColumn(page), (QStringList{"0", "0", "0", "0", "1500"}));
    page.setRowValue("10", 2);
    page.setRowValue("3", 65535);
    QCOMPARE(valueColumn(page), (QStringList{"65535", "0", "2", "0", "1500"}));
}

void TestK12ParameterPage::servedAgainstTheHand()
{
    SimCanAdapter adapter;
    CanFdTestHost host;
    FakePrompts prompts;
    ShownPage shown;
    K12_UserSeleteWidget &page = shown.page;
    // The host wires the page to the link the adapter provides.
    host.serve(&page);
    SimCanHand &hand = adapter.hand();
    for (int joint = 1; joint <= 12; ++joint) {
        // Per-joint values chosen so each joint is distinct: joint 5 holds 500, 65, 5 % 3 = 2, 505
        // and 1005, the column expected below.
        hand.setValue(0x03, joint, quint16(100 * joint));
        hand.setValue(0x04, joint, quint16(60 + joint));
        hand.setValue(0x10, joint, quint16(joint % 3));
        hand.setValue(0x11, joint, quint16(500 + joint));
        hand.setValue(0x12, joint, quint16(1000 + joint));
    }
    QVERIFY(host.connectAdapter());
    // Waits until the hand has seen command 2, then clears its log so the later counts start from
    // zero.
    QVERIFY(hand.waitForRequest(2, kWait));
    hand.clearRequests();

    // Choosing joint 5 reads the five commands of all joints, in row order.
    shown.choose(5);
    QTRY_COMPARE_WITH_TIMEOUT(valueColumn(page), (QStringList{"500", "65", "2", "505", "1005"}), kWait);
    const QList<SimCanHand::Request> reads = hand.requests();
    // Five reads with index 0, i.e. for all joints, read flag 0 and no data.
    QCOMPARE(reads.size(), 5);
    const QList<quint8> commands{0x03, 0x04, 0x10, 0x11, 0x12};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(reads.at(i).cmd, commands.at(i));
        QCOMPARE(reads.at(i).index, quint8(0));
        QCOMPARE(reads.at(i).rw, quint8(0));
        QVERIFY(reads.at(i).data.isEmpty());
    }

    // A write of the control mode reaches the hand as {0x10, 5, 1} 02 00.
    hand.clearRequests();
    shown.pressRow(2);
    shown.write("2");
    QVERIFY(hand.waitForRequest(0x10, kWait));
    const SimCanHand::Request write = *hand.lastRequest(0x10);
    QCOMPARE(write.index, quint8(5));
    QCOMPARE(write.rw, quint8(1));
    // The value 2 goes out as two little-endian bytes, 02 00.
    QCOMPARE(write.data, QByteArray::fromHex("0200"));
    // The frame identifier is built from the frame's command, index and read/write flag, with the
    // extended-frame flag set.
    QCOMPARE(write.id, canfd::identifier(CanFdFrame{0x10, 5, 1}) | zcan::kExtendedFrameFlag);
    // The hand stores the value it was sent for joint 5.
    QTRY_COMPARE_WITH_TIMEOUT(hand.value(0x10, 5), quint16(2), kWait);

    // A refused value sends nothing: a speed of 70000 would arrive as 4464.
    shown.pressRow(4);
    shown.write("70000");
    // The refused 70000 raises one warning and sends nothing.
    QCOMPARE(prompts.count("warning"), 1);
    shown.write("4464");
    QVERIFY(hand.waitForRequest(0x12, kWait));
    QCOMPARE(hand.requests(0x12).size(), 1);
    // 4464 is 0x1170, little-endian 70 11; a single 0x12 request shows the refused 70000 never
    // left.
    QCOMPARE(hand.lastRequest(0x12)->data, QByteArray::fromHex("7011"));
}

QTEST_MAIN(TestK12ParameterPage)
#include "tst_k12parameterpage.moc"
