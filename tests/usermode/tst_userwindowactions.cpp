// The user window moving, saving, playing, looping and upgrading a hand: its
// own link on a real pty against the simulated hand, the exact frames the
// hand receives, the action file's bytes after each save, the loop tester's
// moves and ends, and whole and failed upgrades with the window's poll
// paused and resumed. Dialogs are answered by scripted prompts, the hand's
// watchdog runs on a clock moved by hand and the upgrade's durations on a
// shrunk time scale.

#include "engineering/usbotahost.h"
#include "engineering/usbotaupdate.h"
#include "links/clock.h"
#include "links/comportserial.h"
#include "links/handlink.h"
#include "links/portnames.h"
#include "links/tavrohandcontroller.h"
#include "links/timescale.h"
#include "shell/actionfile.h"
#include "shell/seams.h"
#include "shell/statestyle.h"
#include "tests/support/debugoutput.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/upgradeframes.h"
#include "tests/support/recordingeditor.h"
#include "tools/simhand/simhand.h"
#include "usermode/usercontrolnewwidget.h"
#include "usermode/usermainwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Bound for what happens on its own (replies, a worker's step); a loaded
// machine may take long, a healthy one never comes near it.
constexpr int kSettleMs = 30000;
constexpr int kUpgradeEndMs = 120000;
// Under this scale the hand's upgrade answers arrive well inside every
// window of the procedure, even on a loaded machine.
constexpr double kAnsweredScale = 0.5;
// For upgrade runs whose outcome does not depend on when the hand answers.
constexpr double kFastScale = 0.01;
// For upgrade runs that must still be waiting when the test acts.
constexpr double kFrozenScale = 10000;

using Positions = std::vector<uint16_t>;

template <typename T>
T *child(const QWidget &w, const char *name)
{
    T *c = w.findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

template <typename T>
T *child(const QWidget &w, const QString &name)
{
    return child<T>(w, name.toLatin1().constData());
}

QString labelText(const QWidget &w, const char *name)
{
    return child<QLabel>(w, name)->text();
}

QByteArray le16(quint16 v)
{
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8));
}

// The data of command 50 for ten positions: the positions, ten speeds of
// 2000 as words, ten bytes of 100.
QByteArray moveData(const Positions &positions)
{
    QByteArray data;
    for (uint16_t p : positions)
        data += le16(p);
    for (int k = 0; k < 10; ++k)
        data += le16(2000);
    data += QByteArray(10, char(100));
    return data;
}

QByteArray wordsData(const Positions &positions)
{
    QByteArray data;
    for (uint16_t p : positions)
        data += le16(p);
    return data;
}

Positions pose(int base)
{
    Positions p;
    for (int k = 0; k < 10; ++k)
        p.push_back(uint16_t(base + 10 * k));
    return p;
}

QString actionJson(const QString &name, const Positions &positions)
{
    QStringList parts{QStringLiteral("\"name\": \"%1\"").arg(name)};
    for (size_t j = 0; j < positions.size(); ++j)
        parts << QStringLiteral("\"pos_axis_%1\": %2").arg(j + 1).arg(positions[j]);
    return "{" + parts.join(", ") + "}";
}

// The action file as the writer leaves it: the array, indented.
QByteArray fileBytes(const QList<QPair<QString, Positions>> &actions)
{
    QJsonArray array;
    for (const auto &[name, positions] : actions)
        array.append(actionfile::makeAction(name, positions));
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The texts of the tester's log, without their time stamps.
QStringList testerLog(const UserMainWidget &w)
{
    QStringList out;
    const QString text = child<QTextBrowser>(*w.controlPage, "text_tester_log")->toPlainText();
    if (text.isEmpty())
        return out;
    for (const QString &line : text.split(QLatin1Char('\n')))
        out << line.section(QStringLiteral(": "), 1);
    return out;
}

QByteArray imageOf(int size)
{
    QByteArray image(size, 0);
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 7 + 3) & 0xFF);
    return image;
}

} // namespace

class TestUserWindowActions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void movesAsExactFrames_data();
    void movesAsExactFrames();
    void actionFileButtons_data();
    void actionFileButtons();
    void savesOfPoseAndEditedAction();
    void testerPlaysTwoActionsTwice();
    void testerEnds_data();
    void testerEnds();

    void wholeUpgradePausesAndResumesThePoll();
    void failedUpgradesResumeThePoll_data();
    void failedUpgradesResumeThePoll();
    void offlineAndReopen();
    void reopenOnlyTheUpgradesPort();
    void watchdogLeavesTheUpgradeToItsEnd();
    void upgradeStopsTheLoopTester();
    void closingDuringAnUpgrade();

private:
    // Fills the port list, picks the hand's port and presses "连接"; the
    // window's own poll is stopped, the test ticks.
    bool connectTo(UserMainWidget &w, const SimHand &hand);
    // One poll tick, then waits until the hand's replies to it are in (the
    // current reply comes last).
    bool tickAndSettle(UserMainWidget &w);
    // Sends a request after whatever the test did and waits for its reply:
    // every frame sent before it has reached the hand by then.
    static bool flush(UserMainWidget &w, SimHand &hand);
    // Starts the loop tester playing action "A" without end, `dwell` after it.
    static void startEndlessLoop(QWidget &page, const QString &dwell);
    // The action file holds one action "A" at `positions`; connects, settles
    // and loads it into the control page.
    bool connectWithActionA(UserMainWidget &w, SimHand &hand, const Positions &positions);
    // Waits, serving the event loop (the tester's steps and the poll need
    // it), until the hand has received `count` requests of `command`.
    static bool requested(const SimHand &hand, int command, int count = 1)
    {
        return QTest::qWaitFor([&] { return hand.requestCount(quint8(command)) >= count; }, kSettleMs);
    }
    QString actionPath() const { return m_dir.filePath(QString::fromLatin1(actionfile::kFileName)); }

    tavro::ManualClock m_clock;
    std::unique_ptr<tavro::ScopedClock> m_clockGuard;
    FakePrompts m_prompts;
    QTemporaryDir m_dir;
    std::unique_ptr<seams::ScopedActionFolder> m_folder;
    std::unique_ptr<tavro::ScopedExtraPortNames> m_ports;
};

