// The action loop page: its table model and headers, loading twelve-joint
// actions from the action file (and every refusal), ticking rows with real
// clicks on the check box, editing, writing the ticked rows and preparing
// steps from them.

#include "usermode/actionloop.h"

#include "tests/support/debugoutput.h"
#include "tests/support/fakeprompts.h"
#include "shell/actionfile.h"
#include "shell/seams.h"

#include <QAbstractItemDelegate>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// An action with K joint keys whose positions are base + k.
QJsonObject action(const QString &name, int base, int joints = 12)
{
    // Builds one action object: "name", then pos_axis_1 up to pos_axis_<joints>, with joint k at
    // base + k. For example, base 100 gives 101 through 112. A joints value below 12 leaves the
    // higher keys out, which the ten-joint case relies on.
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    for (int k = 1; k <= joints; ++k)
        o.insert(QStringLiteral("pos_axis_%1").arg(k), base + k);
    return o;
}

// The fourteen texts a loaded row shows for action(name, base): the name, the twelve positions as
// decimal text, and "1000" in the interval column. The action file carries no interval, and a load
// shows 1000 there.
QStringList row(const QString &name, int base)
{
    QStringList r{name};
    for (int k = 1; k <= 12; ++k)
        r << QString::number(base + k);
    r << QStringLiteral("1000");
    return r;
}

// Reads the default (display) text of every column of row r, so a whole row can be compared with
// row() or with fourteen empty strings.
QStringList tableRow(const CheckableTableModel &model, int r)
{
    QStringList texts;
    for (int c = 0; c < CheckableTableModel::kColumns; ++c)
        texts << model.data(model.index(r, c)).toString();
    return texts;
}

} // namespace

class TestActionLoop : public QObject
{
    Q_OBJECT
private slots:
    // Some cases read debug lines, whatever the environment says.
    void initTestCase() { testsupport::keepDebugOutput(); }
    void init();
    void cleanup();

    void form();
    void modelRolesAndHeaders();
    void loadShowsTheFirstTenUnticked();
    void shorterFileOverwritesOnlyItsRows();
    void tenJointActionIsRefused();
    void sameNameTwiceMakesTwoRows();
    void showsTheFilesIntegers_data();
    void showsTheFilesIntegers();
    void unreadableFilesLeaveTheTable_data();
    void unreadableFilesLeaveTheTable();
    void checkBoxToggledByClicks();
    void doubleClickEditsNameBesideTheBox();
    void saveWritesTickedRows();
    void saveWithoutTickedRows();
    void executePreparesSteps();

private:
    void writeFile(const QByteArray &content);
    void writeActions(const QList<QJsonObject> &actions);
    static QPoint cellPoint(QTableView *view, int row, int column, int dx);

    // A fresh temporary folder for each test; every file these tests write is its actions.json.
    std::unique_ptr<QTemporaryDir> m_dir;
    // While it lives, it points the page's action folder at m_dir, so each load reads the file the
    // test has just written.
    std::unique_ptr<seams::ScopedActionFolder> m_folder;
    // Records each prompt the page raises in calls, with its kind, title and text, so tests check
    // boxes by content.
    std::unique_ptr<FakePrompts> m_prompts;
};

// Everything is made anew for each test, so no test sees another's file, folder setting or
// prompts.
void TestActionLoop::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = std::make_unique<seams::ScopedActionFolder>(m_dir->path());
    m_prompts = std::make_unique<FakePrompts>();
}

// Torn down in reverse order of creation: the folder setting goes before the directory it names is
// removed.
void TestActionLoop::cleanup()
{
    m_prompts.reset();
    m_folder.reset();
    m_dir.reset();
}

