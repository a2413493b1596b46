// The checklist's exports: the CSV file, the main report workbook and the
// seven category workbooks.

#include "fakeprompts.h"
#include "tablewidgets.h"
#include "xlsxdocument.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs each test in a fresh temporary current directory, since the workbooks
// go under the current directory.
struct TempCurrentDir
{
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    TempCurrentDir() { QDir::setCurrent(dir.path()); }
    ~TempCurrentDir() { QDir::setCurrent(previous); }
    QString path(const QString &name) const { return dir.filePath(name); }
};

void fillTester(TableWidgets &page, const QString &name, const QString &id)
{
    page.findChild<QLineEdit *>("le_name")->setText(name);
    page.findChild<QLineEdit *>("le_id")->setText(id);
}

void press(TableWidgets &page, const char *button)
{
    page.findChild<QPushButton *>(button)->click();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Splits one CSV line into its fields (quoted fields with doubled quotes).
QStringList csvFields(const QString &line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line.at(i + 1) == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

QStringList xlsxFiles(const QString &folder)
{
    return QDir(folder).entryList({"*.xlsx"}, QDir::Files, QDir::Name);
}

} // namespace

class TestChecklistReports : public QObject
{
    Q_OBJECT
private slots:
    void csvLine_data();
    void csvLine();
    void csvHasExactBytes();
    void csvQuotesTesterFields();
    void csvRefusals_data();
    void csvRefusals();
};

void TestChecklistReports::csvLine_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << QStringList{"a", "b", "c"} << "a,b,c";
    QTest::newRow("empty fields") << QStringList{"", "", ""} << ",,";
    QTest::newRow("single space") << QStringList{" ", "x"} << " ,x";
    QTest::newRow("comma") << QStringList{"24V,27V"} << "\"24V,27V\"";
    QTest::newRow("double quote") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
    QTest::newRow("only a quote") << QStringList{"\""} << "\"\"\"\"";
    QTest::newRow("line feed") << QStringList{"a\nb", "c"} << "\"a\nb\",c";
    QTest::newRow("carriage return alone") << QStringList{"a\rb"} << "a\rb";
    QTest::newRow("no fields") << QStringList{} << "";
}

void TestChecklistReports::csvLine()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, line);
    QCOMPARE(TableWidgets::csvLine(fields), line);
}

