// The production checklist page: its rows, order, spans, editors, cell
// buttons and result writes.

#include "teststation/checklistdelegates.h"
#include "teststation/tablewidgets.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QtTest>

namespace {

// Finds the page's table by object name; the Q_ASSERT stops a debug run here rather than letting a
// later call dereference a null table.
QTableWidget *tableOf(TableWidgets &page)
{
    auto *table = page.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    Q_ASSERT(table);
    return table;
}

// A placeholder text is returned for a missing item, so a cell with no item is told apart from an
// item with empty text in comparisons and snapshots.
QString text(QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<no item>");
}

// Every cell's text, "<no item>" where a cell holds none.
QList<QStringList> snapshot(QTableWidget *table)
{
    // Only item texts go into a snapshot; widgets set into cells, such as the "测试通过" buttons, do
    // not appear in it.
    QList<QStringList> cells;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table->columnCount(); ++c)
            row << text(table, r, c);
        cells << row;
    }
    return cells;
}

// Cells that differ between two snapshots, as "row,column".
QStringList changedCells(const QList<QStringList> &before, const QList<QStringList> &after)
{
    // Both snapshots are expected to have the same shape; the loop goes by the first one's size
    // and indexes the second with at().
    QStringList out;
    for (int r = 0; r < before.size(); ++r)
        for (int c = 0; c < before.at(r).size(); ++c)
            if (before.at(r).at(c) != after.at(r).at(c))
                out << QStringLiteral("%1,%2").arg(r).arg(c);
    return out;
}

// Builds a string from code points one at a time, so characters such as U+2F3F can be written by
// number next to look-alike ideographs in the tests.
QString fromUcs4(std::initializer_list<char32_t> codePoints)
{
    QString s;
    for (char32_t cp : codePoints)
        s += QString::fromUcs4(&cp, 1);
    return s;
}

using Spans = QList<QPair<int, int>>;

} // namespace

class TestChecklist : public QObject
{
    Q_OBJECT
private slots:
    void formHasItsWidgets();
    void freshTableHasItsRowsAndColumns();
    void rowKeyLess_data();
    void rowKeyLess();
    void rowsFollowKeyOrder();
    void textsKeepKangxiRadicals();
    void mergedSpans_data();
    void mergedSpans();
    void rowSpansListsGroups();
    void mergeRunsStopsAtRangeAndRowCount();
    void editorsOpenOnlyWhereAllowed_data();
    void editorsOpenOnlyWhereAllowed();
    void cellButtonMarksOwnRow_data();
    void cellButtonMarksOwnRow();
    void setResultText_data();
    void setResultText();
    void buttonDelegatePaintsAndMarksRow();
};

