// The checklist's exports: the CSV file, the main report workbook and the
// seven category workbooks.

#include "tests/support/debugoutput.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/openpyxlrunner.h"
#include "tests/support/reportblocker.h"
#include "teststation/tablewidgets.h"
#include "workbook/xlsxdocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// Runs each test in a fresh temporary current directory, since the workbooks
// go under the current directory.
struct TempCurrentDir
{
    // The temporary directory is removed when it is destroyed; because it is declared first, it is
    // destroyed last, after the destructor body has moved the process out of it.
    QTemporaryDir dir;
    // Filled in during member initialization, before the constructor body switches directory, so
    // it holds the directory the test started in.
    QString previous = QDir::currentPath();
    TempCurrentDir() { QDir::setCurrent(dir.path()); }
    // Restoring the old directory in the destructor body happens before the members are destroyed,
    // so the process never sits inside a directory that is being deleted.
    ~TempCurrentDir() { QDir::setCurrent(previous); }
    // Builds a path inside the temporary directory, so a relative folder name such as the report
    // folders resolves to the same place the exports write to.
    QString path(const QString &name) const { return dir.filePath(name); }
};

// Fills the two line edits the page looks up by object name, as a tester typing them would.
void fillTester(TableWidgets &page, const QString &name, const QString &id)
{
    page.findChild<QLineEdit *>("le_name")->setText(name);
    page.findChild<QLineEdit *>("le_id")->setText(id);
}

// Clicks the button with the given object name, so the page runs its export exactly as on a real
// press.
void press(TableWidgets &page, const char *button)
{
    page.findChild<QPushButton *>(button)->click();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unreadable or missing file gives an empty array, so byte comparisons fail instead of
    // aborting the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Splits one CSV line into its fields (quoted fields with doubled quotes).
QStringList csvFields(const QString &line)
{
    // Walks the line once, with one flag for being inside quotes; commas inside quotes stay in the
    // field. For the line "say ""hi""" wrapped in quotes, the opening quote sets the flag, each
    // doubled quote adds one quote, and the last quote clears it, giving the single field say
    // "hi".
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            // Inside quotes, two quotes in a row are one literal quote; the bounds check keeps a
            // closing quote at the very end from reading past the line.
            if (c == '"' && i + 1 < line.size() && line.at(i + 1) == '"') {
                field += '"';
                // Skips the second quote of the pair so it is not taken as the closing quote.
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            // A quote outside quotes only switches the mode and adds no character.
            quoted = true;
        } else if (c == ',') {
            // A comma outside quotes ends the current field, even when that field is empty.
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field is always appended, so ",," gives three empty fields and "" gives one.
    fields << field;
    return fields;
}

QStringList xlsxFiles(const QString &folder)
{
    // Returns bare file names, not paths, sorted by name. With zero-padded timestamps in the
    // names, a later second sorts after an earlier one.
    return QDir(folder).entryList({"*.xlsx"}, QDir::Files, QDir::Name);
}


// Reads a workbook independently of the project's reader, with Debian's
// openpyxl, and returns what the tests look at as JSON.
QJsonObject inspectWithOpenpyxl(const QString &path)
{
    // The script reads only the first sheet. It skips cells with neither a value nor a style,
    // records a fill only when it is solid (as the last six hex digits of its colour,
    // upper-cased), and lists only rows with an explicit height and columns with a non-zero width.
    // It prints everything as one JSON object.
    static const char *script = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is None and not c.has_style:
            continue
        fill = None
        if c.fill is not None and c.fill.fill_type == 'solid':
            fill = str(c.fill.fgColor.rgb)[-6:].upper()
        cells[c.coordinate] = {
            'value': c.value,
            'bold': bool(c.font.b),
            'size': float(c.font.sz) if c.font.sz is not None else None,
            'fill': fill,
            'h': c.alignment.horizontal,
            'v': c.alignment.vertical,
        }
print(json.dumps({
    'sheets': wb.sheetnames,
    'maxRow': ws.max_row,
    'maxColumn': ws.max_column,
    'merged': sorted(str(r) for r in ws.merged_cells.ranges),
    'rowHeights': {str(k): d.height for k, d in ws.row_dimensions.items() if d.height is not None},
    'columnWidths': {k: d.width for k, d in ws.column_dimensions.items() if d.width},
    'cells': cells,
}))
)PY";
    // The workbook path goes to the script as its first argument; the tests treat an empty object
    // as a run that produced nothing to check.
    return openpyxl::run(QString::fromUtf8(script), {path});
}

QString columnLetter(int column)
{
    // Gives a single letter only, so it is valid for columns 1 to 26: 1 gives A, 9 gives I, 10
    // gives J.
    return QString(QChar('A' + column - 1));
}

QJsonObject cellOf(const QJsonObject &book, int row, int column)
{
    // Builds a coordinate such as F37 from row 37 and column 6. A cell the script skipped yields
    // an empty object, whose bold reads as false and whose fill reads as null.
    return book.value("cells").toObject().value(columnLetter(column) + QString::number(row)).toObject();
}

// Matches a yyyy-MM-dd_HH-mm-ss stamp, 19 characters long, which is the slice the category test
// cuts out after the leading underscore.
const QString kTimePattern = QStringLiteral("\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d");

// One category workbook's expectations: the folder it is written to, the text expected in row 2
// column 3, the text expected in A3, and the table rows copied from row 4 on, in order.
struct Category
{
    QString folder, label, subTitle;
    QList<int> rows;
};

// The order matters. The failure test's data names the third, first and last folders by this
// order, and it expects the failure lines in the same order as its blocked list.
const QList<Category> kCategories = {
    {"单指功能测试", "拇指功能测试", "关节功能测试", {0, 1}},
    {"通讯接口测试", "通信接口测试", "通讯接口测试", {2, 3, 4}},
    {"供电测试", "供电测试", "供电测试", {5, 6, 7, 8}},
    {"手指运动测试", "手指运动测试", "手指运动测试", {9, 10, 11}},
    {"噪音测试", "噪音测试", "噪音功能测试", {17, 18}},
    {"高温测试", "高温测试", "高温测试", {19}},
    {"手指检查", "手指检查", "手指检查", {20}},
};

} // namespace

