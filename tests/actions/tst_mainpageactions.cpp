// The engineering main page's action file buttons, action player, action
// tester and fault list, end to end: the page's own link on a real pty
// against the simulated hand, dialogs answered by scripted prompts. The tests
// look at what the user sees and what the hand received.

#include "links/clock.h"
#include "links/portnames.h"
#include "links/tavrohandcontroller.h"
#include "shell/actionfile.h"
#include "shell/actiontester.h"
#include "shell/axis.h"
#include "shell/errordata.h"
#include "shell/seams.h"
#include "shell/widget.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/mainpagedriver.h"
#include "tests/support/recordingeditor.h"
#include "tools/simhand/simhand.h"

#include <QComboBox>
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <optional>

namespace {

// Reads up to `count` little-endian 16-bit words from `data` and stops early when fewer than
// `count` whole pairs remain, so a short buffer yields a short list. For example, the bytes E8 03
// give 1000 (0xE8 | 0x03 << 8).
QList<int> words(const QByteArray &data, int count)
{
    QList<int> out;
    for (int i = 0; i < count && 2 * i + 1 < data.size(); ++i)
        out << (quint8(data[2 * i]) | (quint8(data[2 * i + 1]) << 8));
    return out;
}

// Ten ascending values starting at `base`, so every axis gets a distinct target a test can tell
// apart: pose(1000) is 1000, 1001, …, 1009.
QList<int> pose(int base)
{
    QList<int> p;
    for (int k = 0; k < 10; ++k)
        p << base + k;
    return p;
}

// Ten copies of one value, used where every axis must match, as in the constant middle block of a
// step or a uniform pose.
QList<int> constant(int value)
{
    return QList<int>(10, value);
}

// An interval longer than any test may take: a worker in it when the test
// ends has been woken by the stop, not by the time.
const QString kForever = QStringLiteral("3600000");

// Builds one library element by hand, numbering the axis keys from 1 in list order. For example,
// actionJson("a", {5, 6}) gives {"name": "a", "pos_axis_1": 5, "pos_axis_2": 6}.
QString actionJson(const QString &name, const QList<int> &positions)
{
    QStringList parts{QStringLiteral("\"name\": \"%1\"").arg(name)};
    for (int j = 0; j < positions.size(); ++j)
        parts << QStringLiteral("\"pos_axis_%1\": %2").arg(j + 1).arg(positions[j]);
    return "{" + parts.join(", ") + "}";
}

} // namespace

// Each slot builds its own page against a fresh temporary action folder and its own simulated
// hand, so no test sees files, prompts or link state from another.
class TestMainPageActions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refreshFillsTheLists();
    void refreshFailures_data();
    void refreshFailures();
    void openInEditor();
    void saveCurrentPose();
    void playerLoadsAndPlays();
    void playerNeedsAConnection();

    void testerRefusals();
    void testerRepeatZeroSendsNothing();
    void testerTwoActionsTwice();
    void testerPositionCheck();
    void testerStopDuringLongInterval();
    void testerEndsOnLostLinkOrFault_data();
    void testerEndsOnLostLinkOrFault();
    void testerRunsAgainOnceTheFaultIsGone();
    void pageDestroyedDuringATest();

    void faultsFromThePollBecomeRows();

private:
    // Connects the page through the page driver and then waits for the hand to record the
    // connect's last request, so later request counts start from a known point.
    bool connectTo(Widget &page, SimHand &hand);
    // Overwrites the library file in the current action folder with a JSON array of the given
    // element texts; an empty list writes "[]".
    void writeLibrary(const QStringList &actions);
    // The log view's lines without their time stamps.
    static QStringList logLines(Widget &page);
    // Sets all four tester action combos in order, filling any slot beyond `texts` with "None".
    static void choose(Widget &page, const QStringList &texts);
    // Writes the repeat count and gives the same interval to all four steps.
    static void setTesterFields(Widget &page, const QString &repeat, const QString &interval);

    template <typename T>
    static T *child(Widget &page, const char *name)
    {
        T *c = page.findChild<T *>(QString::fromLatin1(name));
        if (!c)
            qFatal("no child %s", name);
        return c;
    }

    // The action player's ten fields after loading `name` into them.
    static QList<int> loaded(Widget &page, const QString &name);
    // The items of the named combo, in order.
    static QStringList comboTexts(Widget &page, const char *name);
    // The codes of the fault list's rows, in order.
    static QStringList faultRows(Widget &page);

    // The link watchdog runs on a clock that only the tests move, so a
    // machine too busy to let the hand answer for 15 s drops no link.
    tavro::ManualClock m_clock;
    // Declared after m_clock, so the clock exists before this scope makes it current and outlives
    // the scope when members are destroyed in reverse order.
    tavro::ScopedClock m_useClock{m_clock};
    // A new temporary folder per test, made in init and removed in cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Optional so each test can set it up in init and end it in cleanup, before the folder it
    // points at is removed.
    std::optional<seams::ScopedActionFolder> m_actionFolder;
    std::optional<tavro::ScopedExtraPortNames> m_portNames;
    std::unique_ptr<FakePrompts> m_prompts;
};

