// The engineering main page's action file buttons, action player, action
// tester and fault list, end to end: the page's own link on a real pty
// against the simulated hand, dialogs answered by scripted prompts.

#include "links/portnames.h"
#include "links/tavrohandcontroller.h"
#include "shell/actionfile.h"
#include "shell/actiontester.h"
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
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

namespace {

QList<int> words(const QByteArray &data, int count)
{
    QList<int> out;
    for (int i = 0; i < count && 2 * i + 1 < data.size(); ++i)
        out << (quint8(data[2 * i]) | (quint8(data[2 * i + 1]) << 8));
    return out;
}

QList<int> pose(int base)
{
    QList<int> p;
    for (int k = 0; k < 10; ++k)
        p << base + k;
    return p;
}

QList<int> constant(int value)
{
    return QList<int>(10, value);
}

QString actionJson(const QString &name, const QList<int> &positions)
{
    QStringList parts{QStringLiteral("\"name\": \"%1\"").arg(name)};
    for (int j = 0; j < positions.size(); ++j)
        parts << QStringLiteral("\"pos_axis_%1\": %2").arg(j + 1).arg(positions[j]);
    return "{" + parts.join(", ") + "}";
}

} // namespace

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
    bool connectTo(Widget &page, SimHand &hand);
    void writeLibrary(const QStringList &actions);
    // The log view's lines without their time stamps.
    static QStringList logLines(Widget &page);
    static void choose(Widget &page, const QStringList &texts);
    static void setTesterFields(Widget &page, const QString &repeat, const QString &interval);

    template <typename T>
    static T *child(Widget &page, const char *name)
    {
        T *c = page.findChild<T *>(QString::fromLatin1(name));
        if (!c)
            qFatal("no child %s", name);
        return c;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakePrompts> m_prompts;
};

void TestMainPageActions::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    seams::setActionFolder(m_dir->path());
    m_prompts = std::make_unique<FakePrompts>();
    tavro::PortNames::clearExtra();
}

void TestMainPageActions::cleanup()
{
    actionfile::waitForPendingActionSaves();
    tavro::PortNames::clearExtra();
    m_prompts.reset();
    seams::setActionFolder(QString());
    m_dir.reset();
}

bool TestMainPageActions::connectTo(Widget &page, SimHand &hand)
{
    return hand.isValid() && MainPageDriver::connectTo(page, hand.portName());
}

