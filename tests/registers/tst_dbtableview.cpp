/*
 * Drives DBTableView through Qt Test by adding rows built from nine-field register records,
 * setting up columns, writing values by position or by address, and sending mouse presses and
 * moves to the viewport. Most cases build a view of their own. The press and hover cases share
 * ShownView, a four-row table that is shown, and they wait for the window to be exposed before
 * they use any cell geometry. Expected columns are read with columnTexts and compared with
 * comma-separated strings passed through split. cleanup hides the tooltip after each case, so a
 * tip left by one case cannot satisfy a visibility check in the next.
 */
#include "engineering/dbtableview.h"
#include "engineering/seletewidget.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QToolTip>
#include <QtTest>

namespace {

// Builds a nine-field record in the order address, name, initial value, access, minimum, maximum,
// unit, description, models. The initial value, access and models fields are fixed because the
// view does not show them. For example, record("16", "x") gives address 16, name x, minimum 0,
// maximum 254 and an empty description.
registerRecord record(const QString &address, const QString &name, const QString &minimum = "0",
                      const QString &maximum = "254", const QString &unit = "无",
                      const QString &description = QString())
{
    return {address, name, "0", "读写", minimum, maximum, unit, description, "3606"};
}

// Reads the display text of one column from top to bottom, so a whole column can be checked in one
// QCOMPARE. A model with no rows gives an empty list.
QStringList columnTexts(const DBTableView &view, int column)
{
    QStringList out;
    for (int row = 0; row < view.model()->rowCount(); ++row)
        out << view.model()->index(row, column).data().toString();
    return out;
}

QStringList split(const QString &s)
{
    // QString::split on an empty string gives one empty element, so the empty case is mapped to an
    // empty list here to keep an expectation with no values equal to no rows.
    return s.isEmpty() ? QStringList() : s.split(',');
}

// A shown view with four rows; the description of row 1 is empty.
struct ShownView
{
    DBTableView view;
    // Rows are added before setupColumns runs. The 900-pixel width is larger than the 470 pixels
    // that the six fixed columns take, which leaves room for the stretched description column. Row
    // 1 has no description, and the hover and press cases rely on that.
    ShownView()
    {
        view.addRow(record("5", "ID", "0", "253", "号", "总线上唯一的身份识别码"));
        view.addRow(record("16", "最大扭矩", "0", "1000", "0.001"));
        view.addRow(record("38", "过流保护时间", "0", "254", "10ms", "当前负载输出超过过载扭力并保持的计时时长"));
        view.addRow(record("55", "锁标志", "0", "1", "无", "写0关闭写入锁"));
        view.setupColumns();
        view.resize(900, 500);
        view.show();
    }
    QPoint cellCentre(int row, int column) const
    {
        // Gives the centre of a cell in viewport coordinates. The point only makes sense once the
        // view has been laid out and exposed.
        return view.visualRect(view.model()->index(row, column)).center();
    }
    QPoint belowRows() const
    {
        // Returns a point 60 pixels below the bottom edge of the last row, in column 0. With four
        // 50-pixel rows in a 500-pixel-high view, this point stays inside the viewport but lies
        // over no cell.
        const QRect last = view.visualRect(view.model()->index(view.model()->rowCount() - 1, 0));
        return QPoint(last.center().x(), last.bottom() + 60);
    }
    void hover(const QPoint &pos)
    {
        // The global position is mapped from the viewport, so any tooltip placed at the cursor
        // appears near the cell. sendEvent delivers the move directly, with no real cursor
        // movement.
        QMouseEvent move(QEvent::MouseMove, pos, view.viewport()->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
    }
};

} // namespace

// Each private slot is one test function. A slot ending in _data supplies the rows for the slot of
// the same name.
class TestDBTableView : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void constructsSevenColumnTable();
    void addRowShowsSixFieldsAndZero();
    void addRowWithShortRecord();
    void clearRowsKeepsColumns();
    void setupColumnsFixesWidths();
    void setupColumnsWarnsOnOtherColumnCount();
    void setValues_data();
    void setValues();
    void setValuesKeepsRowsBeyondTheValues();
    void setValueByName_data();
    void setValueByName();
    void pressReportsAddressAndName_data();
    void pressReportsAddressAndName();
    void pressOutsideCellsReportsNothing();
    void hoverShowsCellText();
    void jointRowsTakeRecordFromEntrySeven_data();
    void jointRowsTakeRecordFromEntrySeven();
};