// QtTest runs each private slot as a test case; a slot ending in _data supplies the rows for the
// slot of the same name, which then runs once per row.
class TestChecklistReports : public QObject
{
    Q_OBJECT
private slots:
    // Some cases read debug lines, whatever the environment says.
    void initTestCase() { testsupport::keepDebugOutput(); }
    void csvLine_data();
    void csvLine();
    void csvHasExactBytes();
    void csvQuotesTesterFields();
    void csvRefusals_data();
    void csvRefusals();
    void mainReportLayout();
    void mainReportFormatsWithOpenpyxl();
    void mainReportRefusals_data();
    void mainReportRefusals();
    void mainReportKeepsItsColumnWidths();
    void mainReportFailureIsTold_data();
    void mainReportFailureIsTold();
    void reportsNeverReplaceAnother();
    void categoryWorkbooks();
    void categoryWorkbookWithOpenpyxl();
    void categoryEmptyEmployeeNumber();
    void categoryFailuresAreTold_data();
    void categoryFailuresAreTold();

private:
    // A page with a tester, a hand and some results.
    void fillPage(TableWidgets &page, const QString &serial);
    // The only workbook in folder, its path; fails the test when there is not exactly one.
    QString onlyWorkbook(const QString &folder);
};

void TestChecklistReports::fillPage(TableWidgets &page, const QString &serial)
{
    // Gives every field the main report requires, so only the serial number passed in decides the
    // file name.
    fillTester(page, "张三", "A-007");
    page.serialNumber = serial;
    page.deviceModel = "3";
    page.softwareVersion = "1.2.3";
    page.hardwareVersion = "4.5.6";
    // Results and servo values sit at positions that the layout, format and CSV tests read back
    // from the exports.
    page.setResultText(0, 4, "合格");
    page.setResultText(3, 4, "合格");
    page.setResultText(18, 4, "不合格");
    page.setResultText(19, 4, "不合格");
    page.setResultText(30, 7, "1.5");
    page.setResultText(30, 8, "1.25");
    page.setResultText(30, 9, "1");
    page.setResultText(30, 10, "0.5");
}

QString TestChecklistReports::onlyWorkbook(const QString &folder)
{
    const QStringList files = xlsxFiles(folder);
    // Logs what was found so that a failed non-empty check on the returned path shows the folder's
    // contents.
    if (files.size() != 1) {
        qWarning() << "workbooks in" << folder << ":" << files;
        return QString();
    }
    return QDir(folder).filePath(files.first());
}

void TestChecklistReports::mainReportLayout()
{
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    // The slash, space and colon all become underscores in the file name, as the expected debug
    // line and file name show, while the SN cell keeps the raw text.
    const QString serial = "AB/C D:1";
    fillPage(page, serial);
    // QtTest fails the case if this debug line never arrives, so it also proves that success is
    // reported on the debug output.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^导出成功:.*/测试报告主表/AB_C_D_1_.*\\.xlsx$"));
    press(page, "pb_save_csv_2");
    QCOMPARE(prompts.calls.size(), 0); // no message either way

    // The serial number is made safe for the file name; the cell keeps it raw.
    const QString path = onlyWorkbook(cwd.path("测试报告主表"));
    QVERIFY(!path.isEmpty());
    QVERIFY2(QRegularExpression("^AB_C_D_1_" + kTimePattern + "\\.xlsx$").match(QFileInfo(path).fileName()).hasMatch(),
             qPrintable(path));

    xlsx::Document doc(path);
    QVERIFY(doc.isLoaded());
    QCOMPARE(doc.read(1, 1), QStringLiteral("设备测试报告"));
    // The tester block fills rows 2 to 4, four columns each: a label, its value, a device label,
    // its value.
    const QStringList info[] = {{"测试人员:", "张三", "设备型号", "3"},
                                {"工号:", "A-007", "软件版本", "1.2.3"},
                                {"SN:", serial, "硬件版本", "4.5.6"}};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c)
            QCOMPARE(doc.read(2 + i, c + 1), info[i].at(c));
    // Row 5 is a blank spacer across all nine columns; the format test checks that its height is
    // 10.
    for (int c = 1; c <= 9; ++c)
        QCOMPARE(doc.read(5, c), QString());
    // The header sits in row 6. Its fifth column is a single space, and nothing lies beyond column
    // 9.
    const QStringList header = {"序号", "分类", "测试项", "合格/不合格", " ", "备注", "备注", "备注", "备注"};
    for (int c = 1; c <= 9; ++c)
        QCOMPARE(doc.read(6, c), header.at(c - 1));
    QCOMPARE(doc.read(6, 10), QString());

    QTableWidget *table = page.findChild<QTableWidget *>("tableWidget");
    // Table row r lands in workbook row r + 7; table column 4 is left out.
    QCOMPARE(doc.read(7, 1), QStringLiteral("1"));
    QCOMPARE(doc.read(7, 2), QStringLiteral("大拇指功能测试"));
    QCOMPARE(doc.read(7, 3), table->item(0, 2)->text());
    QCOMPARE(doc.read(7, 4), QStringLiteral("合格"));
    QCOMPARE(doc.read(10, 3), table->item(3, 2)->text());
    QCOMPARE(doc.read(10, 4), QStringLiteral("合格"));
    QCOMPARE(doc.read(26, 4), QStringLiteral("不合格"));
    // Table row 28 becomes workbook row 35, the header of the servo columns 5 to 9.
    const QStringList row28 = {"舵机", "最大值", "中间值", "最小值", "差值"};
    for (int k = 0; k < 5; ++k)
        QCOMPARE(doc.read(35, 5 + k), row28.at(k));
    // Table row 30 becomes workbook row 37, holding the values fillPage set; row 45 is the tenth
    // servo row and also the last body row.
    const QStringList joint2 = {"2号", "1.5", "1.25", "1", "0.5"};
    for (int k = 0; k < 5; ++k)
        QCOMPARE(doc.read(37, 5 + k), joint2.at(k));
    QCOMPARE(doc.read(45, 5), QStringLiteral("10号"));
    QCOMPARE(doc.read(46, 1), QString());
    // A merged range keeps its first cell's text; the covered cells are blank.
    QCOMPARE(doc.read(30, 1), QStringLiteral("14"));
    QCOMPARE(doc.read(30, 3), table->item(23, 2)->text());
    for (int r = 31; r <= 34; ++r)
        for (int c = 1; c <= 3; ++c)
            QCOMPARE(doc.read(r, c), QString());
    // A9 to A11 and B9 to B11 are merged, so B10 is blank, while column C is not merged there.
    QCOMPARE(doc.read(9, 2), QStringLiteral("通信接口测试"));
    QCOMPARE(doc.read(10, 2), QString());
    QCOMPARE(doc.read(11, 3), table->item(4, 2)->text()); // rows 2-4 keep separate descriptions
}

