// The workbook writer of an aging station on its own thread: where each
// queued row lands, the hot cells and numbers as an independent reader sees
// them, one workbook per run and never two on one name, a writer destroyed
// during a run or before one, and a report folder that can't be made.

#include "tests/aging/agingkit.h"

#include "aging/filewriter.h"
#include "tests/support/openpyxlrunner.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace agingkit;

namespace {

// The twelve header texts of the first row; the summary row written under them fills the same
// twelve columns, so cell K3 and L1 are the last cells of the columns and header rows.
const QStringList kTitle{"SN", "测试项", "开始时间", "结束时间", "测试次数", "最高温度",
                         "间隔时间", "动作1", "动作2", "动作3", "动作4", "测试结果"};
const QStringList kColumns{"记录时间", "1#", "2#", "3#", "4#", "5#", "6#", "7#", "8#", "9#", "10#"};
const QString kSerial = QStringLiteral("TAVRO00000000000042");
const QDateTime kStart(QDate(2024, 5, 6), QTime(7, 8, 9));

// Wraps cells into a queued row; only the summary row passes final as true, and that flag is what
// closes a run and lets the writer save it.
FileWriter::Row row(const QStringList &cells, bool final = false)
{
    return FileWriter::Row{cells, final};
}

QStringList summary(const QString &count = QStringLiteral("2"))
{
    // The end time lies ten minutes after kStart. The twelfth cell is empty, so the expected
    // summary rows compare only the first eleven cells.
    return {kSerial, "老化测试", "2024-05-06_07-08-09", "2024-05-06_07-18-09", count, "41", "1000",
            "a", "b", "None", "None", ""};
}

// Rows as written by the script of one case: "T" title, "C" columns,
// "E" empty, "F" final, anything else a temperature row of comma-separated cells.
void queueScript(FileWriter &writer, const QStringList &script)
{
    // Splitting takes no trimming, so a cell such as " 12" keeps its leading space and tests how
    // the writer reads it.
    for (const QString &s : script) {
        if (s == "T")
            writer.enqueueRow(row(kTitle));
        else if (s == "C")
            writer.enqueueRow(row(kColumns));
        else if (s == "E")
            writer.enqueueRow(row({}));
        else if (s == "F")
            writer.enqueueRow(row(summary(), true));
        else
            writer.enqueueRow(row(s.split(',')));
    }
}

// What a writer reports, collected in the test's thread (the writer
// emits from its own thread, so the reports arrive queued).
struct Outcomes : QObject
{
    QStringList saved;
    QStringList failed;

    // The connections use the default type, so with the writer emitting from another thread each
    // report is queued and only lands while the test thread runs its event loop.
    explicit Outcomes(FileWriter &writer)
    {
        connect(&writer, &FileWriter::saved, this, [this](const QString &p) { saved << p; });
        connect(&writer, &FileWriter::failed, this, [this](const QString &m) { failed << m; });
    }
    // qWaitFor keeps processing events while it polls, which is what delivers the queued reports;
    // the count lets a test wait for a second run's save after the first.
    bool waitSaved(int count = 1) { return QTest::qWaitFor([&] { return saved.size() >= count; }, 30000); }
    bool waitFailed(int count = 1) { return QTest::qWaitFor([&] { return failed.size() >= count; }, 30000); }
};

// Builds the path the writer is expected to report, so a saved path can be compared as a whole
// string.
QString reportPath(const ScopedCurrentDir &dir, const QString &name)
{
    return dir.reportFolder() + QLatin1Char('/') + name;
}

} // namespace

class TestAgingWriter : public QObject
{
    Q_OBJECT

private slots:
    void rowsLandInTheirPlaces_data();
    void rowsLandInTheirPlaces();
    void cellsAsAnIndependentReaderSeesThem();
    void eachRunWritesItsOwnWorkbook();
    void sameNameTwiceKeepsBothReports();
    void destroyedDuringARunSavesWithoutTheSummary();
    void destroyedBeforeAnyRunWritesNothing();
    void folderThatCannotBeMadeIsReportedAndItsRowsDropped();
    void failedSaveIsReportedNotSaved();
};

