// The control page's action library, player and loop tester, with the page's
// signals recorded as its host would receive them: the library from files
// with valid, partial and broken actions, the player's moves and saves, the
// tester's moves, counts, log and ends, on the ten-joint page and on the
// same page for twelve joints.

#include "shell/actionfile.h"
#include "shell/seams.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/filesizelimit.h"
#include "usermode/jointcontrolpage.h"
#include "usermode/usercontrolnewwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

using Positions = std::vector<uint16_t>;

// Longer than any test may take: a worker in such a dwell when the test ends
// has been woken by the stop, not by the time.
const QString kForever = QStringLiteral("3600000");

// A run logs kStarted first and kEnd, with its cycle count, last; kFinished comes between them
// when the count or the cleared infinite switch ends the run, and kFault when the link is lost or
// a fault is set; a stop logs neither.
const QString kStarted = QStringLiteral("动作开始执行...");
const QString kFinished = QStringLiteral("测试完成");
const QString kFault = QStringLiteral("设备不在线或设备出错,停止测试");
const QString kEnd = QStringLiteral("测试结束，共循环%1次");

// qFatal ends the whole test run if the name is not found, so a renamed widget fails at once
// rather than through a null pointer.
template <typename T>
T *child(const QWidget &page, const QString &name)
{
    T *c = page.findChild<T *>(name);
    if (!c)
        qFatal("no child %s", qPrintable(name));
    return c;
}

QPushButton *button(const QWidget &page, const char *name)
{
    return child<QPushButton>(page, QString::fromLatin1(name));
}

QLineEdit *edit(const QWidget &page, const QString &name)
{
    return child<QLineEdit>(page, name);
}

// The player's edits are named by field, from _axis_1 to _axis_12.
QLineEdit *playerEdit(const QWidget &page, int field)
{
    return edit(page, QStringLiteral("line_action_player_axis_%1").arg(field));
}

QStringList items(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

QComboBox *testerCombo(const QWidget &page, int k)
{
    return child<QComboBox>(page, QStringLiteral("combo_tester_action_list_%1").arg(k));
}

// Returns count values base, base + 1, and so on; for example pose(3, 100) is {100, 101, 102}.
Positions pose(int count, int base)
{
    Positions p;
    for (int k = 0; k < count; ++k)
        p.push_back(uint16_t(base + k));
    return p;
}

// Builds one JSON object with the name and pos_axis_1 onward, counted from 1; for example ("a",
// {5, 6}) gives {"name": "a", "pos_axis_1": 5, "pos_axis_2": 6}.
QString actionJson(const QString &name, const Positions &positions)
{
    QStringList parts{QStringLiteral("\"name\": \"%1\"").arg(name)};
    for (size_t j = 0; j < positions.size(); ++j)
        parts << QStringLiteral("\"pos_axis_%1\": %2").arg(j + 1).arg(positions[j]);
    return "{" + parts.join(", ") + "}";
}

// A layout for twelve joints: the sliders stop at 2000, six joints sit in each row, and log time
// stamps end at the second.
JointControlLayout twelveJointLayout()
{
    JointControlLayout layout;
    layout.objectName = QStringLiteral("TwelveJoints");
    layout.size = QSize(1044, 785);
    layout.jointCount = 12;
    layout.positionMaximum = 2000;
    layout.jointsPerRow = 6;
    for (int joint = 1; joint <= 12; ++joint)
        layout.nameLabels << qMakePair(QStringLiteral("%1#").arg(joint), QStringLiteral("x"));
    layout.testerLogTimeFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");
    return layout;
}

// The page's host as far as these tabs reach it: the moves and saves the
// page asks for, and the link state it writes into the page.
struct Host : QObject
{
    // The page must outlive the Host; the tests declare the Host after its page, so the Host and
    // its connections go first.
    JointControlPage &page;
    QList<Positions> moves;                     // send_all_pos_signal
    QList<QPair<QString, QList<uint16_t>>> saves; // send_save_json_file_signal
    int singleMoves = 0;                        // send_set_pos_signal
    QList<int> counts;                          // show_tester_count
    // Runs at each move, in the page's thread.
    std::function<void(int move)> onMove;

    explicit Host(JointControlPage &p)
        : page(p)
    {
        // Marks the hand online so that the player and the tester do not refuse; tests that need
        // the hand offline set this after building the Host.
        page.deviceOnline = true;
        connect(&page, &JointControlPage::send_all_pos_signal, this, [this](Positions pos) {
            // The move is appended before onMove runs, so the callback receives 1 for the first
            // move.
            moves << pos;
            if (onMove)
                onMove(int(moves.size()));
        });
        connect(&page, &JointControlPage::send_save_json_file_signal, this,
                [this](QString s, QList<uint16_t> vec) { saves << qMakePair(s, vec); });
        connect(&page, &JointControlPage::send_set_pos_signal, this, [this](int, int) { ++singleMoves; });
        connect(&page, &JointControlPage::show_tester_count, this, [this](int c) { counts << c; });
    }
};

} // namespace

class TestUserActions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tabs();
    void libraryFromFile_data();
    void libraryFromFile();
    void failedReadsKeepTheLibrary_data();
    void failedReadsKeepTheLibrary();
    void twelveJointLibrary();
    void playerLoadsPlaysAndZeroes();
    void playerNeedsTheHand();
    void saveProposesNameAndTwelveFields();

    void testerRefusals();
    void testerRepeatZeroSendsNothing_data();
    void testerRepeatZeroSendsNothing();
    void testerPlaysChosenActionsInOrder_data();
    void testerPlaysChosenActionsInOrder();
    void testerDwellFollowsPositionAmongChosen();
    void testerStopDuringLongDwell();
    void testerEndsOnLostLinkOrFault_data();
    void testerEndsOnLostLinkOrFault();
    void testerStopWhileOfflineLeavesTheRun();
    void testerInfiniteSwitch();
    void testerOnTwelveJoints();
    void pageDestroyedDuringATest();

    void logLines();
    void logKeepsTheLastLines();
    void logSaveAndClear();