void TestChecklistReports::mainReportFormatsWithOpenpyxl()
{
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    fillPage(page, "SN0001");
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^导出成功:"));
    press(page, "pb_save_csv_2");
    const QString path = onlyWorkbook(cwd.path("测试报告主表"));
    QVERIFY(!path.isEmpty());
    const QJsonObject book = inspectWithOpenpyxl(path);
    QVERIFY(!book.isEmpty());

    // One sheet with the default name, nine columns and 45 rows, matching the last body row seen
    // in the layout test.
    QCOMPARE(book.value("sheets").toArray(), QJsonArray{"Sheet1"});
    QCOMPARE(book.value("maxColumn").toInt(), 9);
    QCOMPARE(book.value("maxRow").toInt(), 45);

    QStringList merged = {"A1:I1"};
    // Each pair is a table row and a row count; the span covers workbook rows first + 7 through
    // first + count + 6 in both A and B. For example {28, 11} gives A35:A45, and {2, 3} gives
    // A9:A11.
    const QList<QPair<int, int>> outer = {{2, 3}, {5, 4}, {9, 3}, {13, 2}, {17, 2}, {21, 2}, {23, 5}, {28, 11}};
    for (const auto &span : outer)
        for (const QString &col : QStringList{"A", "B"})
            merged << QString("%1%2:%1%3").arg(col).arg(span.first + 7).arg(span.first + span.second + 6);
    // Column C is merged only for the last two spans, the same rows as {23, 5} and {28, 11}.
    merged << "C30:C34" << "C35:C45";
    // Sorted the same way the script sorts its list, so the two lists compare element by element.
    merged.sort();
    QStringList found;
    for (const QJsonValue &v : book.value("merged").toArray())
        found << v.toString();
    QCOMPARE(found, merged);

    const QJsonObject title = cellOf(book, 1, 1);
    QCOMPARE(title.value("value").toString(), QStringLiteral("设备测试报告"));
    QVERIFY(title.value("bold").toBool());
    // The title is bold, 16 points and centred across the merged A1:I1.
    QCOMPARE(title.value("size").toDouble(), 16.0);
    QCOMPARE(title.value("h").toString(), QStringLiteral("center"));
    for (int r = 2; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c) {
            // The tester block is 12 points and not bold.
            QCOMPARE(cellOf(book, r, c).value("size").toDouble(), 12.0);
            QVERIFY(!cellOf(book, r, c).value("bold").toBool());
        }
    for (int c = 1; c <= 9; ++c) {
        const QJsonObject h = cellOf(book, 6, c);
        QVERIFY2(h.value("bold").toBool(), qPrintable(QString("column %1").arg(c)));
        // Every header cell in row 6 is bold, centred and has a solid C8C8C8 fill.
        QCOMPARE(h.value("fill").toString(), QStringLiteral("C8C8C8"));
        QCOMPARE(h.value("h").toString(), QStringLiteral("center"));
    }
    // Body cells: the items' own format, top-aligned, no fill, not bold.
    for (const auto &rc : QList<QPair<int, int>>{{7, 1}, {7, 4}, {35, 5}, {37, 9}}) {
        const QJsonObject cell = cellOf(book, rc.first, rc.second);
        QCOMPARE(cell.value("v").toString(), QStringLiteral("top"));
        QVERIFY(cell.value("fill").isNull());
        QVERIFY(!cell.value("bold").toBool());
    }
    // toString on a JSON number returns an empty string, so this also proves the value is stored
    // as text, not as a number.
    QCOMPARE(cellOf(book, 37, 6).value("value").toString(), QStringLiteral("1.5"));

    QCOMPARE(book.value("rowHeights").toObject().value("5").toDouble(), 10.0);
}

