// The calibration workbook on its own: what a save writes (read back by our
// reader and by openpyxl), that saves never replace one another, and how a
// workbook is read, bad ones refused whole.

#include "engineering/calibrationworkbook.h"
#include "tests/support/openpyxlrunner.h"
#include "tests/workbook/zipfixture.h"
#include "workbook/xlsxdocument.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the test body in a fresh current directory, where reports go.
struct TempCurrentDir
{
    QTemporaryDir dir;
    // Initialized from the current path before the constructor body switches directory, because
    // members are set up before the body runs; this is what the destructor restores.
    QString previous = QDir::currentPath();
    TempCurrentDir() { QDir::setCurrent(dir.path()); }
    // Restores the old directory in the destructor body, which runs before the member dir is
    // destroyed, so the process never stays inside a removed directory.
    ~TempCurrentDir() { QDir::setCurrent(previous); }
    QString path(const QString &name) const { return dir.filePath(name); }
};

// A fixed moment, so the file names and the time cell the tests expect are fixed strings.
const QDateTime kTime(QDate(2026, 3, 7), QTime(9, 5, 4));

// Joint j gets lower limit 10*j and upper limit 4000-j; for example, joint 3 gets 30 and 3997.
// These are the same formulas the expected lambda in saveWritesTheLayout uses.
calibration::JointLimits tenJoints()
{
    calibration::JointLimits limits;
    for (int joint = 1; joint <= 10; ++joint)
        limits[joint] = {uint16_t(10 * joint), uint16_t(4000 - joint)};
    return limits;
}

// Every cell of the first sheet as openpyxl sees it: value and type.
QJsonObject openpyxlCells(const QString &path)
{
    // Only cells whose value is not None are printed, so a cell that was never written is absent
    // from the map instead of showing an empty value. The caller gets the printed JSON as an
    // object with "sheets" and "cells".
    static const char *script = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            cells[c.coordinate] = {'value': c.value, 'type': type(c.value).__name__}
print(json.dumps({'sheets': wb.sheetnames, 'cells': cells}))
)PY";
    return openpyxl::run(QString::fromUtf8(script), {path});
}

// Writes a workbook with openpyxl: cells given as "B5=100" (text) or
// "B5=#2.5" (a number).
bool writeWithOpenpyxl(const QString &path, const QStringList &cells)
{
    // Argument 1 is the path and the rest are cells. The split happens at the first '=', and a
    // leading '#' turns the rest into a float, so "#4E3" is stored as the number 4000.0.
    static const char *script = R"PY(
import json, sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
for cellText in sys.argv[2:]:
    ref, value = cellText.split('=', 1)
    ws[ref] = float(value[1:]) if value.startswith('#') else value
wb.save(sys.argv[1])
print(json.dumps({'ok': True}))
)PY";
    // If the script fails and the object has no "ok" key, toBool yields false and the caller's
    // QVERIFY fails.
    return openpyxl::run(QString::fromUtf8(script), QStringList{path} + cells).value("ok").toBool();
}

// Writes cells with our own writer: "B5=100" text, "B5=#2.5" a number,
// "C500=~" a formatted cell without a value.
bool writeCells(const QString &path, const QStringList &cells)
{
    xlsx::Document doc;
    for (const QString &cellText : cells) {
        // Splits at the first '=', so a text value may itself contain '='.
        const int eq = cellText.indexOf('=');
        const QString ref = cellText.left(eq);
        const QString value = cellText.mid(eq + 1);
        // A reference must be capital letters followed by digits; any other form makes the whole
        // write fail before anything is saved.
        const QRegularExpressionMatch m = QRegularExpression("^([A-Z]+)(\\d+)$").match(ref);
        if (!m.hasMatch())
            return false;
        // Only the first letter counts, so "C5" maps to column 3, and references are meant to stay
        // within A to Z.
        const int column = m.captured(1).at(0).unicode() - 'A' + 1;
        const int row = m.captured(2).toInt();
        bool ok = false;
        // "#99.4" becomes the number 99.4, while "  2000 " without '#' stays text, spaces
        // included.
        if (value.startsWith('#')) {
            ok = doc.write(row, column, value.mid(1).toDouble());
        } else if (value == QLatin1String("~")) {
            xlsx::Format bold;
            bold.bold = true;
            ok = doc.write(row, column, QString(), bold);
        } else {
            ok = doc.write(row, column, value);
        }
        if (!ok)
            return false;
    }
    // The file is saved only after every cell was written.
    return doc.saveAs(path);
}

