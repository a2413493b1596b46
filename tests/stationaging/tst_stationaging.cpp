// The station's aging test: runs played on the page alone (poses, cycles,
// dwells, how each kind of end is judged, the watchdogs, stops that come late
// or early, closing mid-run), its report read back by an independent reader,
// and whole runs through the debug hub against the simulated hand on a pty
// (the exact frames, a fault, a lost link, the checklist).

#include "teststation/debugwidget.h"
#include "teststation/singlemotorcontrol.h"
#include "teststation/tablewidgets.h"
#include "ui_singlemotorcontrol.h"

#include "links/clock.h"
#include "links/portnames.h"
#include "links/timescale.h"
#include "shell/seams.h"
#include "tests/support/debugoutput.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/openpyxlrunner.h"
#include "tests/support/pageform.h"
#include "tests/support/reportblocker.h"
#include "tools/simhand/simhand.h"
#include "workbook/xlsxdocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Bound of every wait for a condition: generous for sanitizers on a loaded
// machine; a passing run never waits this long.
constexpr int kWait = 20000;
// A dwell that no test outlives: whatever ends it is what the test is about.
const QString kDayLong = QStringLiteral("86400000");
// Dwells of a few nominal milliseconds at most.
constexpr double kFast = 0.001;

const QString kPassed = QStringLiteral("合格");
const QString kFailed = QStringLiteral("不合格");

using Positions = std::vector<uint16_t>;
using testsupport::Blocked;
using testsupport::Blocker;

Positions poseOf(int base)
{
    Positions p;
    for (int j = 1; j <= 10; ++j)
        p.push_back(uint16_t(base + j));
    return p;
}

QJsonObject action(const QString &name, int base)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    for (int j = 1; j <= 10; ++j)
        o.insert(QStringLiteral("pos_axis_%1").arg(j), base + j);
    return o;
}

// Four actions; "None" is a name of the file too, and can't be chosen.
QJsonArray library()
{
    return QJsonArray{action(QStringLiteral("wave"), 100), action(QStringLiteral("fist"), 3000),
                      action(QStringLiteral("pinch"), 2000), action(QStringLiteral("open"), 500),
                      action(QStringLiteral("None"), 900)};
}

QByteArray words(const Positions &values)
{
    QByteArray out;
    for (uint16_t v : values) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    }
    return out;
}