// The report's columns keep the layout that testers' spreadsheets read,
// whatever the table on the screen shows: fitted to the window, or widened
// by hand.
void TestChecklistReports::mainReportKeepsItsColumnWidths()
{
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    fillPage(page, "SN0001");
    QTableWidget *table = page.findChild<QTableWidget *>("tableWidget");
    // The screen's own widths: wide enough for the window's texts and buttons.
    const int screen[] = {40, 100, 420, 80, 80};
    for (int c = 0; c < 5; ++c)
        QCOMPARE(table->columnWidth(c), screen[c]);

    // Expected widths of the nine workbook columns, in characters, which must not depend on the
    // screen.
    const int expected[] = {4, 14, 64, 8, 14, 14, 14, 14, 14};
    // Exports twice: once with the screen's widths, then after every table column is widened to
    // 300 pixels.
    for (const bool widenedByHand : {false, true}) {
        if (widenedByHand) {
            for (int c = 0; c < table->columnCount(); ++c)
                table->setColumnWidth(c, 300);
        }
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^导出成功:"));
        press(page, "pb_save_csv_2");
        const QStringList files = xlsxFiles(cwd.path("测试报告主表"));
        // The first export's file stays, so the second pass finds two workbooks.
        QCOMPARE(files.size(), widenedByHand ? 2 : 1);
        // With name sorting, the later export is last: a later stamp sorts higher, and in the same
        // second "<stamp>_2.xlsx" sorts after "<stamp>.xlsx" because '.' comes before '_'.
        const QJsonObject book = inspectWithOpenpyxl(cwd.path("测试报告主表/" + files.last()));
        QVERIFY(!book.isEmpty());
        const QJsonObject widths = book.value("columnWidths").toObject();
        for (int c = 1; c <= 9; ++c) {
            const double width = widths.value(columnLetter(c)).toDouble();
            // Stored widths carry the library's small padding on top of the characters.
            QVERIFY2(width >= expected[c - 1] && width < expected[c - 1] + 1,
                     qPrintable(QString("column %1: %2, expected %3").arg(c).arg(width).arg(expected[c - 1])));
        }
        // No width is stored beyond column I.
        QVERIFY(!widths.contains(columnLetter(10)));
    }
    // The screen keeps what it was given.
    QCOMPARE(table->columnWidth(2), 300);
}

void TestChecklistReports::mainReportRefusals_data()
{
    // Each row leaves exactly one of the three required values empty.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("serial");
    QTest::newRow("empty serial number") << "A" << "1" << "";
    QTest::newRow("empty name") << "" << "1" << "SN1";
    QTest::newRow("empty employee number") << "A" << "" << "SN1";
}

void TestChecklistReports::mainReportRefusals()
{
    QFETCH(QString, name);
    QFETCH(QString, id);
    QFETCH(QString, serial);
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    fillTester(page, name, id);
    page.serialNumber = serial;
    // Without fillPage the other fields keep their defaults, so only the empty value can cause the
    // refusal.
    press(page, "pb_save_csv_2");
    // Exactly one message, and it is the refusal text.
    QCOMPARE(prompts.messages(), QStringList{"失败，测试人/工号/sn为空"});
    QCOMPARE(prompts.callsOf("warning").first().title, QStringLiteral("导出报告"));
    // A refusal creates no report folder at all.
    QVERIFY(!QFileInfo::exists(cwd.path("测试报告主表")));
}

using testsupport::Blocked;
using testsupport::Blocker;

namespace {

// What the tester is told of one report folder that failed.
QRegularExpression failureOf(const QString &folder, const QString &serial, Blocker blocker)
{
    // Native separators, so the expected text matches the paths the tester sees on the platform.
    const QString where = QDir::toNativeSeparators(folder);
    const QString reason = testsupport::reasonOf(blocker);
    // A file standing where the folder belongs is reported as a folder that cannot be created;
    // every other case names the file that could not be saved.
    if (blocker == Blocker::FileInFolderPlace)
        return QRegularExpression("^" + QRegularExpression::escape("无法创建文件夹 " + where + "（" + reason + "）") + "$");
    // The literal parts are escaped, while the time stays a pattern, since the exact second of the
    // export isn't known in advance.
    return QRegularExpression("^" + QRegularExpression::escape("无法保存 " + where + QDir::separator() + serial + "_") + kTimePattern
                              + QRegularExpression::escape(".xlsx（" + reason + "）") + "$");
}

} // namespace

void TestChecklistReports::mainReportFailureIsTold_data()
{
    QTest::addColumn<Blocker>("blocker");
    QTest::newRow("a file in the folder's place") << Blocker::FileInFolderPlace;
    QTest::newRow("folder without write permission") << Blocker::FolderLocked;
    QTest::newRow("full medium") << Blocker::FullMedium;
}