// The header rows of a workbook for serial number "SN1", then joint rows.
QStringList header()
{
    // Rows 1 to 4 as the reader expects them, with the serial number in A2 and the column labels
    // in row 4.
    return {"A1=SN", "B1=测试项目", "A2=SN1", "B2=标定数据", "A3=当前设备限位情况", "A4=当前关节", "B4=低限位", "C4=高限位"};
}

// Joint j goes in row j+4, all as text. For example, joint 3 gives A7 "3#", B7 "30" and C7 "3997";
// the value "3#" does not start with '#', so it stays text.
QStringList jointRows(int first, int last)
{
    QStringList cells;
    for (int joint = first; joint <= last; ++joint) {
        const int row = joint + 4;
        cells << QStringLiteral("A%1=%2#").arg(row).arg(joint) << QStringLiteral("B%1=%2").arg(row).arg(joint * 10)
              << QStringLiteral("C%1=%2").arg(row).arg(4000 - joint);
    }
    return cells;
}

// Limit rows as "joint:lower:upper".
QStringList rowsText(const std::vector<calibration::LimitRow> &rows)
{
    // Turns read rows into strings so QCOMPARE can show which joint differs.
    QStringList out;
    for (const calibration::LimitRow &r : rows)
        out << QStringLiteral("%1:%2:%3").arg(r.joint).arg(r.lower).arg(r.upper);
    return out;
}

// Mirrors jointRows' numbers, so a workbook written from jointRows(first, last) should read back
// as this list.
QStringList expectedRows(int first, int last)
{
    QStringList out;
    for (int joint = first; joint <= last; ++joint)
        out << QStringLiteral("%1:%2:%3").arg(joint).arg(joint * 10).arg(4000 - joint);
    return out;
}

} // namespace

// read runs once per row that read_data adds; the other slots each run on their own.
class TestCalibrationWorkbook : public QObject
{
    Q_OBJECT
private slots:
    void saveWritesTheLayout();
    void saveBeforeAnyRefresh();
    void savesOfOneSecondKeepEachOther();
    void saveWithoutAFolderFails();
    void read_data();
    void read();
};

