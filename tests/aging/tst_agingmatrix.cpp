// The aging page: twelve stations four to a row, one action library for all
// of them from the action file (broken entries, duplicates, failures of the
// file), and twelve simulated hands aged at once, with the page closed in
// the middle of a second run.

#include "tests/aging/agingkit.h"

#include "aging/agingtest.h"
#include "aging/agingtestmatrix.h"
#include "aging/communication.h"
#include "aging/displaytemperature.h"
#include "tests/support/fakeprompts.h"
#include "links/portnames.h"
#include "links/timescale.h"
#include "shell/seams.h"
#include "tools/simhand/simhand.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

#include <memory>
#include <vector>

using namespace agingkit;

namespace {

// Builds one action as JSON object text, with a "name" and pos_axis_1 to pos_axis_10. Joint j gets
// base + j, so action("a", 100) gives 101 to 110. skipJoint leaves that joint out, and 0 leaves
// none out. A non-empty first replaces joint 1's number with that text as it stands, for example
// "2048.5".
QString action(const QString &name, int base, int skipJoint = 0, const QString &first = QString())
{
    QStringList fields{QStringLiteral("\"name\": \"%1\"").arg(name)};
    for (int j = 1; j <= 10; ++j) {
        // The loop starts at 1, so the default skipJoint of 0 never matches and every joint is
        // written.
        if (j == skipJoint)
            continue;
        // With first empty, joint 1 of action("zeta", 3000) reads 3001.
        const QString value = j == 1 && !first.isEmpty() ? first : QString::number(base + j);
        fields << QStringLiteral("\"pos_axis_%1\": %2").arg(j).arg(value);
    }
    return "{" + fields.join(", ") + "}";
}

// The texts are taken in index order, so a comparison also checks the order the selectors list
// their actions in.
QStringList comboItems(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// These are the object names of the four action selectors that every station carries.
const char *const kSelectors[] = {"cBox_action_1", "cBox_action_2", "cBox_action_3", "cBox_action_4"};

} // namespace

class TestAgingMatrix : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before all cases, so every page built in this test case reads its action file
    // from the temporary folder.
    void initTestCase();
    void init();

    void twelveStationsFourToARow();
    void actionLibraryFromAFileWithABrokenAction();
    void actionFileFailuresLeaveNoneOnly_data();
    void actionFileFailuresLeaveNoneOnly();
    void twelveHandsAgedAtOnce();

private:
    void writeActions(const QByteArray &content);
    QTemporaryDir m_actions;
    std::unique_ptr<seams::ScopedActionFolder> m_folder;
};

void TestAgingMatrix::initTestCase()
{
    QVERIFY(m_actions.isValid());
    // The seam is held in a member so it stays installed until the test object goes away, not just
    // to the end of this slot.
    m_folder = std::make_unique<seams::ScopedActionFolder>(m_actions.path());
}

void TestAgingMatrix::init()
{
    // Runs before each case. A case that writes no file, like the "missing file" row, must not see
    // the previous case's actions.
    QFile::remove(m_actions.filePath("actions.json"));
}