// Success stays on the debug output; a report that can't be written is told
// once, naming the folder or the file and why, and leaves no file behind.
void TestChecklistReports::mainReportFailureIsTold()
{
    QFETCH(Blocker, blocker);
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    fillPage(page, "SN1");
    const QString folder = cwd.path("测试报告主表");
    // Blocks the report folder in the way the row asks for.
    const Blocked held = testsupport::block(folder, blocker);
    // Skips when the block has no effect in this environment, as testsupport::block reports.
    if (held == Blocked::WritableAllTheSame)
        QSKIP(testsupport::kWritableAllTheSame);
    QCOMPARE(held, Blocked::Holds);
    // The debug failure line is expected only where the folder exists; a file in its place
    // produces no such line.
    if (blocker != Blocker::FileInFolderPlace)
        QTest::ignoreMessage(QtDebugMsg, "导出失败!");
    {
        // The full medium lasts only for the press, so it is gone before the folder is unblocked
        // and inspected.
        const testsupport::ScopedFullMedium medium(blocker);
        QVERIFY(medium.ok());
        press(page, "pb_save_csv_2");
    }
    // Unblocked before the checks, so the folder can be listed.
    testsupport::unblock(folder);

    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.calls.first().kind, QStringLiteral("warning"));
    QCOMPARE(prompts.calls.first().title, QStringLiteral("导出报告"));
    const QString text = prompts.calls.first().text;
    QVERIFY2(text.startsWith("导出失败："), qPrintable(text));
    // mid(5) skips the five-character prefix checked just above.
    QVERIFY2(failureOf(folder, "SN1", blocker).match(text.mid(5)).hasMatch(), qPrintable(text));
    // The blocking file is left in place; otherwise the folder must be completely empty, hidden
    // entries included, so no partial or temporary file remains.
    if (blocker == Blocker::FileInFolderPlace)
        QVERIFY(QFileInfo(folder).isFile());
    else
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// Reports of the same serial number and second (an export pressed twice, or
// a name taken already) never replace one another: the later takes "_2".
void TestChecklistReports::reportsNeverReplaceAnother()
{
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    fillPage(page, "SN1");
    // Every name the exports could take in the next two minutes is taken.
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList folders = {"测试报告主表", "高温测试"};
    for (const QString &folder : folders) {
        QVERIFY(QDir().mkpath(cwd.path(folder)));
        // Takes one name per second for each folder, in the serial_stamp.xlsx form the exports
        // use.
        for (int s = 0; s < 120; ++s) {
            QFile old(cwd.path(folder + "/SN1_" + now.addSecs(s).toString("yyyy-MM-dd_HH-mm-ss") + ".xlsx"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            // Three known bytes, so any overwritten file shows up in the comparison below.
            old.write("old");
        }
    }
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^导出成功:.*_2\\.xlsx$"));
    press(page, "pb_save_csv_2");
    // The category export also writes to the 高温测试 folder, so both folders face the same taken
    // names.
    press(page, "pb_save_csv_3");
    QCOMPARE(prompts.calls.size(), 0);
    for (const QString &folder : folders) {
        const QStringList files = xlsxFiles(cwd.path(folder));
        // 120 old files plus exactly one new one.
        QCOMPARE(files.size(), 121);
        int written = 0;
        for (const QString &file : files) {
            if (file.endsWith("_2.xlsx")) {
                ++written;
                // The new file must be a workbook the project's reader loads.
                QVERIFY(xlsx::Document(cwd.path(folder + "/" + file)).isLoaded());
            } else {
                QCOMPARE(readAll(cwd.path(folder + "/" + file)), QByteArray("old"));
            }
        }
        QCOMPARE(written, 1);
    }
}

void TestChecklistReports::categoryWorkbooks()
{
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    // Empty serial number, so every file name begins with the underscore.
    fillPage(page, "");
    press(page, "pb_save_csv_3");
    // A complete category export shows no message.
    QCOMPARE(prompts.calls.size(), 0);

    QTableWidget *table = page.findChild<QTableWidget *>("tableWidget");
    QString time;
    for (const Category &category : kCategories) {
        // An empty serial number names the files "_<time>.xlsx".
        const QString path = onlyWorkbook(cwd.path(category.folder));
        QVERIFY2(!path.isEmpty(), qPrintable(category.folder));
        const QString name = QFileInfo(path).fileName();
        QVERIFY2(QRegularExpression("^_" + kTimePattern + "\\.xlsx$").match(name).hasMatch(), qPrintable(name));
        if (time.isEmpty())
            time = name.mid(1, 19);
        QCOMPARE(name.mid(1, 19), time); // one time for all seven

        xlsx::Document doc(path);
        QVERIFY(doc.isLoaded());
        const QStringList heading = {"测试人工号", "SN", "测试项", "设备", "软件版本", "硬件版本", "测试时间"};
        // The time in row 2 column 7 is the same text as the stamp in the file name.
        const QStringList values = {"A-007", "", category.label, "3", "1.2.3", "4.5.6", time};
        for (int c = 1; c <= 7; ++c) {
            QCOMPARE(doc.read(1, c), heading.at(c - 1));
            QCOMPARE(doc.read(2, c), values.at(c - 1));
        }
        QCOMPARE(doc.read(3, 1), category.subTitle);
        QCOMPARE(doc.read(3, 2), QString());
        // Each listed table row fills columns 1 to 3 of workbook row 4 + i, and column 4 stays
        // empty.
        for (int i = 0; i < category.rows.size(); ++i) {
            const int r = category.rows.at(i);
            for (int c = 1; c <= 3; ++c)
                QCOMPARE(doc.read(4 + i, c), table->item(r, c)->text());
            QCOMPARE(doc.read(4 + i, 4), QString());
        }
        // The row after the last copied row is blank, so nothing extra is written.
        QCOMPARE(doc.read(4 + category.rows.size(), 1), QString());
        QCOMPARE(doc.read(4 + category.rows.size(), 2), QString());
    }
    // Only the seven category folders were made.
    QCOMPARE(QDir(cwd.dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), kCategories.size());
}

void TestChecklistReports::categoryWorkbookWithOpenpyxl()
{
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    // The slash becomes an underscore in the file name, while B2 keeps SN/9.
    fillPage(page, "SN/9");
    press(page, "pb_save_csv_3");
    const QString path = onlyWorkbook(cwd.path("噪音测试"));
    QVERIFY(!path.isEmpty());
    QVERIFY(QFileInfo(path).fileName().startsWith("SN_9_"));
    const QJsonObject book = inspectWithOpenpyxl(path);
    QVERIFY(!book.isEmpty());
    QCOMPARE(book.value("sheets").toArray(), QJsonArray{"Sheet1"});
    // Three heading rows plus the two noise rows give five rows and seven columns, with no merged
    // cells.
    QCOMPARE(book.value("maxRow").toInt(), 5);
    QCOMPARE(book.value("maxColumn").toInt(), 7);
    QCOMPARE(book.value("merged").toArray(), QJsonArray{});
    QCOMPARE(cellOf(book, 2, 2).value("value").toString(), QStringLiteral("SN/9"));
    QCOMPARE(cellOf(book, 2, 3).value("value").toString(), QStringLiteral("噪音测试"));
    QCOMPARE(cellOf(book, 3, 1).value("value").toString(), QStringLiteral("噪音功能测试"));
    QCOMPARE(cellOf(book, 4, 1).value("value").toString(), QStringLiteral("噪音异响测试"));
    QVERIFY(cellOf(book, 4, 2).value("value").toString().startsWith(QStringLiteral("噪声传感器")));
    QVERIFY(cellOf(book, 5, 2).value("value").toString().startsWith(QStringLiteral("检测")));
    QCOMPARE(cellOf(book, 5, 3).value("value").toString(), QStringLiteral("不合格"));
    // Default format everywhere: no bold, no fill.
    for (const QJsonValue &v : book.value("cells").toObject()) {
        QVERIFY(!v.toObject().value("bold").toBool());
        QVERIFY(v.toObject().value("fill").isNull());
    }
}

void TestChecklistReports::categoryEmptyEmployeeNumber()
{
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    fillPage(page, "SN2");
    // Cleared after fillPage, so only the employee number is missing.
    page.findChild<QLineEdit *>("le_id")->clear();
    press(page, "pb_save_csv_3");
    // The warning appears, yet all seven workbooks are still written, each with an empty A2 and
    // the serial number in B2.
    QCOMPARE(prompts.messages(), QStringList{"工号为空"});
    QCOMPARE(prompts.callsOf("warning").first().title, QStringLiteral("输入工号"));
    for (const Category &category : kCategories) {
        const QString path = onlyWorkbook(cwd.path(category.folder));
        QVERIFY2(!path.isEmpty(), qPrintable(category.folder));
        xlsx::Document doc(path);
        QVERIFY(doc.isLoaded());
        QCOMPARE(doc.read(1, 1), QStringLiteral("测试人工号"));
        QCOMPARE(doc.read(2, 1), QString());
        QCOMPARE(doc.read(2, 2), QStringLiteral("SN2"));
    }
}

void TestChecklistReports::categoryFailuresAreTold_data()
{
    QTest::addColumn<Blocker>("blocker");
    QTest::addColumn<QStringList>("blocked"); // the category folders blocked
    // Blocked folders are listed in the order of kCategories; the test expects the failure lines
    // in this order.
    QTest::newRow("a file in the third folder's place: the others written")
        << Blocker::FileInFolderPlace << QStringList{"供电测试"};
    QTest::newRow("first and last folders without write permission: the others written")
        << Blocker::FolderLocked << QStringList{"单指功能测试", "手指检查"};
    QTest::newRow("full medium: none written, every one named") << Blocker::FullMedium
                                                                << QStringList{"单指功能测试", "通讯接口测试", "供电测试", "手指运动测试",
                                                                               "噪音测试", "高温测试", "手指检查"};
}

// A category that can't be written stops none of the others; the ones that
// failed are told together, once, each with where and why, and leave no file.
void TestChecklistReports::categoryFailuresAreTold()
{
    QFETCH(Blocker, blocker);
    QFETCH(QStringList, blocked);
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    fillPage(page, "SN3");
    for (const QString &folder : blocked) {
        // Blocks each listed folder; if any block has no effect here, the whole row is skipped.
        const Blocked held = testsupport::block(cwd.path(folder), blocker);
        if (held == Blocked::WritableAllTheSame)
            QSKIP(testsupport::kWritableAllTheSame);
        QCOMPARE(held, Blocked::Holds);
    }
    if (blocker != Blocker::FileInFolderPlace) {
        // One debug failure line per blocked folder; a file in a folder's place gives none.
        for (int i = 0; i < blocked.size(); ++i)
            QTest::ignoreMessage(QtDebugMsg, "导出失败！");
    }
    {
        const testsupport::ScopedFullMedium medium(blocker);
        QVERIFY(medium.ok());
        press(page, "pb_save_csv_3");
    }
    for (const QString &folder : blocked)
        testsupport::unblock(cwd.path(folder));

    for (const Category &category : kCategories) {
        if (blocked.contains(category.folder)) {
            if (blocker == Blocker::FileInFolderPlace)
                QVERIFY(QFileInfo(cwd.path(category.folder)).isFile());
            else
                QCOMPARE(QDir(cwd.path(category.folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                         QStringList());
        } else {
            // Every category that was not blocked still gets exactly one workbook.
            QCOMPARE(xlsxFiles(cwd.path(category.folder)).size(), 1);
        }
    }

    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.calls.first().kind, QStringLiteral("warning"));
    QCOMPARE(prompts.calls.first().title, QStringLiteral("导出报告"));
    // One warning holds everything: a heading line, one line per failure, and a closing line.
    QStringList lines = prompts.calls.first().text.split('\n');
    QCOMPARE(lines.takeFirst(), QStringLiteral("以下报告导出失败："));
    // The closing line saying the rest were exported appears only when at least one category was
    // written; in the full-medium row every category is blocked, so it is absent.
    if (blocked.size() < kCategories.size())
        QCOMPARE(lines.takeLast(), QStringLiteral("其余报告已导出。"));
    QCOMPARE(lines.size(), blocked.size());
    for (int i = 0; i < blocked.size(); ++i) {
        // Each failure line begins with the folder name and a full-width colon; the rest matches
        // the same text as the main report's failure.
        const QString prefix = blocked.at(i) + "：";
        QVERIFY2(lines.at(i).startsWith(prefix), qPrintable(lines.at(i)));
        QVERIFY2(failureOf(cwd.path(blocked.at(i)), "SN3", blocker).match(lines.at(i).mid(prefix.size())).hasMatch(),
                 qPrintable(lines.at(i)));
    }
}

void TestChecklistReports::csvLine_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << QStringList{"a", "b", "c"} << "a,b,c";
    // Three empty fields give just two commas, with no quotes.
    QTest::newRow("empty fields") << QStringList{"", "", ""} << ",,";
    // A space alone is written as is, without quotes.
    QTest::newRow("single space") << QStringList{" ", "x"} << " ,x";
    QTest::newRow("comma") << QStringList{"24V,27V"} << "\"24V,27V\"";
    QTest::newRow("double quote") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
    QTest::newRow("only a quote") << QStringList{"\""} << "\"\"\"\"";
    // A line feed forces quotes, but a carriage return on its own does not.
    QTest::newRow("line feed") << QStringList{"a\nb", "c"} << "\"a\nb\",c";
    QTest::newRow("carriage return alone") << QStringList{"a\rb"} << "a\rb";
    // No fields give an empty line.
    QTest::newRow("no fields") << QStringList{} << "";
}

void TestChecklistReports::csvLine()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, line);
    // csvLine is static, so no page is needed here.
    QCOMPARE(TableWidgets::csvLine(fields), line);
}