void TestMainPageActions::init()
{
    // A fresh folder each time keeps saves from one test out of the next test's library.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_actionFolder.emplace(m_dir->path());
    // An empty list of extra port names for the duration of the test.
    m_portNames.emplace(QStringList());
    m_prompts = std::make_unique<FakePrompts>();
}

void TestMainPageActions::cleanup()
{
    // Saves may still be writing when a test ends; waiting first keeps them from touching a folder
    // that is about to be removed.
    actionfile::waitForPendingActionSaves();
    // Torn down in the reverse order of init, so the folder goes last.
    m_prompts.reset();
    m_portNames.reset();
    m_actionFolder.reset();
    m_dir.reset();
}

bool TestMainPageActions::connectTo(Widget &page, SimHand &hand)
{
    // The connect's last request is the position read; once the hand has it,
    // what the hand records next comes from the test.
    return hand.isValid() && MainPageDriver::connectTo(page, hand.portName())
           && hand.waitForRequest(9, MainPageDriver::kPatienceMs);
}

void TestMainPageActions::writeLibrary(const QStringList &actions)
{
    QFile f(actionfile::actionFilePath());
    // A QVERIFY failure here returns only from this helper: QtTest records it, but the calling
    // test keeps running on a missing or stale library.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(("[" + actions.join(",\n") + "]").toUtf8());
}

QStringList TestMainPageActions::logLines(Widget &page)
{
    QStringList out;
    const QStringList lines = child<QTextBrowser>(page, "text_tester_log")->toPlainText().split('\n');
    for (const QString &line : lines) {
        // Only the text after the first ": " is kept, so messages that contain ": " themselves,
        // such as the lost-link message with its code, come through whole. Lines with no
        // separator, such as a trailing empty line, are dropped.
        const int sep = line.indexOf(QStringLiteral(": "));
        if (sep >= 0)
            out << line.mid(sep + 2);
    }
    return out;
}

QList<int> TestMainPageActions::loaded(Widget &page, const QString &name)
{
    auto *list = child<QComboBox>(page, "combo_action_player_list");
    // A name that is not in the list gives findText -1, which clears the selection before the load
    // button is pressed.
    list->setCurrentIndex(list->findText(name));
    child<QPushButton>(page, "btn_action_player_load")->click();
    QList<int> fields;
    for (int j = 1; j <= 10; ++j)
        fields << page.findChild<QLineEdit *>(QStringLiteral("line_action_player_axis_%1").arg(j))->text().toInt();
    return fields;
}