void TestUserWindowActions::initTestCase()
{
    // Some cases read debug lines, whatever the environment says.
    testsupport::keepDebugOutput();
    QVERIFY(m_dir.isValid());
}

void TestUserWindowActions::init()
{
    m_clockGuard = std::make_unique<tavro::ScopedClock>(m_clock);
    m_folder = std::make_unique<seams::ScopedActionFolder>(m_dir.path());
    m_ports = std::make_unique<tavro::ScopedExtraPortNames>(QStringList());
    m_prompts.clear();
    QFile::remove(actionPath());
}

void TestUserWindowActions::cleanup()
{
    actionfile::waitForPendingActionSaves();
    m_ports.reset();
    m_folder.reset();
    m_clockGuard.reset();
}

bool TestUserWindowActions::connectTo(UserMainWidget &w, const SimHand &hand)
{
    w.pollTimer->stop();
    if (!tavro::PortNames::extra().contains(hand.portName()))
        tavro::PortNames::addExtra({hand.portName()});
    w.user_main_update();
    auto *combo = child<QComboBox>(w, "combo_serial_list");
    const int i = combo->findText(hand.portName());
    if (i < 0)
        return false;
    combo->setCurrentIndex(i);
    child<QPushButton>(w, "btn_connect")->click();
    return w.connected;
}

bool TestUserWindowActions::tickAndSettle(UserMainWidget &w)
{
    w.controller->replyFlags[10] = -1;
    w.user_main_update();
    if (!w.connected)
        return false;
    return QTest::qWaitFor([&] { return w.controller->replyFlags[10].load() == 1; }, kSettleMs);
}

bool TestUserWindowActions::flush(UserMainWidget &w, SimHand &hand)
{
    const int before = hand.requestCount(16);
    w.controller->readPositionRanges();
    return QTest::qWaitFor([&] { return hand.requestCount(16) > before; }, kSettleMs);
}

void TestUserWindowActions::startEndlessLoop(QWidget &page, const QString &dwell)
{
    child<QComboBox>(page, "combo_tester_action_list_1")->setCurrentText(QStringLiteral("A"));
    child<QLineEdit>(page, "line_tester_interval_1")->setText(dwell);
    child<QCheckBox>(page, "check_tester_infinite_repeat")->setChecked(true);
    child<QPushButton>(page, "btn_tester_start")->click();
}

bool TestUserWindowActions::connectWithActionA(UserMainWidget &w, SimHand &hand, const Positions &positions)
{
    return writeAll(actionPath(), QStringLiteral("[%1]").arg(actionJson("A", positions)).toUtf8()) && connectTo(w, hand)
           && tickAndSettle(w) && w.controlPage->loadActions();
}

// ---------------------------------------------------------------- moves

void TestUserWindowActions::movesAsExactFrames_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("command");   // 0: nothing reaches the hand
    QTest::addColumn<QByteArray>("data");

    const Positions initial(tavro::handlink::kInitialPose.begin(), tavro::handlink::kInitialPose.end());
    Positions played = pose(100);
    played[2] = 0;    // "abc"
    played[4] = 4096; // "70000": its low 16 bits 4464, limited to the hand's range
    played[5] = 4096; // "4096" kept
    played[6] = 4095;

    QTest::newRow("slider of joint 3: one command 6") << "slider 3 1234" << true << 6 << QByteArray::fromHex("03D204");
    QTest::newRow("slider at its top") << "slider 10 4096" << true << 6 << QByteArray::fromHex("0A0010");
    QTest::newRow("joint move beyond the range limited") << "joint 2 5000" << true << 6 << QByteArray::fromHex("020010");
    QTest::newRow("negative position sent as 0") << "joint 2 -5" << true << 6 << QByteArray::fromHex("020000");
    QTest::newRow("joint 11 refused") << "joint 11 100" << true << 0 << QByteArray();
    QTest::newRow("joint 257 never becomes joint 1") << "joint 257 100" << true << 0 << QByteArray();
    QTest::newRow("play: edits as one command 50, limited") << "play" << true << 50 << moveData(played);
    QTest::newRow("zero: ten zeros") << "zero" << true << 50 << moveData(Positions(10, 0));
    QTest::newRow("initial pose: command 8") << "initial" << true << 8 << wordsData(initial);
    QTest::newRow("initial pose while disconnected: nothing sent") << "initial" << false << 0 << QByteArray();
    QTest::newRow("whole-hand move of nine positions refused") << "nine" << true << 0 << QByteArray();
    QTest::newRow("whole-hand move of eleven positions refused") << "eleven" << true << 0 << QByteArray();
}

