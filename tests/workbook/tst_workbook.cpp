/*
 * Exercises the xlsx Document layer end to end: it builds a workbook with values, formats, merges,
 * widths and heights, saves it, and reads it back through its own reader and, when python3 has
 * openpyxl, through that library. Further tests feed the reader hand-made zip fixtures from
 * zipfixture, ranging from other writers' layouts to broken, hostile or oversized input. Bad input
 * must leave the document unloaded, with empty reads and an invalid dimension. The saving side is
 * checked for replacing files, for saveAsNew picking unused names under threads and competing
 * reportsaver processes, and for refusals that give a reason. Data-driven slots share files in the
 * one QTemporaryDir: a workbook saved by a slot's first row is reused by its later rows.
 */
#include "tests/support/filesizelimit.h"
#include "tests/support/openpyxlrunner.h"
#include "tests/support/reportblocker.h"
#include "tests/workbook/zipfixture.h"
#include "workbook/xlsxdocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using xlsx::CellRange;
using xlsx::Document;
using xlsx::Format;

// QFETCH can carry only registered types; these declarations let the data tables hold ranges, zip
// parts and cell expectations.
Q_DECLARE_METATYPE(CellRange)
Q_DECLARE_METATYPE(zipfixture::Parts)

using Expectations = QList<QPair<QString, QString>>; // reference, text
Q_DECLARE_METATYPE(Expectations)

namespace {

// Renders a range as "firstRow,firstColumn:lastRow,lastColumn", so B6:C7 becomes "6,2:7,3";
// comparing this text instead of the ranges gives QCOMPARE strings it can print on a mismatch.
QString rangeText(const CellRange &r)
{
    return QStringLiteral("%1,%2:%3,%4").arg(r.firstRow).arg(r.firstColumn).arg(r.lastRow).arg(r.lastColumn);
}

// Style of the merged A1:D1 header: openpyxl must see bold 16-point text, a solid FFFFFF00 fill,
// centring both ways and thin borders on all four sides.
Format headerFormat()
{
    Format f;
    f.fontSize = 16;
    f.bold = true;
    f.fillColor = QColor(0xFF, 0xFF, 0x00);
    f.hAlign = Format::HCenter;
    f.vAlign = Format::VCenter;
    f.border = true;
    return f;
}

// A font-only format; openpyxl reports its colour as the ARGB string FFC00000, with size 9 and the
// name Arial.
Format redSmallArial()
{
    Format f;
    f.fontSize = 9;
    f.fontName = QStringLiteral("Arial");
    f.fontColor = QColor(0xC0, 0x00, 0x00);
    return f;
}

// Vertical alignment alone, so the horizontal alignment read back for B3 must stay null.
Format topAligned()
{
    Format f;
    f.vAlign = Format::VTop;
    return f;
}

// An explicit black font colour, which must still reach the file: openpyxl reads FF000000 for E4.
Format blackFont()
{
    Format f;
    f.fontColor = Qt::black;
    return f;
}

// Border only; it is given to the empty A6, so a cell with a style and no value gets written.
Format bordered()
{
    Format f;
    f.border = true;
    return f;
}

// Format of the merged B6:C7; the sheet XML must give all four covered cells the one style index
// carrying it.
Format blueFill()
{
    Format f;
    f.fillColor = QColor(0x33, 0x66, 0xCC);
    f.hAlign = Format::HCenter;
    f.vAlign = Format::VTop;
    return f;
}

// 32767 characters, the longest text a cell accepts: writesOutsideTheSheetAreRefused shows that
// 32768 is refused.
const QString kLongText = QString(32767, QLatin1Char('L'));

// A document using every feature of the layer.
void buildFullDocument(Document &doc)
{
    // The header range is merged before A1 is written; B1 to D1 hold nothing and read back as
    // empty text.
    QVERIFY(doc.mergeCells(CellRange{1, 1, 1, 4}, headerFormat()));
    QVERIFY(doc.write(1, 1, QStringLiteral("标定数据"), headerFormat()));
    QVERIFY(doc.write(2, 1, QStringLiteral("SN-001")));
    QVERIFY(doc.write(2, 2, 42));
    QVERIFY(doc.write(2, 3, 2.5));
    QVERIFY(doc.write(2, 4, -0.125));
    QVERIFY(doc.write(2, 5, true));
    QVERIFY(doc.write(3, 1, QStringLiteral("红色"), redSmallArial()));
    QVERIFY(doc.write(3, 2, QStringLiteral("top"), topAligned()));
    // Text with CR/LF, a tab, a bare control character and edge spaces; the own reader must return
    // each of them exactly as written.
    QVERIFY(doc.write(3, 3, QStringLiteral("a\r\nb\tc")));
    QVERIFY(doc.write(3, 4, QStringLiteral("x\x01y")));
    QVERIFY(doc.write(3, 5, QStringLiteral("  padded  ")));
    // Text that already looks like an _xHHHH_ escape must come back literally rather than decoded;
    // E7 mixes such sequences with an unfinished one.
    QVERIFY(doc.write(4, 1, QStringLiteral("_x0041_")));
    QVERIFY(doc.write(7, 5, QStringLiteral("_x0041_x0042__x00")));
    // A 64-bit integer beyond the int range, read back as all 13 digits.
    QVERIFY(doc.write(4, 2, qint64(1234567890123)));
    // Leading zeros: this is written as text, so "007" is kept rather than turned into a number.
    QVERIFY(doc.write(4, 3, QStringLiteral("007")));
    QVERIFY(doc.write(4, 4, 0.001));
    QVERIFY(doc.write(4, 5, QStringLiteral("black"), blackFont()));
    QVERIFY(doc.write(5, 1, kLongText));
    // NaN is accepted by write and reads back as the text "nan" from both readers.
    QVERIFY(doc.write(5, 2, std::numeric_limits<double>::quiet_NaN()));
    // An empty string with a format: it reads as empty but carries borders.
    QVERIFY(doc.write(6, 1, QString(), bordered()));
    // Merged over two rows and two columns; its row 7 sets the last row of the used range, and the
    // text goes into the top-left cell, written after the merge.
    QVERIFY(doc.mergeCells(CellRange{6, 2, 7, 3}, blueFill()));
    QVERIFY(doc.write(6, 2, QStringLiteral("merged")));
    // Widths and heights are checked only through openpyxl: A must store at least 20, C at least
    // 8.5, rows 1 and 3 exactly as given, and row 2 nothing.
    QVERIFY(doc.setColumnWidth(1, 20));
    QVERIFY(doc.setColumnWidth(3, 8.5));
    QVERIFY(doc.setRowHeight(1, 30));
    QVERIFY(doc.setRowHeight(3, 12.75));
}

// Cell reference to expected text for the document above; B1 lies under the A1:D1 merge and Z99
// outside the used range, so both read as empty.
Expectations fullDocumentValues()
{
    return {
        {"A1", QStringLiteral("标定数据")},
        {"B1", ""},
        {"A2", "SN-001"},
        {"B2", "42"},
        {"C2", "2.5"},
        {"D2", "-0.125"},
        {"E2", "TRUE"},
        {"A3", QStringLiteral("红色")},
        {"B3", "top"},
        {"C3", "a\r\nb\tc"},
        {"D3", "x\x01y"},
        {"E3", "  padded  "},
        {"A4", "_x0041_"},
        {"B4", "1234567890123"},
        {"C4", "007"},
        {"D4", "0.001"},
        {"E4", "black"},
        {"A5", kLongText},
        {"B5", "nan"},
        {"A6", ""},
        {"B6", "merged"},
        {"E7", "_x0041_x0042__x00"},
        {"Z99", ""},
    };
}

// The first sheet of a saved workbook as openpyxl sees it.
const char *const kInspectScript = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
out = {"sheets": wb.sheetnames, "merged": sorted(str(r) for r in ws.merged_cells.ranges),
       "cells": {}, "widths": {}, "heights": {}}
for ref in sys.argv[2].split(","):
    c = ws[ref]
    f = c.font
    color = f.color.rgb if f.color is not None and f.color.type == "rgb" else None
    fill = c.fill
    out["cells"][ref] = {
        "value": c.value, "bold": bool(f.b), "size": f.sz, "name": f.name, "color": color,
        "fill": fill.fill_type, "fg": fill.fgColor.rgb if fill.fill_type else None,
        "h": c.alignment.horizontal, "v": c.alignment.vertical,
        "border": [c.border.left.style, c.border.right.style, c.border.top.style, c.border.bottom.style],
    }
for col in "ABC":
    out["widths"][col] = ws.column_dimensions[col].width
for row in (1, 2, 3):
    out["heights"][str(row)] = ws.row_dimensions[row].height
print(json.dumps(out))
)PY";