QStringList TestMainPageActions::comboTexts(Widget &page, const char *name)
{
    auto *combo = child<QComboBox>(page, name);
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

QStringList TestMainPageActions::faultRows(Widget &page)
{
    // Column 2 of the fault dialog's table holds the code.
    QTableWidget *table = page.findChild<ErrorData *>()->tableWidget();
    QStringList codes;
    for (int r = 0; r < table->rowCount(); ++r)
        codes << table->item(r, 2)->text();
    return codes;
}

void TestMainPageActions::choose(Widget &page, const QStringList &texts)
{
    const char *names[] = {"combo_tester_action_list_1", "combo_tester_action_list_2", "combo_tester_action_list_3",
                           "combo_tester_action_list_4"};
    for (int i = 0; i < 4; ++i) {
        auto *combo = child<QComboBox>(page, names[i]);
        // The player list shows "None" only when an action has that name, so the first match is
        // the leading "None" entry rather than such an action.
        const QString text = i < texts.size() ? texts[i] : QStringLiteral("None");
        const int index = combo->findText(text);
        if (index >= 0)
            combo->setCurrentIndex(index);
        else {
            // Making the combo editable lets its current text be one that matches no item.
            combo->setEditable(true); // a text that names no action
            combo->setEditText(text);
        }
    }
}

void TestMainPageActions::setTesterFields(Widget &page, const QString &repeat, const QString &interval)
{
    child<QLineEdit>(page, "line_tester_repeat_time")->setText(repeat);
    for (const char *name : {"line_tester_interval_1", "line_tester_interval_2", "line_tester_interval_3",
                             "line_tester_interval_4"})
        child<QLineEdit>(page, name)->setText(interval);
}

// ---------------------------------------------------------------- action file

void TestMainPageActions::refreshFillsTheLists()
{
    // Four elements: two named "a", one named "None" and "b" written before "a", so both sorting
    // and duplicate handling show in the lists.
    writeLibrary({actionJson("b", pose(200)), actionJson("a", pose(100)), actionJson("None", pose(900)),
                  actionJson("a", pose(150))});
    Widget page;
    QCOMPARE(m_prompts->calls.size(), 0); // read once when built, without a box
    auto texts = [](QComboBox *c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    };
    // The player list is sorted and holds each name once.
    QCOMPARE(texts(child<QComboBox>(page, "combo_action_player_list")), (QStringList{"None", "a", "b"}));
    // Tester lists put their own "None" in front of the sorted names, so an action named "None"
    // gives a second "None" entry.
    QCOMPARE(texts(child<QComboBox>(page, "combo_tester_action_list_3")), (QStringList{"None", "None", "a", "b"}));
    // The later of two actions of one name wins.
    QCOMPARE(loaded(page, "a"), pose(150));

    writeLibrary({actionJson("c", pose(300))});
    child<QPushButton>(page, "btn_update_actions")->click();
    // An explicit refresh, unlike the read at construction, always ends in exactly one prompt.
    QCOMPARE(m_prompts->calls.size(), 1);
    QCOMPARE(m_prompts->calls.at(0).kind, QStringLiteral("information"));
    QCOMPARE(m_prompts->calls.at(0).title, QStringLiteral("提示"));
    QCOMPARE(m_prompts->calls.at(0).text, QStringLiteral("更新成功"));
    // The refresh rebuilds every list from the new file alone, so the names that were there before
    // are gone.
    QCOMPARE(texts(child<QComboBox>(page, "combo_action_player_list")), QStringList{"c"});
    for (const char *name : {"combo_tester_action_list_1", "combo_tester_action_list_4"})
        QCOMPARE(texts(child<QComboBox>(page, name)), (QStringList{"None", "c"}));
}

void TestMainPageActions::refreshFailures_data()
{
    // A null array means no file is written; an empty one would still create a file.
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("listsKept");
    // The "<path>" placeholder is replaced with the real library path in the test itself.
    QTest::newRow("missing file") << QByteArray() << QStringList{"配置文件不存在: <path>", "更新失败"} << true;
    QTest::newRow("not JSON") << QByteArray("nope") << QStringList{"更新失败"} << true;
    QTest::newRow("root object") << QByteArray("{}") << QStringList{"根元素必须是数组", "更新失败"} << true;
    // The first element is not an object and the second lacks every axis, and only the
    // missing-field message is expected. Unlike the other rows, this failure empties the lists.
    QTest::newRow("all elements invalid")
        << QByteArray("[1, {\"name\": \"x\"}]") << QStringList{"动作'x'缺少字段: pos_axis_1", "更新失败"} << false;
}

void TestMainPageActions::refreshFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, messages);
    QFETCH(bool, listsKept);
    // A valid library is written first so the page starts with "a"; the failing content replaces
    // it only after the page is built.
    writeLibrary({actionJson("a", pose(100))});
    Widget page;
    QFile::remove(actionfile::actionFilePath());
    if (!content.isNull()) {
        QFile f(actionfile::actionFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Prompts from building the page are dropped, so only those of the refresh are compared.
    m_prompts->clear();
    if (content == "nope")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^JSON parse error:"));
    child<QPushButton>(page, "btn_update_actions")->click();
    for (QString &m : messages)
        m.replace(QStringLiteral("<path>"), actionfile::actionFilePath());
    QCOMPARE(m_prompts->messages(), messages);
    QCOMPARE(m_prompts->calls.last().title, QStringLiteral("警告"));
    auto *player = child<QComboBox>(page, "combo_action_player_list");
    auto *tester = child<QComboBox>(page, "combo_tester_action_list_2");
    if (listsKept) {
        // The kept lists still match the earlier library: one player entry and the tester's "None"
        // plus "a".
        QCOMPARE(player->count(), 1);
        QCOMPARE(tester->count(), 2);
        QCOMPARE(loaded(page, "a"), pose(100));
    } else {
        QCOMPARE(player->count(), 0);
        QCOMPARE(tester->count(), 1);
        QCOMPARE(tester->itemText(0), QStringLiteral("None"));
    }
}

void TestMainPageActions::openInEditor()
{
    // The recorder lives for the whole test, so it catches the launch the button makes.
    RecordingEditorLauncher recorder;
    writeLibrary({});
    Widget page;
    child<QPushButton>(page, "btn_open_action")->click();
    // Exactly one launch, for the library file itself.
    QCOMPARE(recorder.paths, QStringList{actionfile::actionFilePath()});
}

void TestMainPageActions::saveCurrentPose()
{
    writeLibrary({actionJson("keep", pose(1))});
    SimHand hand;
    // Hand joint j reports 300 * j, so the saved pose is 300, 600, …, 3000.
    for (int j = 1; j <= 10; ++j)
        hand.setPosition(j, quint16(300 * j));
    Widget page;
    QVERIFY(connectTo(page, hand));
    QVERIFY(MainPageDriver::tickAndSettle(page)); // the positions are in the cache now

    // Queued as the reply to the name prompt the save button raises.
    m_prompts->inputs.enqueue(QStringLiteral("当前"));
    child<QPushButton>(page, "btn_save_current_pos")->click();
    // The save finishes asynchronously, so the test waits before it counts prompts or reads the
    // file.
    actionfile::waitForPendingActionSaves();
    QCOMPARE(m_prompts->callsOf("getText").size(), 1);
    QCOMPARE(comboTexts(page, "combo_action_player_list"), QStringList{"keep"}); // not reloaded by itself

    // Only an explicit refresh brings the new action into the list.
    child<QPushButton>(page, "btn_update_actions")->click();
    QCOMPARE(comboTexts(page, "combo_action_player_list"), (QStringList{"keep", QStringLiteral("当前")}));
    QList<int> expected;
    for (int j = 1; j <= 10; ++j)
        expected << 300 * j;
    QCOMPARE(loaded(page, QStringLiteral("当前")), expected);

    // Cancelled: nothing saved.
    child<QPushButton>(page, "btn_save_current_pos")->click();
    // No reply is queued this time; the comment above treats that prompt as cancelled. The file
    // must still hold exactly the two actions.
    actionfile::waitForPendingActionSaves();
    QFile f(actionfile::actionFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(f.readAll()).array().size(), 2);
    // Disconnects before the hand is destroyed at scope end.
    page.on_btn_disconnect_clicked();
}

void TestMainPageActions::playerLoadsAndPlays()
{
    writeLibrary({actionJson("a", pose(1000)), actionJson("b", pose(2000))});
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    auto *list = child<QComboBox>(page, "combo_action_player_list");
    list->setCurrentIndex(list->findText("b"));
    child<QPushButton>(page, "btn_action_player_load")->click();
    for (int j = 1; j <= 10; ++j)
        QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("line_action_player_axis_%1").arg(j))->text(),
                 QString::number(2000 + j - 1));
    // There is an eleventh field, which loading a ten-axis action sets to 0.
    QCOMPARE(child<QLineEdit>(page, "line_action_player_axis_11")->text(), QStringLiteral("0"));

    // A field of 70000 keeps its low 16 bits (4464), which the controller
    // clamps to 4096; a field that is no number plays 0.
    child<QLineEdit>(page, "line_action_player_axis_1")->setText("70000");
    child<QLineEdit>(page, "line_action_player_axis_2")->setText("x");
    // Older requests are cleared, so the lookup below finds the play request.
    hand.clearRequests();
    child<QPushButton>(page, "btn_action_player_play")->click();
    QVERIFY(hand.waitForRequest(8, MainPageDriver::kPatienceMs));
    QList<int> expected = pose(2000);
    // 70000 & 0xFFFF = 4464, above 4096, so 4096 is the value expected in the request.
    expected[0] = 4096;
    expected[1] = 0;
    // The request with code 8 carries the ten played targets as its first ten words.
    QCOMPARE(words(hand.lastRequest(8)->data, 10), expected);

    // A name missing from the library changes no field.
    list->setEditable(true);
    // An edit text matching no item, so the load finds no action.
    list->setEditText("missing");
    child<QPushButton>(page, "btn_action_player_load")->click();
    // The field still holds the 70000 typed earlier, so nothing was overwritten.
    QCOMPARE(child<QLineEdit>(page, "line_action_player_axis_1")->text(), QStringLiteral("70000"));
    page.on_btn_disconnect_clicked();
}

