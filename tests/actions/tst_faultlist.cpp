// The fault list: code texts, the poll's de-duplication, the dialog's rows,
// deletion, and its CSV save and load.

#include "shell/errordata.h"
#include "shell/faultcodes.h"
#include "tests/support/debugoutput.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/filesizelimit.h"

#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a comparison cannot tell
// a missing file from an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates any earlier content and is true only when the open succeeds and every byte is written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Reads the text columns 1 to 3 of row r, skipping the check box in column 0 and the note in
// column 4; a missing item reads as "<null>", so a comparison fails instead of dereferencing null.
QStringList tableRow(const QTableWidget *t, int r)
{
    QStringList out;
    for (int c = 1; c <= 3; ++c)
        out << (t->item(r, c) ? t->item(r, c)->text() : QStringLiteral("<null>"));
    return out;
}

// Ticks the box in column 0, which is what deleteSelectedRows acts on; the row must already exist.
void check(QTableWidget *t, int r)
{
    t->item(r, 0)->setCheckState(Qt::Checked);
}

} // namespace

// QtTest runs each private slot as a test, and a slot with a matching _data slot once per row that
// slot adds.
class TestFaultList : public QObject
{
    Q_OBJECT

private slots:
    // Some cases read debug lines, whatever the environment says.
    void initTestCase() { testsupport::keepDebugOutput(); }
    void codeTexts_data();
    void codeTexts();
    void codeHexAndRow();
    void pollDeduplication_data();
    void pollDeduplication();

    void dialogForm();
    void addedRowCells();
    void deleteRemovesCheckedRowsOnly();
    void saveAndLoadRoundTrip();
    void loadTrimsPadsAndSkips();
    void cancelledDialogsDoNothing();
    void unopenableFiles();
    void hostileFilesAreRefusedWhole_data();
    void hostileFilesAreRefusedWhole();
    void loadAtTheRowCap();
    void failedWriteIsNotSaved();
};

// Each range gives four rows: one below its first code, its first, its last and one above its
// last. For 0x21 to 0x30 that is 0x20 and 0x31 as other faults and 0x21 and 0x30 with the range's
// text, so the gaps between ranges are checked too.
void TestFaultList::codeTexts_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("text");
    const QString other = QStringLiteral("其他异常");
    struct Range
    {
        uint first, last;
        const char *text;
    };
    const Range ranges[] = {{0x01, 0x10, "电机堵转"},   {0x21, 0x30, "电机过温"}, {0x41, 0x50, "电机电流异常"},
                            {0x61, 0x70, "电机通讯异常"}, {0x81, 0x90, "通讯异常"}};
    for (const Range &r : ranges) {
        const QString text = QString::fromUtf8(r.text);
        // For the first range this row is code 0, named "0x0 below".
        QTest::addRow("0x%x below", r.first - 1) << r.first - 1 << other;
        QTest::addRow("0x%x first", r.first) << r.first << text;
        QTest::addRow("0x%x last", r.last) << r.last << text;
        QTest::addRow("0x%x above", r.last + 1) << r.last + 1 << other;
    }
    // 0x101 to 0x105 each have their own text; 0x100 and 0x106 sit just outside them, and 0xffff
    // is the largest 16-bit code.
    QTest::newRow("0x100") << 0x100u << other;
    QTest::newRow("0x101") << 0x101u << QStringLiteral("通讯异常");
    QTest::newRow("0x102") << 0x102u << QStringLiteral("电机初始化异常");
    QTest::newRow("0x103") << 0x103u << QStringLiteral("触觉传感器初始化异常");
    QTest::newRow("0x104") << 0x104u << QStringLiteral("自动校准故障");
    QTest::newRow("0x105") << 0x105u << QStringLiteral("参数错误");
    QTest::newRow("0x106") << 0x106u << other;
    QTest::newRow("0xffff") << 0xffffu << other;
}

void TestFaultList::codeTexts()
{
    QFETCH(uint, code);
    QFETCH(QString, text);
    QCOMPARE(faultCodeText(code), text);
}

// Hex is lower case with no padding: 26 gives "0x1a". The row's time pads milliseconds to three
// digits, so 42 becomes "042".
void TestFaultList::codeHexAndRow()
{
    QCOMPARE(faultCodeHex(0), QStringLiteral("0x0"));
    QCOMPARE(faultCodeHex(26), QStringLiteral("0x1a"));
    QCOMPARE(faultCodeHex(0x105), QStringLiteral("0x105"));
    QCOMPARE(faultCodeHex(0xffff), QStringLiteral("0xffff"));
    QCOMPARE(faultRow(0x21, QTime(9, 5, 7, 42)),
             (QStringList{"09:05:07 042", "0x21", "电机过温"}));
}