private:
    void writeLibrary(const QStringList &actions);
    void writeFile(const QByteArray &bytes);
    static QStringList logTexts(const QWidget &page);
    static void chooseForTester(const QWidget &page, const QStringList &texts, const QStringList &intervals,
                                const QString &repeat);

    // A fresh directory for each test function, so action files and logs never carry over from one
    // test to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // While set, it points the action file path into m_dir; it is optional so that cleanup can end
    // its scope before the directory is deleted.
    std::optional<seams::ScopedActionFolder> m_actionFolder;
    // Records each message box and file dialog instead of showing it; fileNames queues the answers
    // for the save dialog.
    std::unique_ptr<FakePrompts> m_prompts;
};

void TestUserActions::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_actionFolder.emplace(m_dir->path());
    m_prompts = std::make_unique<FakePrompts>();
}

void TestUserActions::cleanup()
{
    // Torn down in the reverse order of init: the prompts first, then the folder scope, then the
    // directory.
    m_prompts.reset();
    m_actionFolder.reset();
    m_dir.reset();
}

void TestUserActions::writeFile(const QByteArray &bytes)
{
    // Truncate, so that shorter content leaves no tail of an earlier, longer file.
    QFile f(actionfile::actionFilePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

void TestUserActions::writeLibrary(const QStringList &actions)
{
    // The elements are raw text, so tests can place non-objects and broken JSON in the array.
    writeFile(("[" + actions.join(",\n") + "]").toUtf8());
}

QStringList TestUserActions::logTexts(const QWidget &page)
{
    QStringList texts;
    const QString all = child<QTextBrowser>(page, QStringLiteral("text_tester_log"))->toPlainText();
    // Splitting an empty string would yield one empty line, so an empty log returns an empty list.
    if (all.isEmpty())
        return texts;
    for (const QString &line : all.split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QStringLiteral(": "));
        // Strips the time stamp, which runs up to the first ": "; a line without that separator is
        // kept whole.
        texts << (colon < 0 ? line : line.mid(colon + 2));
    }
    return texts;
}

void TestUserActions::chooseForTester(const QWidget &page, const QStringList &texts, const QStringList &intervals,
                                      const QString &repeat)
{
    for (int k = 1; k <= 4; ++k) {
        QComboBox *combo = testerCombo(page, k);
        // Combos past the given texts get "None" and intervals past the given ones get "0"; a text
        // the combo lacks makes findText return −1, which leaves the combo with no current item.
        combo->setCurrentIndex(combo->findText(texts.value(k - 1, QStringLiteral("None"))));
        edit(page, QStringLiteral("line_tester_interval_%1").arg(k))->setText(intervals.value(k - 1, "0"));
    }
    edit(page, QStringLiteral("line_tester_repeat_time"))->setText(repeat);
}

void TestUserActions::tabs()
{
    UserControlNewWidget page;
    QWidget *player = page.actionPlayerTab();
    QCOMPARE(child<QComboBox>(*player, "combo_action_player_list")->count(), 0);
    for (int field = 1; field <= 12; ++field) {
        QLineEdit *e = playerEdit(*player, field);
        QCOMPARE(e->text(), QStringLiteral("0"));
        // No validator or mask is set, so any text can be typed in; later tests rely on this to
        // feed "abc", "-5" and "70000".
        QVERIFY(e->alignment() & Qt::AlignRight);
        QVERIFY(!e->validator());
        QVERIFY(e->inputMask().isEmpty());
    }
    const QList<QPair<const char *, QString>> playerButtons{
        {"btn_action_player_load", "加载"},   {"btn_action_player_play", "播放"},
        {"btn_action_player_zero", "回零"},   {"btn_action_player_internal_play", "播放"},
        {"pb_read_action_file", "读取动作文件"}, {"pb_save_action_file", "保存当前动作"}};
    for (const auto &[name, text] : playerButtons)
        QCOMPARE(button(*player, name)->text(), text);
    QCOMPARE(child<QSpinBox>(*player, "spin_action_player_internal_id")->minimum(), 1);

    QWidget *loop = page.actionLoopTab();
    for (int k = 1; k <= 4; ++k) {
        QCOMPARE(testerCombo(*loop, k)->count(), 0);
        QLineEdit *interval = edit(*loop, QStringLiteral("line_tester_interval_%1").arg(k));
        QCOMPARE(interval->text(), QStringLiteral("1000"));
        QVERIFY(interval->alignment() & Qt::AlignRight);
    }
    QCOMPARE(edit(*loop, "line_tester_repeat_time")->text(), QStringLiteral("10"));
    QCOMPARE(child<QCheckBox>(*loop, "check_tester_infinite_repeat")->text(), QStringLiteral("无限循环"));
    QVERIFY(!child<QCheckBox>(*loop, "check_tester_infinite_repeat")->isChecked());
    QCOMPARE(button(*loop, "btn_tester_start")->text(), QStringLiteral("开始"));
    QCOMPARE(button(*loop, "btn_tester_save_log")->text(), QStringLiteral("保存日志"));
    QCOMPARE(button(*loop, "btn_teseter_clear_log")->text(), QStringLiteral("清除日志"));
    QVERIFY(child<QTextBrowser>(*loop, "text_tester_log")->isReadOnly());
    // The log keeps at most 10000 blocks; logKeepsTheLastLines shows the oldest lines being
    // dropped.
    QCOMPARE(child<QTextBrowser>(*loop, "text_tester_log")->document()->maximumBlockCount(), 10000);
    QCOMPARE(child<QLabel>(*loop, "label_while_count")->text(), QStringLiteral("0"));
}

void TestUserActions::libraryFromFile_data()
{
    QTest::addColumn<QStringList>("elements");
    QTest::addColumn<QStringList>("names");            // the player's combo, in order
    QTest::addColumn<QList<Positions>>("positions");   // of each name
    QTest::addColumn<QStringList>("boxes");            // "title|text" of every box
    QTest::addColumn<QStringList>("warnings");         // developer warnings, in order

    // Three ten-joint poses starting at 100, 200 and 300.
    const Positions a = pose(10, 100), b = pose(10, 200), c = pose(10, 300);
    QTest::newRow("ordered by name") << QStringList{actionJson("b", b), actionJson("a", a)} << QStringList{"a", "b"}
                                     << QList<Positions>{a, b} << QStringList() << QStringList();
    // A later element with the same name replaces the earlier one, so x ends up with b, and each
    // name appears once in the combo.
    QTest::newRow("later duplicate wins")
        << QStringList{actionJson("x", a), actionJson("y", c), actionJson("x", b)} << QStringList{"x", "y"}
        << QList<Positions>{b, c} << QStringList() << QStringList();
    Positions noSeven = b;
    noSeven.resize(6);
    // noSeven has six positions, so pos_axis_7 is the first key missing; that action is skipped
    // with one box and the others still load.
    QTest::newRow("missing key reported, others load")
        << QStringList{actionJson("a", a), actionJson("x", noSeven), actionJson("c", c)} << QStringList{"a", "c"}
        << QList<Positions>{a, c} << QStringList{"字段缺失|动作'x'缺少字段: pos_axis_7"} << QStringList();
    // A position given as a string counts as missing, and the box names that key.
    QString stringValue = actionJson("s", a);
    stringValue.replace("\"pos_axis_3\": 102", "\"pos_axis_3\": \"100\"");
    QTest::newRow("string position reported") << QStringList{stringValue, actionJson("a", a)} << QStringList{"a"}
                                              << QList<Positions>{a} << QStringList{"字段缺失|动作's'缺少字段: pos_axis_3"}
                                              << QStringList();
    QString odd = actionJson("odd", a);
    odd.replace("\"pos_axis_1\": 100", "\"pos_axis_1\": 2.5")
        .replace("\"pos_axis_2\": 101", "\"pos_axis_2\": 70000")
        .replace("\"pos_axis_3\": 102", "\"pos_axis_3\": -1")
        .replace("\"pos_axis_4\": 103", "\"pos_axis_4\": 1e10");
    // Worked: 2.5 and 1e10 read as 0, 70000 keeps its low 16 bits (70000 − 65536 = 4464), and −1
    // wraps to 65535.
    Positions oddValues = a;
    oddValues[0] = 0;
    oddValues[1] = 4464;
    oddValues[2] = 65535;
    oddValues[3] = 0;
    QTest::newRow("values outside 16 bits") << QStringList{odd} << QStringList{"odd"} << QList<Positions>{oddValues}
                                            << QStringList() << QStringList();
    // 42 and "a" are not objects and an object without a string name is not an action: each logs
    // one developer warning and shows no box.
    QTest::newRow("non-objects and unnamed skipped without a box")
        << QStringList{"42", "\"a\"", "{\"pos_axis_1\": 1}", "{\"name\": 7}", actionJson("ok", a)}
        << QStringList{"ok"} << QList<Positions>{a} << QStringList()
        << QStringList{"跳过非对象元素", "跳过非对象元素", "动作配置缺少name字段，已跳过", "动作配置缺少name字段，已跳过"};
    // The box and the combo show the names with their markup as literal text.
    QTest::newRow("markup in a name stays text")
        << QStringList{actionJson("<b>x</b>", noSeven), actionJson("<i>y</i>", a)} << QStringList{"<i>y</i>"}
        << QList<Positions>{a} << QStringList{"字段缺失|动作'<b>x</b>'缺少字段: pos_axis_7"} << QStringList();
    Positions twelve = pose(12, 500);
    // A ten-joint page reads only pos_axis_1 to pos_axis_10, so keys 11 and 12 are ignored.
    QTest::newRow("keys past ten ignored") << QStringList{actionJson("t", twelve)} << QStringList{"t"}
                                           << QList<Positions>{pose(10, 500)} << QStringList() << QStringList();
}

void TestUserActions::libraryFromFile()
{
    QFETCH(QStringList, elements);
    QFETCH(QStringList, names);
    QFETCH(QList<Positions>, positions);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, warnings);
    writeLibrary(elements);
    // Each expected warning must be registered before the click that produces it.
    for (const QString &w : warnings)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(w));

    UserControlNewWidget page;
    button(*page.actionPlayerTab(), "pb_read_action_file")->click();

    QStringList shown;
    // Each box is flattened to "title|text", kept in the order shown.
    for (const FakePrompts::Call &call : m_prompts->calls)
        shown << call.title + '|' + call.text;
    QCOMPARE(shown, boxes);
    QCOMPARE(items(child<QComboBox>(page, "combo_action_player_list")), names);
    for (int k = 1; k <= 4; ++k)
        QCOMPARE(items(testerCombo(page, k)), QStringList{"None"} + names);
    QCOMPARE(int(page.actionLibrary().size()), names.size());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(page.actionLibrary().at(names.at(i)), positions.at(i));
}