// Another instance of the tool (tests/workbook/reportsaver.cpp).
void startReportSaver(QProcess &process, const QStringList &arguments)
{
    // The helper binary's path comes from the build as TAVRO_REPORTSAVER_PATH.
    process.setProgram(QStringLiteral(TAVRO_REPORTSAVER_PATH));
    process.setArguments(arguments);
    // Standard error goes straight to the test's log, while standard output stays readable for the
    // ready, saved and planted lines the tests parse.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
}

// Waits until the process has printed the line `line`; the output read so
// far stays in *out.
bool waitForLine(QProcess &process, const QByteArray &line, QByteArray *out)
{
    // The whole buffer is split again each round, so a line that arrived in two reads is still
    // found once it is complete; the line must match exactly, without its newline.
    while (!out->split('\n').contains(line)) {
        // Gives up after 60 s without new output, for a child that died or never prints the line.
        if (!process.waitForReadyRead(60000))
            return false;
        *out += process.readAllStandardOutput();
    }
    return true;
}

// The paths after "<word> " in the process's output lines.
QStringList linesAfter(const QByteArray &output, const QByteArray &word)
{
    QStringList paths;
    // With word "saved", the line "saved /tmp/x.xlsx" gives "/tmp/x.xlsx"; lines without the
    // prefix, including the empty piece after a final newline, are skipped.
    const QByteArray prefix = word + ' ';
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith(prefix))
            paths << QString::fromUtf8(line.mid(prefix.size()));
    }
    return paths;
}
} // namespace

// Private slots run as test functions in declaration order, and a slot ending in _data supplies
// the rows for the slot of the same name without that suffix.
class TestWorkbook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void roundTripThroughOwnReader_data();
    void roundTripThroughOwnReader();
    void independentReaderSeesEveryFeature();
    void identicalFormatsAreShared();
    void saveReplacesAnExistingFile();
    void saveAsNewNeverReplaces();
    void saveAsNewFromManyThreads();
    void saveAsNewRacingOtherInstances_data();
    void saveAsNewRacingOtherInstances();
    void writesOutsideTheSheetAreRefused_data();
    void writesOutsideTheSheetAreRefused();
    void saveIntoUnwritablePlaceFails_data();
    void saveIntoUnwritablePlaceFails();

    void readsOtherWritersLayouts_data();
    void readsOtherWritersLayouts();
    void readsOpenpyxlWorkbook();
    void cellReferences_data();
    void cellReferences();
    void badInputIsNotLoaded_data();
    void badInputIsNotLoaded();
    void absurdReferencesAreBounded_data();
    void absurdReferencesAreBounded();
    void hugePartIsNotInflated();
    void readLimitsBoundTheWork_data();
    void readLimitsBoundTheWork();
    void specialFilesDoNotHang();

    void safeFileNamePart_data();
    void safeFileNamePart();
    void reportFilePathCreatesFolder();
    void longSerialNumberStillSaves_data();
    void longSerialNumberStillSaves();

private:
    // Holds every file the tests write; QTemporaryDir removes it together with the test object.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Writes the parts as a zip named name inside m_dir and returns its path, or an empty string
    // when writing fails; callers check for that with QVERIFY.
    QString writeFixture(const QString &name, const zipfixture::Parts &parts)
    {
        const QString p = path(name);
        if (!zipfixture::writeZip(p, parts))
            return QString();
        return p;
    }
};

void TestWorkbook::initTestCase()
{
    // Every later slot writes under m_dir, so a temporary folder that could not be made stops the
    // run here.
    QVERIFY(m_dir.isValid());
}

void TestWorkbook::roundTripThroughOwnReader_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("expected");
    // One row per expected cell, each named by its reference.
    for (const auto &e : fullDocumentValues())
        QTest::newRow(qPrintable(e.first)) << e.first << e.second;
}

void TestWorkbook::roundTripThroughOwnReader()
{
    QFETCH(QString, reference);
    QFETCH(QString, expected);
    const QString file = path(QStringLiteral("full.xlsx"));
    // The first row builds and saves full.xlsx; the following rows open that same file again.
    if (!QFile::exists(file)) {
        Document doc;
        buildFullDocument(doc);
        QVERIFY(doc.saveAs(file));
    }
    Document read(file);
    QVERIFY(read.isLoaded());
    QCOMPARE(read.read(reference), expected);
    int row = 0, column = 0;
    // Two-character references such as "C3" are also read by number: the letter minus 'A' plus 1
    // gives column 3, and the digit gives row 3. Z99 and any longer reference skip this step.
    if (reference.size() == 2) {
        column = reference.at(0).unicode() - 'A' + 1;
        row = reference.at(1).digitValue();
        QCOMPARE(read.read(row, column), expected);
    }
    // The merged range B6:C7 reaches row 7; E is the last column written.
    QCOMPARE(rangeText(read.dimension()), rangeText(CellRange{1, 1, 7, 5}));
}