// Truncates first, so a shorter second file leaves nothing of the first one behind.
void TestActionLoop::writeFile(const QByteArray &content)
{
    QFile file(QDir(m_dir->path()).filePath(QStringLiteral("actions.json")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The array keeps the list's order, which the tests rely on, since the table fills its rows in
// file order.
void TestActionLoop::writeActions(const QList<QJsonObject> &actions)
{
    QJsonArray array;
    for (const QJsonObject &a : actions)
        array.append(a);
    writeFile(QJsonDocument(array).toJson());
}

// A point dx pixels right of the cell's left edge, at its vertical middle. With the box spanning x
// + 2 to x + 22, a dx of 10 lands inside it and a dx of 40 lands beside it.
QPoint TestActionLoop::cellPoint(QTableView *view, int row, int column, int dx)
{
    const QRect r = view->visualRect(view->model()->index(row, column));
    return QPoint(r.x() + dx, r.center().y());
}

void TestActionLoop::form()
{
    // newInstance yields null unless the class has an invokable constructor, so this checks the
    // page can be made through its meta-object.
    std::unique_ptr<QObject> made(ActionLoop::staticMetaObject.newInstance());
    QVERIFY(qobject_cast<ActionLoop *>(made.get()));

    ActionLoop page;
    QCOMPARE(page.objectName(), QStringLiteral("ActionLoop"));
    QCOMPARE(page.size(), QSize(812, 651));
    QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
    auto *buttons = page.findChild<QWidget *>("widget_2");
    QCOMPARE(buttons->minimumHeight(), 150);
    QCOMPARE(buttons->maximumHeight(), 150);
    // Each button's object name, label and x position; every button is 101 by 41 at y 10.
    const struct
    {
        const char *name;
        const char *text;
        int x;
    } expected[] = {{"pushButton", "加载动作文件", 20}, {"pushButton_2", "保存动作文件", 140}, {"pushButton_3", "执行动作", 270}};
    for (const auto &e : expected) {
        auto *b = page.findChild<QPushButton *>(e.name);
        QVERIFY2(b, e.name);
        QCOMPARE(b->text(), QString::fromUtf8(e.text));
        QCOMPARE(b->geometry(), QRect(e.x, 10, 101, 41));
    }

    QTableView *view = page.tableView;
    QCOMPARE(view->parentWidget(), page.findChild<QWidget *>("widget"));
    QCOMPARE(view->model(), page.model);
    // The check-box delegate sits on the name column only.
    QVERIFY(qobject_cast<EnhancedCheckBoxDelegate *>(view->itemDelegateForColumn(0)));
    QVERIFY(!qobject_cast<EnhancedCheckBoxDelegate *>(view->itemDelegateForColumn(1)));
    QCOMPARE(view->verticalHeader()->defaultSectionSize(), 40);
    QCOMPARE(view->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view->editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Before any load, the table already has ten rows, and every cell's text is empty.
    QCOMPARE(page.model->rowCount(), 10);
    QCOMPARE(page.model->columnCount(), 14);
    for (int r = 0; r < 10; ++r)
        QCOMPARE(tableRow(*page.model, r), QStringList(14, QString()));
}

void TestActionLoop::modelRolesAndHeaders()
{
    CheckableTableModel model;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("动作名称"));
    // All twelve joint columns carry the same header text.
    for (int c = 1; c <= 12; ++c)
        QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), QStringLiteral("1#大拇指侧摆"));
    QCOMPARE(model.headerData(13, Qt::Horizontal).toString(), QStringLiteral("间隔时间"));
    // Section 14 lies past the last column and gets the fallback "列 15", one more than the
    // section.
    QCOMPARE(model.headerData(14, Qt::Horizontal).toString(), QStringLiteral("列 15"));
    // Row headers count from 1.
    for (int r = 0; r < 10; ++r)
        QCOMPARE(model.headerData(r, Qt::Vertical).toString(), QString::number(r + 1));
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    const QModelIndex name = model.index(2, 0);
    const QModelIndex joint = model.index(2, 5);
    // Only column 0 has a check state, and it reads 0 while unticked.
    QCOMPARE(model.data(name, Qt::CheckStateRole).toInt(), 0);
    QVERIFY(!model.data(joint, Qt::CheckStateRole).isValid());
    QVERIFY(model.flags(name).testFlag(Qt::ItemIsUserCheckable));
    QVERIFY(model.flags(name).testFlag(Qt::ItemIsEditable));
    QVERIFY(!model.flags(joint).testFlag(Qt::ItemIsUserCheckable));
    QVERIFY(model.flags(joint).testFlag(Qt::ItemIsEditable));

    // The dataChanged signal for a tick names only the check-state role.
    QVERIFY(model.setData(name, int(Qt::Checked), Qt::CheckStateRole));
    QCOMPARE(model.data(name, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(changed.last().at(2).value<QList<int>>(), QList<int>{Qt::CheckStateRole});
    QVERIFY(model.setData(name, 1, Qt::CheckStateRole)); // anything but 2 clears
    QCOMPARE(model.data(name, Qt::CheckStateRole).toInt(), 0);
    // Ticking a column other than the name is refused.
    QVERIFY(!model.setData(joint, int(Qt::Checked), Qt::CheckStateRole));

    // An edit shows in both the display and edit roles, and the signal names both.
    QVERIFY(model.setData(joint, QStringLiteral("1234"), Qt::EditRole));
    QCOMPARE(model.data(joint, Qt::DisplayRole).toString(), QStringLiteral("1234"));
    QCOMPARE(model.data(joint, Qt::EditRole).toString(), QStringLiteral("1234"));
    QCOMPARE(changed.last().at(2).value<QList<int>>(), (QList<int>{Qt::DisplayRole, Qt::EditRole}));
    // Roles other than edit, and an invalid index, are refused on write; an invalid index reads as
    // nothing.
    QVERIFY(!model.setData(joint, QStringLiteral("x"), Qt::ToolTipRole));
    QVERIFY(!model.setData(QModelIndex(), QStringLiteral("x"), Qt::EditRole));
    QVERIFY(!model.data(QModelIndex(), Qt::DisplayRole).isValid());
}

// Eleven actions a0 to a10 with bases 0 to 1000. page.rows keeps all eleven, the ten table rows
// show a0 to a9, and a tick set before the load is cleared by it.
void TestActionLoop::loadShowsTheFirstTenUnticked()
{
    QList<QJsonObject> actions;
    for (int i = 0; i < 11; ++i)
        actions << action(QStringLiteral("a%1").arg(i), 100 * i);
    writeActions(actions);

    ActionLoop page;
    page.model->setData(page.model->index(4, 0), int(Qt::Checked), Qt::CheckStateRole);
    // A real click on the load button, so its connection is tested along with the handler.
    QTest::mouseClick(page.findChild<QPushButton *>("pushButton"), Qt::LeftButton);

    QCOMPARE(page.rows.size(), 11);
    QCOMPARE(page.rows.last(), row(QStringLiteral("a10"), 1000));
    for (int r = 0; r < 10; ++r) {
        QCOMPARE(tableRow(*page.model, r), row(QStringLiteral("a%1").arg(r), 100 * r));
        QCOMPARE(page.model->data(page.model->index(r, 0), Qt::CheckStateRole).toInt(), 0);
    }
    QCOMPARE(m_prompts->calls.size(), 0);
}

// The first load fills ten rows, then rows 1 and 5 are ticked. The three-action second load
// replaces rows 0 to 2 and unticks them, including row 1. Rows 3 to 9 keep the first file's text,
// and row 5 keeps its tick. page.rows holds only the three new actions.
void TestActionLoop::shorterFileOverwritesOnlyItsRows()
{
    QList<QJsonObject> ten;
    for (int i = 0; i < 10; ++i)
        ten << action(QStringLiteral("first%1").arg(i), i);
    writeActions(ten);
    ActionLoop page;
    page.on_pushButton_clicked();
    for (int r : {1, 5})
        page.model->setData(page.model->index(r, 0), int(Qt::Checked), Qt::CheckStateRole);

    writeActions({action(QStringLiteral("x"), 500), action(QStringLiteral("y"), 600), action(QStringLiteral("z"), 700)});
    page.on_pushButton_clicked();
    QCOMPARE(page.rows.size(), 3);
    QCOMPARE(tableRow(*page.model, 0), row(QStringLiteral("x"), 500));
    QCOMPARE(tableRow(*page.model, 2), row(QStringLiteral("z"), 700));
    QCOMPARE(page.model->data(page.model->index(1, 0), Qt::CheckStateRole).toInt(), 0);
    for (int r = 3; r < 10; ++r)
        QCOMPARE(tableRow(*page.model, r), row(QStringLiteral("first%1").arg(r), r));
    QCOMPARE(page.model->data(page.model->index(5, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

void TestActionLoop::tenJointActionIsRefused()
{
    // The first action has only ten joints; the warning names the first missing key, pos_axis_11.
    // That action is skipped, and the next one still loads, into row 0. Row 1 stays empty.
    writeActions({action(QStringLiteral("ten"), 0, 10), action(QStringLiteral("twelve"), 50)});
    ActionLoop page;
    page.on_pushButton_clicked();
    QCOMPARE(m_prompts->calls.size(), 1);
    QCOMPARE(m_prompts->calls.first().kind, QStringLiteral("warning"));
    QCOMPARE(m_prompts->calls.first().title, QStringLiteral("字段缺失"));
    QCOMPARE(m_prompts->calls.first().text, QStringLiteral("动作'ten'缺少字段: pos_axis_11"));
    QCOMPARE(page.rows, QList<QStringList>{row(QStringLiteral("twelve"), 50)});
    QCOMPARE(tableRow(*page.model, 0), row(QStringLiteral("twelve"), 50));
    QCOMPARE(tableRow(*page.model, 1), QStringList(14, QString()));
}

void TestActionLoop::sameNameTwiceMakesTwoRows()
{
    // Equal names are not merged: each action gets its own row.
    writeActions({action(QStringLiteral("same"), 0), action(QStringLiteral("same"), 10)});
    ActionLoop page;
    page.on_pushButton_clicked();
    QCOMPARE(tableRow(*page.model, 0), row(QStringLiteral("same"), 0));
    QCOMPARE(tableRow(*page.model, 1), row(QStringLiteral("same"), 10));
}

void TestActionLoop::showsTheFilesIntegers_data()
{
    // number is the raw JSON text put at pos_axis_4; shown is the table's text for it; position is
    // the joint-4 value a prepared step gets.
    QTest::addColumn<QByteArray>("number"); // as the file writes it
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("position");      // what "执行动作" takes for the joint
    QTest::newRow("in range") << QByteArray("4095") << "4095" << 4095;
    // 70000 cut to 16 bits would be 70000 − 65536 = 4464; instead the table shows 70000 and the
    // step gets 0.
    QTest::newRow("beyond 16 bits, not cut to 4464") << QByteArray("70000") << "70000" << 0;
    QTest::newRow("negative, not wrapped to 65535") << QByteArray("-1") << "-1" << 0;
    // A number that is not whole shows as "0" in the table itself, not only in the step.
    QTest::newRow("not whole reads as 0") << QByteArray("12.5") << "0" << 0;
    QTest::newRow("highest position") << QByteArray("65535") << "65535" << 65535;
}

// The table shows the file's integers as they are, and "执行动作" takes
// what the table shows.
void TestActionLoop::showsTheFilesIntegers()
{
    QFETCH(QByteArray, number);
    QFETCH(QString, shown);
    QFETCH(int, position);
    // The JSON is written by hand, so the number reaches the parser spelled exactly as the row
    // gives it.
    QByteArray json = "[{\"name\": \"wide\"";
    for (int k = 1; k <= 12; ++k)
        json += ", \"pos_axis_" + QByteArray::number(k) + "\": " + (k == 4 ? number : QByteArray::number(k));
    json += "}]";
    writeFile(json);

    ActionLoop page;
    QTest::mouseClick(page.findChild<QPushButton *>("pushButton"), Qt::LeftButton);
    QStringList expected{QStringLiteral("wide")};
    for (int k = 1; k <= 12; ++k)
        expected << (k == 4 ? shown : QString::number(k));
    expected << QStringLiteral("1000");
    QCOMPARE(page.rows, QList<QStringList>{expected});
    QCOMPARE(tableRow(*page.model, 0), expected);

    // Row 0 is ticked and executed. positions is zero-based, so index 3 is joint 4 and index 4 is
    // joint 5, which holds 5.
    page.model->setData(page.model->index(0, 0), int(Qt::Checked), Qt::CheckStateRole);
    QTest::mouseClick(page.findChild<QPushButton *>("pushButton_3"), Qt::LeftButton);
    QCOMPARE(page.preparedSteps().size(), 1);
    QCOMPARE(int(page.preparedSteps().first().positions[3]), position);
    QCOMPARE(int(page.preparedSteps().first().positions[4]), 5);
    QCOMPARE(m_prompts->calls.size(), 0);
}

void TestActionLoop::unreadableFilesLeaveTheTable_data()
{
    // Only the "missing file" row has empty content, and for it the old file is removed and
    // nothing is written.
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");       // a prefix of the box's text; empty: no box
    QTest::addColumn<bool>("rowsCleared");

    // A missing file and a non-array root each raise one box and keep page.rows. Unparsable JSON
    // logs a warning but shows no box. An array with no complete action clears page.rows without
    // loading anything.
    QTest::newRow("missing file") << QByteArray() << "错误" << "配置文件不存在: " << false;
    QTest::newRow("root not an array") << QByteArray("{\"name\":\"a\"}") << "格式错误" << "根元素必须是数组" << false;
    QTest::newRow("not JSON, no box") << QByteArray("[{") << QString() << QString() << false;
    QTest::newRow("array without a complete action")
        << QByteArray("[1, {\"pos_axis_1\": 3}]") << QString() << QString() << true;
}

void TestActionLoop::unreadableFilesLeaveTheTable()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, rowsCleared);

    // A good first load, so there is a row and a table for the failing load to leave in place.
    writeActions({action(QStringLiteral("kept"), 7)});
    ActionLoop page;
    page.on_pushButton_clicked();
    QCOMPARE(page.rows.size(), 1);

    QFile::remove(QDir(m_dir->path()).filePath(QStringLiteral("actions.json")));
    if (!content.isEmpty())
        writeFile(content);
    // QTest::ignoreMessage both silences the parser's warning and fails the test if it never
    // comes.
    if (content == "[{")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^JSON parse error:")));
    if (rowsCleared) {
        // In the last data row, 1 is not an object and {"pos_axis_1": 3} lacks a name, so each is
        // skipped with its own warning.
        QTest::ignoreMessage(QtWarningMsg, "跳过非对象元素");
        QTest::ignoreMessage(QtWarningMsg, "动作配置缺少name字段，已跳过");
    }
    // loadActions reports false in every one of these cases.
    QVERIFY(!page.loadActions());

    if (title.isEmpty()) {
        QCOMPARE(m_prompts->calls.size(), 0);
    } else {
        QCOMPARE(m_prompts->calls.size(), 1);
        QCOMPARE(m_prompts->calls.first().title, title);
        QVERIFY2(m_prompts->calls.first().text.startsWith(text), qPrintable(m_prompts->calls.first().text));
    }
    // However page.rows ends up, the table rows are not touched by a failed load.
    QCOMPARE(page.rows.isEmpty(), rowsCleared);
    // The table keeps what it showed.
    QCOMPARE(tableRow(*page.model, 0), row(QStringLiteral("kept"), 7));
}

void TestActionLoop::checkBoxToggledByClicks()
{
    ActionLoop page;
    // At 1400 pixels the stretched name column is wider than 40, so both click points fall inside
    // column 0.
    page.resize(1400, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTableView *view = page.tableView;
    const QModelIndex index = page.model->index(3, 0);
    const QRect cell = view->visualRect(index);
    QVERIFY(cell.width() > 40);
    // The box is 20 pixels wide, inset 2 pixels from the cell's left, top and bottom.
    QCOMPARE(EnhancedCheckBoxDelegate::checkBoxRect(cell), QRect(cell.x() + 2, cell.y() + 2, 20, cell.height() - 4));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellPoint(view, 3, 0, 10));
    QCOMPARE(page.model->data(index, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // checkedRows counts the one ticked row.
    QCOMPARE(page.model->checkedRows().size(), 1);

    // To the right of the box nothing toggles.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellPoint(view, 3, 0, 40));
    QCOMPARE(page.model->data(index, Qt::CheckStateRole).toInt(), int(Qt::Checked));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellPoint(view, 3, 0, 10));
    QCOMPARE(page.model->data(index, Qt::CheckStateRole).toInt(), 0);

    // Right button: no toggle.
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, cellPoint(view, 3, 0, 10));
    QCOMPARE(page.model->data(index, Qt::CheckStateRole).toInt(), 0);
}

void TestActionLoop::doubleClickEditsNameBesideTheBox()
{
    // The window is widened as in the click test, so that a dx of 40 lands on the name beside the
    // box.
    ActionLoop page;
    page.resize(1400, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.model->setData(page.model->index(2, 0), QStringLiteral("wave"), Qt::EditRole);
    QTableView *view = page.tableView;
    const QPoint point = cellPoint(view, 2, 0, 40);
    // A double click as the toolkit delivers one: press, release, double click, release.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, point);

    // The editor opens as a child of the viewport, and the delegate sizes it with editorRect.
    auto *editor = view->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QTRY_VERIFY_WITH_TIMEOUT(editor->isVisible(), 30000);
    const QRect cell = view->visualRect(page.model->index(2, 0));
    QCOMPARE(editor->geometry(), EnhancedCheckBoxDelegate::editorRect(cell));
    QCOMPARE(editor->geometry().left(), cell.left() + 25); // the box stays visible
    QCOMPARE(editor->text(), QStringLiteral("wave"));
    // The double click opens the editor without ticking the row.
    QCOMPARE(page.model->data(page.model->index(2, 0), Qt::CheckStateRole).toInt(), 0);

    // Markup is stored as plain text, unchanged.
    editor->setText(QStringLiteral("<b>fist</b>"));
    QTest::keyClick(editor, Qt::Key_Return); // the delegate commits in a queued call
    QTRY_COMPARE_WITH_TIMEOUT(page.model->data(page.model->index(2, 0)).toString(), QStringLiteral("<b>fist</b>"), 30000);
}

void TestActionLoop::saveWritesTickedRows()
{
    ActionLoop page;
    // Five rows are set directly and rows 4 and 1 ticked, in that order. The save output still
    // lists row 1 before row 4, each as a bracketed, comma-joined list after a heading line.
    page.model->setRows({row(QStringLiteral("r0"), 0), row(QStringLiteral("r1"), 10), row(QStringLiteral("r2"), 20),
                         row(QStringLiteral("r3"), 30), row(QStringLiteral("r4"), 40)});
    for (int r : {4, 1})
        page.model->setData(page.model->index(r, 0), int(Qt::Checked), Qt::CheckStateRole);
    const QString expected = QStringLiteral("已保存以下行数据:\n[") + row(QStringLiteral("r1"), 10).join(QStringLiteral(", "))
                             + QStringLiteral("]\n[") + row(QStringLiteral("r4"), 40).join(QStringLiteral(", "))
                             + QStringLiteral("]\n");
    // The saved rows go out as one debug message, which initTestCase keeps visible; the save
    // itself raises no prompt.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(expected));
    QTest::mouseClick(page.findChild<QPushButton *>("pushButton_2"), Qt::LeftButton);
    QCOMPARE(m_prompts->calls.size(), 0);
}

void TestActionLoop::saveWithoutTickedRows()
{
    // With nothing ticked, saving raises an information prompt and writes nothing.
    ActionLoop page;
    page.model->setRows({row(QStringLiteral("r0"), 0)});
    QTest::mouseClick(page.findChild<QPushButton *>("pushButton_2"), Qt::LeftButton);
    QCOMPARE(m_prompts->calls.size(), 1);
    QCOMPARE(m_prompts->calls.first().kind, QStringLiteral("information"));
    QCOMPARE(m_prompts->calls.first().title, QStringLiteral("提示"));
    QCOMPARE(m_prompts->calls.first().text, QStringLiteral("没有选择任何行！"));
}

void TestActionLoop::executePreparesSteps()
{
    ActionLoop page;
    // Row 0 gets joints 5, 6 and 7 set to "abc", "70000" and "-1", and its interval set to "soon";
    // each becomes 0 in the step. Row 2 gets interval 250. Row 1 stays unticked and makes no step.
    page.model->setRows({row(QStringLiteral("a"), 0), row(QStringLiteral("b"), 100), row(QStringLiteral("c"), 200)});
    page.model->setData(page.model->index(0, 5), QStringLiteral("abc"), Qt::EditRole);
    page.model->setData(page.model->index(0, 6), QStringLiteral("70000"), Qt::EditRole);
    page.model->setData(page.model->index(0, 7), QStringLiteral("-1"), Qt::EditRole);
    page.model->setData(page.model->index(0, 13), QStringLiteral("soon"), Qt::EditRole);
    page.model->setData(page.model->index(2, 13), QStringLiteral("250"), Qt::EditRole);
    for (int r : {0, 2})
        page.model->setData(page.model->index(r, 0), int(Qt::Checked), Qt::CheckStateRole);

    QTest::mouseClick(page.findChild<QPushButton *>("pushButton_3"), Qt::LeftButton);
    const QList<ActionLoop::Step> steps = page.preparedSteps();
    QCOMPARE(steps.size(), 2);
    // Joint k of row "a" holds k, so only the three edited joints read 0.
    const std::array<uint16_t, 12> first{1, 2, 3, 4, 0, 0, 0, 8, 9, 10, 11, 12};
    QCOMPARE(steps[0].positions, first);
    QCOMPARE(steps[0].intervalMs, 0);
    // Row "c" has base 200, so joint k holds 200 + k, from 201 to 212.
    for (int k = 0; k < 12; ++k)
        QCOMPARE(int(steps[1].positions[size_t(k)]), 200 + k + 1);
    QCOMPARE(steps[1].intervalMs, 250);

    // Nothing ticked: nothing happens, the last steps stay.
    for (int r : {0, 2})
        page.model->setData(page.model->index(r, 0), 0, Qt::CheckStateRole);
    // The handler is called directly here; with no ticked rows it leaves the last prepared steps
    // untouched.
    page.on_pushButton_3_clicked();
    QCOMPARE(page.preparedSteps().size(), 2);
}

QTEST_MAIN(TestActionLoop)
#include "tst_actionloop.moc"