// Checks the form's fixed state: its labels, the empty name and id fields, the three save buttons,
// the empty device fields and the table's header settings.
void TestChecklist::formHasItsWidgets()
{
    TableWidgets page;
    QCOMPARE(page.objectName(), QStringLiteral("TableWidgets"));
    QCOMPARE(page.size(), QSize(770, 610));
    QCOMPARE(page.font().pointSize(), 11);
    QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(page.findChild<QLabel *>("label")->text(), QStringLiteral("输入用户名和工号"));
    QVERIFY(page.findChild<QLineEdit *>("le_name")->text().isEmpty());
    QVERIFY(page.findChild<QLineEdit *>("le_id")->text().isEmpty());
    QCOMPARE(page.findChild<QPushButton *>("pb_save_csv")->text(), QStringLiteral("保存csv格式"));
    QCOMPARE(page.findChild<QPushButton *>("pb_save_csv_2")->text(), QStringLiteral("保存为xlsx格式"));
    QCOMPARE(page.findChild<QPushButton *>("pb_save_csv_3")->text(), QStringLiteral("保存为xlsx格式"));
    QVERIFY(page.serialNumber.isEmpty() && page.deviceModel.isEmpty());
    QVERIFY(page.softwareVersion.isEmpty() && page.hardwareVersion.isEmpty());

    QTableWidget *table = tableOf(page);
    // The header has ten labels: four of them are "备注", and the column after "设置按钮" holds a single
    // space.
    const QStringList labels = {"序号", "分类", "测试项", "合格/不合格", "设置按钮", " ", "备注", "备注", "备注", "备注"};
    for (int c = 0; c < labels.size(); ++c)
        QCOMPARE(table->horizontalHeaderItem(c)->text(), labels.at(c));
    // Only the first five columns are given a width; the remark columns are left to the header's
    // own sizing.
    const int widths[] = {40, 100, 420, 80, 80};
    for (int c = 0; c < 5; ++c)
        QCOMPARE(table->columnWidth(c), widths[c]);
    QCOMPARE(table->horizontalHeader()->minimumSectionSize(), 30);
    QCOMPARE(table->horizontalHeader()->maximumSectionSize(), 700);
    QCOMPARE(table->verticalHeader()->defaultSectionSize(), 45);
    // Rows at least 45 high, higher where a wrapped text needs it.
    QCOMPARE(table->verticalHeader()->minimumSectionSize(), 45);
    // Only row 0 is checked for ResizeToContents, as a sample of the vertical header's resize
    // mode.
    QCOMPARE(table->verticalHeader()->sectionResizeMode(0), QHeaderView::ResizeToContents);
    QVERIFY(table->alternatingRowColors());
    // The table's default delegate is the read-only one; columns that can be edited are tested
    // through editorsOpenOnlyWhereAllowed.
    QVERIFY(dynamic_cast<ReadOnlyDelegate *>(table->itemDelegate()));
}

// Lays out the fresh table: rows 0 to 27 carry a pass button in column 4; row 28 heads the joint
// block in columns 5 to 9; rows 29 to 38 list joints 1 to 10 with empty value cells.
void TestChecklist::freshTableHasItsRowsAndColumns()
{
    TableWidgets page;
    QTableWidget *table = tableOf(page);
    QCOMPARE(table->rowCount(), 39);
    QCOMPARE(table->columnCount(), 10);
    QCOMPARE(int(page.entries().size()), 25);

    for (int r = 0; r < 39; ++r) {
        QCOMPARE(text(table, r, 3), QString());
        auto *button = qobject_cast<QPushButton *>(table->cellWidget(r, 4));
        // A cell with a button holds no item at all, while rows from 28 on hold an item with empty
        // text in column 4.
        if (r < 28) {
            QVERIFY2(button, qPrintable(QString("row %1").arg(r)));
            QCOMPARE(button->text(), QStringLiteral("测试通过"));
            QVERIFY(!table->item(r, 4));
        } else {
            QVERIFY2(!button, qPrintable(QString("row %1").arg(r)));
            QCOMPARE(text(table, r, 4), QString());
        }
    }
    const QStringList row28 = {"舵机", "最大值", "中间值", "最小值", "差值"};
    for (int k = 0; k < 5; ++k)
        QCOMPARE(text(table, 28, 5 + k), row28.at(k));
    for (int joint = 1; joint <= 10; ++joint) {
        QCOMPARE(text(table, 28 + joint, 5), QStringLiteral("%1号").arg(joint));
        for (int c = 6; c <= 9; ++c)
            QCOMPARE(text(table, 28 + joint, c), QString());
    }
    // The five force rows, 23 to 27, name one joint each in column 5, which is the sub-row column.
    const QStringList forceJoints = {"3号", "5号", "6号", "8号", "10号"};
    for (int k = 0; k < 5; ++k)
        QCOMPARE(text(table, 23 + k, 5), forceJoints.at(k));
    // Rows above the force block leave all five sub-row columns empty.
    for (int r = 0; r < 23; ++r)
        for (int c = 5; c <= 9; ++c)
            QCOMPARE(text(table, r, c), QString());
}