void TestChecklistReports::csvHasExactBytes()
{
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    fillTester(page, "A", "1");
    // The serial number never reaches the CSV; the third line holds "sn,test" whatever it is set
    // to.
    page.serialNumber = "SN-NOT-IN-CSV";
    page.setResultText(0, 4, "合格");
    page.setResultText(19, 4, "不合格");
    page.setResultText(30, 7, "1.5");
    page.setResultText(30, 10, "0.2");
    const QString file = cwd.path("out.csv");
    // The fake save dialog returns this queued name.
    prompts.fileNames.enqueue(file);
    press(page, "pb_save_csv");

    QCOMPARE(prompts.count("getSaveFileName"), 1);
    QCOMPARE(prompts.callsOf("getSaveFileName").first().title, QStringLiteral("保存 CSV 文件"));
    QCOMPARE(prompts.callsOf("getSaveFileName").first().text, QStringLiteral("CSV 文件 (*.csv)"));
    QCOMPARE(prompts.messages(), QStringList{"CSV文件已保存！"});
    QCOMPARE(prompts.callsOf("information").first().title, QStringLiteral("成功"));

    const QByteArray bytes = readAll(file);
    // A UTF-8 byte order mark appears exactly once, at the very start.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!bytes.mid(3).contains("\xEF\xBB\xBF"));
    // Lines end with a line feed only, and the last line is ended too.
    QVERIFY(bytes.endsWith("\n"));
    QVERIFY(!bytes.contains('\r'));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split('\n');
    // Splitting 43 terminated lines gives 44 parts, the last one empty.
    QCOMPARE(lines.size(), 43 + 1); // 43 lines, each ended by "\n"
    QCOMPARE(lines.last(), QString());

    QCOMPARE(lines.at(0), QStringLiteral("测试人,A"));
    QCOMPARE(lines.at(1), QStringLiteral("工号,1"));
    QCOMPARE(lines.at(2), QStringLiteral("sn,test"));
    // The CSV header has ten fields, including the button column that the workbook leaves out.
    QCOMPARE(lines.at(3), QStringLiteral("序号,分类,测试项,合格/不合格,设置按钮, ,备注,备注,备注,备注"));
    QCOMPARE(lines.at(4), QStringLiteral("1,大拇指功能测试,检查老化各自由度关节运动是否异常,合格,,,,,,"));
    QCOMPARE(lines.at(5), QStringLiteral("2,四指功能测试,检查老化各自由度关节运动是否异常,,,,,,,"));
    // A description containing a comma is quoted.
    QCOMPARE(lines.at(4 + 6), QStringLiteral("4,供电测试,\"供电电压分别使用24V,27V\",,,,,,,"));
    QVERIFY(lines.at(4 + 19).endsWith(QStringLiteral(",不合格,,,,,,")));
    // Rows of a merged span repeat its texts.
    for (int r = 23; r <= 27; ++r)
        QVERIFY2(lines.at(4 + r).startsWith(QStringLiteral("14,灵巧⼿⼿指⼒测试,准备测试⽤的⼯装")), qPrintable(lines.at(4 + r)));
    // The servo values sit in the last five fields, so the CSV row of table row 30 ends
    // "2号,1.5,,,0.2".
    QVERIFY(lines.at(4 + 27).endsWith(QStringLiteral(",,,10号,,,,")));
    QVERIFY(lines.at(4 + 28).endsWith(QStringLiteral("精度±2,,,舵机,最大值,中间值,最小值,差值")));
    QVERIFY(lines.at(4 + 30).endsWith(QStringLiteral("精度±2,,,2号,1.5,,,0.2")));
    QCOMPARE(lines.at(4 + 22), QStringLiteral("13,老化测试,\"进⾏全⾃由度空载⽼化2H,记录温度\",,,,,,,"));
    // Every line holds 2 (lines 1-3) or 10 fields, and the button column is
    // always an empty field.
    for (int i = 0; i < 43; ++i) {
        // These lines have no embedded line feeds, so a physical line is one record here.
        const QStringList fields = csvFields(lines.at(i));
        QCOMPARE(fields.size(), i < 3 ? 2 : 10);
        // The button column is field 4, and it is empty on every body line.
        if (i >= 4)
            QCOMPARE(fields.at(4), QString());
    }
}