void TestFaultList::pollDeduplication_data()
{
    // The rows below give the rule: a nonzero code adds a row only when it differs from the last
    // recorded code. A 0 adds nothing and does not reset that code, so 0x21, 0, 0x21 adds one row,
    // while 0x21, 0x22, 0, 0x21 adds three.
    QTest::addColumn<QList<int>>("polled");
    QTest::addColumn<QStringList>("rows"); // codes of the rows added, in order
    QTest::newRow("a code that stays adds one row") << QList<int>{0x21, 0x21, 0x21} << QStringList{"0x21"};
    QTest::newRow("a different code adds another")
        << QList<int>{0x21, 0x22, 0x11} << QStringList{"0x21", "0x22", "0x11"};
    QTest::newRow("0 adds none") << QList<int>{0, 0, 0} << QStringList();
    QTest::newRow("the same code after 0 adds none")
        << QList<int>{0x21, 0, 0x21, 0, 0x21} << QStringList{"0x21"};
    QTest::newRow("an earlier code after another adds a row")
        << QList<int>{0x21, 0x22, 0, 0x21} << QStringList{"0x21", "0x22", "0x21"};
}

void TestFaultList::pollDeduplication()
{
    QFETCH(QList<int>, polled);
    QFETCH(QStringList, rows);
    ErrorData list;
    // The last recorded code, carried from one call to the next as a poll would carry it.
    std::atomic<uint16_t> last{0};
    int recorded = 0;
    for (int code : polled)
        recorded += recordPolledFault(last, code, &list, QTime(12, 0)) ? 1 : 0;
    QCOMPARE(recorded, int(rows.size()));
    QStringList got;
    for (const QStringList &r : list.storedRows()) {
        QCOMPARE(r.size(), 3);
        QCOMPARE(r.at(0), QStringLiteral("12:00:00 000"));
        // Rebuilds the code from its hex text by dropping "0x": "0x21" gives 33, whose text must
        // match the row's.
        QCOMPARE(r.at(2), faultCodeText(r.at(1).mid(2).toUInt(nullptr, 16)));
        got << r.at(1);
    }
    QCOMPARE(got, rows);
    // Nothing is deleted here, so the table shows exactly the stored rows.
    QCOMPARE(list.tableWidget()->rowCount(), int(rows.size()));
    // The last recorded code is never set back to 0.
    if (!rows.isEmpty())
        QCOMPARE(faultCodeHex(last.load()), rows.last());
    else
        QCOMPARE(int(last.load()), 0);
}

// Checks the dialog's fixed layout: a check box column, three text columns and a note column.
void TestFaultList::dialogForm()
{
    ErrorData d;
    QCOMPARE(d.objectName(), QStringLiteral("ErrorData"));
    QCOMPARE(d.windowTitle(), QStringLiteral("故障"));
    QTableWidget *t = d.tableWidget();
    QCOMPARE(t->columnCount(), 5);
    QStringList headers;
    for (int c = 0; c < 5; ++c)
        headers << t->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList{" ", "时间", "错误码", "错误", "解决方案"}));
    QCOMPARE(t->columnWidth(0), 40);
    QCOMPARE(t->columnWidth(4), 100);
    QCOMPARE(t->horizontalHeader()->sectionResizeMode(2), QHeaderView::Stretch);
    QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(t->alternatingRowColors());
    QStringList buttons;
    for (QPushButton *b : d.findChildren<QPushButton *>())
        buttons << b->text();
    // The order is the order findChildren returns the buttons in.
    QCOMPARE(buttons, (QStringList{"删除", "保存", "加载", "标记"}));

    // "标记" does nothing: no dialog, no rows.
    FakePrompts prompts;
    // A row exists first, so the unchanged count after the click shows the button removed nothing.
    d.addErrorRow({"a", "0x1", "电机堵转"});
    for (QPushButton *b : d.findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("标记"))
            b->click();
    QCOMPARE(prompts.calls.size(), 0);
    QCOMPARE(t->rowCount(), 1);
}