void TestChecklist::rowKeyLess_data()
{
    QTest::addColumn<QStringList>("a");
    QTest::addColumn<QStringList>("b");
    QTest::addColumn<bool>("aLess");
    QTest::addColumn<bool>("bLess");

    // Each row gives a, b, whether a < b and whether b < a; the sequence number is compared as a
    // number, so "10" comes after "9" where a text compare would put it first.
    QTest::newRow("10 follows 9") << QStringList{"10", "A", "A"} << QStringList{"9", "Z", "Z"} << false << true;
    QTest::newRow("number beats texts") << QStringList{"2", "Z", "Z"} << QStringList{"13", "A", "A"} << true << false;
    QTest::newRow("same number, category decides")
        << QStringList{"4", "B", "A"} << QStringList{"4", "C", "0"} << true << false;
    QTest::newRow("same number and category, description decides")
        << QStringList{"3", "通信接口测试", "位置"} << QStringList{"3", "通信接口测试", "使用"} << true << false;
    QTest::newRow("description by code unit") << QStringList{"3", "x", "使用"} << QStringList{"3", "x", "手指"}
                                              << true << false;
    QTest::newRow("equal keys") << QStringList{"5", "x", "y"} << QStringList{"5", "x", "y"} << false << false;
    // "03" and "3" are equal as numbers, so the next fields decide and "a" makes the second key
    // the smaller.
    QTest::newRow("equal numbers, first texts differ")
        << QStringList{"03", "z", "z"} << QStringList{"3", "a", "a"} << true << false;
    // The compare is case-sensitive by code unit: "B" (U+0042) sorts before "a" (U+0061).
    QTest::newRow("case-sensitive") << QStringList{"1", "a", ""} << QStringList{"1", "B", ""} << false << true;
    // U+2F3F, the radical that looks like 手 (U+624B), sorts before it.
    QTest::newRow("Kangxi radical before look-alike ideograph")
        << QStringList{"1", "x", "手"} << QStringList{"1", "x", fromUcs4({0x2F3F})} << false << true;
    // A key that has only a sequence number sorts before a longer key with the same number.
    QTest::newRow("short key") << QStringList{"1"} << QStringList{"1", "a", "b"} << true << false;
}

void TestChecklist::rowKeyLess()
{
    QFETCH(QStringList, a);
    QFETCH(QStringList, b);
    QFETCH(bool, aLess);
    QFETCH(bool, bLess);
    RowKeyLess less;
    // Both directions are checked, so the equal-keys row shows that the order is strict: neither
    // key is less than the other.
    QCOMPARE(less(a, b), aLess);
    QCOMPARE(less(b, a), bLess);
}

void TestChecklist::rowsFollowKeyOrder()
{
    TableWidgets page;
    QTableWidget *table = tableOf(page);
    const QStringList numbers = {"1", "2", "3", "3", "3", "4", "4", "4", "4", "5", "5", "5", "6",
                                 "7", "7", "8", "9", "10", "10", "11", "12", "13", "13"};
    for (int r = 0; r < 39; ++r) {
        // Rows 23 to 27 carry number 14 and rows 28 to 38 carry number 15, following the 23 listed
        // numbers.
        const QString expected = r < numbers.size() ? numbers.at(r) : (r < 28 ? QStringLiteral("14") : QStringLiteral("15"));
        QCOMPARE(text(table, r, 0), expected);
    }
    // Equal numbers: the descriptions decide (位 U+4F4D < 使 U+4F7F < 手 U+624B).
    QVERIFY(text(table, 2, 2).startsWith(QStringLiteral("位置指令")));
    QVERIFY(text(table, 3, 2).startsWith(QStringLiteral("使用定制")));
    QVERIFY(text(table, 4, 2).startsWith(QStringLiteral("手指控制")));
    QCOMPARE(text(table, 6, 2), QStringLiteral("供电电压分别使用24V,27V"));
    QCOMPARE(text(table, 7, 2), QStringLiteral("供电电压，自检手指弯曲正常，判定合格"));
    QVERIFY(text(table, 13, 2).startsWith(QStringLiteral("使用上位机")));
    QVERIFY(text(table, 14, 2).startsWith(QStringLiteral("将灵巧手")));

    // Consecutive keys never run backwards under the key order.
    RowKeyLess less;
    // Each pair of neighbouring rows is checked with the same comparator the table sorts by: a
    // later row is never less than the one above it.
    for (int r = 1; r < 39; ++r) {
        const QStringList prev = {text(table, r - 1, 0), text(table, r - 1, 1), text(table, r - 1, 2)};
        const QStringList cur = {text(table, r, 0), text(table, r, 1), text(table, r, 2)};
        QVERIFY2(!less(cur, prev), qPrintable(QString("rows %1 and %2").arg(r - 1).arg(r)));
    }
}