void TestWorkbook::independentReaderSeesEveryFeature()
{
    if (!openpyxl::available())
        QSKIP("/usr/bin/python3 has no openpyxl");
    // A file of its own, so this slot does not depend on roundTripThroughOwnReader having run.
    const QString file = path(QStringLiteral("full-openpyxl.xlsx"));
    {
        Document doc;
        buildFullDocument(doc);
        QVERIFY(doc.saveAs(file));
    }
    // The second argument lists the cells the script reports; any cell checked below must appear
    // in this list, or its object comes back empty.
    const QJsonObject o = openpyxl::run(QString::fromUtf8(kInspectScript),
                                    {file, QStringLiteral("A1,A2,B2,C2,D2,E2,A3,B3,C3,D3,E3,A4,C4,E4,A5,B5,A6,B6,C7,E7")});
    QVERIFY(!o.isEmpty());
    // openpyxl names the single sheet Sheet1 and lists the merges sorted as text.
    QCOMPARE(o.value("sheets").toArray(), QJsonArray({"Sheet1"}));
    QCOMPARE(o.value("merged").toArray(), QJsonArray({"A1:D1", "B6:C7"}));
    const QJsonObject cells = o.value("cells").toObject();
    auto cell = [&](const char *ref) { return cells.value(QLatin1String(ref)).toObject(); };

    // values and their types
    QCOMPARE(cell("A1").value("value").toString(), QStringLiteral("标定数据"));
    QCOMPARE(cell("A2").value("value").toString(), QStringLiteral("SN-001"));
    // isDouble: openpyxl yields a number, not text, for the integer 42.
    QCOMPARE(cell("B2").value("value").toDouble(), 42.0);
    QVERIFY(cell("B2").value("value").isDouble());
    QCOMPARE(cell("C2").value("value").toDouble(), 2.5);
    QCOMPARE(cell("D2").value("value").toDouble(), -0.125);
    QCOMPARE(cell("E2").value("value"), QJsonValue(true));
    // Control characters are stored as the "_xHHHH_" escapes that Excel reads;
    // openpyxl shows the escapes as they are.
    QCOMPARE(cell("C3").value("value").toString(), QStringLiteral("a_x000D_\nb\tc"));
    QCOMPARE(cell("D3").value("value").toString(), QStringLiteral("x_x0001_y"));
    QCOMPARE(cell("E3").value("value").toString(), QStringLiteral("  padded  "));
    QCOMPARE(cell("A4").value("value").toString(), QStringLiteral("_x0041_"));
    QCOMPARE(cell("C4").value("value").toString(), QStringLiteral("007"));
    QCOMPARE(cell("E7").value("value").toString(), QStringLiteral("_x0041_x0042__x00"));
    QCOMPARE(cell("A5").value("value").toString(), kLongText);
    QCOMPARE(cell("B5").value("value").toString(), QStringLiteral("nan"));
    QCOMPARE(cell("B6").value("value").toString(), QStringLiteral("merged"));

    // fonts
    QCOMPARE(cell("A1").value("bold").toBool(), true);
    QCOMPARE(cell("A1").value("size").toDouble(), 16.0);
    QCOMPARE(cell("A2").value("bold").toBool(), false);
    QCOMPARE(cell("A2").value("size").toDouble(), 11.0);
    QCOMPARE(cell("A3").value("size").toDouble(), 9.0);
    QCOMPARE(cell("A3").value("name").toString(), QStringLiteral("Arial"));
    QCOMPARE(cell("A3").value("color").toString(), QStringLiteral("FFC00000"));
    QCOMPARE(cell("E4").value("color").toString(), QStringLiteral("FF000000"));

    // fills
    QCOMPARE(cell("A1").value("fill").toString(), QStringLiteral("solid"));
    QCOMPARE(cell("A1").value("fg").toString(), QStringLiteral("FFFFFF00"));
    // A cell with no fill set: openpyxl reports a fill_type of None, which the script passes on as
    // null.
    QVERIFY(cell("A2").value("fill").isNull());
    QCOMPARE(cell("B6").value("fill").toString(), QStringLiteral("solid"));
    QCOMPARE(cell("B6").value("fg").toString(), QStringLiteral("FF3366CC"));
    // openpyxl keeps no style on the covered cells of a merge; the file gives
    // them the range's format, as Excel shows it.
    const QByteArray sheetXml = zipfixture::readPart(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    // Captures the reference and the s attribute; a covered cell written without s does not match
    // and leaves the count below 4.
    const QRegularExpression styleOf(QStringLiteral("<c r=\"(B6|C6|B7|C7)\" s=\"(\\d+)\""));
    QSet<QString> covered, styles;
    for (auto it = styleOf.globalMatch(QString::fromUtf8(sheetXml)); it.hasNext();) {
        const auto m = it.next();
        covered.insert(m.captured(1));
        styles.insert(m.captured(2));
    }
    QCOMPARE(covered.size(), 4);
    QCOMPARE(styles.size(), 1);

    // alignment and borders
    QCOMPARE(cell("A1").value("h").toString(), QStringLiteral("center"));
    QCOMPARE(cell("A1").value("v").toString(), QStringLiteral("center"));
    QCOMPARE(cell("B3").value("v").toString(), QStringLiteral("top"));
    QVERIFY(cell("B3").value("h").isNull());
    QCOMPARE(cell("B6").value("h").toString(), QStringLiteral("center"));
    QCOMPARE(cell("B6").value("v").toString(), QStringLiteral("top"));
    const QJsonArray thin({"thin", "thin", "thin", "thin"});
    QCOMPARE(cell("A1").value("border").toArray(), thin);
    QCOMPARE(cell("A6").value("border").toArray(), thin);
    // A cell without borders reports all four sides as null.
    QCOMPARE(cell("A2").value("border").toArray(), QJsonArray({QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()}));

    // widths (stored with the writer's padding of under one character) and heights
    const QJsonObject widths = o.value("widths").toObject();
    // QVERIFY2 prints the stored width whenever it falls outside the range.
    QVERIFY2(widths.value("A").toDouble() >= 20 && widths.value("A").toDouble() < 21, qPrintable(QString::number(widths.value("A").toDouble())));
    QVERIFY2(widths.value("C").toDouble() >= 8.5 && widths.value("C").toDouble() < 9.5, qPrintable(QString::number(widths.value("C").toDouble())));
    const QJsonObject heights = o.value("heights").toObject();
    QCOMPARE(heights.value("1").toDouble(), 30.0);
    QCOMPARE(heights.value("3").toDouble(), 12.75);
    // Row 2 had no height set, so openpyxl reports none.
    QVERIFY(heights.value("2").isNull());
}

void TestWorkbook::identicalFormatsAreShared()
{
    Document doc;
    Format a = headerFormat();
    Format b = redSmallArial();
    // 150 formatted writes with only two distinct formats; a writer that made a cell format per
    // write would list far more than three in styles.xml.
    for (int row = 1; row <= 50; ++row) {
        QVERIFY(doc.write(row, 1, row, a));
        // Format(b) builds a separate object equal to b, so formats must be shared by value, not
        // by identity.
        QVERIFY(doc.write(row, 2, QStringLiteral("x"), Format(b))); // equal, separately built
        QVERIFY(doc.write(row, 3, QStringLiteral("plain")));
    }
    const QString file = path(QStringLiteral("shared.xlsx"));
    QVERIFY(doc.saveAs(file));
    // styles.xml is read straight from the saved archive, not through Document.
    const QByteArray styles = zipfixture::readPart(file, QStringLiteral("xl/styles.xml"));
    QVERIFY(!styles.isEmpty());
    // the default cell format and the two of the document
    QVERIFY2(styles.contains("<cellXfs count=\"3\""), styles.constData());
}

void TestWorkbook::saveReplacesAnExistingFile()
{
    const QString file = path(QStringLiteral("replace.xlsx"));
    {
        Document doc;
        QVERIFY(doc.write(1, 1, QStringLiteral("first")));
        // The first save creates the file; the second goes to the same path and must replace it.
        QVERIFY(doc.saveAs(file));
    }
    {
        Document doc;
        QVERIFY(doc.write(1, 1, QStringLiteral("second")));
        QVERIFY(doc.write(2, 1, 7));
        QVERIFY(doc.saveAs(file));
    }
    Document read(file);
    QVERIFY(read.isLoaded());
    QCOMPARE(read.read(QStringLiteral("A1")), QStringLiteral("second"));
    QCOMPARE(read.read(2, 1), QStringLiteral("7"));
    // an empty document is still a workbook
    Document empty;
    QVERIFY(empty.saveAs(file));
    Document readEmpty(file);
    QVERIFY(readEmpty.isLoaded());
    QCOMPARE(readEmpty.read(1, 1), QString());
    // nothing but the workbook is left in the folder
    const QStringList left = QDir(m_dir.path()).entryList({QStringLiteral("replace.xlsx*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(left, QStringList{QStringLiteral("replace.xlsx")});
}

void TestWorkbook::saveAsNewNeverReplaces()
{
    // mkpath also succeeds when the folder already exists.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("new")));
    const QString file = path(QStringLiteral("new/SN_2026-03-07_09-05-04.xlsx"));
    // A link left at the second name (even a dangling one) is never written through.
    QVERIFY(QFile::link(path(QStringLiteral("new/nowhere")), path(QStringLiteral("new/SN_2026-03-07_09-05-04_2.xlsx"))));

    QStringList written;
    // Three saves to one base name: the first takes the name itself, the second finds _2 taken by
    // the dangling link and takes _3, and the third takes _4.
    for (int i = 1; i <= 3; ++i) {
        Document doc;
        QVERIFY(doc.write(1, 1, QStringLiteral("save %1").arg(i)));
        written << doc.saveAsNew(file);
    }
    QCOMPARE(written, (QStringList{file, path(QStringLiteral("new/SN_2026-03-07_09-05-04_3.xlsx")),
                                   path(QStringLiteral("new/SN_2026-03-07_09-05-04_4.xlsx"))}));
    // Each report holds its own save's text, so no later save overwrote an earlier one.
    for (int i = 0; i < written.size(); ++i)
        QCOMPARE(Document(written.at(i)).read(1, 1), QStringLiteral("save %1").arg(i + 1));
    // The link's target was never created, so no save wrote through the link.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("new/nowhere"))));

    // Nowhere to write: no path, and nothing is left behind.
    Document doc;
    QVERIFY(doc.write(1, 1, QStringLiteral("x")));
    // A folder that does not exist and an empty path both give an empty string instead of a path.
    QCOMPARE(doc.saveAsNew(path(QStringLiteral("missing/out.xlsx"))), QString());
    QCOMPARE(doc.saveAsNew(QString()), QString());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("missing"))));
    // Three reports plus the link; QDir::System is what makes entryList include a dangling
    // symbolic link.
    QCOMPARE(QDir(path(QStringLiteral("new"))).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 4);
}

// Writers on several threads (the aging stations, a page) saving reports of
// the same name at once: every report gets a name of its own and keeps its
// own content.
void TestWorkbook::saveAsNewFromManyThreads()
{
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("threads")));
    const QString file = path(QStringLiteral("threads/SN_2026-03-07_09-05-04.xlsx"));
    // Each thread owns its Document; only its own element of written and the atomic counter are
    // shared.
    constexpr int kWriters = 8;
    std::vector<QString> written(kWriters);
    // Counts the threads done writing their cell; all of them spin until the count reaches
    // kWriters, so the eight saveAsNew calls start together.
    std::atomic<int> ready{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back([&, i] {
            Document doc;
            doc.write(1, 1, QStringLiteral("writer %1").arg(i));
            ready.fetch_add(1);
            while (ready.load() < kWriters)
                std::this_thread::yield();
            // Each thread stores into its own element, so no lock is needed; the joins below make
            // the results visible to this thread.
            written[size_t(i)] = doc.saveAsNew(file);
        });
    }
    for (std::thread &t : writers)
        t.join();
    QSet<QString> names;
    for (int i = 0; i < kWriters; ++i) {
        QVERIFY(!written[size_t(i)].isEmpty());
        names.insert(written[size_t(i)]);
        QCOMPARE(Document(written[size_t(i)]).read(1, 1), QStringLiteral("writer %1").arg(i));
    }
    // Eight distinct names and eight files: no save took another's name and none left a temporary
    // file behind.
    QCOMPARE(names.size(), kWriters);
    QCOMPARE(QDir(path(QStringLiteral("threads"))).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), kWriters);
}