void TestDBTableView::cleanup()
{
    // Qt Test calls this after every test function. Without it, a tip still visible from one hover
    // case could pass the next case's QTRY checks early.
    QToolTip::hideText();
}

void TestDBTableView::constructsSevenColumnTable()
{
    QWidget parent;
    // The view is created on the heap under a parent so the test can delete it at the end and
    // watch its model go with it.
    auto *view = new DBTableView(&parent);
    QCOMPARE(view->parent(), &parent);
    auto *model = qobject_cast<QStandardItemModel *>(view->model());
    QVERIFY(model);
    // The view owns the model as a QObject child, which is what lets the deletion check below
    // succeed.
    QCOMPARE(model->parent(), view);
    QCOMPARE(model->columnCount(), 7);
    QCOMPARE(model->rowCount(), 0);

    const QStringList headers{"设备命令", "设备定义", "数据", "最小取值", "最大取值", "单位", "取值解析"};
    for (int c = 0; c < 7; ++c)
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), headers.at(c));

    // Rows are 50 pixels high. ShownView::belowRows depends on this height to land in empty space.
    QCOMPARE(view->verticalHeader()->defaultSectionSize(), 50);
    QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(view->wordWrap());
    // Moves without a pressed button must reach the cells, i.e. the viewport.
    QVERIFY(view->hasMouseTracking());
    QVERIFY(view->viewport()->hasMouseTracking());

    // The model goes with the view.
    QPointer<QAbstractItemModel> guard(model);
    // A QPointer resets when its object is destroyed, so a null guard after this delete shows the
    // child model was deleted with the view.
    delete view;
    QVERIFY(guard.isNull());
}