void TestChecklist::textsKeepKangxiRadicals()
{
    TableWidgets page;
    QTableWidget *table = tableOf(page);

    // Gathers each distinct code point in the Kangxi radical block, U+2F00 to U+2FDF, across every
    // cell of the table.
    QSet<char32_t> found;
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            for (char32_t cp : text(table, r, c).toUcs4())
                if (cp >= 0x2F00 && cp <= 0x2FDF)
                    found.insert(cp);
    const QSet<char32_t> expected = {0x2F00, 0x2F08, 0x2F12, 0x2F24, 0x2F29, 0x2F2F, 0x2F3F,
                                     0x2F45, 0x2F46, 0x2F4C, 0x2F54, 0x2F64, 0x2F6C, 0x2F70,
                                     0x2F7C, 0x2F7F, 0x2F83, 0x2F84, 0x2F8F, 0x2FB3, 0x2FBC};
    // The set must match exactly, so a radical that is added or replaced by its look-alike
    // ideograph fails here.
    QCOMPARE(found, expected);

    // No radical before row 15.
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 3; ++c)
            for (char32_t cp : text(table, r, c).toUcs4())
                QVERIFY2(cp < 0x2F00 || cp > 0x2FDF, qPrintable(QString("row %1 column %2").arg(r).arg(c)));

    QCOMPARE(text(table, 15, 1), QStringLiteral("灵巧手抓握力测试"));
    // Row 16's category mixes radicals into ordinary text, so a compare against the all-ideograph
    // spelling would fail.
    QCOMPARE(text(table, 16, 1), QStringLiteral("灵巧") + fromUcs4({0x2F3F}) + QStringLiteral("钩握")
                                     + fromUcs4({0x2F12}) + QStringLiteral("测试"));
    QCOMPARE(text(table, 20, 1), fromUcs4({0x2F3F}) + QStringLiteral("势检查"));
    QVERIFY(text(table, 20, 1) != QStringLiteral("手势检查"));
    QCOMPARE(text(table, 19, 1), fromUcs4({0x2FBC}) + QStringLiteral("温/") + fromUcs4({0x2F46}) + QStringLiteral("故障"));
    QCOMPARE(text(table, 0, 2), QStringLiteral("检查老化各自由度关节运动是否异常"));
    QCOMPARE(text(table, 1, 2), text(table, 0, 2));
    QCOMPARE(text(table, 21, 2), QStringLiteral("检查") + fromUcs4({0x2F7C}) + QStringLiteral("化各")
                                     + fromUcs4({0x2F83}) + QStringLiteral("由度关节运动是否异常"));
    // Rows 0 and 21 look the same on screen but differ in code points, so they are not equal as
    // strings and are not merged into one span.
    QVERIFY(text(table, 21, 2) != text(table, 0, 2));
    // Cut-off descriptions stay cut off.
    QVERIFY(text(table, 12, 2).endsWith(QStringLiteral("抓住60mm直径矿泉水")));
    QVERIFY(text(table, 23, 2).endsWith(QStringLiteral("拇指≥4N")));
    QVERIFY(text(table, 28, 2).endsWith(QStringLiteral("精度±2")));
}