void TestMainPageActions::playerNeedsAConnection()
{
    writeLibrary({actionJson("a", pose(1000))});
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    // Connecting first and then disconnecting checks the state after a link has been closed, not
    // only the state before any connect.
    page.on_btn_disconnect_clicked();
    hand.clearRequests();
    child<QPushButton>(page, "btn_action_player_play")->click();
    child<QPushButton>(page, "btn_action_player_zero")->click();
    // Gives any write that slipped out time to reach the hand before the count.
    QTest::qWait(100);
    // Neither play nor zero sent anything while disconnected.
    QCOMPARE(hand.requests().size(), 0);
}

// ---------------------------------------------------------------- tester

void TestMainPageActions::testerRefusals()
{
    writeLibrary({actionJson("a", pose(1000)), actionJson("None", pose(5))});
    SimHand hand;
    Widget page;
    auto *start = child<QPushButton>(page, "btn_tester_start");
    choose(page, {"a"});
    // While unconnected, the start is ignored silently: no prompt, no log line and no change of
    // the button.
    start->click(); // not connected: nothing at all
    QCOMPARE(m_prompts->calls.size(), 0);
    QCOMPARE(start->text(), QStringLiteral("开始"));
    QVERIFY(logLines(page).isEmpty());

    QVERIFY(connectTo(page, hand));
    // A loaded machine may let the connect's 100 ms reply waits pass and warn:
    // not what this test is about.
    m_prompts->clear();
    // "None", an action named "None" and a text that names no action: none chosen.
    choose(page, {"None", "no such action", "None", "None"});
    // Index 1 is the action named "None", after the tester's own "None" at index 0; the same text
    // shows for both.
    child<QComboBox>(page, "combo_tester_action_list_4")->setCurrentIndex(1); // the action "None"
    QCOMPARE(child<QComboBox>(page, "combo_tester_action_list_4")->currentText(), QStringLiteral("None"));
    start->click();
    // A placeholder, an unknown name and an action named "None" all count as no choice, and one
    // warning results.
    QCOMPARE(m_prompts->messages(), QStringList{"未选择任何动作"});
    QCOMPARE(m_prompts->calls.at(0).title, QStringLiteral("警告"));
    QCOMPARE(start->text(), QStringLiteral("开始"));
    QVERIFY(logLines(page).isEmpty());
    page.on_btn_disconnect_clicked();
}