void TestCalibrationWorkbook::saveWritesTheLayout()
{
    // save writes into a folder under the current directory, so each test gets its own.
    TempCurrentDir cwd;
    // Besides the serial number in A2, the three remaining fields land in C2, D2 and E2, as the
    // expected second row shows.
    const calibration::WorkbookHeader header{QStringLiteral("TH-0123456789-ABCDE"), QStringLiteral("1"),
                                             QStringLiteral("1.2.3"), QStringLiteral("4.5.6")};
    // The file name is the serial number, "_", the time text and ".xlsx", inside the folder 标定文件.
    const QString path = calibration::save(header, tenJoints(), kTime).path;
    QCOMPARE(path, cwd.path(QStringLiteral("标定文件/TH-0123456789-ABCDE_2026-03-07_09-05-04.xlsx")));

    const QStringList rows[] = {
        {"SN", "测试项目", "设备型号", "软件版本", "硬件版本", "标定时间"},
        {"TH-0123456789-ABCDE", "标定数据", "1", "1.2.3", "4.5.6", "2026-03-07_09-05-04"},
        {"当前设备限位情况"},
        {"当前关节", "低限位", "高限位"},
    };
    // Gives what cell (row, column) should hold. Rows 1 to 4 come from the table, with cells past
    // a row's end empty. Rows 5 to 14 are joints: for example, (7, 2) is joint 3, giving "30".
    // Anything else, such as row 15 or column 4 of a joint row, is empty.
    auto expected = [&](int row, int column) -> QString {
        if (row <= 4)
            return column <= rows[row - 1].size() ? rows[row - 1].at(column - 1) : QString();
        const int joint = row - 4;
        if (joint > 10 || column > 3)
            return QString();
        return column == 1 ? QStringLiteral("%1#").arg(joint)
                           : QString::number(column == 2 ? 10 * joint : 4000 - joint);
    };

    // Our reader: the used range is the layout, every cell as written.
    const xlsx::Document doc(path);
    QVERIFY(doc.isLoaded());
    // Four header rows plus ten joints give 14 rows, and the widest header row ends at column F.
    QCOMPARE(doc.dimension().lastRow, 14);
    QCOMPARE(doc.dimension().lastColumn, 6);
    // Both loops go one row and one column past the layout, to show nothing is written beyond it.
    for (int row = 1; row <= 15; ++row) {
        for (int column = 1; column <= 7; ++column)
            QCOMPARE(doc.read(row, column), expected(row, column));
    }

    // openpyxl: the same cells, each one a text, on the library's one sheet.
    if (!openpyxl::available())
        QSKIP("/usr/bin/python3 has no openpyxl");
    const QJsonObject book = openpyxlCells(path);
    // Exactly one sheet, named "Sheet1".
    QCOMPARE(book.value("sheets").toArray(), QJsonArray({"Sheet1"}));
    const QJsonObject cells = book.value("cells").toObject();
    int count = 0;
    for (int row = 1; row <= 15; ++row) {
        for (int column = 1; column <= 7; ++column) {
            const QString want = expected(row, column);
            // Builds the coordinate, such as "C7", from the column number; one letter suffices up
            // to column 7.
            const QJsonObject cell = cells.value(QString(QChar('A' + column - 1)) + QString::number(row)).toObject();
            if (want.isEmpty()) {
                // Where nothing is expected, openpyxl must report no value at all.
                QVERIFY(cell.isEmpty());
                continue;
            }
            ++count;
            QCOMPARE(cell.value("value").toString(), want);
            // Limits are written as text cells, not numeric ones, so openpyxl reports the Python
            // type str.
            QCOMPARE(cell.value("type").toString(), QStringLiteral("str"));
        }
    }
    // With every expected cell found, an equal count means openpyxl saw no cell outside the
    // compared grid.
    QCOMPARE(cells.size(), count);
}

void TestCalibrationWorkbook::saveBeforeAnyRefresh()
{
    // No serial number, no labels, no limits: rows 1 to 4 only, under a name
    // that begins with "_".
    TempCurrentDir cwd;
    // Empty header and no limits: the name starts with "_" because the serial number is empty.
    const QString path = calibration::save(calibration::WorkbookHeader{}, calibration::JointLimits{}, kTime).path;
    QCOMPARE(path, cwd.path(QStringLiteral("标定文件/_2026-03-07_09-05-04.xlsx")));
    const xlsx::Document doc(path);
    // Only the four header rows are written when there are no joints.
    QCOMPARE(doc.dimension().lastRow, 4);
    QCOMPARE(doc.read(QStringLiteral("A2")), QString());
    QCOMPARE(doc.read(QStringLiteral("B2")), QStringLiteral("标定数据"));
    QCOMPARE(doc.read(QStringLiteral("F2")), QStringLiteral("2026-03-07_09-05-04"));
    QCOMPARE(doc.read(QStringLiteral("C4")), QStringLiteral("高限位"));
    // Read back, it has nothing to load.
    QCOMPARE(calibration::read(path).error, calibration::ReadResult::NoLimits);
}