void TestUserWindowActions::movesAsExactFrames()
{
    QFETCH(QString, how);
    QFETCH(bool, connected);
    QFETCH(int, command);
    QFETCH(QByteArray, data);

    SimHand hand;
    UserMainWidget w;
    if (connected) {
        QVERIFY(connectTo(w, hand));
        QVERIFY(tickAndSettle(w)); // the control page learns that the hand is online
    } else {
        w.pollTimer->stop();
    }
    hand.clearRequests();

    const QStringList words = how.split(QLatin1Char(' '));
    if (words[0] == QLatin1String("slider")) {
        child<QSlider>(*w.controlPage, QStringLiteral("slider_pos_%1").arg(words[1]))->setValue(words[2].toInt());
    } else if (words[0] == QLatin1String("joint")) {
        w.recv_set_pos_clicked(words[1].toInt(), words[2].toInt());
    } else if (how == QLatin1String("play")) {
        const Positions p = pose(100);
        for (int k = 1; k <= 12; ++k)
            child<QLineEdit>(*w.controlPage, QStringLiteral("line_action_player_axis_%1").arg(k))
                ->setText(k <= 10 ? QString::number(p[size_t(k - 1)]) : QStringLiteral("9"));
        child<QLineEdit>(*w.controlPage, "line_action_player_axis_3")->setText(QStringLiteral("abc"));
        child<QLineEdit>(*w.controlPage, "line_action_player_axis_5")->setText(QStringLiteral("70000"));
        child<QLineEdit>(*w.controlPage, "line_action_player_axis_6")->setText(QStringLiteral("4096"));
        child<QLineEdit>(*w.controlPage, "line_action_player_axis_7")->setText(QStringLiteral("4095"));
        child<QPushButton>(*w.controlPage, "btn_action_player_play")->click();
    } else if (how == QLatin1String("zero")) {
        child<QPushButton>(*w.controlPage, "btn_action_player_zero")->click();
    } else if (how == QLatin1String("initial")) {
        child<QPushButton>(w, "btn_initial_position")->click();
    } else if (how == QLatin1String("nine")) {
        w.recv_all_pos_clicked(Positions(9, 100));
    } else if (how == QLatin1String("eleven")) {
        w.recv_all_pos_clicked(Positions(11, 100));
    }
    QVERIFY(m_prompts.calls.isEmpty());

    if (!connected) {
        QVERIFY(!w.port->isOpen());
        QVERIFY(hand.requests().isEmpty());
        return;
    }
    QVERIFY(flush(w, hand));
    QList<int> moves;
    for (const SimHand::Request &r : hand.requests())
        if (r.command == 6 || r.command == 8 || r.command == 50)
            moves << r.command;
    if (command == 0) {
        QVERIFY(moves.isEmpty());
        return;
    }
    QCOMPARE(moves, QList<int>{command});
    QCOMPARE(hand.lastRequest(quint8(command))->raw, simhand::buildFrame(hand.deviceId(), quint8(command), data));
}

// ---------------------------------------------------------------- action file

void TestUserWindowActions::actionFileButtons_data()
{
    QTest::addColumn<QByteArray>("file"); // "-": no file
    QTest::addColumn<QStringList>("boxes"); // title / text, in order
    QTest::addColumn<QStringList>("player"); // the player's combo afterwards

    const QString good = actionJson("b", pose(1)) + ", " + actionJson("a", pose(2));
    Positions partial = pose(3);
    partial.resize(6);
    QTest::newRow("valid and partial actions")
        << QStringLiteral("[%1, %2, 5, {\"pos_axis_1\": 1}]").arg(good, actionJson("半", partial)).toUtf8()
        << QStringList{"字段缺失 / 动作'半'缺少字段: pos_axis_7", "提示 / 更新成功"} << QStringList{"a", "b"};
    QTest::newRow("an action named with markup, shown as it is")
        << QStringLiteral("[%1]").arg(actionJson("<b>x</b>", partial)).toUtf8()
        << QStringList{"字段缺失 / 动作'<b>x</b>'缺少字段: pos_axis_7", "警告 / 更新失败"} << QStringList{};
    QTest::newRow("empty array") << QByteArray("[]") << QStringList{"警告 / 更新失败"} << QStringList{};
    QTest::newRow("not JSON") << QByteArray("[{") << QStringList{"警告 / 更新失败"} << QStringList{};
    QTest::newRow("not an array") << QByteArray("{}") << QStringList{"格式错误 / 根元素必须是数组", "警告 / 更新失败"}
                                  << QStringList{};
    QTest::newRow("no file") << QByteArray("-") << QStringList{"错误 / 配置文件不存在: %path", "警告 / 更新失败"}
                             << QStringList{};
}

// "刷新配置" reloads the control page's library and says how it went;
// "打开配置" hands the action file to the editor.
void TestUserWindowActions::actionFileButtons()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, player);
    if (file != "-")
        QVERIFY(writeAll(actionPath(), file));
    UserMainWidget w;
    w.pollTimer->stop();

    child<QPushButton>(w, "btn_update_actions")->click();
    QStringList shown;
    for (const FakePrompts::Call &c : m_prompts.calls)
        shown << c.title + " / " + c.text;
    boxes.replaceInStrings(QStringLiteral("%path"), actionPath());
    QCOMPARE(shown, boxes);
    auto *combo = child<QComboBox>(*w.controlPage, "combo_action_player_list");
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    QCOMPARE(items, player);

    RecordingEditorLauncher editor;
    child<QPushButton>(w, "btn_open_action")->click();
    QCOMPARE(editor.paths, QStringList{actionPath()});
}