// The current directory is a fresh folder for its lifetime: the reports go there.
class ScopedCurrentDir
{
public:
    ScopedCurrentDir() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    ~ScopedCurrentDir() { QDir::setCurrent(m_previous); }
    QString path() const { return m_dir.path(); }
    QString reportFolder() const { return m_dir.path() + QStringLiteral("/老化测试"); }
    QStringList reports() const
    {
        return QDir(reportFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

} // namespace

class TestStationAging : public QObject
{
    Q_OBJECT

    struct Page;
    struct HubBench;

private slots:
    void initTestCase();
    void nothingChosen();
    void startNeedsTheLink();
    void cyclesPlayed();
    void dwellBelongsToThePlaceOfTheStep();
    void verdict_data();
    void verdict();
    void infiniteRepeatToggledDuringARun();
    void foreignPosesDuringARun_data();
    void foreignPosesDuringARun();
    void stopDuringALongDwellReturnsAtOnce();
    void faultOrLostLinkEndsTheRun_data();
    void faultOrLostLinkEndsTheRun();
    void watchdogEndsTheRun_data();
    void watchdogEndsTheRun();
    void watchdogEndsQuietlyAndStartsAgain();
    void lateEndOfAnOldRunLeavesTheNextAlone();
    void reportAsAnIndependentReaderSeesIt();
    void reportNeverReplacesAnother();
    void reportThatCannotBeWrittenIsLogged_data();
    void reportThatCannotBeWrittenIsLogged();
    void closingMidRunReturns();
    void hubRunSendsTheExactFrames();
    void hubRunPassesWhileOthersMoveTheHand();
    void hubRunEndedByFaultOrLostLink_data();
    void hubRunEndedByFaultOrLostLink();
};

// A station on its own, with the action library, scripted prompts, the
// reports in a fresh folder, and spies on what it sends.
struct TestStationAging::Page
{
    ScopedCurrentDir dir;
    FakePrompts prompts;
    std::unique_ptr<SingleMotorControl> page;
    std::unique_ptr<QSignalSpy> poses;
    std::unique_ptr<QSignalSpy> results;
    // Whether the host writes the poses (a link that refuses them: false).
    bool writePoses = true;
    // A pose the host fails to write, once (a frame the link dropped).
    std::optional<Positions> loseOnce;

    Page()
    {
        QFile file(dir.path() + QStringLiteral("/actions.json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(library()).toJson());
        file.close();
        seams::setActionFolder(dir.path());
        page = std::make_unique<SingleMotorControl>();
        poses = std::make_unique<QSignalSpy>(page.get(), &SingleMotorControl::send_all_pos_signal);
        results = std::make_unique<QSignalSpy>(page.get(), &SingleMotorControl::Aging_test_results);
        // The host's answer, as the hub gives it for every pose that went
        // out, whoever asked for it.
        QObject::connect(page.get(), &SingleMotorControl::send_all_pos_signal, page.get(), [this](Positions pose) {
            if (loseOnce && *loseOnce == pose) {
                loseOnce.reset();
                return;
            }
            if (writePoses)
                page->poseWritten();
        });
        page->isConnected = true;
        page->serialNumber = QStringLiteral("TH2024050600000001A");
    }
    ~Page()
    {
        page.reset();
        seams::setActionFolder(QString());
    }

    Ui::SingleMotorControl *ui() const { return page->ui; }

    // The four lists in order; "" leaves "None".
    void choose(const QStringList &names)
    {
        QComboBox *const lists[] = {ui()->combo_tester_action_list_1, ui()->combo_tester_action_list_2,
                                    ui()->combo_tester_action_list_3, ui()->combo_tester_action_list_4};
        for (int i = 0; i < 4; ++i) {
            const QString name = i < names.size() && !names[i].isEmpty() ? names[i] : QStringLiteral("None");
            lists[i]->setCurrentIndex(lists[i]->findText(name));
        }
    }
    void setDwells(const QStringList &texts)
    {
        QLineEdit *const edits[] = {ui()->line_tester_interval_1, ui()->line_tester_interval_2,
                                    ui()->line_tester_interval_3, ui()->line_tester_interval_4};
        for (int i = 0; i < 4 && i < texts.size(); ++i)
            edits[i]->setText(texts[i]);
    }
    void setRepeat(const QString &text) { ui()->line_tester_repeat_time->setText(text); }
    void clickStart() { ui()->btn_tester_start->click(); }
    QString button() const { return ui()->btn_tester_start->text(); }

    // The poll's state as the hub writes it.
    void poll(int fault, const std::vector<int8_t> &temperatures = std::vector<int8_t>(10, 30))
    {
        page->updateJointStatus({0, 0, fault, 0}, Positions(10, 2000), temperatures);
    }

    QList<Positions> sent() const
    {
        QList<Positions> out;
        for (const QList<QVariant> &args : *poses)
            out << args.at(0).value<Positions>();
        return out;
    }
    bool waitPoses(int count) { return QTest::qWaitFor([&] { return poses->count() >= count; }, kWait); }
    bool waitEnd() { return QTest::qWaitFor([&] { return results->count() >= 1; }, kWait); }
    bool verdict() const { return results->count() == 1 && results->at(0).at(0).toBool(); }
    // The log as shown, once the drain has shown `line`.
    bool waitLog(const QString &line)
    {
        return QTest::qWaitFor([&] { return ui()->text_tester_log->toPlainText().contains(line); }, kWait);
    }
    // The run's worker and watchdogs have returned (a stop ends their waits at once).
    void joinRun()
    {
        page->testThreads.join(page->agingRun);
        page->testThreads.join(page->temperatureWatchRun);
        page->testThreads.join(page->currentWatchRun);
    }
};

// ---------------------------------------------------------------------------

void TestStationAging::initTestCase()
{
    // Some cases read the page's debug lines, whatever the environment says.
    testsupport::keepDebugOutput();
}

void TestStationAging::nothingChosen()
{
    Page p;
    p.choose({});
    p.clickStart();
    QCOMPARE(p.prompts.calls.size(), 1);
    QCOMPARE(p.prompts.calls[0].kind, QStringLiteral("warning"));
    QCOMPARE(p.prompts.calls[0].title, QStringLiteral("警告"));
    QCOMPARE(p.prompts.calls[0].text, QStringLiteral("未选择任何动作"));
    QVERIFY(!p.page->agingRunning);
    QCOMPARE(p.page->testThreads.threadCount(), 0);
    QCOMPARE(p.button(), QStringLiteral("开始"));

    // The file's action named "None" reads as the list's "None": it can't be chosen.
    QComboBox *list = p.ui()->combo_tester_action_list_2;
    int fileNone = -1;
    for (int i = 1; i < list->count(); ++i) {
        if (list->itemText(i) == QLatin1String("None"))
            fileNone = i;
    }
    QVERIFY(fileNone > 0);
    list->setCurrentIndex(fileNone);
    p.clickStart();
    QCOMPARE(p.prompts.messages(), (QStringList{QStringLiteral("未选择任何动作"), QStringLiteral("未选择任何动作")}));
    QVERIFY(!p.page->agingRunning);
}

void TestStationAging::startNeedsTheLink()
{
    Page p;
    p.page->isConnected = false;
    p.choose({QStringLiteral("wave")});
    p.clickStart();
    QVERIFY(!p.page->agingRunning);
    QCOMPARE(p.page->testThreads.threadCount(), 0);
    QCOMPARE(p.prompts.calls.size(), 0);
    QCOMPARE(p.button(), QStringLiteral("开始"));
}

// Two actions, two cycles: four poses in order, the end logged with the count,
// a passing verdict.
void TestStationAging::cyclesPlayed()
{
    tavro::ScopedTimeScale scale(kFast);
    Page p;
    p.choose({QStringLiteral("wave"), QStringLiteral("fist")});
    p.setRepeat(QStringLiteral("2"));
    p.clickStart();
    QVERIFY(p.page->agingRunning);
    QCOMPARE(p.button(), QStringLiteral("停止"));
    QVERIFY(p.waitEnd());
    QVERIFY(p.verdict());
    QCOMPARE(p.sent(), (QList<Positions>{poseOf(100), poseOf(3000), poseOf(100), poseOf(3000)}));
    QCOMPARE(p.button(), QStringLiteral("开始"));
    QVERIFY(p.waitLog(QStringLiteral("测试结束, 共循环测试2次")));
    const QString log = p.ui()->text_tester_log->toPlainText();
    QVERIFY(log.indexOf(QStringLiteral("测试开始")) < log.indexOf(QStringLiteral("测试结束, 共循环测试2次")));
    QCOMPARE(p.page->loopCount.load(), 2u);
}

// With "None" in the second list, the third list's action is the second step
// and dwells for the second interval; the third interval, day-long, is never
// used, so the one cycle ends by itself.
void TestStationAging::dwellBelongsToThePlaceOfTheStep()
{
    tavro::ScopedTimeScale scale(1);
    Page p;
    p.choose({QStringLiteral("wave"), QString(), QStringLiteral("pinch")});
    p.setDwells({QStringLiteral("0"), QStringLiteral("0"), kDayLong, kDayLong});
    p.setRepeat(QStringLiteral("1"));
    p.clickStart();
    QVERIFY(p.waitEnd());
    QVERIFY(p.verdict());
    QCOMPARE(p.sent(), (QList<Positions>{poseOf(100), poseOf(2000)}));
}

// How a run ended decides its verdict: only one that played its cycles passes.
void TestStationAging::verdict_data()
{
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<bool>("infinite");
    QTest::addColumn<QString>("dwell");
    QTest::addColumn<int>("stopAfterCycles"); // -1: the run ends by itself; else the tester stops it
    QTest::addColumn<bool>("passed");
    QTest::addColumn<int>("posesAtLeast");
    QTest::addColumn<bool>("written"); // the host wrote the poses to the hand

    QTest::newRow("cycles played") << "2" << false << "0" << -1 << true << 4 << true;
    QTest::newRow("cycles played, no pose went out") << "2" << false << "0" << -1 << false << 4 << false;
    QTest::newRow("without end, stopped, no pose went out") << "1" << true << "0" << 2 << false << 4 << false;
    QTest::newRow("zero cycles") << "0" << false << "0" << -1 << false << 0 << true;
    QTest::newRow("no number: zero cycles") << "ten" << false << "0" << -1 << false << 0 << true;
    QTest::newRow("stopped before its count") << "5" << false << kDayLong << 0 << false << 1 << true;
    QTest::newRow("negative count: no limit, stopped") << "-1" << false << "0" << 2 << false << 4 << true;
    QTest::newRow("without end, stopped after whole cycles") << "1" << true << "0" << 2 << true << 4 << true;
    QTest::newRow("without end, stopped in its first cycle") << "1" << true << kDayLong << 0 << false << 1 << true;
}

void TestStationAging::verdict()
{
    QFETCH(QString, repeat);
    QFETCH(bool, infinite);
    QFETCH(QString, dwell);
    QFETCH(int, stopAfterCycles);
    QFETCH(bool, passed);
    QFETCH(int, posesAtLeast);
    QFETCH(bool, written);

    tavro::ScopedTimeScale scale(dwell == kDayLong ? 1 : kFast);
    Page p;
    p.writePoses = written;
    p.choose({QStringLiteral("wave"), QStringLiteral("fist")});
    p.setRepeat(repeat);
    p.setDwells({dwell, dwell, dwell, dwell});
    p.ui()->check_tester_infinite_repeat->setChecked(infinite);
    p.clickStart();
    QVERIFY(p.page->agingRunning);
    QVERIFY(p.waitLog(QStringLiteral("测试开始")));
    if (stopAfterCycles >= 0) {
        // The poses reach this thread queued: wait for them too, as a pose
        // still queued when the run stops is dropped.
        QVERIFY(p.waitPoses(qMax(1, posesAtLeast)));
        QVERIFY(QTest::qWaitFor([&] { return p.page->cyclesDone.load() >= uint32_t(stopAfterCycles); }, kWait));
        p.clickStart(); // "停止"
        QCOMPARE(p.results->count(), 1);
    }
    QVERIFY(p.waitEnd());
    QCOMPARE(p.verdict(), passed);
    QVERIFY(p.poses->count() >= posesAtLeast);
    if (posesAtLeast == 0)
        QCOMPARE(p.poses->count(), 0);
    QCOMPARE(p.button(), QStringLiteral("开始"));
    QVERIFY(!p.page->agingRunning);
    QVERIFY(p.waitLog(QStringLiteral("测试结束, 共循环测试")));
    // A report for every run, however it ended.
    QCOMPARE(p.dir.reports().size(), 1);
    p.joinRun();
}

// With "无限循环" ticked the count sets no limit; unticking it during the run
// restores the limit from the next cycle on, and the run ends by itself, passed.
void TestStationAging::infiniteRepeatToggledDuringARun()
{
    tavro::ScopedTimeScale scale(kFast);
    Page p;
    p.choose({QStringLiteral("wave")});
    p.setRepeat(QStringLiteral("1"));
    p.ui()->check_tester_infinite_repeat->setChecked(true);
    QVERIFY(p.page->infiniteRepeat.load());
    p.clickStart();
    QVERIFY(QTest::qWaitFor([&] { return p.page->loopCount.load() >= 3; }, kWait));
    QCOMPARE(p.results->count(), 0);
    p.ui()->check_tester_infinite_repeat->setChecked(false);
    QVERIFY(!p.page->infiniteRepeat.load());
    QVERIFY(p.waitEnd());
    QVERIFY(p.verdict());
    QVERIFY(p.page->loopCount.load() >= 3);
    QCOMPARE(p.poses->count(), int(p.page->loopCount.load()));
}

// The host writes other poses during a run too ("播放" and "回零" of the
// action player): they answer no pose of the run, so they neither fail a
// run whose own poses all went out nor hide one that the host lost.
void TestStationAging::foreignPosesDuringARun_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("runPoseLost");
    QTest::addColumn<bool>("passed");
    QTest::newRow("a written play pose fails no good run") << "btn_action_player_play_2" << false << true;
    QTest::newRow("a written zero pose fails no good run") << "btn_action_player_zero_2" << false << true;
    QTest::newRow("a written play pose hides no lost pose of the run") << "btn_action_player_play_2" << true << false;
}

void TestStationAging::foreignPosesDuringARun()
{
    QFETCH(QString, button);
    QFETCH(bool, runPoseLost);
    QFETCH(bool, passed);

    tavro::ScopedTimeScale scale(kFast);
    Page p;
    p.choose({QStringLiteral("wave"), QStringLiteral("fist")});
    p.ui()->check_tester_infinite_repeat->setChecked(true);
    if (runPoseLost)
        p.loseOnce = poseOf(3000);
    p.clickStart();
    // Whole cycles played: a stop now passes the run, unless it lost a pose.
    QVERIFY(QTest::qWaitFor([&] { return p.page->cyclesDone.load() >= 1; }, kWait));
    QVERIFY(!p.loseOnce);

    const QList<Positions> runPoses{poseOf(100), poseOf(3000)};
    // One foreign pose written: as many as the run lost.
    p.page->findChild<QPushButton *>(button)->click();
    int foreign = 0;
    for (const Positions &pose : p.sent())
        foreign += runPoses.contains(pose) ? 0 : 1;
    QCOMPARE(foreign, 1);
    QVERIFY(p.page->agingRunning);

    p.clickStart(); // "停止"
    QVERIFY(p.waitEnd());
    QCOMPARE(p.verdict(), passed);
    p.joinRun();
}

// A stop during a day-long dwell ends the run at once: report, verdict and
// button at once, the worker returns, and no pose follows.
void TestStationAging::stopDuringALongDwellReturnsAtOnce()
{
    tavro::ScopedTimeScale scale(1);
    Page p;
    p.choose({QStringLiteral("wave"), QStringLiteral("fist")});
    p.setDwells({kDayLong, kDayLong});
    p.clickStart();
    QVERIFY(p.waitPoses(1));
    p.clickStart(); // "停止"
    QCOMPARE(p.results->count(), 1);
    QVERIFY(!p.verdict());
    QCOMPARE(p.button(), QStringLiteral("开始"));
    QCOMPARE(p.dir.reports().size(), 1);
    // Hangs here if the stop did not end the dwell.
    p.joinRun();
    QCoreApplication::processEvents();
    QCOMPARE(p.poses->count(), 1);
    QCOMPARE(p.page->testThreads.threadCount(), 0);
    QVERIFY(p.waitLog(QStringLiteral("测试结束, 共循环测试1次")));

    // A stop without a run does nothing.
    p.page->stopAgingTest();
    QCOMPARE(p.results->count(), 1);
    QCOMPARE(p.dir.reports().size(), 1);
}

// A fault that one poll showed (and the next no longer) or a lost link ends
// the run in the middle of its dwell, failed.
void TestStationAging::faultOrLostLinkEndsTheRun_data()
{
    QTest::addColumn<bool>("lostLink");
    QTest::addColumn<QString>("line");
    QTest::newRow("fault for one poll") << false << QStringLiteral("设备出错，测试停止。错误码: 7");
    QTest::newRow("lost link") << true << QStringLiteral("设备出错，测试停止。错误码: 0");
}

void TestStationAging::faultOrLostLinkEndsTheRun()
{
    QFETCH(bool, lostLink);
    QFETCH(QString, line);

    tavro::ScopedTimeScale scale(1);
    Page p;
    p.poll(0);
    p.choose({QStringLiteral("wave"), QStringLiteral("fist")});
    p.setDwells({kDayLong, kDayLong});
    p.clickStart();
    QVERIFY(p.waitPoses(1));
    if (lostLink) {
        p.page->isConnected = false;
    } else {
        p.poll(7);
        p.poll(0);
    }
    QVERIFY(p.waitEnd());
    QVERIFY(!p.verdict());
    QVERIFY(p.waitLog(line));
    QVERIFY(p.waitLog(QStringLiteral("测试结束, 共循环测试1次")));
    QCOMPARE(p.poses->count(), 1);
    QCOMPARE(p.dir.reports().size(), 1);
    p.joinRun();

    // A fault gone before the next start does not stop that run.
    if (!lostLink) {
        p.results->clear();
        p.setDwells({QStringLiteral("0"), QStringLiteral("0")});
        p.setRepeat(QStringLiteral("1"));
        p.clickStart();
        QVERIFY(p.waitEnd());
        QVERIFY(p.verdict());
    }
}

// A value above 50 starts its watchdog; one that stays above for more than
// ten seconds (of the watchdog's clock) ends the run, failed.
void TestStationAging::watchdogEndsTheRun_data()
{
    QTest::addColumn<bool>("temperatures");
    QTest::newRow("temperature") << true;
    QTest::newRow("current") << false;
}

void TestStationAging::watchdogEndsTheRun()
{
    QFETCH(bool, temperatures);

    tavro::ManualClock clock;
    tavro::ScopedClock useClock(clock);
    tavro::ScopedTimeScale scale(1);
    Page p;
    std::vector<int8_t> temps(10, 30);
    if (temperatures)
        temps[4] = 51;
    p.poll(0, temps);
    p.page->setMotorCurrents(std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 0, 0, temperatures ? uint16_t(50) : uint16_t(60), 0});
    std::atomic<bool> &running = temperatures ? p.page->temperatureWatchRunning : p.page->currentWatchRunning;

    p.choose({QStringLiteral("wave")});
    p.setDwells({kDayLong});
    p.clickStart();
    QVERIFY(p.waitLog(temperatures ? QStringLiteral("温度超过50摄氏度") : QStringLiteral("电流超过了50")));
    QVERIFY(QTest::qWaitFor([&] { return running.load(); }, kWait));
    // At the limit, not above it: the other watchdog never starts.
    QVERIFY(!(temperatures ? p.page->currentWatchRunning : p.page->temperatureWatchRunning).load());

    clock.advance(10000); // not yet more than ten seconds
    clock.advance(1);
    QVERIFY(p.waitEnd());
    QVERIFY(!p.verdict());
    QVERIFY(QTest::qWaitFor([&] { return !running.load(); }, kWait));
    p.joinRun();
    QCOMPARE(p.poses->count(), 1);
}

// A current that drops ends its watchdog quietly and the run goes on; a later
// rise starts a new watchdog (the old one joined first), which can still end it.
void TestStationAging::watchdogEndsQuietlyAndStartsAgain()
{
    tavro::ManualClock clock;
    tavro::ScopedClock useClock(clock);
    tavro::ScopedTimeScale scale(1);
    Page p;
    p.page->setMotorCurrents(std::vector<uint16_t>(10, 60));
    p.choose({QStringLiteral("wave")});
    p.setDwells({kDayLong});
    p.clickStart();
    QVERIFY(QTest::qWaitFor([&] { return p.page->currentWatchRunning.load(); }, kWait));

    p.page->setMotorCurrents(std::vector<uint16_t>(10, 40));
    QVERIFY(QTest::qWaitFor([&] { return !p.page->currentWatchRunning.load(); }, kWait));
    clock.advance(20000);
    QVERIFY(p.page->agingRunning);

    // Two requests at once: the flag is claimed by one of them only.
    p.page->setMotorCurrents(std::vector<uint16_t>(10, 60));
    const auto firstWatch = p.page->currentWatchRun;
    emit p.page->send_cur_test_signal();
    emit p.page->send_cur_test_signal();
    QVERIFY(p.page->currentWatchRunning.load());
    QVERIFY(p.page->currentWatchRun != firstWatch);
    QVERIFY(!p.page->testThreads.isRunning(firstWatch));
    // One aging worker and one watchdog.
    QCOMPARE(p.page->testThreads.threadCount(), 2);
    QCOMPARE(p.results->count(), 0);

    clock.advance(10001);
    QVERIFY(p.waitEnd());
    QVERIFY(!p.verdict());
    p.joinRun();
}

// The end asked for by a worker or watchdog of a run that has ended meanwhile
// finds the next run and leaves it alone; so does its watchdog request.
void TestStationAging::lateEndOfAnOldRunLeavesTheNextAlone()
{
    tavro::ScopedTimeScale scale(1);
    Page p;
    p.choose({QStringLiteral("wave")});
    p.setDwells({kDayLong});
    p.clickStart();
    QVERIFY(p.waitPoses(1));
    const StationThreads::RunHandle first = p.page->agingRun;
    p.clickStart(); // stop
    p.clickStart(); // the next run
    QVERIFY(p.page->agingRunning);
    QVERIFY(p.page->agingRun != first);
    QVERIFY(p.waitPoses(2));

    p.page->requestAgingEnd(first, SingleMotorControl::AgingEnd::Watchdog);
    p.page->sendAgingPose(first, poseOf(0));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(p.page->agingRunning);
    QCOMPARE(p.results->count(), 1);
    QCOMPARE(p.poses->count(), 2);

    // Its own end still ends it.
    p.page->requestAgingEnd(p.page->agingRun, SingleMotorControl::AgingEnd::Fault);
    QVERIFY(QTest::qWaitFor([&] { return p.results->count() == 2; }, kWait));
    QVERIFY(!p.page->agingRunning);
    p.joinRun();
}

// The workbook of a run, read back by openpyxl: named after the run's start,
// every cell text in size 16, the temperatures judged against 50.
void TestStationAging::reportAsAnIndependentReaderSeesIt()
{
    if (!openpyxl::available())
        QSKIP("Debian's python3-openpyxl is not installed");
    // 51 degrees start the temperature watchdog; its clock stands still.
    tavro::ManualClock clock;
    tavro::ScopedClock useClock(clock);
    tavro::ScopedTimeScale scale(kFast);
    Page p;
    p.poll(0, {48, 51, 50, -3, 20, 20, 20, 20, 20, 20});
    p.choose({QStringLiteral("wave"), QStringLiteral("fist")});
    p.setRepeat(QStringLiteral("2"));
    p.setDwells({QStringLiteral("1000"), QStringLiteral("1000"), QStringLiteral("x5"), QString()});
    p.clickStart();
    const QString start = p.page->agingStartTime;
    QVERIFY(p.waitEnd());
    QVERIFY(p.verdict());

    const QString expected = p.dir.reportFolder() + QStringLiteral("/TH2024050600000001A_") + start + QStringLiteral(".xlsx");
    QCOMPARE(p.page->agingReportPath, expected);
    QCOMPARE(p.dir.reports(), QStringList{QFileInfo(expected).fileName()});

    static const char *script = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
rows = []
sizes = set()
types = set()
for row in ws.iter_rows():
    cells = []
    for c in row:
        if c.value is None:
            cells.append(None)
            continue
        cells.append(c.value)
        sizes.add(float(c.font.sz))
        types.add(type(c.value).__name__)
    while cells and cells[-1] is None:
        cells.pop()
    rows.append(cells)
print(json.dumps({'sheets': wb.sheetnames, 'rows': rows, 'sizes': sorted(sizes), 'types': sorted(types)}))
)PY";
    const QJsonObject book = openpyxl::run(QString::fromUtf8(script), {expected});
    QCOMPARE(book.value("sheets").toArray(), QJsonArray{QStringLiteral("Sheet1")});
    QCOMPARE(book.value("sizes").toArray(), QJsonArray{16.0});
    QCOMPARE(book.value("types").toArray(), QJsonArray{QStringLiteral("str")});
    const QJsonArray rows = book.value("rows").toArray();
    QCOMPARE(rows.size(), 12);
    QCOMPARE(rows[0].toArray(), (QJsonArray{"SN", "测试项", "开始时间", "结束时间", "测试次数", "最高温度",
                                            "动作1时间", "动作2时间", "动作3时间", "动作4时间"}));
    const QJsonArray summary = rows[1].toArray();
    QCOMPARE(summary.size(), 9); // the empty fourth dwell writes nothing
    QCOMPARE(summary[0].toString(), QStringLiteral("TH2024050600000001A"));
    QCOMPARE(summary[1].toString(), QStringLiteral("老化测试"));
    QCOMPARE(summary[2].toString(), start);
    const QDateTime end = QDateTime::fromString(summary[3].toString(), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QVERIFY(end.isValid());
    QVERIFY(end >= QDateTime::fromString(start, QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
    QCOMPARE(summary[4].toString(), QStringLiteral("2"));
    QCOMPARE(summary[5].toString(), QStringLiteral("51"));
    QCOMPARE(summary[6].toString(), QStringLiteral("1000"));
    QCOMPARE(summary[7].toString(), QStringLiteral("1000"));
    QCOMPARE(summary[8].toString(), QStringLiteral("x5"));
    QCOMPARE(rows[2].toArray(), (QJsonArray{"1#", "48", "温度正常"}));
    QCOMPARE(rows[3].toArray(), (QJsonArray{"2#", "51", "温度过高"}));
    QCOMPARE(rows[4].toArray(), (QJsonArray{"3#", "50", "温度正常"}));
    QCOMPARE(rows[5].toArray(), (QJsonArray{"4#", "-3", "温度正常"}));
    QCOMPARE(rows[11].toArray(), (QJsonArray{"10#", "20", "温度正常"}));
}

// Before the first poll there are no temperatures: no rows for them, and
// the highest is 0. A report of the same name (another run of the same
// second, or the aging matrix's) is never replaced: the new one takes "_2".
void TestStationAging::reportNeverReplacesAnother()
{
    tavro::ScopedTimeScale scale(1);
    Page p;
    p.choose({QStringLiteral("wave")});
    p.setDwells({kDayLong});
    p.clickStart();
    QVERIFY(p.waitPoses(1));

    const QString base = p.dir.reportFolder() + QStringLiteral("/TH2024050600000001A_") + p.page->agingStartTime;
    QVERIFY(QDir().mkpath(p.dir.reportFolder()));
    {
        xlsx::Document other;
        other.write(1, 1, QStringLiteral("matrix"));
        QVERIFY(other.saveAs(base + QStringLiteral(".xlsx")));
    }
    p.clickStart(); // stop
    QCOMPARE(p.page->agingReportPath, base + QStringLiteral("_2.xlsx"));
    QCOMPARE(xlsx::Document(base + QStringLiteral(".xlsx")).read(1, 1), QStringLiteral("matrix"));
    const xlsx::Document report(base + QStringLiteral("_2.xlsx"));
    QVERIFY(report.isLoaded());
    QCOMPARE(report.read(2, 5), QStringLiteral("1"));
    QCOMPARE(report.read(2, 6), QStringLiteral("0"));
    QCOMPARE(report.dimension().lastRow, 2);
    p.joinRun();
}

// A report that can't be written is told in the test's log, where the
// tester reads how the run ended, with where and why; nothing half-written
// is left behind, and the verdict stays the hand's.
void TestStationAging::reportThatCannotBeWrittenIsLogged_data()
{
    QTest::addColumn<Blocker>("blocker");
    QTest::addColumn<QString>("line"); // "<folder>" and "<file>" stand for the report's
    QTest::newRow("a file in the folder's place") << Blocker::FileInFolderPlace << "目录创建失败：<folder>（已有同名文件）";
    QTest::newRow("folder without write permission") << Blocker::FolderLocked << "导出失败！<file>（没有写入权限）";
    QTest::newRow("full medium") << Blocker::FullMedium << "导出失败！<file>（文件超出大小限制）";
}

void TestStationAging::reportThatCannotBeWrittenIsLogged()
{
    QFETCH(Blocker, blocker);
    QFETCH(QString, line);
    tavro::ScopedTimeScale scale(kFast);
    Page p;
    const QString folder = p.dir.reportFolder();
    const Blocked held = testsupport::block(folder, blocker);
    if (held == Blocked::WritableAllTheSame)
        QSKIP(testsupport::kWritableAllTheSame);
    QCOMPARE(held, Blocked::Holds);
    p.choose({QStringLiteral("wave")});
    p.setRepeat(QStringLiteral("1"));
    if (blocker == Blocker::FileInFolderPlace)
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("目录创建失败：") + folder));
    else
        QTest::ignoreMessage(QtDebugMsg, "导出失败！");
    {
        const testsupport::ScopedFullMedium medium(blocker);
        QVERIFY(medium.ok());
        p.clickStart();
        QVERIFY(p.waitEnd());
    }
    testsupport::unblock(folder);

    const QString file = folder + QStringLiteral("/TH2024050600000001A_") + p.page->agingStartTime + QStringLiteral(".xlsx");
    line.replace(QLatin1String("<folder>"), QDir::toNativeSeparators(folder));
    line.replace(QLatin1String("<file>"), QDir::toNativeSeparators(file));
    QVERIFY2(p.waitLog(line), qPrintable(p.ui()->text_tester_log->toPlainText()));
    const QString log = p.ui()->text_tester_log->toPlainText();
    QCOMPARE(log.count(QStringLiteral("目录创建失败")) + log.count(QStringLiteral("导出失败")), 1);
    QCOMPARE(p.prompts.calls.size(), 0);
    // The verdict is the hand's; the missing report changes nothing of it.
    QVERIFY(p.verdict());
    QVERIFY(p.page->agingReportPath.isEmpty());
    QVERIFY(p.page->agingReportRows.isEmpty());
    if (blocker == Blocker::FileInFolderPlace)
        QVERIFY(QFileInfo(folder).isFile());
    else
        QCOMPARE(p.dir.reports(), QStringList());
}

// Closing the page mid-run, a watchdog running too: the destructor returns,
// every thread joined.
void TestStationAging::closingMidRunReturns()
{
    tavro::ManualClock clock;
    tavro::ScopedClock useClock(clock);
    tavro::ScopedTimeScale scale(1);
    Page p;
    p.page->setMotorCurrents(std::vector<uint16_t>(10, 60));
    p.choose({QStringLiteral("wave")});
    p.setDwells({kDayLong});
    p.clickStart();
    QVERIFY(QTest::qWaitFor([&] { return p.page->currentWatchRunning.load(); }, kWait));
    QCOMPARE(p.page->testThreads.threadCount(), 2);
    p.page.reset();
    QCOMPARE(p.results->count(), 0);
}

// ---------------------------------------------------------------------------
// Through the hub, against the simulated hand

// A hand on a pty, the hub connected to it with its own poll running, the
// action library, scripted prompts and the reports in a fresh folder.
struct TestStationAging::HubBench
{
    SimHand hand;
    ScopedCurrentDir dir;
    FakePrompts prompts;
    std::unique_ptr<DebugWidget> hub;
    SingleMotorControl *station = nullptr;
    std::unique_ptr<QSignalSpy> results;

    HubBench()
    {
        QFile file(dir.path() + QStringLiteral("/actions.json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(library()).toJson());
        file.close();
        seams::setActionFolder(dir.path());
        hand.setSerialNumber("TH2024050600000002B");
        tavro::PortNames::addExtra({hand.portName()});
        hub = std::make_unique<DebugWidget>();
        station = hub->stationPage();
        results = std::make_unique<QSignalSpy>(station, &SingleMotorControl::Aging_test_results);
    }
    ~HubBench()
    {
        // The port closes before the hand's pty goes.
        hub.reset();
        tavro::PortNames::clearExtra();
        seams::setActionFolder(QString());
    }

    template<typename T>
    T *hubChild(const char *name) const
    {
        auto *column = pageForm(hub.get())->findChild<QWidget *>(QStringLiteral("widget"), Qt::FindDirectChildrenOnly);
        return column ? column->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    Ui::SingleMotorControl *ui() const { return station->ui; }

    bool connect()
    {
        hub->UpdateSlot2(); // fills the port list while disconnected
        QComboBox *ports = hubChild<QComboBox>("combo_serial_list");
        if (!ports)
            return false;
        const int i = ports->findText(hand.portName());
        if (i < 0)
            return false;
        ports->setCurrentIndex(i);
        hubChild<QPushButton>("btn_connect")->click();
        // Connected once the hand's serial number has reached the station.
        return station->isConnected.load()
            && QTest::qWaitFor([this] { return station->serialNumber == QString::fromLatin1(hand.serialNumber()); }, kWait);
    }

    QString cell(int row) const
    {
        auto *table = hub->checklistPage()->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        const QTableWidgetItem *item = table->item(row, DebugWidget::kResultColumn - 1);
        return item ? item->text() : QString();
    }
    bool waitLog(const QString &line)
    {
        return QTest::qWaitFor([&] { return ui()->text_tester_log->toPlainText().contains(line); }, kWait);
    }
};

// Two actions and two cycles: exactly four pose frames, in order, the end
// logged, both checklist rows passed and the report written.
void TestStationAging::hubRunSendsTheExactFrames()
{
    tavro::ScopedTimeScale scale(kFast);
    HubBench b;
    QVERIFY(b.connect());
    b.hand.clearRequests();

    QComboBox *const lists[] = {b.ui()->combo_tester_action_list_1, b.ui()->combo_tester_action_list_2};
    lists[0]->setCurrentIndex(lists[0]->findText(QStringLiteral("wave")));
    lists[1]->setCurrentIndex(lists[1]->findText(QStringLiteral("fist")));
    b.ui()->line_tester_repeat_time->setText(QStringLiteral("2"));
    b.ui()->btn_tester_start->click();
    QVERIFY(QTest::qWaitFor([&] { return b.results->count() == 1; }, kWait));
    QVERIFY(b.results->at(0).at(0).toBool());

    QVERIFY(b.hand.waitForRequest(8, kWait, 4));
    QList<QByteArray> frames;
    for (const SimHand::Request &r : b.hand.requests(8))
        frames << r.raw;
    const quint16 id = b.hand.deviceId();
    QCOMPARE(frames, (QList<QByteArray>{simhand::buildFrame(id, 8, words(poseOf(100))),
                                        simhand::buildFrame(id, 8, words(poseOf(3000))),
                                        simhand::buildFrame(id, 8, words(poseOf(100))),
                                        simhand::buildFrame(id, 8, words(poseOf(3000)))}));
    QVERIFY(b.waitLog(QStringLiteral("测试结束, 共循环测试2次")));
    QCOMPARE(b.cell(DebugWidget::kRowPose), kPassed);
    QCOMPARE(b.cell(DebugWidget::kRowAging), kPassed);
    QCOMPARE(b.dir.reports().size(), 1);
    QVERIFY(b.dir.reports().at(0).startsWith(QStringLiteral("TH2024050600000002B_")));
}

// The player's "播放" and a four-finger speed test during a run move the
// hand too: the run's own poses all reached it, so the run passes, and the
// checklist says so.
void TestStationAging::hubRunPassesWhileOthersMoveTheHand()
{
    tavro::ScopedTimeScale scale(kFast);
    HubBench b;
    QVERIFY(b.connect());
    QComboBox *list = b.ui()->combo_tester_action_list_1;
    list->setCurrentIndex(list->findText(QStringLiteral("wave")));
    b.ui()->check_tester_infinite_repeat->setChecked(true);
    b.ui()->btn_tester_start->click();
    QVERIFY(QTest::qWaitFor([&] { return b.station->cyclesDone.load() >= 1; }, kWait));

    for (int j = 1; j <= 10; ++j)
        b.station->findChild<QLineEdit *>(QStringLiteral("line_single_action_%1").arg(j))->setText(QStringLiteral("7"));
    b.ui()->btn_action_player_play_2->click();
    b.ui()->pb_testspeed1->click();
    // The speed test's result follows its last pose to the hub.
    QVERIFY(QTest::qWaitFor([&] { return !b.ui()->label_testspeed1->text().isEmpty(); }, kWait));
    // The played pose and the speed test's twenty reached the hand.
    QList<QByteArray> others;
    QVERIFY(QTest::qWaitFor(
        [&] {
            others.clear();
            for (const SimHand::Request &r : b.hand.requests(8)) {
                if (r.data != words(poseOf(100)))
                    others << r.data;
            }
            return others.size() >= 21;
        },
        kWait));
    QCOMPARE(others.size(), 21);
    QCOMPARE(others.count(words(Positions(10, 7))), 1);
    QVERIFY(b.station->agingRunning);

    b.ui()->btn_tester_start->click(); // "停止"
    QCOMPARE(b.results->count(), 1);
    QVERIFY(b.results->at(0).at(0).toBool());
    QCOMPARE(b.cell(DebugWidget::kRowAging), kPassed);
}

// A fault the hand reports, or the hand's port vanishing, ends the run in
// the middle of its dwell as failed, and the checklist shows it.
void TestStationAging::hubRunEndedByFaultOrLostLink_data()
{
    QTest::addColumn<bool>("vanish");
    QTest::addColumn<QString>("line");
    QTest::newRow("fault") << false << QStringLiteral("设备出错，测试停止。错误码: 4");
    QTest::newRow("lost link") << true << QStringLiteral("设备出错，测试停止。错误码: 0");
}

void TestStationAging::hubRunEndedByFaultOrLostLink()
{
    QFETCH(bool, vanish);
    QFETCH(QString, line);

    tavro::ScopedTimeScale scale(1);
    HubBench b;
    QVERIFY(b.connect());
    b.hand.clearRequests();
    QComboBox *list = b.ui()->combo_tester_action_list_1;
    list->setCurrentIndex(list->findText(QStringLiteral("wave")));
    b.ui()->line_tester_interval_1->setText(kDayLong);
    b.ui()->btn_tester_start->click();
    // The pose leaves through this thread's event loop.
    QVERIFY(QTest::qWaitFor([&] { return b.hand.requestCount(8) == 1; }, kWait));

    if (vanish)
        b.hand.vanish();
    else
        b.hand.setErrorCode(4);
    QVERIFY(QTest::qWaitFor([&] { return b.results->count() == 1; }, kWait));
    QVERIFY(!b.results->at(0).at(0).toBool());
    QVERIFY(b.waitLog(line));
    QCOMPARE(b.cell(DebugWidget::kRowAging), kFailed);
    QCOMPARE(b.hand.requestCount(8), 1);
    QCOMPARE(b.dir.reports().size(), 1);
    if (vanish)
        QVERIFY(b.prompts.count(QStringLiteral("warning")) >= 1);
}

QTEST_MAIN(TestStationAging)
#include "tst_stationaging.moc"