void TestMainPageActions::testerRepeatZeroSendsNothing()
{
    writeLibrary({actionJson("a", pose(1000))});
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    choose(page, {"a"});
    // A repeat count of 0 with a short interval, so the run ends at once if it runs at all.
    setTesterFields(page, "0", "10");
    hand.clearRequests();
    child<QPushButton>(page, "btn_tester_start")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(page, "btn_tester_start")->text(), QStringLiteral("开始"),
                              MainPageDriver::kPatienceMs);
    // Even with no cycles, the log shows the usual start, completion and end lines, with a count
    // of 0.
    QCOMPARE(logLines(page), (QStringList{"测试开始", "执行次数已完成", "测试结束, 共循环测试0次"}));
    // No step request went out.
    QCOMPARE(hand.requestCount(50), 0);
    page.on_btn_disconnect_clicked();
}

void TestMainPageActions::testerTwoActionsTwice()
{
    writeLibrary({actionJson("a", pose(1000)), actionJson("b", pose(3000))});
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    // The "None" slot is skipped, so each cycle is b then a, and two cycles give b, a, b, a.
    choose(page, {"b", "None", "a"});
    setTesterFields(page, "2", "50");
    // Records each emitted cycle count; its first argument is compared below.
    QSignalSpy counts(&page, &Widget::send_tester_count);
    hand.clearRequests();
    auto *start = child<QPushButton>(page, "btn_tester_start");
    start->click();
    // The button's text flips synchronously on the click, before any step has gone out.
    QCOMPARE(start->text(), QStringLiteral("停止"));
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("开始"), MainPageDriver::kPatienceMs);

    const QList<SimHand::Request> steps = hand.requests(50);
    QCOMPARE(steps.size(), 4);
    const QList<QList<int>> targets{pose(3000), pose(1000), pose(3000), pose(1000)};
    for (int i = 0; i < 4; ++i) {
        const QByteArray data = steps[i].data;
        // Each step is 50 bytes: ten 16-bit targets, then ten 16-bit words of 2000, then ten bytes
        // of 100, as checked below.
        QCOMPARE(data.size(), 50);
        QCOMPARE(words(data, 10), targets[i]);
        QCOMPARE(words(data.mid(20), 10), constant(2000));
        QCOMPARE(data.mid(40), QByteArray(10, char(100)));
    }
    // The count signal fires once per finished cycle, carrying 1 and then 2.
    QCOMPARE(counts.size(), 2);
    QCOMPARE(counts.at(0).at(0).toInt(), 1);
    QCOMPARE(counts.at(1).at(0).toInt(), 2);
    QCOMPARE(child<QLabel>(page, "label_count")->text(), QStringLiteral("2"));
    QCOMPARE(logLines(page), (QStringList{"测试开始", "执行次数已完成", "测试结束, 共循环测试2次"}));
    QCOMPARE(hand.requestCount(9), 0); // no position check
    // The axes show the last step's targets.
    for (int j = 1; j <= 10; ++j)
        QCOMPARE(MainPageDriver::axis(page, j)->findChild<QSpinBox *>(QStringLiteral("spin_pos"))->value(), 1000 + j - 1);
    page.on_btn_disconnect_clicked();
}