void TestChecklistReports::csvHasExactBytes()
{
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    fillTester(page, "A", "1");
    page.serialNumber = "SN-NOT-IN-CSV";
    page.setResultText(0, 4, "合格");
    page.setResultText(19, 4, "不合格");
    page.setResultText(30, 7, "1.5");
    page.setResultText(30, 10, "0.2");
    const QString file = cwd.path("out.csv");
    prompts.fileNames.enqueue(file);
    press(page, "pb_save_csv");

    QCOMPARE(prompts.count("getSaveFileName"), 1);
    QCOMPARE(prompts.callsOf("getSaveFileName").first().title, QStringLiteral("保存 CSV 文件"));
    QCOMPARE(prompts.callsOf("getSaveFileName").first().text, QStringLiteral("CSV 文件 (*.csv)"));
    QCOMPARE(prompts.messages(), QStringList{"CSV文件已保存！"});
    QCOMPARE(prompts.callsOf("information").first().title, QStringLiteral("成功"));

    const QByteArray bytes = readAll(file);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!bytes.mid(3).contains("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("\n"));
    QVERIFY(!bytes.contains('\r'));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split('\n');
    QCOMPARE(lines.size(), 43 + 1); // 43 lines, each ended by "\n"
    QCOMPARE(lines.last(), QString());

    QCOMPARE(lines.at(0), QStringLiteral("测试人,A"));
    QCOMPARE(lines.at(1), QStringLiteral("工号,1"));
    QCOMPARE(lines.at(2), QStringLiteral("sn,test"));
    QCOMPARE(lines.at(3), QStringLiteral("序号,分类,测试项,合格/不合格,设置按钮, ,备注,备注,备注,备注"));
    QCOMPARE(lines.at(4), QStringLiteral("1,大拇指功能测试,检查老化各自由度关节运动是否异常,合格,,,,,,"));
    QCOMPARE(lines.at(5), QStringLiteral("2,四指功能测试,检查老化各自由度关节运动是否异常,,,,,,,"));
    QCOMPARE(lines.at(4 + 6), QStringLiteral("4,供电测试,\"供电电压分别使用24V,27V\",,,,,,,"));
    QVERIFY(lines.at(4 + 19).endsWith(QStringLiteral(",不合格,,,,,,")));
    // Rows of a merged span repeat its texts.
    for (int r = 23; r <= 27; ++r)
        QVERIFY2(lines.at(4 + r).startsWith(QStringLiteral("14,灵巧⼿⼿指⼒测试,准备测试⽤的⼯装")), qPrintable(lines.at(4 + r)));
    QVERIFY(lines.at(4 + 27).endsWith(QStringLiteral(",,,10号,,,,")));
    QVERIFY(lines.at(4 + 28).endsWith(QStringLiteral("精度±2,,,舵机,最大值,中间值,最小值,差值")));
    QVERIFY(lines.at(4 + 30).endsWith(QStringLiteral("精度±2,,,2号,1.5,,,0.2")));
    QCOMPARE(lines.at(4 + 22), QStringLiteral("13,老化测试,\"进⾏全⾃由度空载⽼化2H,记录温度\",,,,,,,"));
    // Every line holds 2 (lines 1-3) or 10 fields, and the button column is
    // always an empty field.
    for (int i = 0; i < 43; ++i) {
        const QStringList fields = csvFields(lines.at(i));
        QCOMPARE(fields.size(), i < 3 ? 2 : 10);
        if (i >= 4)
            QCOMPARE(fields.at(4), QString());
    }
}

void TestChecklistReports::csvQuotesTesterFields()
{
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    fillTester(page, "Li, \"Bo\"", "7,7");
    page.setResultText(9, 4, "line1\nline2");
    page.setResultText(10, 4, "cr\ronly");
    const QString file = cwd.path("quoted.csv");
    // An existing file is replaced.
    {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(10000, 'x'));
    }
    prompts.fileNames.enqueue(file);
    press(page, "pb_save_csv");
    QCOMPARE(prompts.messages(), QStringList{"CSV文件已保存！"});

    const QString content = QString::fromUtf8(readAll(file).mid(3));
    QVERIFY(!content.contains(QStringLiteral("xxxx")));
    const QStringList lines = content.split('\n');
    QCOMPARE(lines.at(0), QStringLiteral("测试人,\"Li, \"\"Bo\"\"\""));
    QCOMPARE(lines.at(1), QStringLiteral("工号,\"7,7\""));
    // The line feed inside the quoted result splits the physical line.
    QCOMPARE(lines.at(4 + 9), QStringLiteral("5,手指运动测试,测试过程无卡顿，无报警，合格,\"line1"));
    QCOMPARE(lines.at(4 + 10), QStringLiteral("line2\",,,,,,"));
    QVERIFY(lines.at(4 + 11).endsWith(QStringLiteral(",cr\ronly,,,,,,")));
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

    QTest::newRow("empty name") << "" << "1" << "<tmp>/a.csv" << QStringList{"用户名或工号输入为空"} << "警告" << false;
    QTest::newRow("empty number") << "A" << "" << "<tmp>/a.csv" << QStringList{"用户名或工号输入为空"} << "警告" << false;
    QTest::newRow("cancelled") << "A" << "1" << "" << QStringList{} << "" << true;
    QTest::newRow("folder missing") << "A" << "1" << "<tmp>/no/such/folder/a.csv" << QStringList{"无法创建文件！"}
                                    << "错误" << true;
    QTest::newRow("device full") << "A" << "1" << "/dev/full" << QStringList{"CSV文件保存失败！"} << "错误" << true;
}

void TestChecklistReports::csvRefusals()
{
    QFETCH(QString, name);
    QFETCH(QString, id);
    QFETCH(QString, file);
    QFETCH(QStringList, messages);
    QFETCH(QString, title);
    QFETCH(bool, asked);
    TempCurrentDir cwd;
    FakePrompts prompts;
    TableWidgets page;
    fillTester(page, name, id);
    file.replace("<tmp>/", cwd.dir.path() + "/");
    prompts.fileNames.enqueue(file);
    press(page, "pb_save_csv");

    QCOMPARE(prompts.count("getSaveFileName"), asked ? 1 : 0);
    QCOMPARE(prompts.messages(), messages);
    QCOMPARE(prompts.count("information"), 0);
    if (!messages.isEmpty())
        QCOMPARE(prompts.callsOf("warning").first().title, title);
    QVERIFY(!QFile::exists(cwd.path("a.csv")));
    QCOMPARE(QDir(cwd.dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

QTEST_MAIN(TestChecklistReports)
#include "tst_checklistreports.moc"