void TestUserActions::failedReadsKeepTheLibrary_data()
{
    QTest::addColumn<QByteArray>("content"); // "-" for no file
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("keepsOldLists");

    const QString read = QStringLiteral("警告|配置文件读取失败");
    // In the body, "%1" is replaced with the action file path before the comparison.
    QTest::newRow("no file") << QByteArray("-") << QStringList{"错误|配置文件不存在: %1", read} << true;
    QTest::newRow("not JSON") << QByteArray("[{\"name\": ") << QStringList{read} << true;
    QTest::newRow("root is an object") << QByteArray("{\"name\": \"a\"}")
                                       << QStringList{"格式错误|根元素必须是数组", read} << true;
    // An array that parses replaces the library even when nothing in it is complete, leaving it
    // empty; every failed read ends with the same warning box.
    QTest::newRow("empty array") << QByteArray("[]") << QStringList{read} << false;
    QTest::newRow("no complete action") << QByteArray("[{\"name\": \"a\"}]")
                                        << QStringList{"字段缺失|动作'a'缺少字段: pos_axis_1", read} << false;
}

void TestUserActions::failedReadsKeepTheLibrary()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, boxes);
    QFETCH(bool, keepsOldLists);

    writeLibrary({actionJson("old", pose(10, 1))});
    UserControlNewWidget page;
    // A good read first, so that a failed read has something to keep or to replace.
    QVERIFY(page.loadActions());
    if (content == "-")
        QVERIFY(QFile::remove(actionfile::actionFilePath()));
    else
        writeFile(content);
    // Only the boxes from the second read are compared.
    m_prompts->clear();

    // Only the truncated JSON makes the parser warn, so the warning is expected for that row
    // alone.
    if (content.startsWith("[{\"name\": ") && !content.endsWith("]"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^JSON parse error: "));
    button(page, "pb_read_action_file")->click();
    QStringList shown;
    for (const FakePrompts::Call &call : m_prompts->calls)
        shown << call.title + '|' + call.text;
    for (QString &box : boxes)
        box.replace("%1", actionfile::actionFilePath());
    QCOMPARE(shown, boxes);
    const QStringList names = keepsOldLists ? QStringList{"old"} : QStringList();
    QCOMPARE(items(child<QComboBox>(page, "combo_action_player_list")), names);
    for (int k = 1; k <= 4; ++k)
        QCOMPARE(items(testerCombo(page, k)), QStringList{"None"} + names);
    QCOMPARE(page.actionLibrary().count(QStringLiteral("old")), size_t(keepsOldLists ? 1 : 0));
}

void TestUserActions::twelveJointLibrary()
{
    // Ten keys are not an action of the twelve-joint hand: one box each.
    writeLibrary({actionJson("ten", pose(10, 1)), actionJson("twelve", pose(12, 100))});
    JointControlPage page(twelveJointLayout());
    QVERIFY(page.loadActions());
    // "ten" lacks pos_axis_11 first, and m_prompts shows that one box for it; the boxes hold only
    // missing keys.
    QCOMPARE(m_prompts->messages(), QStringList{"动作'ten'缺少字段: pos_axis_11"});
    QCOMPARE(items(child<QComboBox>(page, "combo_action_player_list")), QStringList{"twelve"});
    QCOMPARE(page.actionLibrary().at("twelve"), pose(12, 100));

    // The player fills and plays all twelve; the sliders stop at 2000 while
    // the value goes out as entered.
    Host host(page);
    child<QComboBox>(page, "combo_action_player_list")->setCurrentText("twelve");
    button(page, "btn_action_player_load")->click();
    // pose(12, 100) starts at 100 for field 1, so field n shows 99 + n.
    for (int field = 1; field <= 12; ++field)
        QCOMPARE(playerEdit(page, field)->text(), QString::number(99 + field));
    playerEdit(page, 12)->setText("2500");
    button(page, "btn_action_player_play")->click();
    Positions expected = pose(12, 100);
    // 2500 is sent as entered, while slider 12 stops at its maximum of 2000; slider 11 shows 110.
    expected[11] = 2500;
    QCOMPARE(host.moves, QList<Positions>{expected});
    QCOMPARE(page.jointSlider(12)->value(), 2000);
    QCOMPARE(page.jointSlider(11)->value(), 110);
    button(page, "btn_action_player_zero")->click();
    QCOMPARE(host.moves.last(), Positions(12, 0));
    // Play and zero send only whole poses, never single-joint moves.
    QCOMPARE(host.singleMoves, 0);
}

void TestUserActions::playerLoadsPlaysAndZeroes()
{
    const Positions a = pose(10, 1000);
    writeLibrary({actionJson("a", a)});
    UserControlNewWidget page;
    Host host(page);
    QVERIFY(page.loadActions());

    // A ten-joint action fills fields 1 to 10 only, so fields 11 and 12 keep whatever was typed in
    // them.
    playerEdit(page, 11)->setText("11");
    playerEdit(page, 12)->setText("-12");
    button(page, "btn_action_player_load")->click();
    for (int field = 1; field <= 10; ++field)
        QCOMPARE(playerEdit(page, field)->text(), QString::number(999 + field));
    QCOMPARE(playerEdit(page, 11)->text(), QStringLiteral("11"));
    QCOMPARE(playerEdit(page, 12)->text(), QStringLiteral("-12"));

    // Texts that are no unsigned number play as 0; larger ones keep their
    // low 16 bits; the sliders show the values within their range, silently.
    playerEdit(page, 3)->setText("abc");
    playerEdit(page, 4)->setText("70000");
    playerEdit(page, 5)->setText("-5");
    playerEdit(page, 6)->setText("5000");
    button(page, "btn_action_player_play")->click();
    Positions played = a;
    played[2] = 0;
    played[3] = 4464;
    played[4] = 0;
    // Worked: "abc" and "-5" play as 0, "70000" as 4464, and "5000" goes out as 5000 while slider
    // 6 stops at 4096.
    played[5] = 5000;
    QCOMPARE(host.moves, QList<Positions>{played});
    for (int joint = 1; joint <= 10; ++joint)
        QCOMPARE(page.jointSlider(joint)->value(), std::min<int>(played[size_t(joint - 1)], 4096));

    button(page, "btn_action_player_zero")->click();
    QCOMPARE(host.moves.last(), Positions(10, 0));
    for (int joint = 1; joint <= 10; ++joint)
        QCOMPARE(page.jointSlider(joint)->value(), 0);
    QCOMPARE(host.singleMoves, 0);
    QVERIFY(m_prompts->calls.isEmpty());

    // A combo naming no action loads nothing.
    child<QComboBox>(page, "combo_action_player_list")->clear();
    button(page, "btn_action_player_load")->click();
    QCOMPARE(playerEdit(page, 1)->text(), QStringLiteral("1000"));
}

void TestUserActions::playerNeedsTheHand()
{
    UserControlNewWidget page;
    Host host(page);
    page.deviceOnline = false;
    page.setJointSlider(2, 300);
    playerEdit(page, 2)->setText("1234");
    // Offline, each button shows one warning box and sends nothing; slider 2 keeps 300 although
    // edit 2 reads 1234.
    for (const char *name : {"btn_action_player_play", "btn_action_player_zero"}) {
        m_prompts->clear();
        button(page, name)->click();
        QCOMPARE(m_prompts->count("warning"), 1);
        QCOMPARE(m_prompts->calls.first().title, QStringLiteral("执行失败"));
        QCOMPARE(m_prompts->calls.first().text, QStringLiteral("设备不在线"));
    }
    QVERIFY(host.moves.isEmpty());
    QCOMPARE(page.jointSlider(2)->value(), 300);
}

void TestUserActions::saveProposesNameAndTwelveFields()
{
    writeLibrary({actionJson("grip", pose(10, 10))});
    UserControlNewWidget page;
    Host host(page);
    page.deviceOnline = false; // a save needs no hand

    // With nothing loaded the proposed name is empty.
    button(page, "pb_save_action_file")->click();
    QCOMPARE(host.saves.size(), 1);
    QCOMPARE(host.saves.at(0).first, QString());
    // A save carries all twelve fields, even on a ten-joint page; with nothing loaded every field
    // is 0.
    QCOMPARE(host.saves.at(0).second, QList<uint16_t>(12, 0));

    QVERIFY(page.loadActions());
    button(page, "btn_action_player_load")->click();
    playerEdit(page, 2)->setText("-1");
    playerEdit(page, 11)->setText("abc");
    playerEdit(page, 12)->setText("65537");
    button(page, "pb_save_action_file")->click();
    // Worked: fields 1 and 3 to 10 come from grip (10, then 12 to 19); "-1" saves as 65535, "abc"
    // as 0 and "65537" as 1 (65537 − 65536).
    QList<uint16_t> expected{10, 65535, 12, 13, 14, 15, 16, 17, 18, 19, 0, 1};
    QCOMPARE(host.saves.at(1).first, QStringLiteral("grip"));
    QCOMPARE(host.saves.at(1).second, expected);
    QVERIFY(m_prompts->calls.isEmpty());
}

void TestUserActions::testerRefusals()
{
    UserControlNewWidget page;
    Host host(page);

    // Nothing loaded: the empty combos choose nothing.
    button(page, "btn_tester_start")->click();
    // With no action chosen the refusal is a log line and no box.
    QCOMPARE(logTexts(page), QStringList{"没有选择动作"});

    writeLibrary({actionJson("a", pose(10, 1))});
    QVERIFY(page.loadActions());
    chooseForTester(page, {"None", "None", "None", "None"}, {}, "10");
    button(page, "btn_tester_start")->click();
    QCOMPARE(logTexts(page), (QStringList{"没有选择动作", "没有选择动作"}));
    QVERIFY(!page.isTesterRunning());

    page.deviceOnline = false;
    chooseForTester(page, {"a"}, {}, "10");
    button(page, "btn_tester_start")->click();
    // Offline, the refusal is a box and no log line, so the log still holds the two earlier
    // refusals.
    QCOMPARE(m_prompts->messages(), QStringList{"设备未连接"});
    QCOMPARE(m_prompts->calls.first().title, QStringLiteral("执行失败"));
    QVERIFY(!page.isTesterRunning());
    QCOMPARE(logTexts(page).size(), 2);
    QCOMPARE(button(page, "btn_tester_start")->text(), QStringLiteral("开始"));
    QVERIFY(host.moves.isEmpty());
}

void TestUserActions::testerRepeatZeroSendsNothing_data()
{
    QTest::addColumn<QString>("repeat");
    // Zero, text that is not a number and a negative count all run zero cycles.
    QTest::newRow("0") << "0";
    QTest::newRow("not a number") << "ten";
    QTest::newRow("negative") << "-3";
}

void TestUserActions::testerRepeatZeroSendsNothing()
{
    QFETCH(QString, repeat);
    writeLibrary({actionJson("a", pose(10, 1))});
    UserControlNewWidget page;
    Host host(page);
    QVERIFY(page.loadActions());
    child<QLabel>(page, "label_while_count")->setText("7");
    chooseForTester(page, {"a"}, {"10"}, repeat);
    button(page, "btn_tester_start")->click();
    // The run still starts and ends, so the test waits for it to finish; no cycle begins, so the
    // label keeps 7.
    QTRY_VERIFY_WITH_TIMEOUT(!page.isTesterRunning(), 30000);
    QCOMPARE(logTexts(page), (QStringList{kStarted, kFinished, kEnd.arg(0)}));
    QVERIFY(host.moves.isEmpty());
    QCOMPARE(child<QLabel>(page, "label_while_count")->text(), QStringLiteral("7"));
}

void TestUserActions::testerPlaysChosenActionsInOrder_data()
{
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QStringList>("played"); // names in order

    QTest::newRow("two actions twice") << QStringList{"a", "b"} << "2" << QStringList{"a", "b", "a", "b"};
    QTest::newRow("None between") << QStringList{"None", "a", "None", "b"} << "1" << QStringList{"a", "b"};
    QTest::newRow("same action twice per cycle") << QStringList{"b", "a", "b"} << "2"
                                                 << QStringList{"b", "a", "b", "b", "a", "b"};
    // A combo text that names no action is skipped like "None".
    QTest::newRow("unknown text counts as None") << QStringList{"gone", "a"} << "1" << QStringList{"a"};
}

void TestUserActions::testerPlaysChosenActionsInOrder()
{
    QFETCH(QStringList, chosen);
    QFETCH(QString, repeat);
    QFETCH(QStringList, played);
    const std::map<QString, Positions> library{{"a", pose(10, 1000)}, {"b", pose(10, 3000)}};
    writeLibrary({actionJson("a", library.at("a")), actionJson("b", library.at("b"))});
    UserControlNewWidget page;
    Host host(page);
    QVERIFY(page.loadActions());
    // Short dwell times keep the run brief, and the run still finishes with a dwell of −5 among
    // them.
    chooseForTester(page, {}, {"10", "30", "0", "-5"}, repeat);
    for (int k = 1; k <= chosen.size(); ++k) {
        QComboBox *combo = testerCombo(page, k);
        if (combo->findText(chosen.at(k - 1)) >= 0)
            combo->setCurrentText(chosen.at(k - 1));
        else // a text that names no action (an editable combo, a file edited meanwhile)
            combo->setItemText(0, chosen.at(k - 1));
    }

    button(page, "btn_tester_start")->click();
    // The button reads 停止 as soon as it is clicked, before the worker has moved.
    QCOMPARE(button(page, "btn_tester_start")->text(), QStringLiteral("停止"));
    QTRY_VERIFY_WITH_TIMEOUT(!page.isTesterRunning(), 30000);

    QList<Positions> expected;
    for (const QString &name : played)
        expected << library.at(name);
    QCOMPARE(host.moves, expected);
    // show_tester_count sends 1, 2, … up to the cycle count, once per cycle, and the label ends at
    // the last of them.
    const int cycles = repeat.toInt();
    QList<int> counts;
    for (int c = 1; c <= cycles; ++c)
        counts << c;
    QCOMPARE(host.counts, counts);
    QCOMPARE(child<QLabel>(page, "label_while_count")->text(), QString::number(cycles));
    QCOMPARE(logTexts(page), (QStringList{kStarted, kFinished, kEnd.arg(cycles)}));
    QCOMPARE(button(page, "btn_tester_start")->text(), QStringLiteral("开始"));
    // The sliders show the last move; the moves reached the host only as whole poses.
    for (int joint = 1; joint <= 10; ++joint)
        QCOMPARE(page.jointSlider(joint)->value(), int(expected.last()[size_t(joint - 1)]));
    QCOMPARE(host.singleMoves, 0);
}

void TestUserActions::testerDwellFollowsPositionAmongChosen()
{
    // Combos None, a, None, b: a is held for the first dwell time, b for the
    // second. The second never ends here, so the run only goes on from the
    // first dwell (had a taken the second, b would never come).
    writeLibrary({actionJson("a", pose(10, 1)), actionJson("b", pose(10, 2))});
    UserControlNewWidget page;
    Host host(page);
    QVERIFY(page.loadActions());
    chooseForTester(page, {"None", "a", "None", "b"}, {"0", kForever, "0", "0"}, "5");
    button(page, "btn_tester_start")->click();
    // The second move is b's, so a's zero dwell has passed and b now sits in the endless one.
    QTRY_COMPARE_WITH_TIMEOUT(host.moves.size(), 2, 30000);
    QVERIFY(page.isTesterRunning());
    button(page, "btn_tester_start")->click();
    // joinTester waits for the worker to return; sending the posted events afterwards delivers
    // anything still queued, so no late move is missed.
    page.joinTester();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(host.moves, (QList<Positions>{pose(10, 1), pose(10, 2)}));
    // Stopped by the button, so there is no kFinished; one cycle had begun.
    QCOMPARE(logTexts(page), (QStringList{kStarted, kEnd.arg(1)}));
}

void TestUserActions::testerStopDuringLongDwell()
{
    writeLibrary({actionJson("a", pose(10, 1)), actionJson("b", pose(10, 2))});
    UserControlNewWidget page;
    Host host(page);
    QVERIFY(page.loadActions());
    chooseForTester(page, {"a", "b"}, {kForever, "0"}, "10");
    button(page, "btn_tester_start")->click();
    // One move means a is in its endless dwell.
    QTRY_COMPARE_WITH_TIMEOUT(host.moves.size(), 1, 30000);

    button(page, "btn_tester_start")->click();
    // The end is logged at once, the button reads "开始" and the worker,
    // woken by the stop, has returned without another move.
    QCOMPARE(logTexts(page), (QStringList{kStarted, kEnd.arg(1)}));
    QCOMPARE(button(page, "btn_tester_start")->text(), QStringLiteral("开始"));
    QVERIFY(!page.isTesterRunning());
    page.joinTester();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(host.moves.size(), 1);

    // A new run right after: one worker, its count from 1 again; the label
    // keeps the old count until the new first cycle begins.
    child<QLabel>(page, "label_while_count")->setText("9");
    host.counts.clear();
    chooseForTester(page, {"b"}, {kForever}, "10");
    button(page, "btn_tester_start")->click();
    // Right after the start the label still reads 9; it changes only when the first cycle begins.
    QCOMPARE(child<QLabel>(page, "label_while_count")->text(), QStringLiteral("9"));
    QTRY_COMPARE_WITH_TIMEOUT(host.moves.size(), 2, 30000);
    QCOMPARE(host.moves.last(), pose(10, 2));
    QCOMPARE(host.counts, QList<int>{1});
    QCOMPARE(child<QLabel>(page, "label_while_count")->text(), QStringLiteral("1"));
    button(page, "btn_tester_start")->click();
    // mid(2) skips the first run's two lines.
    QCOMPARE(logTexts(page).mid(2), (QStringList{kStarted, kEnd.arg(1)}));
}

void TestUserActions::testerEndsOnLostLinkOrFault_data()
{
    QTest::addColumn<bool>("online");
    // The last row writes a fault code between two zeros, and the run must still end on it.
    QTest::addColumn<QList<int>>("polls"); // fault codes the host's poll writes after the first move
    QTest::newRow("link lost") << false << QList<int>{0};
    QTest::newRow("fault reported") << true << QList<int>{0x21};
    QTest::newRow("fault for a single poll") << true << QList<int>{0, 0x21, 0};
}

void TestUserActions::testerEndsOnLostLinkOrFault()
{
    QFETCH(bool, online);
    QFETCH(QList<int>, polls);
    writeLibrary({actionJson("a", pose(10, 1))});
    UserControlNewWidget page;
    Host host(page);
    QVERIFY(page.loadActions());
    chooseForTester(page, {"a"}, {"0"}, "1");
    child<QCheckBox>(page, "check_tester_infinite_repeat")->setChecked(true); // only the link can end it
    // At the first move, in the page's thread, the callback sets the link state and the codes the
    // poll would write.
    host.onMove = [&](int move) {
        if (move != 1)
            return;
        page.deviceOnline = online;
        for (int code : polls)
            page.setFaultCode(code);
    };
    button(page, "btn_tester_start")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page.isTesterRunning(), 30000);
    // The end line carries however many cycles had begun by then.
    QCOMPARE(logTexts(page), (QStringList{kStarted, kFault, kEnd.arg(host.counts.size())}));
    QCOMPARE(button(page, "btn_tester_start")->text(), QStringLiteral("开始"));
}