void TestAgingWriter::rowsLandInTheirPlaces_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("expected");

    const QString title = kTitle.join('|');
    const QString columns = kColumns.join('|');
    // Holds the first eleven summary cells, leaving out the empty result cell.
    const QString sum = summary().mid(0, 11).join('|');

    // The write order differs from the read order: the summary is written last, into row 2, which
    // the title and columns rows left free, so a reader sees title, summary, columns, then the
    // temperature rows.
    QTest::newRow("start, two rows, stop: written 1, 3, 4, 5, 2")
        << QStringList{"T", "C", "41,42,43,44,45,46,47,48,49,50", "1,2,3,4,5,6,7,8,9,10", "F"}
        << QStringList{title, sum, columns, "<time>|41|42|43|44|45|46|47|48|49|50", "<time>|1|2|3|4|5|6|7|8|9|10"};
    // Every empty row is dropped without taking a row number, so "5,6" still lands in row 4
    // directly under the columns row.
    QTest::newRow("empty rows use no row number")
        << QStringList{"E", "T", "E", "C", "E", "5,6", "E", "F"}
        << QStringList{title, sum, columns, "<time>|5|6"};
    QTest::newRow("headers and summary only") << QStringList{"T", "C", "F"} << QStringList{title, sum, columns};
    // "abc" and "3.5" are not whole numbers and both become 0, while " 12" reads as 12 despite its
    // space and "-7" keeps its sign.
    QTest::newRow("a text that is no number counts 0")
        << QStringList{"T", "C", "abc,-7, 12,3.5", "F"}
        << QStringList{title, sum, columns, "<time>|0|-7|12|0"};
}

void TestAgingWriter::rowsLandInTheirPlaces()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, expected);
    ScopedCurrentDir dir;
    FileWriter writer;
    Outcomes out(writer);
    writer.beginRun(kSerial, kStart);
    queueScript(writer, script);
    QVERIFY(out.waitSaved());
    QCOMPARE(out.saved.size(), 1);
    const QString path = out.saved.at(0);
    // The file name is the serial plus the start time, so kStart at 07:08:09 on 2024-05-06 gives
    // "_2024-05-06_07-08-09.xlsx" inside the report folder.
    QCOMPARE(path, reportPath(dir, kSerial + "_2024-05-06_07-08-09.xlsx"));
    QCOMPARE(workbookRows(path), expected);
    // After the final row the writer's thread is expected to finish, and wait must see that within
    // 30 seconds.
    QVERIFY(writer.wait(30000));
}

void TestAgingWriter::cellsAsAnIndependentReaderSeesThem()
{
    if (!openpyxl::available())
        QSKIP("Debian's python3-openpyxl is not installed");
    ScopedCurrentDir dir;
    FileWriter writer;
    Outcomes out(writer);
    writer.beginRun(kSerial, kStart);
    queueScript(writer, {"T", "C", "55,56,-5,x,127,-128,0,60,61,20", "F"});
    QVERIFY(out.waitSaved());

    // With openpyxl this reads the first sheet and prints, for each non-empty cell, its value,
    // Python type name, font size, the last six hex digits of a solid fill colour, and its left
    // border style, all as one JSON object.
    static const char *script = R"PY(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is None:
            continue
        fill = None
        if c.fill is not None and c.fill.fill_type == 'solid':
            fill = str(c.fill.fgColor.rgb)[-6:].upper()
        cells[c.coordinate] = {
            'value': c.value, 'type': type(c.value).__name__,
            'size': float(c.font.sz) if c.font.sz is not None else None,
            'fill': fill, 'border': c.border.left.style,
        }
print(json.dumps({'sheets': [ws.title], 'cells': cells}))
)PY";
    const QJsonObject book = openpyxl::run(QString::fromUtf8(script), {out.saved.at(0)});
    const QJsonObject cells = book.value("cells").toObject();
    QVERIFY2(!cells.isEmpty(), "openpyxl read nothing");
    QCOMPARE(book.value("sheets").toArray().at(0).toString(), QStringLiteral("Sheet1"));

    // Texts of the header and summary rows, in the normal size.
    for (const char *ref : {"A1", "L1", "A2", "E2", "A3", "K3"}) {
        const QJsonObject c = cells.value(ref).toObject();
        QCOMPARE(c.value("type").toString(), QStringLiteral("str"));
        QCOMPARE(c.value("size").toDouble(), 16.0);
    }
    QCOMPARE(cells.value("E2").toObject().value("value").toString(), QStringLiteral("2"));
    // The record time in A4 is stored as text, unlike the temperatures next to it, which must be
    // integers.
    QCOMPARE(cells.value("A4").toObject().value("type").toString(), QStringLiteral("str"));

    struct Expect { const char *ref; int value; bool hot; };
    // By these expectations 55 stays plain while 56, 60, 61 and 127 are hot; "x" is stored as 0
    // and not hot, and so are -5 and -128.
    const Expect expects[] = {
        {"B4", 55, false}, {"C4", 56, true}, {"D4", -5, false}, {"E4", 0, false}, {"F4", 127, true},
        {"G4", -128, false}, {"H4", 0, false}, {"I4", 60, true}, {"J4", 61, true}, {"K4", 20, false},
    };
    for (const Expect &e : expects) {
        const QJsonObject c = cells.value(e.ref).toObject();
        QVERIFY2(c.value("type").toString() == QLatin1String("int"), e.ref);
        QCOMPARE(c.value("value").toInt(), e.value);
        if (e.hot) {
            QVERIFY2(c.value("fill").toString() == QLatin1String("FFFF00"), e.ref);
            QCOMPARE(c.value("border").toString(), QStringLiteral("thin"));
            // A hot cell differs from a plain one in its font size as well, but only its
            // inequality with 16 is checked.
            QVERIFY2(c.value("size").toDouble() != 16.0, e.ref);
        } else {
            QVERIFY2(c.value("fill").isNull(), e.ref);
            QVERIFY2(c.value("border").isNull(), e.ref);
            QCOMPARE(c.value("size").toDouble(), 16.0);
        }
    }
}