void TestMainPageActions::writeLibrary(const QStringList &actions)
{
    QFile f(actionfile::actionFilePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(("[" + actions.join(",\n") + "]").toUtf8());
}

QStringList TestMainPageActions::logLines(Widget &page)
{
    QStringList out;
    const QStringList lines = child<QTextBrowser>(page, "text_tester_log")->toPlainText().split('\n');
    for (const QString &line : lines) {
        const int sep = line.indexOf(QStringLiteral(": "));
        if (sep >= 0)
            out << line.mid(sep + 2);
    }
    return out;
}

void TestMainPageActions::choose(Widget &page, const QStringList &texts)
{
    const char *names[] = {"combo_tester_action_list_1", "combo_tester_action_list_2", "combo_tester_action_list_3",
                           "combo_tester_action_list_4"};
    for (int i = 0; i < 4; ++i) {
        auto *combo = child<QComboBox>(page, names[i]);
        const QString text = i < texts.size() ? texts[i] : QStringLiteral("None");
        const int index = combo->findText(text);
        if (index >= 0)
            combo->setCurrentIndex(index);
        else {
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
    QCOMPARE(texts(child<QComboBox>(page, "combo_action_player_list")), (QStringList{"None", "a", "b"}));
    QCOMPARE(texts(child<QComboBox>(page, "combo_tester_action_list_3")), (QStringList{"None", "None", "a", "b"}));
    QCOMPARE(page.actions.at("a"), (std::vector<uint16_t>{150, 151, 152, 153, 154, 155, 156, 157, 158, 159}));

    writeLibrary({actionJson("c", pose(300))});
    child<QPushButton>(page, "btn_update_actions")->click();
    QCOMPARE(m_prompts->calls.size(), 1);
    QCOMPARE(m_prompts->calls.at(0).kind, QStringLiteral("information"));
    QCOMPARE(m_prompts->calls.at(0).title, QStringLiteral("提示"));
    QCOMPARE(m_prompts->calls.at(0).text, QStringLiteral("更新成功"));
    QCOMPARE(texts(child<QComboBox>(page, "combo_action_player_list")), QStringList{"c"});
    for (const char *name : {"combo_tester_action_list_1", "combo_tester_action_list_4"})
        QCOMPARE(texts(child<QComboBox>(page, name)), (QStringList{"None", "c"}));
}

void TestMainPageActions::refreshFailures_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("listsKept");
    QTest::newRow("missing file") << QByteArray() << QStringList{"配置文件不存在: <path>", "更新失败"} << true;
    QTest::newRow("not JSON") << QByteArray("nope") << QStringList{"更新失败"} << true;
    QTest::newRow("root object") << QByteArray("{}") << QStringList{"根元素必须是数组", "更新失败"} << true;
    QTest::newRow("all elements invalid")
        << QByteArray("[1, {\"name\": \"x\"}]") << QStringList{"动作'x'缺少字段: pos_axis_1", "更新失败"} << false;
}

void TestMainPageActions::refreshFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, messages);
    QFETCH(bool, listsKept);
    writeLibrary({actionJson("a", pose(100))});
    Widget page;
    QFile::remove(actionfile::actionFilePath());
    if (!content.isNull()) {
        QFile f(actionfile::actionFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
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
        QCOMPARE(player->count(), 1);
        QCOMPARE(tester->count(), 2);
        QCOMPARE(page.actions.size(), size_t(1));
    } else {
        QCOMPARE(player->count(), 0);
        QCOMPARE(tester->count(), 1);
        QCOMPARE(tester->itemText(0), QStringLiteral("None"));
        QVERIFY(page.actions.empty());
    }
}

void TestMainPageActions::openInEditor()
{
    RecordingEditorLauncher recorder;
    writeLibrary({});
    Widget page;
    child<QPushButton>(page, "btn_open_action")->click();
    QCOMPARE(recorder.paths, QStringList{actionfile::actionFilePath()});
}

void TestMainPageActions::saveCurrentPose()
{
    writeLibrary({actionJson("keep", pose(1))});
    SimHand hand;
    for (int j = 1; j <= 10; ++j)
        hand.setPosition(j, quint16(300 * j));
    Widget page;
    QVERIFY(connectTo(page, hand));
    QVERIFY(MainPageDriver::tickAndSettle(page)); // the positions are in the cache now

    m_prompts->inputs.enqueue(QStringLiteral("当前"));
    child<QPushButton>(page, "btn_save_current_pos")->click();
    actionfile::waitForPendingActionSaves();
    QCOMPARE(m_prompts->callsOf("getText").size(), 1);
    QVERIFY(!page.actions.count(QStringLiteral("当前"))); // not reloaded by itself

    child<QPushButton>(page, "btn_update_actions")->click();
    QCOMPARE(page.actions.size(), size_t(2));
    std::vector<uint16_t> expected;
    for (int j = 1; j <= 10; ++j)
        expected.push_back(uint16_t(300 * j));
    QCOMPARE(page.actions.at(QStringLiteral("当前")), expected);

    // Cancelled: nothing saved.
    child<QPushButton>(page, "btn_save_current_pos")->click();
    actionfile::waitForPendingActionSaves();
    QFile f(actionfile::actionFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(f.readAll()).array().size(), 2);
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
    QCOMPARE(child<QLineEdit>(page, "line_action_player_axis_11")->text(), QStringLiteral("0"));

    // A field of 70000 keeps its low 16 bits (4464), which the controller
    // clamps to 4096; a field that is no number plays 0.
    child<QLineEdit>(page, "line_action_player_axis_1")->setText("70000");
    child<QLineEdit>(page, "line_action_player_axis_2")->setText("x");
    hand.clearRequests();
    child<QPushButton>(page, "btn_action_player_play")->click();
    QVERIFY(hand.waitForRequest(8, 5000));
    QList<int> expected = pose(2000);
    expected[0] = 4096;
    expected[1] = 0;
    QCOMPARE(words(hand.lastRequest(8)->data, 10), expected);

    // A name missing from the library changes no field.
    list->setEditable(true);
    list->setEditText("missing");
    child<QPushButton>(page, "btn_action_player_load")->click();
    QCOMPARE(child<QLineEdit>(page, "line_action_player_axis_1")->text(), QStringLiteral("70000"));
    page.on_btn_disconnect_clicked();
}

void TestMainPageActions::playerNeedsAConnection()
{
    writeLibrary({actionJson("a", pose(1000))});
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    page.on_btn_disconnect_clicked();
    hand.clearRequests();
    child<QPushButton>(page, "btn_action_player_play")->click();
    child<QPushButton>(page, "btn_action_player_zero")->click();
    QTest::qWait(100);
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
    start->click(); // not connected: nothing at all
    QCOMPARE(m_prompts->calls.size(), 0);
    QVERIFY(!page.tester->isRunning());

    QVERIFY(connectTo(page, hand));
    // "None", an action named "None" and a text that names no action: none chosen.
    choose(page, {"None", "no such action", "None", "None"});
    child<QComboBox>(page, "combo_tester_action_list_4")->setCurrentIndex(1); // the action "None"
    QCOMPARE(child<QComboBox>(page, "combo_tester_action_list_4")->currentText(), QStringLiteral("None"));
    start->click();
    QCOMPARE(m_prompts->messages(), QStringList{"未选择任何动作"});
    QCOMPARE(m_prompts->calls.at(0).title, QStringLiteral("警告"));
    QVERIFY(!page.tester->isRunning());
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
    setTesterFields(page, "0", "10");
    hand.clearRequests();
    child<QPushButton>(page, "btn_tester_start")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(page, "btn_tester_start")->text(), QStringLiteral("开始"), 10000);
    QCOMPARE(logLines(page), (QStringList{"测试开始", "执行次数已完成", "测试结束, 共循环测试0次"}));
    QCOMPARE(hand.requestCount(50), 0);
    page.on_btn_disconnect_clicked();
}