// "保存当前位置" stores the hand's pose with ten keys, the control page's
// "保存当前动作" the twelve edits; a name saved again replaces its entry, and
// every other entry of the file survives every save.
void TestUserWindowActions::savesOfPoseAndEditedAction()
{
    const QString old = actionJson("old", pose(7));
    QVERIFY(writeAll(actionPath(), QStringLiteral("[%1]").arg(old).toUtf8()));
    SimHand hand;
    for (int joint = 1; joint <= 10; ++joint)
        hand.setPosition(joint, quint16(1000 + joint));
    UserMainWidget w;
    QVERIFY(connectTo(w, hand));
    QVERIFY(tickAndSettle(w));
    QVERIFY(tickAndSettle(w)); // the positions asked by the first tick are in
    Positions handPose;
    for (int joint = 1; joint <= 10; ++joint)
        handPose.push_back(uint16_t(1000 + joint));
    QCOMPARE(Positions(w.controller->jointPositions.begin(), w.controller->jointPositions.end()), handPose);

    m_prompts.inputs.enqueue(QStringLiteral("握拳"));
    child<QPushButton>(w, "btn_save_current_pos")->click();
    actionfile::waitForPendingActionSaves();
    QCOMPARE(readAll(actionPath()), fileBytes({{"old", pose(7)}, {"握拳", handPose}}));

    // The same name again, after the hand moved: one entry, the newer pose.
    hand.setPosition(1, 3333);
    QVERIFY(tickAndSettle(w));
    QVERIFY(tickAndSettle(w));
    Positions moved = handPose;
    moved[0] = 3333;
    m_prompts.inputs.enqueue(QStringLiteral("握拳"));
    child<QPushButton>(w, "btn_save_current_pos")->click();
    actionfile::waitForPendingActionSaves();
    QCOMPARE(readAll(actionPath()), fileBytes({{"old", pose(7)}, {"握拳", moved}}));

    // A cancelled name saves nothing and shows nothing.
    m_prompts.clear();
    m_prompts.inputs.enqueue(QVariant());
    child<QPushButton>(w, "btn_save_current_pos")->click();
    actionfile::waitForPendingActionSaves();
    QCOMPARE(m_prompts.count("getText"), 1);
    QCOMPARE(m_prompts.calls.size(), 1);
    QCOMPARE(readAll(actionPath()), fileBytes({{"old", pose(7)}, {"握拳", moved}}));

    // The edited action: the page proposes the player's choice, an empty
    // answer takes it, all twelve edits are written.
    child<QPushButton>(*w.controlPage, "pb_read_action_file")->click();
    auto *combo = child<QComboBox>(*w.controlPage, "combo_action_player_list");
    combo->setCurrentIndex(combo->findText(QStringLiteral("old")));
    Positions edited;
    for (int k = 1; k <= 12; ++k) {
        edited.push_back(uint16_t(k == 12 ? 65535 : 50 * k)); // "-1" keeps its low 16 bits
        child<QLineEdit>(*w.controlPage, QStringLiteral("line_action_player_axis_%1").arg(k))
            ->setText(k == 12 ? QStringLiteral("-1") : QString::number(50 * k));
    }
    m_prompts.inputs.enqueue(QString());
    child<QPushButton>(*w.controlPage, "pb_save_action_file")->click();
    actionfile::waitForPendingActionSaves();
    QCOMPARE(readAll(actionPath()), fileBytes({{"old", edited}, {"握拳", moved}}));

    // A name given wins over the proposal, and is appended.
    m_prompts.inputs.enqueue(QStringLiteral("新"));
    child<QPushButton>(*w.controlPage, "pb_save_action_file")->click();
    actionfile::waitForPendingActionSaves();
    QCOMPARE(readAll(actionPath()), fileBytes({{"old", edited}, {"握拳", moved}, {"新", edited}}));

    // Both empty: nothing written, nothing shown but the dialog.
    combo->clear();
    m_prompts.clear();
    m_prompts.inputs.enqueue(QString());
    child<QPushButton>(*w.controlPage, "pb_save_action_file")->click();
    actionfile::waitForPendingActionSaves();
    QCOMPARE(m_prompts.calls.size(), 1);
    QCOMPARE(readAll(actionPath()), fileBytes({{"old", edited}, {"握拳", moved}, {"新", edited}}));

    // What was saved reads back on the page with its first ten positions.
    QVERIFY(w.controlPage->loadActions());
    QCOMPARE(w.controlPage->actionLibrary().at(QStringLiteral("新")), Positions(edited.begin(), edited.begin() + 10));
}

// ---------------------------------------------------------------- loop tester