void TestUserActions::testerStopWhileOfflineLeavesTheRun()
{
    // The button refuses while the hand is offline, even to stop; the run
    // then ends by itself at its next step.
    writeLibrary({actionJson("a", pose(10, 1))});
    UserControlNewWidget page;
    Host host(page);
    QVERIFY(page.loadActions());
    // Steps far enough apart that the run is still going when the test acts.
    chooseForTester(page, {"a"}, {"100"}, "1000");
    button(page, "btn_tester_start")->click();
    QTRY_VERIFY_WITH_TIMEOUT(host.moves.size() >= 1, 30000);
    page.deviceOnline = false;
    // The stop is refused with a warning box and the run keeps going; it ends on its own, logging
    // kFault.
    button(page, "btn_tester_start")->click();
    QCOMPARE(m_prompts->messages(), QStringList{"设备未连接"});
    QVERIFY(page.isTesterRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!page.isTesterRunning(), 30000);
    QCOMPARE(logTexts(page).mid(0, 2), (QStringList{kStarted, kFault}));
    // Start, fault and end: exactly three lines.
    QCOMPARE(logTexts(page).size(), 3);
}

void TestUserActions::testerInfiniteSwitch()
{
    writeLibrary({actionJson("a", pose(10, 1))});
    UserControlNewWidget page;
    Host host(page);
    QVERIFY(page.loadActions());
    chooseForTester(page, {"a"}, {"0"}, "1");
    auto *infinite = child<QCheckBox>(page, "check_tester_infinite_repeat");
    button(page, "btn_tester_start")->click();
    // Ticked during the first cycle: the run goes past its one cycle.
    infinite->setChecked(true);
    // Three counts means the run has passed the single cycle it was set for.
    QTRY_VERIFY_WITH_TIMEOUT(host.counts.size() >= 3, 30000);
    QVERIFY(page.isTesterRunning());
    infinite->setChecked(false); // ends at the next cycle start
    QTRY_VERIFY_WITH_TIMEOUT(!page.isTesterRunning(), 30000);
    const int cycles = int(host.counts.size());
    // One action per cycle means one move per cycle.
    QCOMPARE(host.moves.size(), cycles);
    QCOMPARE(logTexts(page), (QStringList{kStarted, kFinished, kEnd.arg(cycles)}));
}