void TestMainPageActions::testerTwoActionsTwice()
{
    writeLibrary({actionJson("a", pose(1000)), actionJson("b", pose(3000))});
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    choose(page, {"b", "None", "a"});
    setTesterFields(page, "2", "50");
    QSignalSpy counts(&page, &Widget::send_tester_count);
    hand.clearRequests();
    auto *start = child<QPushButton>(page, "btn_tester_start");
    start->click();
    QCOMPARE(start->text(), QStringLiteral("停止"));
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("开始"), 20000);

    const QList<SimHand::Request> steps = hand.requests(50);
    QCOMPARE(steps.size(), 4);
    const QList<QList<int>> targets{pose(3000), pose(1000), pose(3000), pose(1000)};
    for (int i = 0; i < 4; ++i) {
        const QByteArray data = steps[i].data;
        QCOMPARE(data.size(), 50);
        QCOMPARE(words(data, 10), targets[i]);
        QCOMPARE(words(data.mid(20), 10), constant(2000));
        QCOMPARE(data.mid(40), QByteArray(10, char(100)));
    }
    QCOMPARE(counts.size(), 2);
    QCOMPARE(counts.at(0).at(0).toInt(), 1);
    QCOMPARE(counts.at(1).at(0).toInt(), 2);
    QCOMPARE(child<QLabel>(page, "label_count")->text(), QStringLiteral("2"));
    QCOMPARE(logLines(page), (QStringList{"测试开始", "执行次数已完成", "测试结束, 共循环测试2次"}));
    QCOMPARE(hand.requestCount(9), 0); // no position check
    // The axes show the last step's targets.
    QCOMPARE(page.targetPositions, (std::vector<uint16_t>{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009}));
    page.on_btn_disconnect_clicked();
}

void TestMainPageActions::testerPositionCheck()
{
    // The hand barely moves, so it stays near 0: the first check (against b,
    // the last action of cycle 1) finds joints 1 and 4 off target, the second
    // (against a) joint 2; differences of 100 or less pass.
    QList<int> a = constant(0), b = constant(60);
    a[1] = 3000;
    b[0] = 1000;
    b[3] = 2000;
    writeLibrary({actionJson("a", a), actionJson("b", b)});
    SimHand hand;
    for (int j = 1; j <= 10; ++j)
        hand.setPosition(j, 0);
    hand.setMoveRate(1);
    Widget page;
    QVERIFY(connectTo(page, hand));
    choose(page, {"a", "b"});
    setTesterFields(page, "2", "20");
    child<QCheckBox>(page, "check_tester_action_check")->setChecked(true);
    hand.clearRequests();
    child<QPushButton>(page, "btn_tester_start")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(page, "btn_tester_start")->text(), QStringLiteral("开始"), 20000);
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
    setTesterFields(page, "10", "5000");
    hand.clearRequests();
    auto *start = child<QPushButton>(page, "btn_tester_start");
    start->click();
    QTRY_VERIFY_WITH_TIMEOUT(hand.requestCount(50) >= 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(page.targetPositions.size(), size_t(10), 10000);

    QElapsedTimer timer;
    timer.start();
    start->click(); // stop
    QCOMPARE(start->text(), QStringLiteral("开始"));
    QCOMPARE(logLines(page).last(), QStringLiteral("测试结束, 共循环测试1次"));
    page.tester->join(); // the worker wakes at once
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
    QTest::qWait(300);
    QCOMPARE(hand.requestCount(50), 1);

    // A new test starts at once and is not ended by anything of the last one.
    setTesterFields(page, "1", "20");
    start->click();
    QCOMPARE(start->text(), QStringLiteral("停止"));
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("开始"), 20000);
    QCOMPARE(hand.requestCount(50), 3);
    QCOMPARE(logLines(page).last(), QStringLiteral("测试结束, 共循环测试1次"));
    page.on_btn_disconnect_clicked();
}

void TestMainPageActions::testerEndsOnLostLinkOrFault_data()
{
    QTest::addColumn<bool>("disconnect");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("link lost") << true << 0 << "设备出错或设备断线，测试停止。错误码: 0";
    QTest::newRow("fault reported") << false << 0x21 << "设备出错或设备断线，测试停止。错误码: 33";
}