void TestCalibrationWorkbook::savesOfOneSecondKeepEachOther()
{
    TempCurrentDir cwd;
    calibration::WorkbookHeader header;
    header.serialNumber = QStringLiteral("SN1");
    // Joint 1 with lower 1 and upper 2; the second save has 3 and 4, so the two files can be told
    // apart.
    calibration::JointLimits first{{1, {1, 2}}};
    calibration::JointLimits second{{1, {3, 4}}};
    const QString a = calibration::save(header, first, kTime).path;
    // Same serial number and same time give the same name, so the second save gets the suffix "_2"
    // instead of replacing the first file.
    const QString b = calibration::save(header, second, kTime).path;
    QCOMPARE(a, cwd.path(QStringLiteral("标定文件/SN1_2026-03-07_09-05-04.xlsx")));
    QCOMPARE(b, cwd.path(QStringLiteral("标定文件/SN1_2026-03-07_09-05-04_2.xlsx")));
    // B5 holds joint 1's lower limit, so 1 and 3 show each file kept its own data.
    QCOMPARE(xlsx::Document(a).read(5, 2), QStringLiteral("1"));
    QCOMPARE(xlsx::Document(b).read(5, 2), QStringLiteral("3"));
    // The sheet's time is the moment of the save, the same in both.
    QCOMPARE(xlsx::Document(b).read(QStringLiteral("F2")), QStringLiteral("2026-03-07_09-05-04"));
}