void TestChecklistReports::csvQuotesTesterFields()
{
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    // A comma and quotes in the name, and a comma in the employee number, all force quoting.
    fillTester(page, "Li, \"Bo\"", "7,7");
    page.setResultText(9, 4, "line1\nline2");
    // A carriage return alone is written unquoted, as in csvLine's data.
    page.setResultText(10, 4, "cr\ronly");
    const QString file = cwd.path("quoted.csv");
    // An existing file is replaced.
    {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // 10000 bytes, more than the new CSV, so a file that was written over but not truncated
        // would keep trailing x's.
        old.write(QByteArray(10000, 'x'));
    }
    prompts.fileNames.enqueue(file);
    press(page, "pb_save_csv");
    QCOMPARE(prompts.messages(), QStringList{"CSV文件已保存！"});

    // Skips the three-byte byte order mark.
    const QString content = QString::fromUtf8(readAll(file).mid(3));
    QVERIFY(!content.contains(QStringLiteral("xxxx")));
    const QStringList lines = content.split('\n');
    QCOMPARE(lines.at(0), QStringLiteral("测试人,\"Li, \"\"Bo\"\"\""));
    QCOMPARE(lines.at(1), QStringLiteral("工号,\"7,7\""));
    // The line feed inside the quoted result splits the physical line.
    QCOMPARE(lines.at(4 + 9), QStringLiteral("5,手指运动测试,测试过程无卡顿，无报警，合格,\"line1"));
    QCOMPARE(lines.at(4 + 10), QStringLiteral("line2\",,,,,,"));
    QVERIFY(lines.at(4 + 11).endsWith(QStringLiteral(",cr\ronly,,,,,,")));
    // The line feed inside the quoted result adds one physical line to the 43.
    QCOMPARE(lines.size(), 43 + 2);
}