void TestChecklist::mergedSpans_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Spans>("spans"); // (first row, span) of every span longer than one row

    // Each pair is (first row, rows spanned); columns 0 and 1 merge the same groups, for example
    // rows 23 to 27 as {23, 5} and the joint block 28 to 38 as {28, 11}.
    const QList<QPair<int, int>> outer = {{2, 3}, {5, 4}, {9, 3}, {13, 2}, {17, 2}, {21, 2}, {23, 5}, {28, 11}};
    QTest::newRow("sequence number") << 0 << outer;
    QTest::newRow("category") << 1 << outer;
    // The description column merges only the force block and the joint block; repeated
    // descriptions above row 23 stay separate.
    QTest::newRow("description") << 2 << Spans{{23, 5}, {28, 11}};
    QTest::newRow("result") << 3 << Spans{};
    QTest::newRow("sub-row text") << 5 << Spans{};
}

void TestChecklist::mergedSpans()
{
    QFETCH(int, column);
    QFETCH(Spans, spans);
    TableWidgets page;
    QTableWidget *table = tableOf(page);

    QList<QPair<int, int>> found;
    for (int r = 0; r < table->rowCount(); ++r) {
        const int span = table->rowSpan(r, column);
        // No cell spans columns in any tested column; only row spans are in use.
        QCOMPARE(table->columnSpan(r, column), 1);
        if (span > 1) {
            found.append({r, span});
            // Covered cells keep their own item with the same text.
            for (int k = 1; k < span; ++k)
                QCOMPARE(text(table, r + k, column), text(table, r, column));
            // Jumps past the covered rows, so the next loop pass starts at the first row after the
            // span and no span is recorded twice.
            r += span - 1;
        }
    }
    QCOMPARE(found, spans);
}

void TestChecklist::rowSpansListsGroups()
{
    TableWidgets page;
    QTableWidget *table = tableOf(page);
    // rowSpans lists every group as (first row, length), single rows included; the lengths in
    // expected0 add up to all 39 rows.
    const QList<QPair<int, int>> column0 = TableWidgets::rowSpans(table, 0);
    const QList<QPair<int, int>> expected0 = {{0, 1},  {1, 1},  {2, 3},  {5, 4},  {9, 3},  {12, 1}, {13, 2}, {15, 1},
                                              {16, 1}, {17, 2}, {19, 1}, {20, 1}, {21, 2}, {23, 5}, {28, 11}};
    QCOMPARE(column0, expected0);
    const QList<QPair<int, int>> column2 = TableWidgets::rowSpans(table, 2);
    // Rows 0 to 22 each form their own group in column 2, giving 23 single groups plus the two
    // spans from row 23 on.
    QCOMPARE(column2.size(), 23 + 2);
    QCOMPARE(column2.at(2), qMakePair(2, 1));
    QCOMPARE(column2.at(3), qMakePair(3, 1));
    QCOMPARE(column2.at(4), qMakePair(4, 1));
    QCOMPARE(column2.last(), qMakePair(28, 11));
}

void TestChecklist::mergeRunsStopsAtRangeAndRowCount()
{
    QTableWidget table(6, 1);
    const QStringList texts = {"a", "a", "a", "b", "b", "b"};
    for (int r = 0; r < 6; ++r)
        table.setItem(r, 0, new QTableWidgetItem(texts.at(r)));
    // A range cut in the middle of a run merges only its own rows; an end past
    // the table is clipped to the row count.
    TableWidgets::mergeColumnRunsInRange(&table, 0, 1, 2);
    QCOMPARE(table.rowSpan(1, 0), 2);
    QCOMPARE(table.rowSpan(0, 0), 1);
    // An end of 100 is clipped to the six rows, so rows 4 and 5 merge; row 3, outside the range,
    // stays alone.
    TableWidgets::mergeColumnRunsInRange(&table, 0, 4, 100);
    QCOMPARE(table.rowSpan(4, 0), 2);
    QCOMPARE(TableWidgets::rowSpans(&table, 0),
             (QList<QPair<int, int>>{{0, 1}, {1, 2}, {3, 1}, {4, 2}}));
    // Nothing happens for empty ranges or a missing column.
    TableWidgets::mergeColumnRunsInRange(&table, 0, 6, 3);
    TableWidgets::mergeColumnRunsInRange(&table, 3, 0, 6);
    TableWidgets::mergeColumnRunsInRange(nullptr, 0, 0, 6);
    QCOMPARE(TableWidgets::rowSpans(nullptr, 0), (QList<QPair<int, int>>{}));
}