void TestAgingMatrix::writeActions(const QByteArray &content)
{
    QFile f(m_actions.filePath("actions.json"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Truncate makes a shorter content replace a longer earlier one completely, so no tail of it
    // is left.
    f.write(content);
}

void TestAgingMatrix::twelveStationsFourToARow()
{
    // One complete action, so the page has a valid library and no reason to prompt.
    writeActions(("[" + action("a", 100) + "]").toUtf8());
    ScopedCurrentDir dir;
    FakePrompts prompts;
    AgingTestMatrix page;
    QCOMPARE(page.objectName(), QStringLiteral("AgingTestMatrix"));
    QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
    auto *outer = page.findChild<QHBoxLayout *>("horizontalLayout"); // the form's, in the page's scroll content
    QVERIFY(outer);
    QCOMPARE(outer->spacing(), 1);
    QCOMPARE(outer->contentsMargins(), QMargins(1, 1, 1, 1));
    auto *grid = page.findChild<QGridLayout *>("gridLayout");
    QVERIFY(grid);
    QCOMPARE(grid->spacing(), 0);
    // Twelve items means the grid holds the stations and nothing else.
    QCOMPARE(grid->count(), 12);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(grid->rowStretch(row), 1);

    for (int n = 1; n <= 12; ++n) {
        AgingTest *station = page.station(n);
        QVERIFY(station);
        QCOMPARE(station->number(), n);
        QVERIFY(page.isAncestorOf(station)); // in the page's scroll content
        const int index = grid->indexOf(station);
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        // Station n sits at row (n-1)/4 and column (n-1)%4. Station 6, for example, is at row 1,
        // column 1.
        QCOMPARE(row, (n - 1) / 4);
        QCOMPARE(column, (n - 1) % 4);
    }
    // Station numbers are 1-based. Numbers outside 1 to 12 give null, not a station.
    QVERIFY(!page.station(0));
    QVERIFY(!page.station(13));
    QCOMPARE(prompts.calls.size(), 0);
}

void TestAgingMatrix::actionLibraryFromAFileWithABrokenAction()
{
    // The elements cover a non-object ("7"), an action missing pos_axis_7, a duplicate name, a
    // fractional and an integral first joint, and an object without a name.
    const QStringList elements{
        action("zeta", 3000), "7", action("alpha", 100), action("broken", 500, 7), action("Mid", 2000),
        action("alpha", 1100),                      // a later action of the same name wins
        action("half", 0, 0, "2048.5"), action("whole", 0, 0, "2048.0"),
        "{\"pos_axis_1\": 5}",                      // no name
    };
    writeActions(("[" + elements.join(",\n") + "]").toUtf8());
    ScopedCurrentDir dir;
    FakePrompts prompts;
    // The expected warnings are declared before the page is built, because the page reads the
    // action file while it is constructed.
    QTest::ignoreMessage(QtWarningMsg, "跳过非对象元素");
    QTest::ignoreMessage(QtWarningMsg, "动作配置缺少name字段，已跳过");
    AgingTestMatrix page;

    // The non-object and the nameless entry only warn in the log. Only the incomplete action
    // raises a prompt.
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.calls.at(0).title, QStringLiteral("字段缺失"));
    QCOMPARE(prompts.calls.at(0).text, QStringLiteral("动作'broken'缺少字段: pos_axis_7"));

    // "broken" is gone. "None" comes first, and the names follow in code-point order, so the
    // capital "Mid" comes before "alpha".
    const QStringList expected{"None", "Mid", "alpha", "half", "whole", "zeta"};
    for (int n = 1; n <= 12; ++n)
        for (const char *selector : kSelectors)
            QCOMPARE(comboItems(page.station(n)->findChild<QComboBox *>(selector)), expected);

    // What a station hands over for the names it offers.
    AgingTest *station = page.station(5);
    // The poll timer is stopped so no poll tick runs while the start is checked.
    station->stationPollTimer()->stop();
    QSignalSpy started(station, &AgingTest::start_test_signsl);
    // The serial is 19 characters long, a length the start check accepts.
    station->findChild<QLineEdit *>("le_sn")->setText("TAVRO-TEST-00000019");
    // The interval is an hour, long enough that the run takes no step before the stop below.
    station->findChild<QLineEdit *>("le_invel")->setText("3600000");
    const QStringList chosen{"alpha", "half", "whole", "zeta"};
    for (int i = 0; i < 4; ++i) {
        auto *box = station->findChild<QComboBox *>(kSelectors[i]);
        box->setCurrentIndex(box->findText(chosen.at(i)));
    }
    station->findChild<QPushButton *>("pb_start")->click();
    QCOMPARE(started.count(), 1);
    const auto p = started.at(0).at(0).value<AgingTestParameters>();
    QCOMPARE(p.actions.size(), 4);
    // The second "alpha" (base 1100) replaced the first, so its joints are 1101 to 1110.
    QCOMPARE(p.actions.at(0), pose(1101, 1));
    // The test expects a fractional joint value ("2048.5") to be taken as 0, and "2048.0" to be
    // taken as 2048.
    QCOMPARE(p.actions.at(1).at(0), uint16_t(0));
    QCOMPARE(p.actions.at(2).at(0), uint16_t(2048));
    QCOMPARE(p.actions.at(3), pose(3001, 1));
    station->findChild<QPushButton *>("pb_stop")->click();
}

void TestAgingMatrix::actionFileFailuresLeaveNoneOnly_data()
{
    // The file name is not known until the test runs, so the missing-file row appends it in the
    // test function.
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<QString>("box");        // "title/text"; empty for none

    QTest::newRow("missing file") << QByteArray() << "错误/配置文件不存在: ";
    QTest::newRow("root is an object") << QByteArray("{\"name\": \"a\"}") << "格式错误/根元素必须是数组";
    // The file is cut off in mid-object. It is expected to give a parse warning in the log and no
    // prompt.
    QTest::newRow("not JSON") << QByteArray("[{\"name\": ") << "";
    // The file's only action lacks a joint, so a prompt is expected and no action remains.
    QTest::newRow("no complete action") << QByteArray(("[" + action("x", 1, 3) + "]").toUtf8())
                                        << "字段缺失/动作'x'缺少字段: pos_axis_3";
}

void TestAgingMatrix::actionFileFailuresLeaveNoneOnly()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, box);
    // An empty content writes no file. init has already removed any earlier one.
    if (!content.isEmpty())
        writeActions(content);
    else
        box += m_actions.filePath("actions.json");
    ScopedCurrentDir dir;
    FakePrompts prompts;
    // With no prompt expected, the failure must show as a JSON parse warning. It is declared
    // before the page reads the file.
    if (box.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^JSON parse error:"));
    AgingTestMatrix page;
    QCOMPARE(prompts.calls.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty())
        QCOMPARE(prompts.calls.at(0).title + "/" + prompts.calls.at(0).text, box);
    for (int n = 1; n <= 12; ++n)
        for (const char *selector : kSelectors)
            QCOMPARE(comboItems(page.station(n)->findChild<QComboBox *>(selector)), QStringList{"None"});
}