// Instances of the tool saving reports of one serial number and time into
// one folder at the same moment, or something else putting a link leading
// nowhere at a report's name while its file is being written: every report
// said saved is on disk, whole, under a name of its own, and nothing that
// another instance put there is replaced or written through. "link" stands
// for a file system that refuses the rename that never replaces.
void TestWorkbook::saveAsNewRacingOtherInstances_data()
{
    QTest::addColumn<QString>("other"); // "saver": a second saving instance; "planter": links at the names; "none"
    // Passed to the helper as its last argument; the rows use "rename", "link" and "none".
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("reports");   // per saving instance
    QTest::newRow("two instances: a report saved by the other is replaced") << "saver" << "rename" << 50;
    QTest::newRow("two instances, no atomic rename: a report is replaced") << "saver" << "link" << 50;
    QTest::newRow("a link put at the name mid-save is replaced") << "planter" << "rename" << 20;
    QTest::newRow("a link put at the name mid-save, no atomic rename: replaced") << "planter" << "link" << 20;
    // Alone on a file system with neither: the names are looked at first,
    // and the reports still land.
    QTest::newRow("neither atomic rename nor hard links: every report refused") << "none" << "none" << 5;
}

void TestWorkbook::saveAsNewRacingOtherInstances()
{
    QFETCH(QString, other);
    QFETCH(QString, how);
    QFETCH(int, reports);
    // One folder per row, named from both columns, so rows never see each other's files.
    const QString folder = path(QStringLiteral("race-%1-%2").arg(other, how));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/SN_2026-03-07_09-05-04.xlsx");

    // With "saver" two processes save, one writing "first" and the other "second" into their
    // reports; otherwise only one process saves.
    const QStringList writers = other == QLatin1String("saver") ? QStringList{"first", "second"} : QStringList{"first"};
    std::vector<std::unique_ptr<QProcess>> savers;
    // The standard output collected so far, one buffer per saving process.
    std::vector<QByteArray> output(size_t(writers.size()));
    for (const QString &writer : writers) {
        savers.push_back(std::make_unique<QProcess>());
        // Arguments: the mode, the target name, the text for A1, the number of reports and the
        // row's how.
        startReportSaver(*savers.back(), {"save", file, writer, QString::number(reports), how});
    }
    QProcess planter;
    QByteArray planted;
    if (other == QLatin1String("planter")) {
        // The planter is started and must print ready before the savers are told to go.
        startReportSaver(planter, {"plant", file});
        QVERIFY2(waitForLine(planter, "ready", &planted), "the link planter did not start");
    }
    for (size_t i = 0; i < savers.size(); ++i)
        QVERIFY2(waitForLine(*savers[i], "ready", &output[i]), "a saving instance did not start");
    // Both start saving at once (a write reaches a process only once it is
    // flushed).
    for (const auto &saver : savers) {
        saver->write("go\n");
        QVERIFY(saver->waitForBytesWritten(60000));
    }
    for (size_t i = 0; i < savers.size(); ++i) {
        // Up to four minutes per saver for all of its reports; its remaining output is read once
        // it exits.
        QVERIFY(savers[i]->waitForFinished(240000));
        output[i] += savers[i]->readAllStandardOutput();
        QCOMPARE(savers[i]->exitStatus(), QProcess::NormalExit);
        // A non-zero exit code prints everything that saver wrote to standard output.
        QVERIFY2(savers[i]->exitCode() == 0, output[i].constData());
    }
    if (other == QLatin1String("planter")) {
        // The planter is stopped only after every saver has finished, and its remaining output is
        // collected.
        planter.write("stop\n");
        QVERIFY(planter.waitForFinished(60000));
        planted += planter.readAllStandardOutput();
        QCOMPARE(planter.exitCode(), 0);
    }

    // Every report said saved is there under its own name, whole, holding
    // what its instance wrote.
    QSet<QString> names;
    for (int w = 0; w < writers.size(); ++w) {
        // Each saver must report exactly reports saved lines; each line names a distinct regular
        // file, not a link, which loads and holds the saver's text in A1 and the report's index in
        // B1.
        const QStringList saved = linesAfter(output[size_t(w)], "saved");
        QCOMPARE(saved.size(), reports);
        for (int i = 0; i < saved.size(); ++i) {
            const QString &report = saved.at(i);
            QVERIFY2(!names.contains(report), qPrintable(report + QStringLiteral(" said saved twice")));
            names.insert(report);
            const QFileInfo info(report);
            QVERIFY2(info.isFile() && !info.isSymLink(), qPrintable(report + QStringLiteral(" is no file")));
            const Document read(report);
            QVERIFY2(read.isLoaded(), qPrintable(report + QStringLiteral(" does not open")));
            QCOMPARE(read.read(1, 1), writers.at(w));
            QCOMPARE(read.read(1, 2), QString::number(i));
        }
    }
    // Every link planted is still there, and nothing was written through it.
    const QStringList links = linesAfter(planted, "planted");
    QCOMPARE(links.size(), other == QLatin1String("planter") ? reports : 0); // one for each save's temporary file
    for (const QString &link : links) {
        QVERIFY2(QFileInfo(link).isSymLink(), qPrintable(link + QStringLiteral(" was replaced")));
        QVERIFY(!names.contains(link));
    }
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/SN_2026-03-07_09-05-04.nowhere")));
    // Nothing else is left: no temporary file, no report beside those said saved.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), names.size() + links.size());
}

void TestWorkbook::writesOutsideTheSheetAreRefused_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("d");
    QTest::addColumn<bool>("accepted");
    // The columns a to d mean different things per kind: row and column for write, a range for
    // merge, column or row and then size for width and height, and a length for the text rows.
    QTest::newRow("write row 0") << "write" << 0 << 1 << 0 << 0 << false;
    QTest::newRow("write column 0") << "write" << 1 << 0 << 0 << 0 << false;
    QTest::newRow("write negative") << "write" << -5 << -5 << 0 << 0 << false;
    // Row 1048576, column 16384 (XFD) is the last cell of a sheet and is accepted; one step
    // further in either direction is refused.
    QTest::newRow("write last cell") << "write" << 1048576 << 16384 << 0 << 0 << true;
    QTest::newRow("write past last row") << "write" << 1048577 << 1 << 0 << 0 << false;
    QTest::newRow("write past last column") << "write" << 1 << 16385 << 0 << 0 << false;
    QTest::newRow("merge reversed") << "merge" << 3 << 3 << 1 << 1 << false;
    QTest::newRow("merge single cell") << "merge" << 2 << 2 << 2 << 2 << false;
    // Overlaps the A1:B2 merge made at the start of every row.
    QTest::newRow("merge overlapping") << "merge" << 1 << 2 << 2 << 3 << false;
    // A3:B3 touches A1:B2 without overlapping it, so it is accepted.
    QTest::newRow("merge beside") << "merge" << 3 << 1 << 3 << 2 << true;
    QTest::newRow("merge past sheet") << "merge" << 1 << 16384 << 1 << 16385 << false;
    QTest::newRow("width negative") << "width" << 1 << -1 << 0 << 0 << false;
    QTest::newRow("width column 0") << "width" << 0 << 10 << 0 << 0 << false;
    // A width of 0 is accepted.
    QTest::newRow("width zero hides") << "width" << 2 << 0 << 0 << 0 << true;
    QTest::newRow("height negative") << "height" << 1 << -3 << 0 << 0 << false;
    QTest::newRow("height row past sheet") << "height" << 1048577 << 10 << 0 << 0 << false;
    QTest::newRow("text over 32767") << "longtext" << 32768 << 0 << 0 << 0 << false;
    QTest::newRow("text of 32767 wide chars") << "widetext" << 32767 << 0 << 0 << 0 << true;
}

void TestWorkbook::writesOutsideTheSheetAreRefused()
{
    QFETCH(QString, what);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, c);
    QFETCH(int, d);
    QFETCH(bool, accepted);
    Document doc;
    QVERIFY(doc.mergeCells(CellRange{1, 1, 2, 2})); // for the overlap rows
    bool got = false;
    if (what == "write")
        got = doc.write(a, b, QStringLiteral("v"));
    else if (what == "merge")
        got = doc.mergeCells(CellRange{a, b, c, d});
    else if (what == "width")
        got = doc.setColumnWidth(a, b);
    else if (what == "height")
        got = doc.setRowHeight(a, b);
    else if (what == "longtext")
        got = doc.write(1, 1, QString(a, QLatin1Char('x')));
    else if (what == "widetext") // characters outside the basic plane count once each
        got = doc.write(1, 1, QString::fromUcs4(std::u32string(size_t(a), U'\U0001F600').c_str()));
    QCOMPARE(got, accepted);
    // whatever was refused, the rest still saves and reads back
    const QString file = path(QStringLiteral("refused.xlsx"));
    QVERIFY(doc.saveAs(file));
    QVERIFY(Document(file).isLoaded());
}