void TestChecklist::editorsOpenOnlyWhereAllowed_data()
{
    QTest::addColumn<int>("row");
    for (int row : {0, 4, 12, 22, 23, 27, 28, 29, 32, 33, 34, 38})
        QTest::newRow(qPrintable(QString("row %1").arg(row))) << row;
}

// For each sampled row, an editor must open exactly in column 3 and columns 6 to 9; row 33 must
// refuse an editor in every column.
void TestChecklist::editorsOpenOnlyWhereAllowed()
{
    QFETCH(int, row);
    TableWidgets page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTableWidget *table = tableOf(page);

    for (int column = 0; column < table->columnCount(); ++column) {
        const bool allowed = row != 33 && (column == 3 || column >= 6);
        const QModelIndex index = table->model()->index(row, column);
        table->scrollTo(index);
        // What a double click asks for: an editor for the index.
        QWidget *cellWidget = table->indexWidget(index); // the "测试通过" button, if any
        table->edit(index);
        QWidget *editor = table->indexWidget(index);
        const bool editing = editor && editor != cellWidget;
        QVERIFY2(editing == allowed, qPrintable(QString("row %1 column %2: editor %3").arg(row).arg(column).arg(editing)));
        if (editing) {
            // Escape closes the editor without saving; QTRY_COMPARE runs the event loop until the
            // cell again shows the widget it had before.
            QTest::keyClick(editor, Qt::Key_Escape);
            QTRY_COMPARE(table->indexWidget(index), cellWidget);
        }
    }
    // Every editor was left with Escape, so the result cell stays empty.
    QCOMPARE(table->item(row, 3)->text(), QString());
}

void TestChecklist::cellButtonMarksOwnRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("before");
    QTest::newRow("first row") << 0 << QString();
    QTest::newRow("row 12") << 12 << QString();
    QTest::newRow("last button, failed before") << 27 << QStringLiteral("不合格");
    QTest::newRow("already passed") << 5 << QStringLiteral("合格");
}

// A click writes "合格" into column 3 of the button's own row and changes no other item; if the row
// already passed, nothing changes at all.
void TestChecklist::cellButtonMarksOwnRow()
{
    QFETCH(int, row);
    QFETCH(QString, before);
    TableWidgets page;
    QTableWidget *table = tableOf(page);
    // The column passed to setResultText is 1-based, so 4 here presets the 0-based result column
    // 3.
    page.setResultText(row, 4, before);
    const QList<QStringList> start = snapshot(table);

    auto *button = qobject_cast<QPushButton *>(table->cellWidget(row, 4));
    QVERIFY(button);
    button->click();
    QCOMPARE(text(table, row, 3), QStringLiteral("合格"));
    const QStringList changed = changedCells(start, snapshot(table));
    // Cell 3 of the row changes unless it already read "合格", in which case the snapshot shows no
    // change.
    QCOMPARE(changed, before == QStringLiteral("合格") ? QStringList() : QStringList{QString("%1,3").arg(row)});
    button->click(); // never clears
    QCOMPARE(text(table, row, 3), QStringLiteral("合格"));
}