void TestDBTableView::addRowShowsSixFieldsAndZero()
{
    DBTableView view;
    // Initial value "7", access and models are not shown; the value cell always starts at "0".
    view.addRow({"11", "最大角度限制", "7", "读写", "0（2304）1（3606）", "1023（2304）4095（3606）", "步",
                 "设置最大运行角度限制", "3606、2304"});
    QCOMPARE(view.model()->rowCount(), 1);
    const QStringList shown{"11", "最大角度限制", "0", "0（2304）1（3606）", "1023（2304）4095（3606）", "步",
                            "设置最大运行角度限制"};
    for (int c = 0; c < 7; ++c) {
        const QModelIndex index = view.model()->index(0, c);
        QCOMPARE(index.data().toString(), shown.at(c));
        // No cell may be editable, checked column by column so a failure names the column.
        QVERIFY2(!(index.flags() & Qt::ItemIsEditable), qPrintable(QString::number(c)));
        const QVariant alignment = index.data(Qt::TextAlignmentRole);
        // Only column 2 (value) and column 3 (minimum) are right-aligned and vertically centred.
        // Every other column must carry no alignment data at all, which is stricter than requiring
        // a left alignment.
        if (c == 2 || c == 3)
            QCOMPARE(alignment.value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
        else
            QVERIFY2(!alignment.isValid(), qPrintable(QString::number(c)));
    }
    // Rows are appended at the end.
    view.addRow(record("13", "最高温度上限"));
    QCOMPARE(columnTexts(view, 0), (QStringList{"11", "13"}));
}

void TestDBTableView::addRowWithShortRecord()
{
    // A record shorter than the tables' nine fields still gives a whole row, its missing cells empty.
    DBTableView view;
    // Five fields: the address, name and minimum (field 4) fill columns 0, 1 and 3. The maximum,
    // unit and description lie past the end of the record and come out empty.
    view.addRow({"9", "最小角度限制", "0", "读写", "0"});
    // An empty record still makes a full row whose only text is the 0 in the value cell.
    view.addRow({});
    QCOMPARE(view.model()->rowCount(), 2);
    const QStringList first{"9", "最小角度限制", "0", "0", "", "", ""};
    const QStringList second{"", "", "0", "", "", "", ""};
    for (int c = 0; c < 7; ++c) {
        QCOMPARE(view.model()->index(0, c).data().toString(), first.at(c));
        QCOMPARE(view.model()->index(1, c).data().toString(), second.at(c));
    }
}

void TestDBTableView::clearRowsKeepsColumns()
{
    DBTableView view;
    // The seven whole-hand records from the shared register table serve as realistic input.
    for (const registerRecord &r : SeleteWidget::registerTable().value("0整手信息"))
        view.addRow(r);
    QCOMPARE(view.model()->rowCount(), 7);
    view.clearRows();
    QCOMPARE(view.model()->rowCount(), 0);
    QCOMPARE(view.model()->columnCount(), 7);
    // The headers must survive clearRows too; the last one is checked.
    QCOMPARE(view.model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("取值解析"));
    view.clearRows(); // on an empty table too
    QCOMPARE(view.model()->rowCount(), 0);
}

void TestDBTableView::setupColumnsFixesWidths()
{
    ShownView v;
    // Section sizes are only checked once the window is exposed and the header has done its
    // layout.
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    QHeaderView *header = v.view.horizontalHeader();
    QCOMPARE(header->minimumSectionSize(), 70);
    QVERIFY(!header->stretchLastSection());
    // Widths of the six fixed columns, address through unit. Only the name column is wider than
    // the 70-pixel minimum.
    const int widths[] = {70, 120, 70, 70, 70, 70};
    for (int s = 0; s < 6; ++s) {
        QCOMPARE(header->sectionResizeMode(s), QHeaderView::Fixed);
        QCOMPARE(header->sectionSize(s), widths[s]);
    }
    QCOMPARE(header->sectionResizeMode(6), QHeaderView::Stretch);
    // The description column takes the rest of the width.
    QTRY_COMPARE(header->sectionSize(6), v.view.viewport()->width() - (70 + 120 + 4 * 70));
}

void TestDBTableView::setupColumnsWarnsOnOtherColumnCount()
{
    DBTableView view;
    auto *model = qobject_cast<QStandardItemModel *>(view.model());
    // An eighth column sends setupColumns down its warning path.
    model->setColumnCount(8);
    QHeaderView *header = view.horizontalHeader();
    QList<QHeaderView::ResizeMode> modes;
    QList<int> sizes;
    for (int s = 0; s < 8; ++s) {
        modes << header->sectionResizeMode(s);
        sizes << header->sectionSize(s);
    }
    // The header's state is recorded before the call so the test can show that a wrong column
    // count leaves the modes, the sizes and the last-section stretch as they were.
    const bool stretchLast = header->stretchLastSection();

    // This both expects the exact warning text and keeps it from failing the run. If the warning
    // is never emitted, the test fails.
    QTest::ignoreMessage(QtWarningMsg, "Table must have exactly 7 columns! Current columns: 8");
    view.setupColumns();

    // The minimum section size is still raised to 70 on the warning path, so narrower sections
    // grow to 70 and wider ones keep their size, as the qMax below expects.
    QCOMPARE(header->minimumSectionSize(), 70);
    QCOMPARE(header->stretchLastSection(), stretchLast);
    for (int s = 0; s < 8; ++s) {
        QCOMPARE(header->sectionResizeMode(s), modes.at(s));
        QCOMPARE(header->sectionSize(s), qMax(sizes.at(s), 70));
    }
}

void TestDBTableView::setValues_data()
{
    // Values are written in order to the value column, one per row. Values past the last row are
    // dropped, and rows past the last value keep 0. For example, {12, -3} gives 12, -3, 0, 0.
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QString>("shown"); // value column of the four rows

    QTest::newRow("none") << QList<int>{} << "0,0,0,0";
    QTest::newRow("fewer") << QList<int>{12, -3} << "12,-3,0,0";
    QTest::newRow("as many") << QList<int>{1, 2, 3, 4} << "1,2,3,4";
    QTest::newRow("more") << QList<int>{9, 8, 7, 6, 5, 4, 3} << "9,8,7,6";
    // INT_MIN and INT_MAX must show as their exact decimal text, so the values are stored as full
    // ints with nothing clipped.
    QTest::newRow("extremes") << QList<int>{INT_MIN, INT_MAX, 0, 65535} << "-2147483648,2147483647,0,65535";
}

void TestDBTableView::setValues()
{
    QFETCH(QList<int>, values);
    QFETCH(QString, shown);
    DBTableView view;
    for (int i = 0; i < 4; ++i)
        view.addRow(record(QString::number(7 + i), "r"));
    // setValues takes a std::vector<int>, so the QList from the data row is copied into one.
    view.setValues(std::vector<int>(values.begin(), values.end()));
    QCOMPARE(columnTexts(view, 2), split(shown));
    QCOMPARE(view.model()->rowCount(), 4);
    // Written values are integers; the other columns are untouched.
    if (!values.isEmpty())
        QCOMPARE(view.model()->index(0, 2).data(Qt::EditRole).typeId(), int(QMetaType::Int));
    QCOMPARE(columnTexts(view, 0), (QStringList{"7", "8", "9", "10"}));
    // Writing a value keeps the right alignment that addRow set.
    QCOMPARE(view.model()->index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignRight | Qt::AlignVCenter);
}

void TestDBTableView::setValuesKeepsRowsBeyondTheValues()
{
    DBTableView view;
    for (int i = 0; i < 3; ++i)
        view.addRow(record(QString::number(i), "r"));
    view.setValues({10, 20, 30});
    // A shorter list overwrites only the leading rows: 11 replaces 10, while 20 and 30 stay.
    view.setValues({11});
    QCOMPARE(columnTexts(view, 2), (QStringList{"11", "20", "30"}));
    // An empty list changes nothing.
    view.setValues({});
    QCOMPARE(columnTexts(view, 2), (QStringList{"11", "20", "30"}));

    DBTableView empty;
    // With no rows, the values are ignored and no rows are created.
    empty.setValues({1, 2, 3});
    QCOMPARE(empty.model()->rowCount(), 0);
}

void TestDBTableView::setValueByName_data()
{
    // The key is matched exactly against the text of the address column, and only the first match
    // is set. The value is a double and shows as its shortest text, so 300.0 appears as 300.
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown"); // value column of rows 5, 16, 5, ID

    QTest::newRow("present") << "16" << 2.5 << "0,2.5,0,0";
    // Rows 0 and 2 both have address 5, and only row 0 changes.
    QTest::newRow("first of two equal addresses") << "5" << -1.25 << "-1.25,0,0,0";
    QTest::newRow("whole number") << "16" << 300.0 << "0,300,0,0";
    QTest::newRow("absent") << "48" << 1.0 << "0,0,0,0";
    QTest::newRow("name is not the key") << "最大扭矩" << 1.0 << "0,0,0,0";
    QTest::newRow("case-sensitive") << "id" << 1.0 << "0,0,0,0";
    QTest::newRow("exact text") << " 16" << 1.0 << "0,0,0,0";
    QTest::newRow("empty key") << "" << 1.0 << "0,0,0,0";
    // Row 3's address text is ID, so it matches even though it is not a number. Row 0, whose name
    // is ID, is left alone because names are not keys.
    QTest::newRow("non-numeric address") << "ID" << 7.5 << "0,0,0,7.5";
}

void TestDBTableView::setValueByName()
{
    QFETCH(QString, key);
    QFETCH(double, value);
    QFETCH(QString, shown);
    DBTableView view;
    view.addRow(record("5", "ID"));
    view.addRow(record("16", "最大扭矩"));
    view.addRow(record("5", "ID again"));
    view.addRow(record("ID", "named row"));
    view.setValueByName(key, value);
    QCOMPARE(columnTexts(view, 2), split(shown));
    // Any cell that no longer shows 0 must hold a double equal to the written value, so the number
    // is stored as a number, not as text.
    for (int row = 0; row < 4; ++row) {
        const QVariant data = view.model()->index(row, 2).data(Qt::EditRole);
        if (data.toString() != "0") {
            QCOMPARE(data.typeId(), int(QMetaType::Double));
            QCOMPARE(data.toDouble(), value);
        }
    }
}

void TestDBTableView::pressReportsAddressAndName_data()
{
    // Any button on any column, including a cell with an empty description, reports that row's
    // address and name.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");

    QTest::newRow("left on address") << 0 << 0 << Qt::LeftButton << "5" << "ID";
    QTest::newRow("left on description") << 2 << 6 << Qt::LeftButton << "38" << "过流保护时间";
    QTest::newRow("right on value") << 1 << 2 << Qt::RightButton << "16" << "最大扭矩";
    QTest::newRow("middle on empty description") << 1 << 6 << Qt::MiddleButton << "16" << "最大扭矩";
    QTest::newRow("last row, unit") << 3 << 5 << Qt::LeftButton << "55" << "锁标志";
}

void TestDBTableView::pressReportsAddressAndName()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(Qt::MouseButton, button);
    QFETCH(QString, address);
    QFETCH(QString, name);

    ShownView v;
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    // The signal carries the address as its first argument and the name as its second.
    QSignalSpy spy(&v.view, &DBTableView::SetUpModificationsSignal);
    QTest::mousePress(v.view.viewport(), button, {}, v.cellCentre(row, column));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), address);
    QCOMPARE(spy.at(0).at(1).toString(), name);
    // Only the press emits. The release is checked to add no second emission.
    QTest::mouseRelease(v.view.viewport(), button, {}, v.cellCentre(row, column));
    QCOMPARE(spy.size(), 1);
    // The press went on to the view: the whole row is selected.
    QVERIFY(v.view.selectionModel()->isRowSelected(row, QModelIndex()));
    // Single selection with row behaviour means exactly one selected row.
    QCOMPARE(v.view.selectionModel()->selectedRows().size(), 1);
}