// A new row has an unchecked box, three read-only text cells and an editable note cell that starts
// as a single space.
void TestFaultList::addedRowCells()
{
    ErrorData d;
    d.addErrorRow({"10:00:00 001", "0x21", "电机过温"});
    QTableWidget *t = d.tableWidget();
    QCOMPARE(t->rowCount(), 1);
    QCOMPARE(t->item(0, 0)->checkState(), Qt::Unchecked);
    QVERIFY(t->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    QCOMPARE(tableRow(t, 0), (QStringList{"10:00:00 001", "0x21", "电机过温"}));
    for (int c = 1; c <= 3; ++c)
        QVERIFY(!(t->item(0, c)->flags() & Qt::ItemIsEditable));
    QCOMPARE(t->item(0, 4)->text(), QStringLiteral(" "));
    QCOMPARE(t->item(0, 4)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
}

void TestFaultList::deleteRemovesCheckedRowsOnly()
{
    ErrorData d;
    for (int i = 0; i < 5; ++i)
        d.addErrorRow({QString::number(i), "0x1", "电机堵转"});
    QTableWidget *t = d.tableWidget();
    check(t, 0);
    check(t, 2);
    check(t, 4);
    // Rows 0, 2 and 4 go and the rest move up, so indices 0 and 1 now hold "1" and "3".
    d.deleteSelectedRows();
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("1"));
    QCOMPARE(t->item(1, 1)->text(), QStringLiteral("3"));
    // The stored rows stay: a later save still writes them all.
    QCOMPARE(d.storedRows().size(), size_t(5));
}

void TestFaultList::saveAndLoadRoundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("faults.csv");
    ErrorData d;
    std::atomic<uint16_t> last{0};
    // Two different codes, so both are recorded; 3 and 4 milliseconds are written as "003" and
    // "004".
    recordPolledFault(last, 0x21, &d, QTime(8, 1, 2, 3));
    recordPolledFault(last, 0x101, &d, QTime(8, 1, 3, 4));
    d.tableWidget()->item(0, 4)->setText(QStringLiteral("换电机")); // never saved
    // Deleting the second row from the table does not drop it from the stored rows, so the CSV
    // below still lists both.
    check(d.tableWidget(), 1);
    d.deleteSelectedRows();

    FakePrompts prompts;
    prompts.fileNames.enqueue(file);
    // The save asks for a file name, which FakePrompts takes from its queue.
    d.recvErrorData();
    QCOMPARE(prompts.callsOf("getSaveFileName").size(), 1);
    QCOMPARE(prompts.calls.at(0).title, QStringLiteral("保存表格"));
    QCOMPARE(prompts.calls.at(0).text, QStringLiteral("csv File(*.csv)"));
    // A successful save shows no message box.
    QCOMPARE(prompts.messages().size(), 0);
    // Each line holds three fields and a trailing comma.
    QCOMPARE(QString::fromUtf8(readAll(file)),
             QStringLiteral("08:01:02 003,0x21,电机过温,\n08:01:03 004,0x101,通讯异常,\n"));

    // Loaded back into the same dialog: every row again, with the empty
    // fourth field the trailing comma gives.
    prompts.fileNames.enqueue(file);
    // Loading appends to the stored rows instead of replacing them: two kept plus two loaded gives
    // four.
    d.loadErrorData();
    QCOMPARE(prompts.callsOf("getOpenFileName").size(), 1);
    QCOMPARE(prompts.callsOf("getOpenFileName").at(0).title, QStringLiteral("打开表格"));
    const std::vector<QStringList> rows = d.storedRows();
    QCOMPARE(rows.size(), size_t(4));
    QCOMPARE(rows[2], (QStringList{"08:01:02 003", "0x21", "电机过温", ""}));
    QCOMPARE(rows[3], (QStringList{"08:01:03 004", "0x101", "通讯异常", ""}));
    QCOMPARE(d.tableWidget()->rowCount(), 3); // one deleted, two loaded
    QCOMPARE(tableRow(d.tableWidget(), 2), (QStringList{"08:01:03 004", "0x101", "通讯异常"}));

    // Saved again: the loaded rows carry one more trailing comma.
    prompts.fileNames.enqueue(file);
    d.recvErrorData();
    QVERIFY(readAll(file).endsWith("08:01:03 004,0x101,通讯异常,,\n"));
}

void TestFaultList::loadTrimsPadsAndSkips()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("in.csv");
    // Covers surrounding spaces, an empty line, a line of spaces only, a single field, an empty
    // middle field, two fields, and a lone comma.
    QVERIFY(writeFile(file, QByteArray("  a , 0x1 ,电机堵转  \n"
                                       "\n"
                                       "    \n"
                                       "only\n"
                                       "x,,z\n"
                                       "p,q\n"
                                       ",\n")));
    ErrorData d;
    QVERIFY(d.loadRowsFrom(file));
    const std::vector<QStringList> rows = d.storedRows();
    // Seven lines less the empty one and the one of spaces only gives five rows; the others are
    // kept with the field count they have.
    QCOMPARE(rows.size(), size_t(5));
    QCOMPARE(rows[0], (QStringList{"a", "0x1", "电机堵转"}));
    QCOMPARE(rows[1], QStringList{"only"});
    QCOMPARE(rows[2], (QStringList{"x", "", "z"}));
    QCOMPARE(rows[3], (QStringList{"p", "q"}));
    QCOMPARE(rows[4], (QStringList{"", ""}));
    QTableWidget *t = d.tableWidget();
    QCOMPARE(t->rowCount(), 5);
    // Short lines fill the missing cells with empty texts.
    QCOMPARE(tableRow(t, 1), (QStringList{"only", "", ""}));
    QCOMPARE(tableRow(t, 3), (QStringList{"p", "q", ""}));
    QCOMPARE(tableRow(t, 4), (QStringList{"", "", ""}));
}