// Two actions twice: the hand receives exactly A, B, A, B as command 50,
// then the run ends by itself.
void TestUserWindowActions::testerPlaysTwoActionsTwice()
{
    const Positions a = pose(500);
    Positions b = pose(900);
    b[9] = 5000; // beyond the hand's range in the file: limited on the wire
    QVERIFY(writeAll(actionPath(), QStringLiteral("[%1, %2]").arg(actionJson("A", a), actionJson("B", b)).toUtf8()));
    SimHand hand;
    UserMainWidget w;
    QVERIFY(connectTo(w, hand));
    QVERIFY(tickAndSettle(w));
    QVERIFY(w.controlPage->deviceOnline);
    QVERIFY(w.controlPage->loadActions());
    hand.clearRequests();

    QWidget &page = *w.controlPage;
    child<QComboBox>(page, "combo_tester_action_list_1")->setCurrentText(QStringLiteral("A"));
    child<QComboBox>(page, "combo_tester_action_list_2")->setCurrentText(QStringLiteral("None"));
    child<QComboBox>(page, "combo_tester_action_list_3")->setCurrentText(QStringLiteral("B"));
    child<QLineEdit>(page, "line_tester_interval_1")->setText(QStringLiteral("0"));
    child<QLineEdit>(page, "line_tester_interval_2")->setText(QStringLiteral("0"));
    child<QLineEdit>(page, "line_tester_repeat_time")->setText(QStringLiteral("2"));
    child<QPushButton>(page, "btn_tester_start")->click();
    QVERIFY(w.controlPage->isTesterRunning());
    QVERIFY(QTest::qWaitFor([&] { return !w.controlPage->isTesterRunning(); }, kSettleMs));
    w.controlPage->joinTester();
    QVERIFY(flush(w, hand));

    Positions limited = b;
    limited[9] = 4096;
    const QList<SimHand::Request> moves = hand.requests(50);
    QCOMPARE(moves.size(), 4);
    const quint16 id = hand.deviceId();
    QCOMPARE(moves[0].raw, simhand::buildFrame(id, 50, moveData(a)));
    QCOMPARE(moves[1].raw, simhand::buildFrame(id, 50, moveData(limited)));
    QCOMPARE(moves[2].raw, simhand::buildFrame(id, 50, moveData(a)));
    QCOMPARE(moves[3].raw, simhand::buildFrame(id, 50, moveData(limited)));
    QCOMPARE(testerLog(w), (QStringList{"动作开始执行...", "测试完成", "测试结束，共循环2次"}));
    QCOMPARE(labelText(page, "label_while_count"), QStringLiteral("2"));
    QVERIFY(m_prompts.calls.isEmpty());
}

void TestUserWindowActions::testerEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("dwell");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("warning");

    const QString fault = QStringLiteral("设备不在线或设备出错,停止测试");
    QTest::newRow("stop during a long dwell") << "stop" << "3600000"
                                              << QStringList{"动作开始执行...", "测试结束，共循环1次"} << QString();
    QTest::newRow("fault reported by the hand")
        << "fault" << "20" << QStringList{"动作开始执行...", fault, "测试结束，共循环%1次"} << QString();
    QTest::newRow("port lost") << "vanish" << "20"
                               << QStringList{"动作开始执行...", fault, "测试结束，共循环%1次"} << "串口已断开";
    QTest::newRow("hand silent past 15 s") << "silence" << "20"
                                           << QStringList{"动作开始执行...", fault, "测试结束，共循环%1次"} << "设备掉线";
}

// A run ends at once on a stop, and at its next step once the window's poll
// has seen a fault or lost the link; after its end no move reaches the hand.
void TestUserWindowActions::testerEnds()
{
    QFETCH(QString, how);
    QFETCH(QString, dwell);
    QFETCH(QStringList, log);
    QFETCH(QString, warning);

    SimHand hand;
    UserMainWidget w;
    QVERIFY(connectWithActionA(w, hand, pose(300)));
    QWidget &page = *w.controlPage;
    hand.clearRequests();
    startEndlessLoop(page, dwell);
    QVERIFY(requested(hand, 50));

    if (how == QLatin1String("stop")) {
        child<QPushButton>(page, "btn_tester_start")->click();
        QVERIFY(!w.controlPage->isTesterRunning());
        QCOMPARE(child<QPushButton>(page, "btn_tester_start")->text(), QStringLiteral("开始"));
    } else if (how == QLatin1String("fault")) {
        hand.setErrorCode(0x21);
        QVERIFY(tickAndSettle(w)); // asks the fault code
        QVERIFY(tickAndSettle(w)); // hands it to the page
        QCOMPARE(w.controlPage->faultCode(), 0x21);
    } else if (how == QLatin1String("vanish")) {
        hand.vanish();
        QVERIFY(QTest::qWaitFor([&] { return !w.port->isOpen(); }, kSettleMs));
        w.user_main_update();
    } else if (how == QLatin1String("silence")) {
        // Answers to the moves already on their way still count as the hand
        // heard; once they are in, 15 s of silence lose it.
        hand.setGlobalBehaviour(SimHand::Behaviour::silence());
        QVERIFY(QTest::qWaitFor(
            [&] {
                m_clock.advance(15001);
                w.user_main_update();
                return !m_prompts.calls.isEmpty();
            },
            kSettleMs));
    }
    if (!warning.isEmpty()) {
        QCOMPARE(m_prompts.messages(), QStringList{warning});
        QVERIFY(!w.connected && !w.controlPage->deviceOnline);
    } else {
        QVERIFY(m_prompts.calls.isEmpty());
    }
    // The worker's step that sees it ends the run.
    QVERIFY(QTest::qWaitFor([&] { return !w.controlPage->isTesterRunning(); }, kSettleMs));
    w.controlPage->joinTester();
    QCoreApplication::processEvents();

    const QString cycles = labelText(page, "label_while_count");
    log.replaceInStrings(QStringLiteral("%1"), cycles);
    QCOMPARE(testerLog(w), log);
    if (w.port->isOpen()) {
        const int sent = hand.requestCount(50);
        QVERIFY(flush(w, hand));
        QCOMPARE(hand.requestCount(50), sent);
        if (how == QLatin1String("stop"))
            QCOMPARE(sent, 1);
    }

    // "开始" right after starts a new run with a single worker.
    if (how == QLatin1String("stop")) {
        hand.clearRequests();
        child<QPushButton>(page, "btn_tester_start")->click();
        QVERIFY(w.controlPage->isTesterRunning());
        QVERIFY(requested(hand, 50));
        child<QPushButton>(page, "btn_tester_start")->click();
        w.controlPage->joinTester();
        QVERIFY(flush(w, hand));
        QCOMPARE(hand.requestCount(50), 1);
    }
}