void TestMainPageActions::testerEndsOnLostLinkOrFault()
{
    QFETCH(bool, disconnect);
    QFETCH(int, fault);
    QFETCH(QString, message);
    writeLibrary({actionJson("a", pose(1000)), actionJson("b", pose(2000))});
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    choose(page, {"a", "b"});
    setTesterFields(page, "10", "1500");
    hand.clearRequests();
    child<QPushButton>(page, "btn_tester_start")->click();
    QTRY_VERIFY_WITH_TIMEOUT(hand.requestCount(50) >= 1, 10000);
    if (disconnect) {
        child<QPushButton>(page, "btn_disconnect")->click();
    } else {
        hand.setErrorCode(quint16(fault));
        QVERIFY(MainPageDriver::tickAndSettle(page)); // asks
        QVERIFY(MainPageDriver::tickAndSettle(page)); // sees it
        QCOMPARE(page.currentFaultCode.load(), fault);
    }
    QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(page, "btn_tester_start")->text(), QStringLiteral("开始"), 20000);
    QCOMPARE(logLines(page), (QStringList{"测试开始", message, "测试结束, 共循环测试1次"}));
    QCOMPARE(hand.requestCount(50), 1);
    if (page.connected)
        page.on_btn_disconnect_clicked();
}

void TestMainPageActions::testerRunsAgainOnceTheFaultIsGone()
{
    writeLibrary({actionJson("a", pose(1000))});
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    hand.setErrorCode(0x41);
    QVERIFY(MainPageDriver::tickAndSettle(page));
    QVERIFY(MainPageDriver::tickAndSettle(page));
    QCOMPARE(int(page.lastFaultCode.load()), 0x41);
    hand.setErrorCode(0);
    QVERIFY(MainPageDriver::tickAndSettle(page));
    QVERIFY(MainPageDriver::tickAndSettle(page));
    QCOMPARE(int(page.lastFaultCode.load()), 0x41); // still recorded
    choose(page, {"a"});
    setTesterFields(page, "1", "20");
    hand.clearRequests();
    child<QPushButton>(page, "btn_tester_start")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(page, "btn_tester_start")->text(), QStringLiteral("开始"), 20000);
    QCOMPARE(logLines(page), (QStringList{"测试开始", "执行次数已完成", "测试结束, 共循环测试1次"}));
    QCOMPARE(hand.requestCount(50), 1);
    page.on_btn_disconnect_clicked();
}

void TestMainPageActions::pageDestroyedDuringATest()
{
    writeLibrary({actionJson("a", pose(1000))});
    SimHand hand;
    auto page = std::make_unique<Widget>();
    QVERIFY(connectTo(*page, hand));
    choose(*page, {"a"});
    setTesterFields(*page, "10", "5000");
    hand.clearRequests();
    child<QPushButton>(*page, "btn_tester_start")->click();
    QTRY_VERIFY_WITH_TIMEOUT(hand.requestCount(50) >= 1, 10000);
    QElapsedTimer timer;
    timer.start();
    page->on_btn_disconnect_clicked(); // the port closes before the hand goes
    page.reset();                      // stops and joins the tester first
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
    QTest::qWait(50);
}

// ---------------------------------------------------------------- fault list

void TestMainPageActions::faultsFromThePollBecomeRows()
{
    writeLibrary({});
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    for (int code : {0, 0x21, 0x21, 0x22, 0, 0x22, 0x11, 0x101}) {
        hand.setErrorCode(quint16(code));
        QVERIFY(MainPageDriver::tickAndSettle(page));
        QVERIFY(MainPageDriver::tickAndSettle(page));
    }
    QTableWidget *table = page.errorData->tableWidget();
    QStringList codes, texts;
    for (int r = 0; r < table->rowCount(); ++r) {
        codes << table->item(r, 2)->text();
        texts << table->item(r, 3)->text();
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d \\d\\d\\d$").match(table->item(r, 1)->text()).hasMatch());
    }
    QCOMPARE(codes, (QStringList{"0x21", "0x22", "0x11", "0x101"}));
    QCOMPARE(texts, (QStringList{"电机过温", "电机过温", "其他异常", "通讯异常"}));
    QCOMPARE(page.errorData->storedRows().size(), size_t(4));

    QVERIFY(!page.errorData->isVisible());
    child<QPushButton>(page, "btn_open_action_2")->click();
    QVERIFY(page.errorData->isVisible());
    QVERIFY(!page.errorData->isModal());
    QCOMPARE(page.errorData->parentWidget(), &page);
    page.on_btn_disconnect_clicked();
}

QTEST_MAIN(TestMainPageActions)
#include "tst_mainpageactions.moc"