void TestDBTableView::pressOutsideCellsReportsNothing()
{
    ShownView v;
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    QSignalSpy spy(&v.view, &DBTableView::SetUpModificationsSignal);
    // A press below the last row hits the viewport but no index, so nothing is emitted.
    QTest::mousePress(v.view.viewport(), Qt::LeftButton, {}, v.belowRows());
    QTest::mouseRelease(v.view.viewport(), Qt::LeftButton, {}, v.belowRows());
    // Nor do presses on the headers.
    QTest::mouseClick(v.view.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    QTest::mouseClick(v.view.verticalHeader()->viewport(), Qt::LeftButton, {}, QPoint(5, 20));
    QCOMPARE(spy.size(), 0);

    // After clearing, where the rows were is empty space.
    const QPoint firstCell = v.cellCentre(0, 0);
    v.view.clearRows();
    QTest::mouseClick(v.view.viewport(), Qt::LeftButton, {}, firstCell);
    QCOMPARE(spy.size(), 0);
}

void TestDBTableView::hoverShowsCellText()
{
    ShownView v;
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));

    // Row 2's description column holds the long text.
    v.hover(v.cellCentre(2, 6));
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("当前负载输出超过过载扭力并保持的计时时长"));

    // Another cell with text: its text.
    v.hover(v.cellCentre(1, 1));
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("最大扭矩"));
    QVERIFY(QToolTip::isVisible());

    // A cell without text hides the tip.
    v.hover(v.cellCentre(1, 6));
    QTRY_VERIFY(!QToolTip::isVisible());

    // Outside the cells too.
    v.hover(v.cellCentre(0, 0));
    // The test hovers a cell first so the tip is visible again; otherwise the hide check below
    // would pass without anything being hidden.
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("5"));
    v.hover(v.belowRows());
    QTRY_VERIFY(!QToolTip::isVisible());

    // Leaving the view hides it.
    v.hover(v.cellCentre(3, 6));
    // The tip is shown again before the leave, for the same reason.
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("写0关闭写入锁"));
    QEvent leave(QEvent::Leave);
    // The Leave event goes to the view itself, not to its viewport, and must still hide the tip.
    QCoreApplication::sendEvent(&v.view, &leave);
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestDBTableView::jointRowsTakeRecordFromEntrySeven_data()
{
    // recordSize is the full record length for a model: 40 entries for 3606 joints and the whole
    // hand, 26 for 2304 joints. entry is the index expected at the row with that address; for
    // example, 2304's address 48 is the last entry, 25.
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("recordSize");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("entry");

    QTest::newRow("3606 first row") << "1#大拇指侧摆" << 40 << "7" << 7;
    QTest::newRow("3606 lock flag") << "1#大拇指侧摆" << 40 << "55" << 39;
    QTest::newRow("2304 first row") << "7#无名指侧摆" << 26 << "7" << 7;
    QTest::newRow("2304 lock flag") << "7#无名指侧摆" << 26 << "48" << 25;
    QTest::newRow("whole hand baud rate") << "0整手信息" << 40 << "6" << 6;
}