// Twelve simulated hands are connected, each with a 19-character serial whose five-digit padding
// makes report names sort in station order.
void TestAgingMatrix::twelveHandsAgedAtOnce()
{
    writeActions(("[" + action("open", 100) + "," + action("close", 3000) + "]").toUtf8());
    ScopedCurrentDir dir;
    // The time scale of 0.01 turns a one-second interval into 10 ms, which keeps the runs short.
    tavro::ScopedTimeScale fast(0.01); // 10 ms steps
    FakePrompts prompts;
    std::vector<std::unique_ptr<SimHand>> hands;
    QStringList names;
    for (int n = 1; n <= 12; ++n) {
        hands.push_back(std::make_unique<SimHand>());
        QVERIFY(hands.back()->isValid());
        // arg(n, 5, 10, '0') pads to five digits, so n = 7 gives "AGING-STATION-00007". Without
        // padding, station 10 would sort before station 2.
        hands.back()->setSerialNumber(QStringLiteral("AGING-STATION-%1").arg(n, 5, 10, QChar('0')).toLatin1());
        names << hands.back()->portName();
    }
    // The simulated hands' port names are added to the port listing, so the stations' polls can
    // offer them.
    tavro::ScopedExtraPortNames extraPorts(names);

    // The page is held in a unique_ptr so it can be destroyed in the middle of the second run.
    auto page = std::make_unique<AgingTestMatrix>();
    page->show();
    auto field = [&](int n, const char *name) { return page->station(n)->findChild<QWidget *>(name); };
    auto serial = [](int n) { return QStringLiteral("AGING-STATION-%1").arg(n, 5, 10, QChar('0')); };
    // The poll lists the ports and keeps running while the stations connect.
    for (int n = 1; n <= 12; ++n) {
        auto *ports = static_cast<QComboBox *>(field(n, "cBox_num"));
        // The port must show up in this station's list before it can be chosen. The poll fills the
        // list on its own schedule.
        QTRY_VERIFY_WITH_TIMEOUT(ports->findText(names.at(n - 1)) >= 0, kSlowMs);
        ports->setCurrentIndex(ports->findText(names.at(n - 1)));
        static_cast<QPushButton *>(field(n, "pb_connect"))->click();
    }
    for (int n = 1; n <= 12; ++n) {
        QTRY_COMPARE_WITH_TIMEOUT(static_cast<QLabel *>(field(n, "label_staus"))->text(), QStringLiteral("已连接"),
                                  kSlowMs);
        // Each station is given its hand's number as a user types it after
        // the connect: whether a connect's read of it answers within its
        // short reply wait is the worker tests' subject, not this one's.
        auto *sn = static_cast<QLineEdit *>(field(n, "le_sn"));
        sn->clear();
        QTest::keyClicks(sn, serial(n));
        QTest::keyClick(sn, Qt::Key_Return);
    }

    // A short run on every station at once.
    auto startAll = [&](const QString &repeat) {
        for (int n = 1; n <= 12; ++n) {
            // Index 1 and index 2 are "close" and "open", in the sorted order after "None".
            static_cast<QComboBox *>(field(n, "cBox_action_1"))->setCurrentIndex(1);
            static_cast<QComboBox *>(field(n, "cBox_action_2"))->setCurrentIndex(2);
            static_cast<QLineEdit *>(field(n, "le_num"))->setText(repeat);
            static_cast<QPushButton *>(field(n, "pb_start"))->click();
        }
    };
    startAll("3");
    // Start returning to its idle text means that station's run has ended.
    for (int n = 1; n <= 12; ++n)
        QTRY_COMPARE_WITH_TIMEOUT(static_cast<QPushButton *>(field(n, "pb_start"))->text(),
                                  QStringLiteral("开始测试"), kSlowMs);
    QTRY_COMPARE_WITH_TIMEOUT(dir.reports().size(), 12, kSlowMs);
    for (int n = 1; n <= 12; ++n) {
        // Three repeats of two actions give six requests of kind 8 per hand.
        QVERIFY(hands.at(size_t(n - 1))->waitForRequest(8, kSlowMs, 6));
        QCOMPARE(hands.at(size_t(n - 1))->requestCount(8), 6);
        // reports() is sorted by name, and the padded serials make entry n-1 belong to station n.
        QVERIFY2(dir.reports().at(n - 1).startsWith(serial(n) + '_'),
                 qPrintable(dir.reports().join(',')));
        const QString log = page->station(n)->stationTemperatureWindow()->findChild<QTextEdit *>()->toPlainText();
        // withoutTime drops the 19-character time and keeps the space after it.
        QCOMPARE(withoutTime(log.split('\n')), (QStringList{" 开始测试", " 测试完成。测试次数：3"}));
    }
    QCOMPARE(prompts.calls.size(), 0);

    // A long run on every station; the engineering window closes in the middle of it.
    startAll("100000");
    // Every worker must be testing before the page closes, so the close lands in the middle of a
    // run.
    for (int n = 1; n <= 12; ++n)
        QTRY_VERIFY_WITH_TIMEOUT(page->station(n)->stationWorker()->isTesting(), kSlowMs);
    for (const auto &hand : hands)
        QVERIFY(hand->waitForRequest(8, kSlowMs, 10));
    // Destroying the page ends every station's thread while its run is in progress.
    page.reset();
    // Every station's writer saved what its run had, without a summary.
    QCOMPARE(dir.reports().size(), 24);
    // The hands are destroyed only after the page is gone and the reports are counted.
    hands.clear();
}

QTEST_MAIN(TestAgingMatrix)
#include "tst_agingmatrix.moc"