// ---------------------------------------------------------------- firmware upgrade

namespace {

// The upgrade page's start with an image picked through the prompts.
void startUpgrade(UserMainWidget &w, FakePrompts &prompts, const QString &imagePath)
{
    prompts.fileNames.enqueue(imagePath);
    child<QPushButton>(*w.otaPage, "pb_start_update")->click();
}

// The same with `image` written to a file of `folder` first; false when it
// could not be written.
bool startUpgradeOf(UserMainWidget &w, FakePrompts &prompts, const QTemporaryDir &folder, const QByteArray &image)
{
    const QString path = folder.filePath(QStringLiteral("image.bin"));
    if (!writeAll(path, image))
        return false;
    startUpgrade(w, prompts, path);
    return true;
}

bool waitForEnd(QSignalSpy &ended)
{
    QDeadlineTimer deadline(kUpgradeEndMs);
    while (ended.isEmpty() && !deadline.hasExpired())
        ended.wait(int(std::max<qint64>(1, deadline.remainingTime())));
    return ended.size() == 1;
}

// Commands of the window's poll (positions, temperatures, currents, loads).
bool isPollRequest(int command)
{
    return command == 9 || command == 12 || command == 10 || command == 26;
}

} // namespace

// A whole upgrade through the window: the first request pauses the 300 ms
// poll, no poll request mixes with the upgrade, the window goes offline and
// connects again in full to the restarted hand, and polls again.
void TestUserWindowActions::wholeUpgradePausesAndResumesThePoll()
{
    tavro::ScopedTimeScale scale(kAnsweredScale);
    SimHand hand;
    hand.setOtaSoftwareVersion(2, 0, 1);
    UserMainWidget w;
    QVERIFY(connectTo(w, hand));
    QCOMPARE(w.otaPage->deviceOnline, true);
    w.pollTimer->start(UserMainWidget::kPollMs);
    QVERIFY(requested(hand, 9)); // the poll runs

    QTemporaryDir images;
    const QByteArray image = imageOf(4097);
    const QString path = images.filePath(QStringLiteral("image.bin"));
    QVERIFY(writeAll(path, image));
    QSignalSpy ended(w.otaPage, &UsbOtaUpdate::upgradeEnded);
    startUpgrade(w, m_prompts, path);
    QVERIFY(requested(hand, 241));
    QVERIFY(!w.pollTimer->isActive());

    QVERIFY(waitForEnd(ended));
    QVERIFY(ended.first().at(0).toBool());
    QCOMPARE(hand.installedImage(), image);
    QCOMPARE(hand.otaReboots(), 1);

    // Connected again in full, the new version shown, the poll running.
    QVERIFY(w.connected);
    QVERIFY(w.port->isOpen());
    QVERIFY(w.pollTimer->isActive());
    QCOMPARE(w.pollTimer->interval(), UserMainWidget::kPollMs);
    QCOMPARE(labelText(w, "label_connect_state"), QStringLiteral("设备在线"));
    QCOMPARE(labelText(w, "label_sw_ver"), QStringLiteral("2.0.1"));
    QCOMPARE(w.otaPage->softwareVersion, QStringLiteral("2.0.1"));
    QVERIFY(m_prompts.messages().isEmpty());

    // Between the first upgrade command and the handshake of the reconnect
    // the hand heard nothing of the poll.
    const QList<SimHand::Request> all = hand.requests();
    int first = -1;
    int handshake = -1;
    for (int i = 0; i < all.size(); ++i) {
        if (first < 0 && all[i].command == 241)
            first = i;
        if (first >= 0 && handshake < 0 && all[i].command == 205)
            handshake = i;
    }
    QVERIFY(first >= 0 && handshake > first);
    for (int i = first; i < handshake; ++i)
        QVERIFY2(!isPollRequest(all[i].command), qPrintable(QString::number(all[i].command)));
    // And the poll goes on afterwards.
    const int polled = hand.requestCount(9);
    QVERIFY(QTest::qWaitFor([&] { return hand.requestCount(9) > polled; }, kSettleMs));
}

void TestUserWindowActions::failedUpgradesResumeThePoll_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("requestResult");
    QTest::addColumn<bool>("connectedAfter");
    QTest::newRow("request refused: no restart, no reconnect") << kAnsweredScale << 3 << true;
    QTest::newRow("silent hand: sixteen offline and reopen cycles") << kFastScale << int(SimHand::kOtaNoAnswer) << true;
}