void TestDBTableView::jointRowsTakeRecordFromEntrySeven()
{
    // The register record of a joint holds registers 0 to 6 first, then one entry per row of the
    // joint's set; the rows take entries 7 onwards (the whole hand entries 0 to 6).
    QFETCH(QString, key);
    QFETCH(int, recordSize);
    QFETCH(QString, address);
    QFETCH(int, entry);

    DBTableView view;
    // Calling clearRows on a fresh view runs the empty case before the table is filled.
    view.clearRows();
    const QList<registerRecord> rows = SeleteWidget::registerTable().value(key);
    for (const registerRecord &r : rows)
        view.addRow(r);
    view.setupColumns();

    std::vector<int> entries(std::size_t(recordSize), 0);
    // Entry i holds 1000 + i, so a cell's text shows which entry landed in it.
    for (int i = 0; i < recordSize; ++i)
        entries[std::size_t(i)] = 1000 + i;
    const bool wholeHand = !key.contains('#');
    // The whole hand takes entries 0 to 6, and a joint takes entries 7 to the end, one per row.
    // For a 2304 joint, entries 7 to 25 fill its 19 rows.
    if (wholeHand)
        view.setValues(std::vector<int>(entries.begin(), entries.begin() + 7));
    else
        view.setValues(std::vector<int>(entries.begin() + 7, entries.end()));
    QCOMPARE(view.model()->rowCount(), rows.size());
    if (!wholeHand)
        QCOMPARE(recordSize - 7, rows.size());

    const int row = columnTexts(view, 0).indexOf(address);
    QVERIFY(row >= 0);
    // For example, the 3606 lock-flag row is the last of its 33 rows, so it receives entry 39 and
    // shows 1039.
    QCOMPARE(view.model()->index(row, 2).data().toInt(), 1000 + entry);
}

// The full main is used rather than the GUI-less one because the view cases create and show
// widgets.
QTEST_MAIN(TestDBTableView)
#include "tst_dbtableview.moc"