void TestMainPageActions::testerPositionCheck()
{
    // The hand reports all joints at 0 whatever it is sent: the first check
    // (against b, the last action of cycle 1) finds joints 1 and 4 off
    // target, the second (against a) joint 2; differences of 100 or less pass.
    QList<int> a = constant(0), b = constant(60);
    // a differs from 0 only at joint 2 (3000), and b is 60 everywhere except joint 1 (1000) and
    // joint 4 (2000). Every 60 is within the 100 allowed, so only those joints are reported.
    a[1] = 3000;
    b[0] = 1000;
    b[3] = 2000;
    writeLibrary({actionJson("a", a), actionJson("b", b)});
    SimHand hand;
    // The position read (code 9) is answered with 20 zero bytes, so all ten joints read back as 0.
    hand.setBehaviour(9, SimHand::Behaviour::withData(QByteArray(20, '\0')));
    Widget page;
    QVERIFY(connectTo(page, hand));
    choose(page, {"a", "b"});
    setTesterFields(page, "2", "20");
    child<QCheckBox>(page, "check_tester_action_check")->setChecked(true);
    hand.clearRequests();
    child<QPushButton>(page, "btn_tester_start")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(page, "btn_tester_start")->text(), QStringLiteral("开始"),
                              MainPageDriver::kPatienceMs);
    QCOMPARE(logLines(page), (QStringList{"测试开始", "轴1动作执行未到位 !", "轴4动作执行未到位 !",
                                          "轴2动作执行未到位 !", "执行次数已完成", "测试结束, 共循环测试2次"}));
    QCOMPARE(hand.requestCount(50), 4);
    QCOMPARE(hand.requestCount(9), 2); // before each step of cycle 2
    page.on_btn_disconnect_clicked();
}

void TestMainPageActions::testerStopDuringLongInterval()
{
    writeLibrary({actionJson("a", pose(1000)), actionJson("b", pose(2000))});
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    choose(page, {"a", "b"});
    // Ten cycles with an interval that cannot run out during the test, so only the stop can end
    // the worker's wait.
    setTesterFields(page, "10", kForever);
    hand.clearRequests();
    auto *start = child<QPushButton>(page, "btn_tester_start");
    start->click();
    // Waits for the first step; the worker is then inside its long interval.
    QTRY_VERIFY_WITH_TIMEOUT(hand.requestCount(50) >= 1, MainPageDriver::kPatienceMs);

    start->click(); // stop
    // The button and the log change at once on stop, counting the cycle in progress.
    QCOMPARE(start->text(), QStringLiteral("开始"));
    QCOMPARE(logLines(page).last(), QStringLiteral("测试结束, 共循环测试1次"));
    page.tester->join(); // returns: the stop woke the worker in its endless interval
    // Gives a worker that was not stopped time to send a second step, which the count below would
    // catch.
    QTest::qWait(300);
    QCOMPARE(hand.requestCount(50), 1);

    // A new test starts at once and is not ended by anything of the last one.
    setTesterFields(page, "1", "20");
    start->click();
    QCOMPARE(start->text(), QStringLiteral("停止"));
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("开始"), MainPageDriver::kPatienceMs);
    // The new single cycle sends a and b, raising the total from 1 to 3.
    QTRY_COMPARE_WITH_TIMEOUT(hand.requestCount(50), 3, MainPageDriver::kPatienceMs);
    QCOMPARE(logLines(page).last(), QStringLiteral("测试结束, 共循环测试1次"));
    page.on_btn_disconnect_clicked();
}