void TestUserActions::testerOnTwelveJoints()
{
    const Positions a = pose(12, 1500), b = pose(12, 10);
    writeLibrary({actionJson("a", a), actionJson("b", b)});
    JointControlPage page(twelveJointLayout());
    Host host(page);
    QVERIFY(page.loadActions());
    chooseForTester(page, {"a", "b"}, {"0", "0"}, "1");
    button(page, "btn_tester_start")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page.isTesterRunning(), 30000);
    QCOMPARE(host.moves, (QList<Positions>{a, b}));
    // b is pose(12, 10), so joint 12 ends at 10 + 11 = 21.
    QCOMPARE(page.jointSlider(12)->value(), 21);
    // Its log's time stamps have no milliseconds.
    const QString first = child<QTextBrowser>(page, "text_tester_log")->toPlainText().split('\n').first();
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d: 动作开始执行\\.\\.\\.$").match(first).hasMatch(),
             qPrintable(first));
}

void TestUserActions::pageDestroyedDuringATest()
{
    writeLibrary({actionJson("a", pose(10, 1))});
    auto page = std::make_unique<UserControlNewWidget>();
    Host host(*page);
    QVERIFY(page->loadActions());
    chooseForTester(*page, {"a"}, {kForever}, "10");
    button(*page, "btn_tester_start")->click();
    QTRY_COMPARE_WITH_TIMEOUT(host.moves.size(), 1, 30000);
    page.reset(); // stops and joins: returns only because the stop woke the worker
    QCoreApplication::sendPostedEvents();
    // After the page is gone, no second move reaches the host.
    QCOMPARE(host.moves.size(), 1);
}