void TestChecklistReports::csvRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("file"); // "" cancels the dialog; "<tmp>/" is the temporary folder
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("full"); // "<tmp>/a.csv" holds an old list, and there is no room for the new one

    QTest::newRow("empty name") << "" << "1" << "<tmp>/a.csv" << QStringList{"用户名或工号输入为空"} << "警告" << false
                                << false;
    QTest::newRow("empty number") << "A" << "" << "<tmp>/a.csv" << QStringList{"用户名或工号输入为空"} << "警告" << false
                                  << false;
    // An empty name from the dialog means cancelled: nothing is shown and nothing is written.
    QTest::newRow("cancelled") << "A" << "1" << "" << QStringList{} << "" << true << false;
    QTest::newRow("folder missing") << "A" << "1" << "<tmp>/no/such/folder/a.csv" << QStringList{"无法创建文件！"}
                                    << "错误" << true << false;
    // A device is never replaced by a file.
    QTest::newRow("not a regular file") << "A" << "1" << "/dev/full" << QStringList{"无法创建文件！"} << "错误" << true
                                        << false;
    // The old file is there and the new one does not fit; the old contents must survive.
    QTest::newRow("disk full: the old file kept") << "A" << "1" << "<tmp>/a.csv" << QStringList{"CSV文件保存失败！"}
                                                  << "错误" << true << true;
}

void TestChecklistReports::csvRefusals()
{
    QFETCH(QString, name);
    QFETCH(QString, id);
    QFETCH(QString, file);
    QFETCH(QStringList, messages);
    QFETCH(QString, title);
    QFETCH(bool, asked);
    QFETCH(bool, full);
    if (file == QLatin1String("/dev/full") && !QFile::exists(file))
        QSKIP("no /dev/full here");
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    fillTester(page, name, id);
    // Swaps the marker for the real temporary folder, so the data rows need no fixed paths.
    file.replace("<tmp>/", cwd.dir.path() + "/");
    if (full) {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Five known bytes to compare against once the failed save is over.
        old.write("old,\n");
    }
    prompts.fileNames.enqueue(file);
    {
        std::optional<FileSizeLimit> limit;
        // A file size limit of 16, which the new list cannot fit in; it ends when the scope closes
        // after the press.
        if (full)
            limit.emplace(16);
        QVERIFY(!limit || limit->ok());
        press(page, "pb_save_csv");
    }

    // The dialog is skipped only when the name or number is missing.
    QCOMPARE(prompts.count("getSaveFileName"), asked ? 1 : 0);
    QCOMPARE(prompts.messages(), messages);
    // No refusal may also claim success.
    QCOMPARE(prompts.count("information"), 0);
    if (!messages.isEmpty())
        QCOMPARE(prompts.callsOf("warning").first().title, title);
    if (full) {
        // The old contents stay, and no other entry, hidden ones included, is left beside the
        // file.
        QCOMPARE(readAll(cwd.path("a.csv")), QByteArray("old,\n"));
        QCOMPARE(QDir(cwd.dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList{"a.csv"});
        return;
    }
    // Every other row leaves the temporary folder empty.
    QVERIFY(!QFile::exists(cwd.path("a.csv")));
    QCOMPARE(QDir(cwd.dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    if (file == QLatin1String("/dev/full"))
        QVERIFY(!QFileInfo(file).isFile());
}

// Creates the application object the widgets need and runs every private slot of the test class.
QTEST_MAIN(TestChecklistReports)
#include "tst_checklistreports.moc"