void TestMainPageActions::testerEndsOnLostLinkOrFault_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    // The lost-link message carries code 0.
    QTest::newRow("link lost") << "disconnect" << "设备出错或设备断线，测试停止。错误码: 0";
    // 0x21 set on the hand shows in the message as decimal 33.
    QTest::newRow("fault reported") << "fault" << "设备出错或设备断线，测试停止。错误码: 33";
    // Here only one poll answer carries 0x21; the hand's own error code stays 0.
    QTest::newRow("fault for a single poll between two steps")
        << "one poll" << "设备出错或设备断线，测试停止。错误码: 33";
}

void TestMainPageActions::testerEndsOnLostLinkOrFault()
{
    QFETCH(QString, how);
    QFETCH(QString, message);
    writeLibrary({actionJson("a", pose(1000)), actionJson("b", pose(2000))});
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    QVERIFY(MainPageDriver::tickAndSettle(page));
    // The page takes the fault in now; its poll sees it at the next tick,
    // which comes with the first step below.
    if (how == QLatin1String("fault"))
        hand.setErrorCode(0x21);
    if (how == QLatin1String("one poll"))
        hand.setBehaviour(13, SimHand::Behaviour::withData(QByteArray("\x21\x00", 2)).once());
    QVERIFY(MainPageDriver::tickAndSettle(page));
    // Both fault setups still show 0x0 at this point.
    QCOMPARE(child<QLabel>(page, "label_error_code")->text(), QStringLiteral("0x0"));

    // What ends the test happens as the first step arrives at the page: the
    // worker is then in its interval, and looks again at its next step.
    int delivered = 0;
    connect(&page, &Widget::send_all_pos_signal, &page, [&] {
        // Only the first delivered position update acts; later ones just raise the count that is
        // checked below.
        if (++delivered != 1)
            return;
        if (how == QLatin1String("disconnect"))
            child<QPushButton>(page, "btn_disconnect")->click();
        else
            page.UpdateSlot();
    });
    choose(page, {"a", "b"});
    // An interval of 1500 ms keeps the worker waiting after the first step while the end is
    // triggered.
    setTesterFields(page, "10", "1500");
    hand.clearRequests();
    child<QPushButton>(page, "btn_tester_start")->click();
    if (how == QLatin1String("one poll")) {
        // The hand reports no fault again, and the page shows it.
        QTRY_VERIFY_WITH_TIMEOUT(hand.requestCount(13) >= 1, MainPageDriver::kPatienceMs);
        // Two ticks: the first takes in the clean poll answer and the second shows it, matching
        // the two-tick pattern used for faults.
        QVERIFY(MainPageDriver::tickAndSettle(page));
        QVERIFY(MainPageDriver::tickAndSettle(page));
        QCOMPARE(child<QLabel>(page, "label_error_code")->text(), QStringLiteral("0x0"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(page, "btn_tester_start")->text(), QStringLiteral("开始"),
                              MainPageDriver::kPatienceMs);
    // A fault seen by one poll ends the test even though the label went back to 0x0.
    QCOMPARE(logLines(page), (QStringList{"测试开始", message, "测试结束, 共循环测试1次"}));
    QCOMPARE(delivered, 1);
    QVERIFY(hand.waitForRequest(50, MainPageDriver::kPatienceMs));
    // The second step never went out.
    QCOMPARE(hand.requestCount(50), 1);
    // The "disconnect" row has already closed the link, so the disconnect is needed only in the
    // fault rows.
    if (MainPageDriver::showsConnected(page))
        page.on_btn_disconnect_clicked();
}

void TestMainPageActions::testerRunsAgainOnceTheFaultIsGone()
{
    writeLibrary({actionJson("a", pose(1000))});
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    hand.setErrorCode(0x41);
    // Two ticks per change of code: one takes in the poll answer and the next shows it.
    QVERIFY(MainPageDriver::tickAndSettle(page));
    QVERIFY(MainPageDriver::tickAndSettle(page));
    QCOMPARE(faultRows(page), QStringList{"0x41"});
    hand.setErrorCode(0);
    QVERIFY(MainPageDriver::tickAndSettle(page));
    QVERIFY(MainPageDriver::tickAndSettle(page));
    // The code label is clear again, so a new test may start.
    QCOMPARE(child<QLabel>(page, "label_error_code")->text(), QStringLiteral("0x0"));
    QCOMPARE(faultRows(page), QStringList{"0x41"}); // still recorded
    choose(page, {"a"});
    setTesterFields(page, "1", "20");
    hand.clearRequests();
    child<QPushButton>(page, "btn_tester_start")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(page, "btn_tester_start")->text(), QStringLiteral("开始"),
                              MainPageDriver::kPatienceMs);
    QCOMPARE(logLines(page), (QStringList{"测试开始", "执行次数已完成", "测试结束, 共循环测试1次"}));
    QVERIFY(hand.waitForRequest(50, MainPageDriver::kPatienceMs));
    // The run made its single step, so the old fault row did not block it.
    QCOMPARE(hand.requestCount(50), 1);
    page.on_btn_disconnect_clicked();
}

void TestMainPageActions::pageDestroyedDuringATest()
{
    writeLibrary({actionJson("a", pose(1000))});
    SimHand hand;
    // Held by pointer so the page can be destroyed while its tester is still running.
    auto page = std::make_unique<Widget>();
    QVERIFY(connectTo(*page, hand));
    choose(*page, {"a"});
    setTesterFields(*page, "10", kForever);
    hand.clearRequests();
    child<QPushButton>(*page, "btn_tester_start")->click();
    QTRY_VERIFY_WITH_TIMEOUT(hand.requestCount(50) >= 1, MainPageDriver::kPatienceMs);
    page->on_btn_disconnect_clicked(); // the port closes before the hand goes
    page.reset();                      // stops and joins the tester first: returns only if the stop woke it
    // Lets any late events from the destroyed page run before the test ends.
    QTest::qWait(50);
}

// ---------------------------------------------------------------- fault list

void TestMainPageActions::faultsFromThePollBecomeRows()
{
    writeLibrary({});
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    // Two 0x21 in a row, and 0x22 again after a 0, should each give only one row; 0 gives none. So
    // eight codes give four rows.
    for (int code : {0, 0x21, 0x21, 0x22, 0, 0x22, 0x11, 0x101}) {
        hand.setErrorCode(quint16(code));
        QVERIFY(MainPageDriver::tickAndSettle(page));
        // Two ticks per code, as elsewhere: one takes in the poll answer and the next shows it.
        QVERIFY(MainPageDriver::tickAndSettle(page));
    }
    auto *errorData = page.findChild<ErrorData *>();
    QTableWidget *table = errorData->tableWidget();
    QStringList codes, texts;
    for (int r = 0; r < table->rowCount(); ++r) {
        codes << table->item(r, 2)->text();
        texts << table->item(r, 3)->text();
        // Column 1 is the time, as two-digit hours, minutes and seconds, then three digits.
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d \\d\\d\\d$").match(table->item(r, 1)->text()).hasMatch());
    }
    QCOMPARE(codes, (QStringList{"0x21", "0x22", "0x11", "0x101"}));
    // Column 3 has a text per code; 0x21 and 0x22 expect the same text.
    QCOMPARE(texts, (QStringList{"电机过温", "电机过温", "其他异常", "通讯异常"}));
    // The stored rows match the table one to one.
    QCOMPARE(errorData->storedRows().size(), size_t(4));

    QVERIFY(!errorData->isVisible());
    // The fault dialog stays hidden until this button shows it, non-modal and parented to the
    // page.
    child<QPushButton>(page, "btn_open_action_2")->click();
    QVERIFY(errorData->isVisible());
    QVERIFY(!errorData->isModal());
    QCOMPARE(errorData->parentWidget(), &page);
    page.on_btn_disconnect_clicked();
}

QTEST_MAIN(TestMainPageActions)
#include "tst_mainpageactions.moc"