void TestUserActions::logLines()
{
    UserControlNewWidget serial;
    const QDateTime at(QDate(2025, 1, 31), QTime(14, 5, 9, 42));
    // With the default format the time stamp includes milliseconds, so 42 ms appears as -042; the
    // twelve-joint layout's format stops at the seconds.
    QCOMPARE(serial.testerLogLine(at, "x"), QStringLiteral("2025-01-31_14-05-09-042: x"));
    JointControlPage twelve(twelveJointLayout());
    QCOMPARE(twelve.testerLogLine(at, "x"), QStringLiteral("2025-01-31_14-05-09: x"));

    // Each line is its own paragraph of plain text; the count is unused.
    serial.recv_tester_log_clicked("<b>one</b>", 5);
    serial.recv_tester_log_clicked("two");
    auto *log = child<QTextBrowser>(serial, "text_tester_log");
    QCOMPARE(log->document()->blockCount(), 2);
    QCOMPARE(logTexts(serial), (QStringList{"<b>one</b>", "two"}));
    const QStringList lines = log->toPlainText().split('\n');
    // The second line carries its own time stamp, with milliseconds.
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d-\\d{3}: ").match(lines.at(1)).hasMatch());
}

void TestUserActions::logKeepsTheLastLines()
{
    UserControlNewWidget page;
    for (int i = 1; i <= 10005; ++i)
        page.recv_tester_log_clicked(QString::number(i));
    const QStringList texts = logTexts(page);
    QCOMPARE(texts.size(), 10000);
    // 10005 lines into a 10000-block log drop the first five, so the oldest line kept is 6.
    QCOMPARE(texts.first(), QStringLiteral("6"));
    QCOMPARE(texts.last(), QStringLiteral("10005"));
}