void TestFaultList::cancelledDialogsDoNothing()
{
    ErrorData d;
    d.addErrorRow({"a", "b", "c"});
    FakePrompts prompts; // empty queue: cancelled
    d.recvErrorData();
    d.loadErrorData();
    // Each action asks for a file once, and a cancelled choice neither writes nor loads.
    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(d.storedRows().size(), size_t(1));
}

void TestFaultList::unopenableFiles()
{
    QTemporaryDir dir;
    ErrorData d;
    d.addErrorRow({"a", "b", "c"});
    // Each failure must print this debug line; QtTest fails the case if an ignored message never
    // comes, which is why initTestCase keeps debug output.
    QTest::ignoreMessage(QtDebugMsg, "open file fail");
    QVERIFY(!d.saveRowsTo(dir.filePath("no/such/folder/x.csv")));
    QTest::ignoreMessage(QtDebugMsg, "open file fail");
    QVERIFY(!d.loadRowsFrom(dir.filePath("missing.csv")));
    QCOMPARE(d.storedRows().size(), size_t(1));
}

// Files that would hang the loader or exhaust its memory are refused
// whole: the rows already listed stay, none is added.
void TestFaultList::hostileFilesAreRefusedWhole_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("link to a device") << "device" << "not a regular file";
    QTest::newRow("FIFO") << "fifo" << "not a regular file";
    QTest::newRow("larger than the byte cap") << "huge" << "larger than";
    QTest::newRow("more rows than the cap") << "rows" << "more than";
}

void TestFaultList::hostileFilesAreRefusedWhole()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("in.csv"));
    if (kind == QLatin1String("device")) {
        // A link whose target is a character device: reading it would never reach an end.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
    } else if (kind == QLatin1String("fifo")) {
        // A FIFO with no writer blocks an open for reading, so it has to be refused before it is
        // opened.
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == QLatin1String("huge")) {
        // Sparse: the size is there, the bytes are never written.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("a,b,c\n"), qint64(6));
        // One byte over the byte cap; only the first six bytes are written.
        QVERIFY(f.resize(ErrorData::MaxLoadBytes + 1));
    } else {
        // Blank lines are no rows; one row more than the cap after them.
        QByteArray lines = "\n\n";
        // Runs MaxLoadRows + 1 times, so the file has one row more than the cap.
        for (int i = 0; i <= ErrorData::MaxLoadRows; ++i)
            lines += "t,0x1,c,\n";
        QVERIFY(writeFile(file, lines));
    }

    ErrorData d;
    d.addErrorRow({"a", "b", "c"});
    // The warning names the file and the reason; the path is escaped because it may hold
    // characters a regular expression treats specially.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot load %1: %2")
                                                              .arg(QRegularExpression::escape(file), why)));
    QTest::ignoreMessage(QtDebugMsg, "open file fail");
    QVERIFY(!d.loadRowsFrom(file));
    // The row listed before the load stays, and none of the file's rows is added.
    QCOMPARE(d.storedRows().size(), size_t(1));
    QCOMPARE(d.tableWidget()->rowCount(), 1);
}

// Exactly MaxLoadRows rows, each followed by an empty line, load in full: the file has twice as
// many lines as the cap, but only rows count, and a count equal to the cap is accepted.
void TestFaultList::loadAtTheRowCap()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("in.csv"));
    QByteArray lines;
    for (int i = 0; i < ErrorData::MaxLoadRows; ++i)
        lines += "t,0x1,c,\n\n";
    QVERIFY(writeFile(file, lines));
    ErrorData d;
    QVERIFY(d.loadRowsFrom(file));
    QCOMPARE(d.storedRows().size(), size_t(ErrorData::MaxLoadRows));
}

void TestFaultList::failedWriteIsNotSaved()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("faults.csv");
    // Earlier content that a failed save must leave in place.
    QVERIFY(writeFile(file, "old,\n"));
    ErrorData d;
    for (int i = 0; i < 50; ++i)
        d.addErrorRow(faultRow(0x41, QTime(1, 2, 3)));
    bool saved = true;
    {
        FileSizeLimit limit(100);
        QVERIFY(limit.ok());
        saved = d.saveRowsTo(file);
    }
    QVERIFY(!saved);
    // The old content is still there whole, so a failed save does not leave a truncated file.
    QCOMPARE(readAll(file), QByteArray("old,\n"));
}

QTEST_MAIN(TestFaultList)
#include "tst_faultlist.moc"