// An upgrade that ends before the hand's restart sends no reconnect; the
// window starts its poll again all the same.
void TestUserWindowActions::failedUpgradesResumeThePoll()
{
    QFETCH(double, scale);
    QFETCH(int, requestResult);
    QFETCH(bool, connectedAfter);

    tavro::ScopedTimeScale timeScale(scale);
    SimHand hand;
    hand.setOtaResult(SimHand::OtaStep::Request, requestResult);
    UserMainWidget w;
    QVERIFY(connectTo(w, hand));
    w.pollTimer->start(UserMainWidget::kPollMs);

    QTemporaryDir images;
    QSignalSpy ended(w.otaPage, &UsbOtaUpdate::upgradeEnded);
    QVERIFY(startUpgradeOf(w, m_prompts, images, imageOf(100)));
    QVERIFY(requested(hand, 241));
    QVERIFY(!w.pollTimer->isActive());
    QVERIFY(waitForEnd(ended));
    QVERIFY(!ended.first().at(0).toBool());

    QVERIFY(w.pollTimer->isActive());
    QCOMPARE(w.connected, connectedAfter);
    QCOMPARE(w.port->isOpen(), connectedAfter);
    QCOMPARE(hand.otaReboots(), 0);
    QVERIFY(m_prompts.messages().isEmpty());
    const int polled = hand.requestCount(9);
    QVERIFY(QTest::qWaitFor([&] { return hand.requestCount(9) > polled; }, kSettleMs));
}

// What a running upgrade asks of the link: offline with the pages, its own
// port opened again while nothing but the upgrade writes; "断开" then stops
// the upgrade, and no retry opens the port the user closed.
void TestUserWindowActions::offlineAndReopen()
{
    tavro::ScopedTimeScale scale(kFrozenScale);
    SimHand hand;
    UserMainWidget w;
    QVERIFY(connectTo(w, hand));
    QVERIFY(tickAndSettle(w));
    const QString identity = labelText(w, "label_device_id");
    QTemporaryDir images;
    QSignalSpy ended(w.otaPage, &UsbOtaUpdate::upgradeEnded);
    QVERIFY(startUpgradeOf(w, m_prompts, images, imageOf(100)));
    QVERIFY(requested(hand, 241));

    w.resert_clicked(1, 1);
    QVERIFY(!w.connected);
    QVERIFY(!w.port->isOpen());
    QCOMPARE(labelText(w, "label_connect_state"), QStringLiteral("设备离线"));
    QCOMPARE(child<QLabel>(w, "label_connect_state")->styleSheet(), QString::fromLatin1(statestyle::kOffline));
    QCOMPARE(labelText(w, "label_enable_state"), QStringLiteral("失能"));
    QVERIFY(child<QPushButton>(w, "btn_connect")->isEnabled());
    QVERIFY(!child<QPushButton>(w, "btn_disconnect")->isEnabled());
    QVERIFY(child<QComboBox>(w, "combo_serial_list")->isEnabled());
    // The pages follow the link.
    QVERIFY(!w.controlPage->deviceOnline);
    QVERIFY(!w.otaPage->deviceOnline);

    hand.clearRequests();
    // The reopen names the port it looks for, and where the list has it.
    const int index = int(tavro::PortNames::available().indexOf(hand.portName()));
    QTest::ignoreMessage(QtDebugMsg,
                         qPrintable(QStringLiteral("打开串口: %1, port_name: %2").arg(index).arg(hand.portName())));
    w.resert_clicked(0, 1);
    QVERIFY(w.connected);
    QVERIFY(w.port->isOpen());
    QVERIFY(w.controlPage->deviceOnline);
    QVERIFY(w.otaPage->deviceOnline);
    QCOMPARE(labelText(w, "label_connect_state"), QStringLiteral("设备在线"));
    // Online in the online colour, not in the offline one of before.
    QCOMPARE(child<QLabel>(w, "label_connect_state")->styleSheet(), QString::fromLatin1(statestyle::kOnline));
    QCOMPARE(child<QPushButton>(w, "btn_connect")->styleSheet(), QStringLiteral("background-color: green;"));
    QVERIFY(!child<QPushButton>(w, "btn_connect")->isEnabled());
    QVERIFY(child<QPushButton>(w, "btn_disconnect")->isEnabled());
    QCOMPARE(labelText(w, "label_device_id"), identity);
    QCOMPARE(child<QComboBox>(w, "combo_serial_list")->currentText(), hand.portName());
    // The upgrade owns the link: a tick or a move writes nothing.
    w.user_main_update();
    w.recv_all_pos_clicked(pose(1000));
    QVERIFY(!w.controller->readPositionRanges());
    QCOMPARE(hand.requests().size(), 0);
    QVERIFY(m_prompts.messages().isEmpty());

    // "断开" stops the upgrade; a reopen asked afterwards opens nothing.
    child<QPushButton>(w, "btn_disconnect")->click();
    QVERIFY(!w.otaPage->isUpgrading());
    QCOMPARE(ended.size(), 1);
    QVERIFY(!ended.first().at(0).toBool());
    QVERIFY(!w.port->isOpen());
    QVERIFY(!w.controller->upgradeOwnsLink());
    emit w.otaPage->resert_signal(0, 1);
    QVERIFY(!w.port->isOpen());
    QVERIFY(!w.connected);
    QVERIFY(child<QPushButton>(*w.otaPage, "pb_start_update")->isEnabled());
}