void TestWorkbook::saveIntoUnwritablePlaceFails_data()
{
    // What the user is told comes from here: every refusal says why.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason"); // "<dir>" stands for the test's folder; "" for the system's words
    QTest::newRow("missing folder") << "missing/sub/out.xlsx" << "文件夹不存在";
    QTest::newRow("folder is a file") << "plainfile/out.xlsx" << "<dir>/plainfile 不是文件夹";
    QTest::newRow("target is a folder") << "afolder" << "已有同名文件夹";
    QTest::newRow("empty path") << "" << "没有文件名";
    // /proc refuses the file with whatever reason the system gives, so only a non-empty reason is
    // checked.
    QTest::newRow("proc") << "/proc/tavro-out.xlsx" << "";
    QTest::newRow("folder without write permission") << "locked/out.xlsx" << "没有写入权限";
    QTest::newRow("full medium: the write fails, no partial file") << "full/out.xlsx" << "文件超出大小限制";
}

void TestWorkbook::saveIntoUnwritablePlaceFails()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    {
        // Created on every row; opening with WriteOnly truncates the file if it already exists.
        QFile f(path(QStringLiteral("plainfile")));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("afolder")));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("full")));
    // Only the locked row blocks its folder; where the helper reports the folder writable all the
    // same, the row is skipped.
    if (target.startsWith(QLatin1String("locked/"))) {
        const testsupport::Blocked held = testsupport::block(path(QStringLiteral("locked")), testsupport::Blocker::FolderLocked);
        if (held == testsupport::Blocked::WritableAllTheSame)
            QSKIP(testsupport::kWritableAllTheSame);
        QCOMPARE(held, testsupport::Blocked::Holds);
    }
    // An empty or absolute target is used as given; any other target is placed inside m_dir.
    const QString full = target.isEmpty() || target.startsWith('/') ? target : path(target);
    // For example, "<dir>/plainfile 不是文件夹" gets the real folder path in native separators before
    // it is compared.
    reason.replace(QLatin1String("<dir>"), QDir::toNativeSeparators(m_dir.path()));
    Document doc;
    QVERIFY(doc.write(1, 1, QStringLiteral("x")));
    QString why;
    {
        // Every file this process writes is limited to a few bytes: the
        // workbook's own write fails as on a full disk, for root as well.
        std::optional<FileSizeLimit> limit;
        // The limit lives only in this block, so the checks after it can write freely again.
        if (target.startsWith(QLatin1String("full/")))
            limit.emplace(16);
        QVERIFY(!limit || limit->ok());
        QVERIFY(!doc.saveAs(full, &why));
    }
    if (reason.isEmpty())
        QVERIFY(!why.isEmpty());
    else
        QCOMPARE(why, reason);
    // No file, whole or partial, may exist at the target; files named like *.tmp-* are looked for
    // only where the target's folder exists, since the missing-folder and empty-path rows have no
    // folder to list.
    QVERIFY(!QFileInfo(full).isFile());
    // Nothing half-written is left beside the target.
    if (!full.isEmpty() && QFileInfo(QFileInfo(full).absolutePath()).isDir())
        QCOMPARE(QDir(QFileInfo(full).absolutePath()).entryList({QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    // saveAsNew says the same.
    if (target.startsWith(QLatin1String("full/"))) {
        // A second limit for saveAsNew, which must give no path, the same reason, and leave the
        // full folder empty.
        FileSizeLimit limit(16);
        why.clear();
        QCOMPARE(doc.saveAsNew(full, &why), QString());
        QCOMPARE(why, reason);
        QCOMPARE(QDir(path(QStringLiteral("full"))).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    // Runs on every row, whether or not this row blocked the folder.
    testsupport::unblock(path(QStringLiteral("locked")));
}

void TestWorkbook::readsOtherWritersLayouts_data()
{
    using namespace zipfixture;
    QTest::addColumn<zipfixture::Parts>("parts");
    QTest::addColumn<Expectations>("expected");
    QTest::addColumn<CellRange>("range");

    // Four entries: plain text, three runs, text with a phonetic run, and text with _xHHHH_
    // escapes; the indexes 4 and -1 used below fall outside the table.
    const QByteArray sst =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"4\" uniqueCount=\"4\">"
        "<si><t>plain</t></si>"
        "<si><r><t>ri</t></r><r><rPr><b/><sz val=\"11\"/></rPr><t xml:space=\"preserve\">ch </t></r><r><t>text</t></r></si>"
        "<si><t>with</t><rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh><phoneticPr fontId=\"1\"/></si>"
        "<si><t>line_x000D__x000A_two_x005F_x0041_</t></si>"
        "</sst>";
    // B1 joins its runs into "rich text", and the PHONETIC run is not part of C1. In D1,
    // _x000D__x000A_ becomes CR LF and _x005F_ an underscore, which leaves _x0041_ as literal
    // text. E1 and F1 point outside the table and read as empty.
    QTest::newRow("shared strings with runs")
        << workbook(sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                          "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c>"
                          "<c r=\"E1\" t=\"s\"><v>4</v></c><c r=\"F1\" t=\"s\"><v>-1</v></c></row>",
                          "A1:F1"),
                    sst)
        << Expectations{{"A1", "plain"}, {"B1", "rich text"}, {"C1", "with"}, {"D1", "line\r\ntwo_x0041_"}, {"E1", ""}, {"F1", ""}}
        << CellRange{1, 1, 1, 6};

    // Inline strings join their runs too; no dimension is given, so the range comes from B2 to E2,
    // and the untouched A1 reads empty.
    QTest::newRow("inline strings")
        << workbook(sheet("<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>inline</t></is></c>"
                          "<c r=\"C2\" t=\"inlineStr\"><is><r><t>in</t></r><r><rPr><i/></rPr><t>runs</t></r></is></c>"
                          "<c r=\"D2\" t=\"inlineStr\"><is><t>tab_x0009_end</t></is></c>"
                          "<c r=\"E2\" t=\"inlineStr\"><is><t>中文</t></is></c></row>"))
        << Expectations{{"B2", "inline"}, {"C2", "inruns"}, {"D2", "tab\tend"}, {"E2", QStringLiteral("中文")}, {"A1", ""}}
        << CellRange{2, 2, 2, 5};

    // Numbers read back in their shortest form: 3.0 as 3, 2.50 as 2.5, 1E3 as 1000 and 1e-9 as
    // 1e-09. Surrounding spaces are dropped, and a value that is no number stays as its text.
    QTest::newRow("numbers without a type")
        << workbook(sheet("<row r=\"1\"><c r=\"A1\"><v>3</v></c><c r=\"B1\"><v>3.0</v></c><c r=\"C1\"><v>2.50</v></c>"
                          "<c r=\"D1\"><v>1E3</v></c><c r=\"E1\"><v>-0.125</v></c><c r=\"F1\" t=\"n\"><v>0.1</v></c>"
                          "<c r=\"G1\"><v>4096.000000000001</v></c><c r=\"H1\"><v>1e-9</v></c>"
                          "<c r=\"I1\"><v> 12 </v></c><c r=\"J1\"><v>abc</v></c></row>",
                          "A1:J1"))
        << Expectations{{"A1", "3"}, {"B1", "3"}, {"C1", "2.5"}, {"D1", "1000"}, {"E1", "-0.125"}, {"F1", "0.1"},
                        {"G1", "4096.000000000001"}, {"H1", "1e-09"}, {"I1", "12"}, {"J1", "abc"}}
        << CellRange{1, 1, 1, 10};

    // A formula cell shows its cached value; E1 has a formula but no value, so it reads empty.
    QTest::newRow("booleans, errors, formula texts")
        << workbook(sheet("<row r=\"1\"><c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"b\"><v>0</v></c>"
                          "<c r=\"C1\" t=\"e\"><v>#DIV/0!</v></c><c r=\"D1\" t=\"str\"><f>A1&amp;\"x\"</f><v>TRUEx</v></c>"
                          "<c r=\"E1\"><f>1+1</f></c></row>"))
        << Expectations{{"A1", "TRUE"}, {"B1", "FALSE"}, {"C1", "#DIV/0!"}, {"D1", "TRUEx"}, {"E1", ""}}
        << CellRange{1, 1, 1, 5};

    // Rows and cells without r continue from the previous one: the first row is 1, the next is 2,
    // and the cell after C5 is D5, giving rows 1 to 5 and columns 1 to 4.
    QTest::newRow("cells and rows without references")
        << workbook(sheet("<row><c><v>1</v></c><c><v>2</v></c></row><row><c t=\"inlineStr\"><is><t>x</t></is></c></row>"
                          "<row r=\"5\"><c r=\"C5\"><v>5</v></c><c><v>6</v></c></row>"))
        << Expectations{{"A1", "1"}, {"B1", "2"}, {"A2", "x"}, {"C5", "5"}, {"D5", "6"}}
        << CellRange{1, 1, 5, 4};

    // The used range comes from the dimension even where it starts below row 1.
    QTest::newRow("dimension starting at row 2")
        << workbook(sheet("<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"9\"><c r=\"C9\"><v>2</v></c></row>", "A2:C9"))
        << Expectations{{"A2", "1"}, {"C9", "2"}} << CellRange{2, 1, 9, 3};

    // A first sheet found through the relationships, not at the usual name.
    Parts moved = workbook(QByteArray());
    // Drops the entry at index 3 of the standard parts; entries 1 and 2 are replaced below with
    // workbook and relationship markup.
    moved.removeAt(3);
    moved[1].second = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                      "<sheets><sheet name=\"First\" sheetId=\"7\" r:id=\"rId9\"/><sheet name=\"Second\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // rId9 is listed first in the workbook and points at an absolute part name; the shared strings
    // are found through a target relative to xl/.
    moved[2].second = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                      "<Relationship Id=\"rId9\" Type=\"x/worksheet\" Target=\"/xl/worksheets/data/first.xml\"/>"
                      "<Relationship Id=\"rId3\" Type=\"x/sharedStrings\" Target=\"strings/table.xml\"/></Relationships>";
    // A decoy at the usual name holding 99; the reader must take first.xml instead, whose A1 is
    // entry 0 of table.xml.
    moved.append(qMakePair(QStringLiteral("xl/worksheets/sheet1.xml"), sheet("<row r=\"1\"><c r=\"A1\"><v>99</v></c></row>")));
    moved.append(qMakePair(QStringLiteral("xl/worksheets/data/first.xml"), sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")));
    moved.append(qMakePair(QStringLiteral("xl/strings/table.xml"), QByteArray("<sst><si><t>first sheet</t></si></sst>")));
    QTest::newRow("first sheet through relationships")
        << moved << Expectations{{"A1", "first sheet"}} << CellRange{1, 1, 1, 1};

    // Without workbook.xml the usual sheet name is tried.
    Parts bare{{"xl/worksheets/sheet1.xml", sheet("<row r=\"3\"><c r=\"B3\"><v>7</v></c></row>")}};
    QTest::newRow("sheet only") << bare << Expectations{{"B3", "7"}} << CellRange{3, 2, 3, 2};

    // An empty sheet loads, but its range is the default-constructed one.
    QTest::newRow("empty sheet") << workbook(sheet(QByteArray())) << Expectations{{"A1", ""}} << CellRange();
}

void TestWorkbook::readsOtherWritersLayouts()
{
    QFETCH(zipfixture::Parts, parts);
    QFETCH(Expectations, expected);
    QFETCH(CellRange, range);
    // Each row overwrites fixture.xlsx.
    const QString file = writeFixture(QStringLiteral("fixture.xlsx"), parts);
    QVERIFY(!file.isEmpty());
    Document doc(file);
    QVERIFY(doc.isLoaded());
    for (const auto &e : expected)
        QCOMPARE(doc.read(e.first), e.second);
    QCOMPARE(rangeText(doc.dimension()), rangeText(range));
}

void TestWorkbook::readsOpenpyxlWorkbook()
{
    if (!openpyxl::available())
        QSKIP("/usr/bin/python3 has no openpyxl");
    const QString file = path(QStringLiteral("by-openpyxl.xlsx"));
    const char *script = R"PY(
import json, sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws["A1"] = "SN"; ws["B1"] = "测试项目"
ws["A2"] = "HX-7"; ws["B2"] = 5000; ws["C2"] = 1.75; ws["D2"] = False; ws["E2"] = "a\nb"
ws.cell(row=14, column=3, value=12)
wb.save(sys.argv[1])
print(json.dumps({"ok": 1}))
)PY";
    QVERIFY(!openpyxl::run(QString::fromUtf8(script), {file}).isEmpty());
    Document doc(file);
    QVERIFY(doc.isLoaded());
    QCOMPARE(doc.read("A1"), QStringLiteral("SN"));
    QCOMPARE(doc.read("B1"), QStringLiteral("测试项目"));
    QCOMPARE(doc.read("A2"), QStringLiteral("HX-7"));
    QCOMPARE(doc.read(2, 2), QStringLiteral("5000"));
    QCOMPARE(doc.read(2, 3), QStringLiteral("1.75"));
    QCOMPARE(doc.read(2, 4), QStringLiteral("FALSE"));
    QCOMPARE(doc.read(2, 5), QStringLiteral("a\nb"));
    QCOMPARE(doc.read(14, 3), QStringLiteral("12"));
    // Rows 1 to 14 and columns A to E: the range spans every cell openpyxl wrote.
    QCOMPARE(rangeText(doc.dimension()), rangeText(CellRange{1, 1, 14, 5}));
}

void TestWorkbook::cellReferences_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("expected");
    // Each reference is looked up in the workbook built below; expected is the text of the cell it
    // names, or empty where the reference is refused.
    QTest::newRow("A1") << "A1" << "a1";
    QTest::newRow("absolute") << "$B$2" << "b2";
    QTest::newRow("lower case") << "b2" << "b2";
    QTest::newRow("spaces around") << " B2 " << "b2";
    QTest::newRow("three letters") << "AAA3" << "aaa3";
    QTest::newRow("last cell") << "XFD1048576" << "last";
    QTest::newRow("column past sheet") << "XFE1" << "";
    QTest::newRow("row past sheet") << "A1048577" << "";
    // Row digits far beyond 64 bits must be refused rather than wrapping to a small row.
    QTest::newRow("huge row") << "A99999999999999999999" << "";
    QTest::newRow("row 0") << "A0" << "";
    QTest::newRow("no row") << "A" << "";
    QTest::newRow("no column") << "12" << "";
    QTest::newRow("four letters") << "ABCD1" << "";
    QTest::newRow("trailing junk") << "A1x" << "";
    QTest::newRow("range") << "A1:B2" << "";
    QTest::newRow("empty") << "" << "";
}

void TestWorkbook::cellReferences()
{
    QFETCH(QString, reference);
    QFETCH(QString, expected);
    const QString file = path(QStringLiteral("refs.xlsx"));
    if (!QFile::exists(file)) {
        Document doc;
        QVERIFY(doc.write(1, 1, QStringLiteral("a1")));
        QVERIFY(doc.write(2, 2, QStringLiteral("b2")));
        // Column 703 is AAA: A to Z are 1 to 26 and AA to ZZ are 27 to 702, so AAA comes next at
        // 703.
        QVERIFY(doc.write(3, 703, QStringLiteral("aaa3")));
        // Writing the very last cell makes the used range the whole sheet.
        QVERIFY(doc.write(1048576, 16384, QStringLiteral("last")));
        QVERIFY(doc.saveAs(file));
    }
    Document doc(file);
    QVERIFY(doc.isLoaded());
    QCOMPARE(doc.read(reference), expected);
    QCOMPARE(rangeText(doc.dimension()), rangeText(CellRange{1, 1, 1048576, 16384}));
}

void TestWorkbook::badInputIsNotLoaded_data()
{
    using namespace zipfixture;
    QTest::addColumn<zipfixture::Parts>("parts"); // empty: raw bytes instead
    QTest::addColumn<QByteArray>("raw");

    const QByteArray goodSheet = sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    // A CSV-like text file that is no zip at all.
    QTest::newRow("not a zip") << Parts() << QByteArray("SN,测试项目\nHX-7,1\n");
    QTest::newRow("empty file") << Parts() << QByteArray();
    // Zip's end-of-central-directory record alone, 22 bytes: a well-formed archive with no
    // entries.
    QTest::newRow("zip signature only") << Parts() << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    QTest::newRow("zip without workbook parts") << Parts{{"docProps/app.xml", "<Properties/>"}} << QByteArray();
    // The cell element is never closed.
    QTest::newRow("broken sheet XML") << workbook(sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></row>")) << QByteArray();
    QTest::newRow("sheet that is not XML") << workbook("\x01\x02 binary") << QByteArray();
    QTest::newRow("broken shared strings") << workbook(goodSheet, "<sst><si><t>x</si></sst>") << QByteArray();
    Parts brokenBook = workbook(goodSheet);
    brokenBook[1].second = "<workbook><sheets><sheet r:id=\"rId1\"/></sheets></workbook>"; // undeclared prefix
    QTest::newRow("broken workbook XML") << brokenBook << QByteArray();
    Parts brokenRels = workbook(goodSheet);
    brokenRels[2].second = "<Relationships><Relationship Id=\"rId1\"";
    QTest::newRow("broken relationships") << brokenRels << QByteArray();
    Parts missingSheet = workbook(goodSheet);
    // The sheet part at index 3 is removed while the relationships still point at it.
    missingSheet.removeAt(3);
    QTest::newRow("sheet part missing") << missingSheet << QByteArray();
    Parts escaping = workbook(goodSheet);
    escaping.removeAt(3);
    // The relationship target climbs out of the archive, and the sheet part is removed as well.
    escaping[2].second = "<Relationships><Relationship Id=\"rId1\" Target=\"../../../../etc/passwd\"/></Relationships>";
    QTest::newRow("relationship leaving the archive") << escaping << QByteArray();
    // Each entity repeats the previous one 20 times, so A1 would expand to 50 times 20 to the
    // fifth, which is 160,000,000 characters.
    const QByteArray bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&f;</t></is></c></row></sheetData></worksheet>";
    QTest::newRow("entity expansion") << workbook(bomb) << QByteArray();
}

void TestWorkbook::badInputIsNotLoaded()
{
    QFETCH(zipfixture::Parts, parts);
    QFETCH(QByteArray, raw);
    QString file;
    // An empty parts list means the raw bytes are written as the whole file instead.
    if (!parts.isEmpty()) {
        file = writeFixture(QStringLiteral("bad.xlsx"), parts);
    } else {
        file = path(QStringLiteral("bad.xlsx"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(raw);
    }
    QVERIFY(!file.isEmpty());
    Document doc(file);
    // Any bad input leaves the document unloaded, with empty reads and an invalid range.
    QVERIFY(!doc.isLoaded());
    QCOMPARE(doc.read(QStringLiteral("A1")), QString());
    QCOMPARE(doc.read(1, 1), QString());
    QVERIFY(!doc.dimension().isValid());
}

void TestWorkbook::absurdReferencesAreBounded_data()
{
    QTest::addColumn<QByteArray>("sheetData");
    QTest::addColumn<QByteArray>("dimension");
    QTest::addColumn<Expectations>("expected");
    QTest::addColumn<CellRange>("range");
    const QByteArray cells = "<row r=\"2\"><c r=\"B2\"><v>1</v></c></row><row r=\"4\"><c r=\"C4\"><v>2</v></c></row>";
    // A dimension past the sheet is ignored, and the range comes from the cells, B2 to C4.
    QTest::newRow("dimension past the sheet") << cells << QByteArray("A1:XFD99999999")
                                              << Expectations{{"B2", "1"}, {"C4", "2"}} << CellRange{2, 2, 4, 3};
    // The row digits exceed 64 bits.
    QTest::newRow("dimension of huge numbers") << cells << QByteArray("A1:ZZZZZZ184467440737095516160")
                                               << Expectations{{"B2", "1"}} << CellRange{2, 2, 4, 3};
    QTest::newRow("dimension garbage") << cells << QByteArray(":::") << Expectations{{"C4", "2"}} << CellRange{2, 2, 4, 3};
    // A dimension inside the sheet is taken as given, even when it is far larger than the cells.
    QTest::newRow("whole sheet is bounded") << cells << QByteArray("A1:XFD1048576") << Expectations{{"C4", "2"}}
                                            << CellRange{1, 1, 1048576, 16384};
    // A reversed dimension is put in order: C4:A1 gives rows 1 to 4 and columns 1 to 3.
    QTest::newRow("reversed dimension") << cells << QByteArray("C4:A1") << Expectations{{"C4", "2"}} << CellRange{1, 1, 4, 3};
    // Cells at XFE1, in row 99999999999 and in row -3 lie outside the sheet; the checks cover the
    // cells kept at A1 and XFD1048576, whose span is the whole sheet.
    QTest::newRow("cells past the sheet dropped")
        << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"XFE1\"><v>2</v></c><c><v>3</v></c></row>"
                      "<row r=\"99999999999\"><c r=\"A99999999999\"><v>4</v></c><c><v>5</v></c></row>"
                      "<row r=\"-3\"><c><v>6</v></c></row>"
                      "<row r=\"1048576\"><c r=\"XFD1048576\"><v>7</v></c><c><v>8</v></c></row>")
        << QByteArray() << Expectations{{"A1", "1"}, {"XFD1048576", "7"}} << CellRange{1, 1, 1048576, 16384};
}

void TestWorkbook::absurdReferencesAreBounded()
{
    QFETCH(QByteArray, sheetData);
    QFETCH(QByteArray, dimension);
    QFETCH(Expectations, expected);
    QFETCH(CellRange, range);
    const QString file = writeFixture(QStringLiteral("absurd.xlsx"), zipfixture::workbook(zipfixture::sheet(sheetData, dimension)));
    QVERIFY(!file.isEmpty());
    Document doc(file);
    QVERIFY(doc.isLoaded());
    for (const auto &e : expected)
        QCOMPARE(doc.read(e.first), e.second);
    QCOMPARE(rangeText(doc.dimension()), rangeText(range));
}

void TestWorkbook::hugePartIsNotInflated()
{
    // A sheet that inflates to more than 64 MiB from a small archive.
    QByteArray sheet = zipfixture::sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    // Inserts 65 MiB of spaces before <sheetData>; spaces compress so well that the archive stays
    // under 1 MiB.
    sheet.insert(sheet.indexOf("<sheetData>"), QByteArray(65 * 1024 * 1024, ' '));
    const QString file = writeFixture(QStringLiteral("huge.xlsx"), zipfixture::workbook(sheet));
    // Frees the 65 MiB buffer before the document is opened.
    sheet.clear();
    QVERIFY(!file.isEmpty());
    QVERIFY(QFileInfo(file).size() < 1024 * 1024);
    Document doc(file);
    QVERIFY(!doc.isLoaded());
    // The refusal shows in beyondLimits as well as in isLoaded.
    QVERIFY(doc.beyondLimits());
    QCOMPARE(doc.read(1, 1), QString());
}

// Registered here, at file scope, before the slot that fetches it.
Q_DECLARE_METATYPE(xlsx::ReadLimits)

// A reader that knows how much its workbooks hold has one beyond that
// refused, and one within it read.
void TestWorkbook::readLimitsBoundTheWork_data()
{
    QTest::addColumn<zipfixture::Parts>("parts");
    QTest::addColumn<xlsx::ReadLimits>("limits");
    QTest::addColumn<bool>("loaded");

    // Takes the bounds in the order file, part, cells, strings, markup and builds ReadLimits,
    // whose fields run file, part, markup, cells, strings; -1 leaves a bound unset, as the rows
    // that load with -1 in the other places show.
    const auto limits = [](qint64 file, qint64 part, qint64 cells, qint64 strings, qint64 markup = -1) {
        return xlsx::ReadLimits{file, part, markup, cells, strings};
    };
    // A table of 1000 shared strings and a sheet of 1000 cells; each bound is tried at the exact
    // count and at one below it.
    const zipfixture::Parts strings = zipfixture::manySharedStrings(1000);
    const zipfixture::Parts cells = zipfixture::manyCells(1000);
    QTest::newRow("no limits: every string read") << strings << xlsx::ReadLimits() << true;
    QTest::newRow("shared strings at the bound") << strings << limits(-1, -1, -1, 1000) << true;
    QTest::newRow("one shared string beyond") << strings << limits(-1, -1, -1, 999) << false;
    QTest::newRow("cells at the bound") << cells << limits(-1, -1, 1000, -1) << true;
    QTest::newRow("one cell beyond") << cells << limits(-1, -1, 999, -1) << false;
    // The byte size of the strings fixture's last entry: a part limit of exactly that size loads,
    // and one byte less is refused.
    const qint64 stringsPart = strings.last().second.size();
    QTest::newRow("a part at the bound") << strings << limits(-1, stringsPart, -1, -1) << true;
    QTest::newRow("a part one byte beyond") << strings << limits(-1, stringsPart - 1, -1, -1) << false;
    // 100 bytes for the whole file is far below this archive's size.
    QTest::newRow("a file beyond") << strings << limits(100, -1, -1, -1) << false;
    // The table's markup: its declaration, <sst> with its namespace, 1000
    // entries of four tags and </sst>.
    QTest::newRow("markup at the bound") << strings << limits(-1, -1, -1, -1, 4004) << true;
    // So the table's markup counts exactly 4004, the lowest bound that still loads.
    QTest::newRow("one tag beyond") << strings << limits(-1, -1, -1, -1, 4003) << false;
    // 5000 empty row elements: no cells or strings, but 5000 elements against a markup bound of
    // 1000.
    const zipfixture::Parts rows = zipfixture::workbook(zipfixture::sheet(QByteArray("<row/>").repeated(5000)));
    QTest::newRow("elements that are neither cells nor strings count as markup")
        << rows << limits(-1, -1, 10, 10, 1000) << false;
    // Each attribute of an element is checked against all earlier ones
    // (quoted values hold what would end a tag or a value outside them).
    const auto crowded = [](int attributes) {
        // crowded(n) gives one c element with exactly n attributes: r plus a1 to a(n-1), each
        // holding the single-quoted value >".
        QByteArray cell = "<row><c r=\"A1\"";
        for (int i = 1; i < attributes; ++i)
            cell += " a" + QByteArray::number(i) + "='>\"'";
        return zipfixture::workbook(zipfixture::sheet(cell + "/></row>"));
    };
    QTest::newRow("an element of 256 attributes") << crowded(256) << limits(-1, -1, -1, -1, 100000) << true;
    // One attribute more than 256 is refused, even under a generous markup bound.
    QTest::newRow("an element of 257 attributes") << crowded(257) << limits(-1, -1, -1, -1, 100000) << false;
    // 200 attributes against a markup bound of 150: attributes are counted as markup.
    QTest::newRow("attributes count as markup") << crowded(200) << limits(-1, -1, -1, -1, 150) << false;

}

void TestWorkbook::readLimitsBoundTheWork()
{
    QFETCH(zipfixture::Parts, parts);
    QFETCH(xlsx::ReadLimits, limits);
    QFETCH(bool, loaded);
    const QString file = writeFixture(QStringLiteral("bounded.xlsx"), parts);
    QVERIFY(!file.isEmpty());
    // The document is opened with the row's limits.
    Document doc(file, limits);
    QCOMPARE(doc.isLoaded(), loaded);
    QCOMPARE(doc.beyondLimits(), !loaded);
    // Only the five-part fixtures are expected to hold "x" at A2; any other loaded fixture reads
    // empty there, as does every refused one.
    QCOMPARE(doc.read(QStringLiteral("A2")), loaded && parts.size() == 5 ? QStringLiteral("x") : QString());
    // A loaded workbook has a valid range, and a refused one has none.
    QCOMPARE(doc.dimension().isValid(), loaded);
}

void TestWorkbook::specialFilesDoNotHang()
{
    // A pipe with no writer would block a plain open forever.
    const QString fifo = path(QStringLiteral("pipe.xlsx"));
    // mkfifo returns 0 on success; mode 0600 lets only the owner read and write.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer t;
    t.start();
    // The pipe has no writer, the folder is no file, the next path does not exist, the path after
    // it is empty, and /dev/zero never ends; each must fail, all within 60 s.
    QVERIFY(!Document(fifo).isLoaded());
    QVERIFY(!Document(m_dir.path()).isLoaded());
    QVERIFY(!Document(path(QStringLiteral("does-not-exist.xlsx"))).isLoaded());
    QVERIFY(!Document(QString()).isLoaded());
    QVERIFY(!Document(QStringLiteral("/dev/zero")).isLoaded());
    QVERIFY(t.elapsed() < 60000);
}

void TestWorkbook::safeFileNamePart_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("expected");
    // The rows show that letters, digits, '-' and '_' are kept and that every other character
    // becomes one '_'.
    QTest::newRow("plain") << "HX10-0042_a" << "HX10-0042_a";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("slash") << "a/b" << "a_b";
    // Each of the six characters of "../../" becomes '_'.
    QTest::newRow("parent folder") << "../../etc/x" << "______etc_x";
    QTest::newRow("backslash and colon") << "C:\\x" << "C__x";
    QTest::newRow("spaces and dots") << " S N.1 " << "_S_N_1_";
    QTest::newRow("chinese") << QStringLiteral("灵巧手01") << "___01";
    // The emoji is one character though it takes two UTF-16 units, so it becomes a single '_'.
    QTest::newRow("outside the basic plane") << QStringLiteral("A\U0001F600B") << "A_B";
    // The length of 5 keeps the NUL inside the string.
    QTest::newRow("control and nul") << QString::fromLatin1("a\0b\nc", 5) << "a_b_c";
    QTest::newRow("at the length cap") << QString(xlsx::kMaxFileNamePart, QLatin1Char('S'))
                                       << QString(xlsx::kMaxFileNamePart, QLatin1Char('S'));
    QTest::newRow("beyond the length cap") << QString(xlsx::kMaxFileNamePart, QLatin1Char('S')) + QStringLiteral("TAIL")
                                           << QString(xlsx::kMaxFileNamePart, QLatin1Char('S'));
    // kMaxFileNamePart-1 letters plus two emoji: the first emoji fills the cap as one '_', and the
    // second is cut off.
    QTest::newRow("cap counts characters, not code units")
        << QString(xlsx::kMaxFileNamePart - 1, QLatin1Char('S')) + QStringLiteral("\U0001F600\U0001F600")
        << QString(xlsx::kMaxFileNamePart - 1, QLatin1Char('S')) + QLatin1Char('_');
}

void TestWorkbook::safeFileNamePart()
{
    QFETCH(QString, serial);
    QFETCH(QString, expected);
    QCOMPARE(xlsx::safeFileNamePart(serial), expected);
}

void TestWorkbook::reportFilePathCreatesFolder()
{
    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QString before = QDir::currentPath();
    // reportFilePath resolves the folder against the current directory, so the test moves into a
    // fresh one and returns to the old one at the end.
    QVERIFY(QDir::setCurrent(cwd.path()));
    const QDateTime time(QDate(2026, 3, 7), QTime(9, 5, 4));
    const QString serial = QStringLiteral("../SN 7/灵");

    // The folder's leading slash does not make it absolute: the path lies under the current
    // directory, and the folder is created.
    const QString p = xlsx::reportFilePath(QStringLiteral("/报告/老化"), serial, time);
    // The serial "../SN 7/灵" becomes "___SN_7__", followed by '_' and the time as
    // yyyy-MM-dd_hh-mm-ss.
    const QString expected = QDir::currentPath() + QStringLiteral("/报告/老化/___SN_7__") + QStringLiteral("_2026-03-07_09-05-04.xlsx");
    QCOMPARE(p, expected);
    QVERIFY(QFileInfo(QFileInfo(p).absolutePath()).isDir());

    // The file lands in the folder, and the cell keeps the raw serial number.
    Document doc;
    // The report's cell keeps the raw serial, slashes and all.
    QVERIFY(doc.write(2, 1, serial));
    QVERIFY(doc.saveAs(p));
    QVERIFY(QFileInfo(p).isFile());
    QCOMPARE(Document(p).read(QStringLiteral("A2")), serial);

    // An empty serial number gives a name that begins with "_".
    QCOMPARE(QFileInfo(xlsx::reportFilePath(QStringLiteral("/标定文件"), QString(), time)).fileName(),
             QStringLiteral("_2026-03-07_09-05-04.xlsx"));

    // A folder that can't be created gives no path, and says why.
    QFile blocker(cwd.filePath(QStringLiteral("blocked")));
    // A plain file named blocked is created where a folder is wanted.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString why;
    // Asking for a folder below that file gives no path, and the reason names the file's full
    // native path.
    QCOMPARE(xlsx::reportFilePath(QStringLiteral("/blocked/sub"), QStringLiteral("X"), time, &why), QString());
    QCOMPARE(why, QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/blocked")) + QStringLiteral(" 不是文件夹"));
    // When the folder itself would be the file, there is no path and the reason differs.
    QCOMPARE(xlsx::reportFilePath(QStringLiteral("/blocked"), QStringLiteral("X"), time, &why), QString());
    QCOMPARE(why, QStringLiteral("已有同名文件"));
    // reportFolderPath returns the resolved path even here, where reportFilePath fails.
    QCOMPARE(xlsx::reportFolderPath(QStringLiteral("/blocked/sub")), QDir::currentPath() + QStringLiteral("/blocked/sub"));

    QVERIFY(QDir::setCurrent(before));
}

void TestWorkbook::longSerialNumberStillSaves_data()
{
    QTest::addColumn<int>("length");
    // 218 to 230 characters: the final name fits a file name, the temporary
    // name written first would not.
    QTest::newRow("19, as the hand has") << 19;
    // Lengths run from the serial's own 19 to far past the cap.
    QTest::newRow("218") << 218;
    QTest::newRow("230") << 230;
    QTest::newRow("255") << 255;
    QTest::newRow("4096") << 4096;
}

void TestWorkbook::longSerialNumberStillSaves()
{
    QFETCH(int, length);
    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    const QString serial(length, QLatin1Char('7'));
    const QString p = xlsx::reportFilePath(QStringLiteral("/老化测试"), serial, QDateTime(QDate(2026, 3, 7), QTime(9, 5, 4)));
    // The current directory is restored right after the path is made; p is absolute and cwd lives
    // until the end of the slot, so the save still lands inside it.
    QVERIFY(QDir::setCurrent(before));

    QVERIFY(!p.isEmpty());
    // The serial is cut to kMaxFileNamePart characters before the time and extension; the
    // 19-character row keeps all 19.
    QCOMPARE(QFileInfo(p).fileName(),
             QString(qMin(length, xlsx::kMaxFileNamePart), QLatin1Char('7')) + QStringLiteral("_2026-03-07_09-05-04.xlsx"));
    Document doc;
    QVERIFY(doc.write(2, 1, serial));
    QVERIFY(doc.saveAs(p));
    // The cell still holds the whole serial, whatever its length.
    QCOMPARE(Document(p).read(QStringLiteral("A2")), serial);
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"