void TestAgingWriter::eachRunWritesItsOwnWorkbook()
{
    ScopedCurrentDir dir;
    FileWriter writer;
    Outcomes out(writer);
    writer.beginRun(kSerial, kStart);
    queueScript(writer, {"T", "C", "1,2", "F"});
    QVERIFY(out.waitSaved());

    // The next run begins while nothing waits for the first one any more.
    writer.beginRun(kSerial, kStart.addSecs(600));
    queueScript(writer, {"T", "C", "3,4", "5,6", "F"});
    QVERIFY(out.waitSaved(2));

    QCOMPARE(dir.reports(), (QStringList{kSerial + "_2024-05-06_07-08-09.xlsx", kSerial + "_2024-05-06_07-18-09.xlsx"}));
    const QStringList first = workbookRows(out.saved.at(0));
    const QStringList second = workbookRows(out.saved.at(1));
    QCOMPARE(first.size(), 4);
    QCOMPARE(first.at(3), QStringLiteral("<time>|1|2"));
    QCOMPARE(second.size(), 5);
    // The second workbook holds only its own two temperature rows, so none of the first run's rows
    // carry over.
    QCOMPARE(second.mid(3), (QStringList{"<time>|3|4", "<time>|5|6"}));
    QCOMPARE(second.at(1), summary().mid(0, 11).join('|'));
}

void TestAgingWriter::sameNameTwiceKeepsBothReports()
{
    ScopedCurrentDir dir;
    // Two stations with the same serial number start in the same second.
    FileWriter a;
    FileWriter b;
    Outcomes outA(a);
    Outcomes outB(b);
    a.beginRun(kSerial, kStart);
    b.beginRun(kSerial, kStart);
    queueScript(a, {"T", "C", "1", "F"});
    queueScript(b, {"T", "C", "2", "F"});
    // Both writers take the same serial and start second; one file gets the plain name and the
    // other the "_2" suffix.
    QVERIFY(outA.waitSaved() && outB.waitSaved());
    QCOMPARE(dir.reports(), (QStringList{kSerial + "_2024-05-06_07-08-09.xlsx", kSerial + "_2024-05-06_07-08-09_2.xlsx"}));
    QStringList values{workbookRows(outA.saved.at(0)).value(3), workbookRows(outB.saved.at(0)).value(3)};
    // Which writer gets the suffixed name is not fixed, so the values are sorted before the
    // comparison.
    values.sort();
    QCOMPARE(values, (QStringList{"<time>|1", "<time>|2"}));

    // A third run under that name finds both taken.
    FileWriter c;
    Outcomes outC(c);
    c.beginRun(kSerial, kStart);
    queueScript(c, {"T", "C", "F"});
    QVERIFY(outC.waitSaved());
    QCOMPARE(QFileInfo(outC.saved.at(0)).fileName(), kSerial + "_2024-05-06_07-08-09_3.xlsx");
}