void TestCalibrationWorkbook::saveWithoutAFolderFails()
{
    TempCurrentDir cwd;
    // A plain file named like the folder keeps the folder from being created; save then reports
    // failure with an empty path.
    QFile blocker(cwd.path(QStringLiteral("标定文件")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QCOMPARE(calibration::save(calibration::WorkbookHeader{}, tenJoints(), kTime).path, QString());
}

void TestCalibrationWorkbook::read_data()
{
    using R = calibration::ReadResult;
    // writer: "ours", "openpyxl", "raw" (bytes of a file), "none", "bomb" (cells: "strings",
    // "cells" or "rows", and a count), "sparse" (cells: the file's size)
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("where");          // "row:column" of a refused cell
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("message");

    // A complete workbook: header plus joints 1 to 10 in rows 5 to 14.
    const QStringList all = header() + jointRows(1, 10);
    QTest::newRow("ten joints") << "ours" << all << int(R::None) << "" << expectedRows(1, 10) << "";
    // Numeric cells from openpyxl: 2.5 is expected as 3 and 4E3 as 4000, and 0 and -1 are expected
    // as 0 and 65535. The serial number is not checked for this writer.
    QTest::newRow("spreadsheet numbers, not texts")
        << "openpyxl" << QStringList{"A2=SN1", "B5=#100", "C5=#4000", "B6=#2.5", "C6=#4E3", "B7=#0", "C7=#-1"}
        << int(R::None) << "" << QStringList{"1:100:4000", "2:3:4000", "3:0:65535"} << "";
    // 99.4 rounds to 99, and the text "  2000 " with spaces around it reads as 2000.
    QTest::newRow("a cell that is no whole number counts as its nearest")
        << "ours" << QStringList{"B5=#99.4", "C5=  2000 "} << int(R::None) << "" << QStringList{"1:99:2000"} << "";
    QTest::newRow("column A is not looked at")
        << "ours" << QStringList{"A5=x", "B5=1", "C5=2", "B6=3", "C6=4"} << int(R::None) << ""
        << QStringList{"1:1:2", "2:3:4"} << "";
    // Without A1 the used range starts at row 2, yet the joint in row 14 must still be read.
    QTest::newRow("used range from row 2 still reads the last row")
        << "ours" << QStringList{"A2=SN1"} + jointRows(1, 10) << int(R::None) << "" << expectedRows(1, 10) << "";
    // The formatted cells push the used range to row 1000, but empty rows after the joints add no
    // joints.
    QTest::newRow("formatted empty rows after the joints are no joints")
        << "ours" << all + QStringList{"C500=~", "A1000=~"} << int(R::None) << "" << expectedRows(1, 10) << "";
    // C1048576 is in the last row a sheet can have; the reader looks only at a capped number of
    // rows, so this value is never reached.
    QTest::newRow("huge used range: only the capped rows are looked at")
        << "ours" << all + QStringList{"C1048576=5"} << int(R::None) << "" << expectedRows(1, 10) << "";
    // No fixed joint count: joints 11 and 12 in rows 15 and 16 are read too.
    QTest::newRow("rows after the tenth joint are kept as joints")
        << "ours" << header() + jointRows(1, 12) << int(R::None) << "" << expectedRows(1, 12) << "";
    // No file at all and a plain-text file both give Unreadable with the same message.
    QTest::newRow("no file") << "none" << QStringList{} << int(R::Unreadable) << "" << QStringList{}
                             << QStringLiteral("无法打开文件！");
    QTest::newRow("not a workbook") << "raw" << QStringList{"SN,1,2"} << int(R::Unreadable) << "" << QStringList{}
                                    << QStringLiteral("无法打开文件！");
    // Far more than a calibration workbook holds is refused before it costs
    // the page (whose thread reads it) more than a calibration workbook would.
    const QString tooLarge = QStringLiteral("表格过大，不是标定文件");
    // Each bomb is a zip whose stored size is small but whose content is large; the reader must
    // refuse it by counting.
    QTest::newRow("shared-strings bomb: 60 MB from some 100 KB")
        << "bomb" << QStringList{"strings", "3500000"} << int(R::TooLarge) << "" << QStringList{} << tooLarge;
    // Boundary pairs: kMaxWorkbookCells shared strings or cells are read, while one more is
    // refused. The accepted workbooks hold no joints, so they end as NoLimits.
    QTest::newRow("one shared string more than the cells it could fill")
        << "bomb" << QStringList{"strings", QString::number(calibration::kMaxWorkbookCells + 1)} << int(R::TooLarge)
        << "" << QStringList{} << tooLarge;
    QTest::newRow("one cell more than the workbook holds")
        << "bomb" << QStringList{"cells", QString::number(calibration::kMaxWorkbookCells + 1)} << int(R::TooLarge)
        << "" << QStringList{} << tooLarge;
    QTest::newRow("as many shared strings as the workbook holds are read")
        << "bomb" << QStringList{"strings", QString::number(calibration::kMaxWorkbookCells)} << int(R::NoLimits)
        << "" << QStringList{} << QStringLiteral("表格中没有关节限位");
    QTest::newRow("as many cells as the workbook holds are read")
        << "bomb" << QStringList{"cells", QString::number(calibration::kMaxWorkbookCells)} << int(R::NoLimits) << ""
        << QStringList{} << QStringLiteral("表格中没有关节限位");
    // Empty row elements carry no cells but still count against kMaxWorkbookMarkup.
    QTest::newRow("rows of nothing, more than a workbook's markup")
        << "bomb" << QStringList{"rows", QString::number(calibration::kMaxWorkbookMarkup + 1)} << int(R::TooLarge)
        << "" << QStringList{} << tooLarge;
    // The file is only extended, not filled, so it is one byte over kMaxWorkbookBytes at little
    // cost on disk.
    QTest::newRow("a file larger than a workbook")
        << "sparse" << QStringList{QString::number(calibration::kMaxWorkbookBytes + 1)} << int(R::TooLarge) << ""
        << QStringList{} << tooLarge;
    QTest::newRow("nothing after the header") << "ours" << header() << int(R::NoLimits) << "" << QStringList{}
                                              << QStringLiteral("表格中没有关节限位");
    QTest::newRow("an empty sheet") << "ours" << QStringList{} << int(R::NoLimits) << "" << QStringList{}
                                    << QStringLiteral("表格中没有关节限位");
    // The negative lookahead drops only "C7=...", which is joint 3's upper limit, so the error
    // points to row 7, column 3.
    QTest::newRow("missing upper limit")
        << "ours" << header() + jointRows(1, 10).filter(QRegularExpression("^(?!C7=)")) << int(R::MissingCell)
        << "7:3" << QStringList{} << QStringLiteral("表格第7行缺少高限位");
    // Joint 3 is left out, so row 7 is empty, and its first missing cell is the lower limit in
    // column 2.
    QTest::newRow("blank row between joints")
        << "ours" << header() + jointRows(1, 2) + jointRows(4, 10) << int(R::MissingCell) << "7:2" << QStringList{}
        << QStringLiteral("表格第7行缺少低限位");
    // B9 is written a second time as "abc", and the reader is expected to refuse it at row 9,
    // column 2.
    QTest::newRow("text in a number cell")
        << "ours" << all + QStringList{"B9=abc"} << int(R::NotANumber) << "9:2" << QStringList{}
        << QStringLiteral("表格第9行的低限位不是有效数值");
    // 1E20 is a number but lies beyond any limit, so it is refused as not a valid value.
    QTest::newRow("number beyond any limit")
        << "ours" << all + QStringList{"C5=#1E20"} << int(R::NotANumber) << "5:3" << QStringList{}
        << QStringLiteral("表格第5行的高限位不是有效数值");
    // "inf" is written as text, without '#', and is refused even though it reads as infinity.
    QTest::newRow("not a finite number")
        << "ours" << all + QStringList{"C6=inf"} << int(R::NotANumber) << "6:3" << QStringList{}
        << QStringLiteral("表格第6行的高限位不是有效数值");
}

void TestCalibrationWorkbook::read()
{
    QFETCH(QString, writer);
    QFETCH(QStringList, cells);
    QFETCH(int, error);
    QFETCH(QString, where);
    QFETCH(QStringList, rows);
    QFETCH(QString, message);

    // Each data row gets a fresh directory, so no file from another row is seen.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    if (writer == QLatin1String("ours")) {
        QVERIFY(writeCells(path, cells));
    } else if (writer == QLatin1String("openpyxl")) {
        if (!openpyxl::available())
            QSKIP("/usr/bin/python3 has no openpyxl");
        QVERIFY(writeWithOpenpyxl(path, cells));
    } else if (writer == QLatin1String("raw")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(cells.join('\n').toUtf8());
    } else if (writer == QLatin1String("bomb")) {
        // For a bomb, the first entry names the kind and the second the count.
        const qsizetype count = cells.at(1).toLongLong();
        const QString kind = cells.at(0);
        // "strings" and "cells" use the fixture's builders; the other kind, "rows", is a sheet of
        // count empty row elements.
        QVERIFY(zipfixture::writeZip(path, kind == QLatin1String("strings") ? zipfixture::manySharedStrings(count)
                                           : kind == QLatin1String("cells")
                                               ? zipfixture::manyCells(count)
                                               : zipfixture::workbook(zipfixture::sheet(QByteArray("<row/>").repeated(count)))));
    } else if (writer == QLatin1String("sparse")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // resize extends the empty file to the given size without writing content.
        QVERIFY(f.resize(cells.at(0).toLongLong()));
    }

    const calibration::ReadResult result = calibration::read(path);
    QCOMPARE(int(result.error), error);
    QCOMPARE(result.message(), message);
    QCOMPARE(rowsText(result.rows), rows);
    // A position is checked only for errors tied to one cell.
    if (!where.isEmpty())
        QCOMPARE(QStringLiteral("%1:%2").arg(result.row).arg(result.column), where);
    // The serial number is checked only for our own writer's workbooks that set A2 to SN1 and read
    // without error.
    if (result.ok() && writer != QLatin1String("openpyxl") && cells.contains(QStringLiteral("A2=SN1")))
        QCOMPARE(result.serialNumber, QStringLiteral("SN1"));
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestCalibrationWorkbook)
#include "tst_calibrationworkbook.moc"