void TestChecklist::setResultText_data()
{
    QTest::addColumn<int>("row");
    // Columns 1 to 10 map to table columns 0 to 9; a value outside that range writes nothing.
    QTest::addColumn<int>("column"); // 1-based
    QTest::addColumn<QString>("cell"); // "row,column" (0-based) that changes, empty when none

    QTest::newRow("result of row 4") << 4 << 4 << "4,3";
    // On rows with a button, column 5 points at the button cell, so the write changes no item.
    QTest::newRow("button column of row 4") << 4 << 5 << "";
    QTest::newRow("button column of row 27") << 27 << 5 << "";
    // On row 28 the same column is an ordinary item and takes the text.
    QTest::newRow("empty cell column 4 of row 28") << 28 << 5 << "28,4";
    QTest::newRow("first value of joint 2") << 30 << 7 << "30,6";
    QTest::newRow("spread of joint 10") << 38 << 10 << "38,9";
    QTest::newRow("past the last column") << 30 << 11 << "";
    QTest::newRow("column 0") << 30 << 0 << "";
    QTest::newRow("first column") << 0 << 1 << "0,0";
    QTest::newRow("first row result") << 0 << 4 << "0,3";
    QTest::newRow("last row result") << 38 << 4 << "38,3";
    QTest::newRow("past the last row") << 39 << 4 << "";
    QTest::newRow("negative row") << -1 << 4 << "";
    // Row 33 refuses editors, but setResultText still writes into it.
    QTest::newRow("locked row 33") << 33 << 7 << "33,6";
}

void TestChecklist::setResultText()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, cell);
    TableWidgets page;
    QTableWidget *table = tableOf(page);
    const QList<QStringList> start = snapshot(table);
    page.setResultText(row, column, QStringLiteral("12.5"));
    // Only the expected cell may change, and when one does, it must hold exactly the text written.
    QCOMPARE(changedCells(start, snapshot(table)), cell.isEmpty() ? QStringList() : QStringList{cell});
    if (!cell.isEmpty()) {
        const QStringList rc = cell.split(',');
        QCOMPARE(text(table, rc.at(0).toInt(), rc.at(1).toInt()), QStringLiteral("12.5"));
    }
}

void TestChecklist::buttonDelegatePaintsAndMarksRow()
{
    QTableView view;
    QStandardItemModel model(3, 6);
    view.setModel(&model);
    auto *delegate = new ButtonDelegate(&view);
    view.setItemDelegate(delegate);
    view.resize(600, 200);

    // The option rectangle stands in for cell geometry; editorEvent tests a click position against
    // it, not against the view's own layout.
    QStyleOptionViewItem option;
    option.rect = QRect(10, 10, 80, 30);
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // A button cell and an ordinary cell are both painted onto an image to show that paint
        // handles either kind of index.
        delegate->paint(&painter, option, model.index(1, 4));
        delegate->paint(&painter, option, model.index(1, 2));
    }

    auto release = [](QPoint at) {
        return QMouseEvent(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    };
    // Outside the cell rectangle, or in another column: the result stays empty.
    QMouseEvent outside = release(QPoint(5, 5));
    // A release outside the rectangle is not handled, so editorEvent returns false and the model
    // is not touched.
    QVERIFY(!delegate->editorEvent(&outside, &model, option, model.index(1, 4)));
    QMouseEvent inOtherColumn = release(QPoint(20, 20));
    delegate->editorEvent(&inOtherColumn, &model, option, model.index(1, 2));
    QCOMPARE(model.index(1, 3).data().toString(), QString());
    // A press alone does nothing.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Only a release inside the rectangle on column 4 writes; a press at the same point leaves the
    // result empty.
    delegate->editorEvent(&press, &model, option, model.index(1, 4));
    QCOMPARE(model.index(1, 3).data().toString(), QString());
    // A release inside the cell marks the same row's result.
    QMouseEvent inside = release(QPoint(20, 20));
    // The release is handled and writes "合格" into column 3 of row 1; the display and edit roles
    // both read it back, and rows 0 and 2 stay empty.
    QVERIFY(delegate->editorEvent(&inside, &model, option, model.index(1, 4)));
    QCOMPARE(model.index(1, 3).data(Qt::DisplayRole).toString(), QStringLiteral("合格"));
    QCOMPARE(model.index(1, 3).data(Qt::EditRole).toString(), QStringLiteral("合格"));
    QCOMPARE(model.index(0, 3).data().toString(), QString());
    QCOMPARE(model.index(2, 3).data().toString(), QString());
}

QTEST_MAIN(TestChecklist)
#include "tst_checklist.moc"