void TestUserActions::logSaveAndClear()
{
    UserControlNewWidget page;
    page.recv_tester_log_clicked("第一行");
    page.recv_tester_log_clicked("<i>2</i>");
    const QString text = child<QTextBrowser>(page, "text_tester_log")->toPlainText();

    // Cancelled: nothing is written or shown.
    button(page, "btn_tester_save_log")->click();
    // The dialog is asked once, with this title and filter, and no other box follows.
    QCOMPARE(m_prompts->count("getSaveFileName"), 1);
    QCOMPARE(m_prompts->calls.first().title, QStringLiteral("保存文件"));
    QCOMPARE(m_prompts->calls.first().text, QStringLiteral("文本文件 (*.txt)"));
    QCOMPARE(m_prompts->calls.size(), 1);

    // Saved over an older, longer file: it holds exactly the log.
    const QString path = QDir(m_dir->path()).filePath("log.txt");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // 4096 bytes, far longer than the log, so a save that did not truncate would leave x's
        // behind.
        old.write(QByteArray(4096, 'x'));
    }
    m_prompts->clear();
    m_prompts->fileNames.enqueue(path);
    button(page, "btn_tester_save_log")->click();
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), text);
    QCOMPARE(m_prompts->messages(), QStringList{"文件保存成功！"});
    QCOMPARE(m_prompts->callsOf("information").first().title, QStringLiteral("成功"));

    // A path that cannot be written.
    m_prompts->clear();
    // A directory cannot be opened as a file, so the save fails with a box.
    m_prompts->fileNames.enqueue(m_dir->path());
    button(page, "btn_tester_save_log")->click();
    QCOMPARE(m_prompts->messages(), QStringList{"无法保存文件！"});
    QCOMPARE(m_prompts->callsOf("warning").first().title, QStringLiteral("错误"));

    // No room for the new log: the one saved before stays whole.
    m_prompts->clear();
    m_prompts->fileNames.enqueue(path);
    page.recv_tester_log_clicked("第三行");
    {
        // Within this scope a file may grow to 8 bytes at most, which is shorter than the log now
        // holds.
        FileSizeLimit limit(8);
        QVERIFY(limit.ok());
        button(page, "btn_tester_save_log")->click();
    }
    QCOMPARE(m_prompts->messages(), QStringList{"无法保存文件！"});
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(kept.readAll()), text);
    // Only log.txt matches, so no other file whose name starts with log.txt is left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("log.txt*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("log.txt")});

    // The button's object name is used as it is spelled.
    button(page, "btn_teseter_clear_log")->click();
    QVERIFY(child<QTextBrowser>(page, "text_tester_log")->toPlainText().isEmpty());
}

QTEST_MAIN(TestUserActions)
#include "tst_useractions.moc"