void TestAgingWriter::destroyedDuringARunSavesWithoutTheSummary()
{
    ScopedCurrentDir dir;
    auto writer = std::make_unique<FileWriter>();
    Outcomes out(*writer);
    writer->beginRun(kSerial, kStart);
    queueScript(*writer, {"T", "C", "30,31", "32,33"});
    // No final row was queued, so destroying the writer is the only thing that ends this run; the
    // summary row then stays empty in the workbook.
    writer.reset();
    QVERIFY(out.waitSaved()); // the destructor's stop saved the run
    QCOMPARE(dir.reports(), QStringList{kSerial + "_2024-05-06_07-08-09.xlsx"});
    QCOMPARE(workbookRows(reportPath(dir, dir.reports().at(0))),
             (QStringList{kTitle.join('|'), "", kColumns.join('|'), "<time>|30|31", "<time>|32|33"}));
}

void TestAgingWriter::destroyedBeforeAnyRunWritesNothing()
{
    ScopedCurrentDir dir;
    {
        FileWriter writer;
        // A row queued without beginRun has no run to belong to, so the report folder must not
        // even be created.
        writer.enqueueRow(row(kTitle));
    }
    QVERIFY(!QFileInfo::exists(dir.reportFolder()));
}

void TestAgingWriter::folderThatCannotBeMadeIsReportedAndItsRowsDropped()
{
    ScopedCurrentDir dir;
    // A plain file placed at the report folder's path makes creating that folder fail.
    QFile blocker(dir.reportFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    FileWriter writer;
    Outcomes out(writer);
    writer.beginRun(kSerial, kStart);
    queueScript(writer, {"T", "C", "7,7", "F"});
    QVERIFY(out.waitFailed());
    QCOMPARE(out.failed.at(0), QStringLiteral("目录创建失败：") + dir.reportFolder() + QStringLiteral("（已有同名文件）"));
    QVERIFY(writer.wait(30000));
    // All four rows of the failed run stay counted as queued, because they were handed over and
    // then dropped without being written.
    QCOMPARE(writer.queuedRows(), 4); // handed over, never written

    // Once the folder can be made, the next run holds its own rows only.
    QVERIFY(QFile::remove(dir.reportFolder()));
    writer.beginRun(kSerial, kStart.addSecs(60));
    queueScript(writer, {"T", "C", "8,8", "F"});
    QVERIFY(out.waitSaved());
    QCOMPARE(out.failed.size(), 1);
    const QStringList rows = workbookRows(out.saved.at(0));
    // Four rows mean the new run starts clean: title, summary, columns, and its single "8,8" row,
    // with nothing left from the failed run.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(3), QStringLiteral("<time>|8|8"));
}

void TestAgingWriter::failedSaveIsReportedNotSaved()
{
    ScopedCurrentDir dir;
    FileWriter writer;
    Outcomes out(writer);
    writer.beginRun(kSerial, kStart);
    queueScript(writer, {"T", "C"});
    // Waiting for an empty queue makes sure the header rows were consumed and the workbook was
    // begun before the folder is removed.
    QTRY_COMPARE_WITH_TIMEOUT(writer.queuedRows(), 0, 30000);
    // The folder vanishes while the run goes on.
    QVERIFY(QDir(dir.reportFolder()).removeRecursively());
    writer.enqueueRow(row(summary(), true));
    QVERIFY(out.waitFailed());
    QCOMPARE(out.failed.at(0), QStringLiteral("导出失败！") + reportPath(dir, kSerial + "_2024-05-06_07-08-09.xlsx")
                                   + QStringLiteral("（文件夹不存在）"));
    QVERIFY(writer.wait(30000));
    // Delivers any queued saved report still pending, so the zero count below cannot pass only
    // because a report arrived late.
    QCoreApplication::processEvents();
    QCOMPARE(out.saved.size(), 0);
}

QTEST_GUILESS_MAIN(TestAgingWriter)
#include "tst_agingwriter.moc"