// The hand being upgraded is gone when the request's retry reopens the
// link, and another hand is listed: that hand receives nothing, the upgrade
// ends with one warning and the window is offline.
void TestUserWindowActions::reopenOnlyTheUpgradesPort()
{
    tavro::ScopedTimeScale scale(kAnsweredScale);
    SimHand hand;
    SimHand other;
    hand.setOtaResult(SimHand::OtaStep::Request, SimHand::kOtaNoAnswer);
    UserMainWidget w;
    QVERIFY(connectTo(w, hand));
    QObject watcher;
    QObject::connect(w.otaPage, &UsbOtaUpdate::resert_signal, &watcher, [&](int a, int) {
        if (a == 0)
            return;
        tavro::PortNames::clearExtra();
        tavro::PortNames::addExtra({other.portName()});
    });
    QTemporaryDir images;
    QSignalSpy ended(w.otaPage, &UsbOtaUpdate::upgradeEnded);
    QVERIFY(startUpgradeOf(w, m_prompts, images, imageOf(100)));
    QVERIFY(waitForEnd(ended));
    QVERIFY(!ended.first().at(0).toBool());

    QCOMPARE(m_prompts.messages(), QStringList{QStringLiteral("打开串口失败")});
    QCOMPARE(other.requests().size(), 0);
    QVERIFY(!w.port->isOpen());
    QVERIFY(!w.connected);
    QVERIFY(!w.controlPage->deviceOnline);
    QVERIFY(!w.otaPage->deviceOnline);
    QCOMPARE(labelText(w, "label_connect_state"), QStringLiteral("设备离线"));
    QVERIFY(child<QPushButton>(*w.otaPage, "pb_start_update")->isEnabled());
    QVERIFY(!w.controller->upgradeOwnsLink());
}

// The poll's watchdog is no "断开": once the upgrade has taken the link
// down for the hand's restart and connected again, a hand silent for 15 s
// is dropped with one "设备掉线", and the upgrade is left to its own end
// (here still waiting), not stopped.
void TestUserWindowActions::watchdogLeavesTheUpgradeToItsEnd()
{
    tavro::ScopedTimeScale scale(kFrozenScale);
    SimHand hand;
    UserMainWidget w;
    QVERIFY(connectTo(w, hand));
    QTemporaryDir images;
    QSignalSpy ended(w.otaPage, &UsbOtaUpdate::upgradeEnded);
    QVERIFY(startUpgradeOf(w, m_prompts, images, imageOf(100)));
    QVERIFY(requested(hand, 241));

    w.resert_clicked(1, 1);
    w.resert_clicked(0, 2);
    QVERIFY(w.connected);
    w.pollTimer->stop(); // the test ticks
    QVERIFY(tickAndSettle(w));

    hand.setGlobalBehaviour(SimHand::Behaviour::silence());
    m_clock.advance(15001);
    w.user_main_update();
    QVERIFY(!w.connected);
    QVERIFY(!w.port->isOpen());
    QCOMPARE(m_prompts.messages(), QStringList{QStringLiteral("设备掉线")});
    QVERIFY(w.otaPage->isUpgrading());
    QVERIFY(ended.isEmpty());
    const QString log = child<QTextEdit>(*w.otaPage, "textEdit")->toPlainText();
    QVERIFY2(!log.contains(QStringLiteral("升级已停止")), qPrintable(log));
}

// A loop test running when an upgrade starts: it stops with its message,
// no move reaches the hand between the upgrade's first and last frame, and
// neither the tester nor the player starts meanwhile.
void TestUserWindowActions::upgradeStopsTheLoopTester()
{
    tavro::ScopedTimeScale scale(kAnsweredScale);
    SimHand hand;
    UserMainWidget w;
    QVERIFY(connectWithActionA(w, hand, pose(500)));

    QWidget &page = *w.controlPage;
    startEndlessLoop(page, QStringLiteral("0"));
    QVERIFY(requested(hand, 50, 2));

    QTemporaryDir images;
    QSignalSpy ended(w.otaPage, &UsbOtaUpdate::upgradeEnded);
    QVERIFY(startUpgradeOf(w, m_prompts, images, imageOf(3000)));
    QVERIFY(!w.controlPage->isTesterRunning());
    QVERIFY(testerLog(w).contains(QString::fromUtf8(usbotahost::kTestsStoppedText)));
    // Neither the tester nor the player starts while the upgrade runs.
    m_prompts.clear();
    child<QPushButton>(page, "btn_tester_start")->click();
    QVERIFY(!w.controlPage->isTesterRunning());
    child<QPushButton>(page, "btn_action_player_zero")->click();
    QCOMPARE(m_prompts.messages(), (QStringList{QString::fromUtf8(usbotahost::kTestRefusedText),
                                                QString::fromUtf8(usbotahost::kTestRefusedText)}));

    QVERIFY(waitForEnd(ended));
    QVERIFY(ended.first().at(0).toBool());
    QVERIFY(!w.controlPage->heldForUpgrade());
    QCOMPARE(upgradeframes::foreignDuringUpgrade(
                 hand.requests(), [](const SimHand::Request &r) { return r.command == 241 || r.command == 240; },
                 [](const SimHand::Request &r) { return QString::number(r.command); }),
             QStringList());
    QVERIFY(!w.controlPage->isTesterRunning());
}

// Closing the window while an upgrade waits for the hand stops and joins
// the upgrade's worker; nothing of it reaches the gone window.
void TestUserWindowActions::closingDuringAnUpgrade()
{
    tavro::ScopedTimeScale scale(kFrozenScale);
    SimHand hand;
    auto w = std::make_unique<UserMainWidget>();
    QVERIFY(connectTo(*w, hand));
    QTemporaryDir images;
    const QString path = images.filePath(QStringLiteral("image.bin"));
    QVERIFY(writeAll(path, imageOf(100)));
    startUpgrade(*w, m_prompts, path);
    QVERIFY(requested(hand, 241));
    QVERIFY(w->otaPage->isUpgrading());
    w.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TestUserWindowActions)
#include "tst_userwindowactions.moc"
