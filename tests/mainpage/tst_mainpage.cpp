// The engineering main page end to end: the page's own link on a real pty
// against the simulated hand, its poll driven tick by tick, its dialogs
// answered by scripted prompts, and the watchdog on a hand-moved clock. The
// tests look at what the user sees and what the hand received; they reach
// into the page only where nothing visible says the same.

#include "links/clock.h"
#include "links/comportserial.h"
#include "links/portnames.h"
#include "links/tavrohandcontroller.h"
#include "shell/axis.h"
#include "shell/axisplot.h"
#include "shell/errordata.h"
#include "shell/loginsettings.h"
#include "shell/loginwidget.h"
#include "shell/mainwidget.h"
#include "shell/seams.h"
#include "shell/widget.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/mainpagedriver.h"
#include "tools/simhand/simhand.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <optional>
#include <memory>

namespace {

// Appends the low 8 bits of each value, for example {3, 1234 & 0xFF, 1234 >> 8} gives the bytes 03
// D2 04.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(quint8(v)));
    return b;
}

// Encodes each value as a 16-bit little-endian word with the low byte first, so 4000 (0x0FA0)
// becomes A0 0F; bits above 16 are dropped.
QByteArray words(const QList<int> &values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    return b;
}

// Keeps only the command numbers of the recorded requests, in the order the hand received them, so
// whole sequences can be compared.
QList<int> commands(const QList<SimHand::Request> &requests)
{
    QList<int> out;
    for (const SimHand::Request &r : requests)
        out << r.command;
    return out;
}

} // namespace

// End-to-end tests of the engineering page. The fixtures are shared across all slots: a manual
// clock in force for the whole object, fake prompts that record every box and dialog, and a
// temporary folder used as the action folder.
class TestMainPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void formAsBuilt_data();
    void formAsBuilt();
    void pageZeroOfTheEngineeringWindow();
    void engineeringLoginReachesAConnectedMainPage();
    void connectShowsTheHandshake_data();
    void connectShowsTheHandshake();
    void lateHandshakeReplyShownByTheNextTick();
    void connectFailures_data();
    void connectFailures();
    void disconnectedPollKeepsTheChoice();
    void pollRequestsAndTheirEffectOneTickLater();
    void pollTimerRunsTheSameTicks();
    void errorCodeAndFaultRecord_data();
    void errorCodeAndFaultRecord();
    void jointMovesFromTheAxes_data();
    void jointMovesFromTheAxes();
    void targetsFollowTheFirstPositionReading_data();
    void targetsFollowTheFirstPositionReading();
    void wholeHandButtons_data();
    void wholeHandButtons();
    void wholeHandButtonsRefusedWhileDisconnected_data();
    void wholeHandButtonsRefusedWhileDisconnected();
    void lostLink_data();
    void lostLink();
    void jointDetails_data();
    void jointDetails();
    void detailSelectionAndPlotWindow();
    void commandFiftyRepliesFeedThePlots();
    void realTimeRefresh_data();
    void realTimeRefresh();
    void realTimeFramesShowTheMotion();
    void logView();
    void logSlotMovesTheBuffer();
    void logSave_data();
    void logSave();

private:
    // Fills the port list with a tick, picks the hand's port and connects.
    bool connectTo(Widget &page, SimHand &hand);
    // Looks a child of the page up by object name and type; the result is null when no child of
    // that type has that name.
    template <typename T>
    static T *child(Widget &page, const char *name)
    {
        return page.findChild<T *>(QString::fromLatin1(name));
    }
    static bool isDisconnected(Widget &page);
    static Axis *axis(Widget &page, int joint) { return MainPageDriver::axis(page, joint); }

    // The clock only moves when a test advances it, which lets lostLink cross the 15 s silence
    // limit without waiting.
    tavro::ManualClock m_clock;
    // Built from m_clock, so it must be declared after it; members are constructed in declaration
    // order and destroyed in reverse.
    tavro::ScopedClock m_useClock{m_clock};
    FakePrompts m_prompts;
    QTemporaryDir m_dir;
    // Takes m_dir's path, so m_dir must be declared and constructed first.
    seams::ScopedActionFolder m_actionFolder{m_dir.path()};
    // The extra port names a test adds go again when it ends.
    std::optional<tavro::ScopedExtraPortNames> m_portNames;
};

// Writes "[]" as actions.json into the action folder; the write must report exactly 2 bytes, or
// every later page would read a broken library.
void TestMainPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // An empty action library: the page reads it when built, without a box.
    QFile library(m_dir.filePath(QStringLiteral("actions.json")));
    QVERIFY(library.open(QIODevice::WriteOnly));
    QCOMPARE(library.write("[]"), qint64(2));
}

void TestMainPage::cleanupTestCase()
{
}

// Clears the recorded prompts, the queued file names and the warning hook left by the previous
// test. It then starts a fresh, empty set of extra port names, which cleanup drops again.
void TestMainPage::init()
{
    m_prompts.clear();
    m_prompts.fileNames.clear();
    m_prompts.onWarning = nullptr;
    // emplace replaces any earlier scope object, so names added by one test never reach the next.
    m_portNames.emplace(QStringList());
}

// The hook is cleared here as well, because a lambda that captured a finished test's locals must
// never run again.
void TestMainPage::cleanup()
{
    m_prompts.onWarning = nullptr;
    m_portNames.reset();
}

// Fails if the hand's pty is not valid, if the driver's connect fails, or if position read 9 never
// reaches the hand in time. Only after that are the range-read warnings removed from the recorded
// prompts; every other box stays for the test to check.
bool TestMainPage::connectTo(Widget &page, SimHand &hand)
{
    // The connect's last request is the position read; once the hand has it,
    // what the hand records next comes from the test.
    if (!hand.isValid() || !MainPageDriver::connectTo(page, hand.portName())
        || !hand.waitForRequest(9, MainPageDriver::kPatienceMs))
        return false;
    // On a loaded machine the range reply can miss the connection's 100 ms
    // wait; the page then rightly warns and goes on. Only the handshake test
    // is about that warning, and it connects without this filter.
    m_prompts.calls.erase(std::remove_if(m_prompts.calls.begin(), m_prompts.calls.end(),
                                         [](const FakePrompts::Call &c) {
                                             // Only calls with exactly this text are erased; any
                                             // other warning is left for the test to check.
                                             return c.text == QStringLiteral("读取位置范围失败,将使用默认值360°");
                                         }),
                          m_prompts.calls.end());
    return true;
}

// Every condition must hold at once. The port check is the only one that reads internal state
// instead of what the user sees.
bool TestMainPage::isDisconnected(Widget &page)
{
    return !page.port->isOpen() // nothing visible tells
           && child<QPushButton>(page, "btn_connect")->isEnabled()
           && !child<QPushButton>(page, "btn_disconnect")->isEnabled()
           && child<QComboBox>(page, "combo_serial_list")->isEnabled()
           && child<QComboBox>(page, "combo_baudrate_list")->isEnabled()
           && child<QLabel>(page, "label_connect_state")->text() == QStringLiteral("设备离线")
           && child<QLabel>(page, "label_enable_state")->text() == QStringLiteral("失能");
}

// ---------------------------------------------------------------- the form

void TestMainPage::formAsBuilt_data()
{
    // Each row names a child of the page, the exact class it must have, and the text it shows when
    // the page is built.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");

    // The row tag and the object name are the same string, so a failing row names the widget it is
    // about.
    auto row = [](const char *name, const char *cls, const QString &text) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << text;
    };
    row("check_cvp_enable", "QCheckBox", QStringLiteral("实时数据刷新"));
    row("line_cvp_interval", "QLineEdit", "10");
    row("btn_detail_switch", "QPushButton", QStringLiteral("切换"));
    row("btn_axis_plot", "QPushButton", QStringLiteral("实时曲线"));
    row("line_detail_pos_range", "QLineEdit", "0");
    row("line_detail_pos_deg", "QLineEdit", "0");
    row("line_cur", "QLineEdit", "0");
    row("line_vel", "QLineEdit", "0");
    row("line_detail_motor_temp", "QLineEdit", "0");
    row("line_detail_motor_load", "QLineEdit", "0");
    row("btn_action_player_load", "QPushButton", QStringLiteral("加载"));
    row("line_action_player_axis_1", "QLineEdit", "0");
    row("line_action_player_axis_12", "QLineEdit", "0");
    row("btn_action_player_play", "QPushButton", QStringLiteral("播放"));
    row("btn_action_player_zero", "QPushButton", QStringLiteral("回零"));
    row("btn_action_player_internal_play", "QPushButton", QStringLiteral("播放"));
    row("line_tester_interval_1", "QLineEdit", "1000");
    row("line_tester_interval_4", "QLineEdit", "1000");
    row("line_tester_repeat_time", "QLineEdit", "10");
    row("check_tester_infinite_repeat", "QCheckBox", QStringLiteral("无限循环"));
    row("check_tester_action_check", "QCheckBox", QStringLiteral("动作检查"));
    row("btn_tester_start", "QPushButton", QStringLiteral("开始"));
    row("label_count", "QLabel", "0");
    row("btn_tester_save_log", "QPushButton", QStringLiteral("保存日志"));
    row("btn_teseter_clear_log", "QPushButton", QStringLiteral("清除日志"));
    row("btn_connect", "QPushButton", QStringLiteral("连接"));
    row("btn_disconnect", "QPushButton", QStringLiteral("断开"));
    row("label_connect_state", "QLabel", QStringLiteral("未连接"));
    row("label_device_type", "QLabel", "");
    row("label_sw_ver", "QLabel", "");
    row("label_hw_ver", "QLabel", "");
    row("label_enable_state", "QLabel", "");
    row("label_error_code", "QLabel", "");
    row("label_device_id", "QLabel", "");
    row("btn_enable", "QPushButton", QStringLiteral("使能"));
    row("btn_disable", "QPushButton", QStringLiteral("失能"));
    row("btn_homing_all", "QPushButton", QStringLiteral("一键标零"));
    row("btn_zero_all", "QPushButton", QStringLiteral("一键归零"));
    row("btn_save", "QPushButton", QStringLiteral("保存"));
    row("btn_update_actions", "QPushButton", QStringLiteral("刷新配置"));
    row("btn_open_action", "QPushButton", QStringLiteral("打开配置"));
    row("btn_pressure_plot", "QPushButton", QStringLiteral("压力图表"));
    row("btn_open_action_2", "QPushButton", QStringLiteral("故障列表"));
    row("btn_save_current_pos", "QPushButton", QStringLiteral("保存当前位置"));
    row("btn_current_pos", "QPushButton", QStringLiteral("初始位置"));
}

// Compares the class by its meta-object name, so a subclass would fail the check. The text is read
// through the generic "text" property that labels, line edits, buttons and check boxes all share.
void TestMainPage::formAsBuilt()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);

    Widget page;
    QObject *object = page.findChild<QObject *>(name);
    QVERIFY2(object, qPrintable(name));
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
    QCOMPARE(object->property("text").toString(), text);

    // The frame of the page, checked once.
    if (name != QLatin1String("btn_connect"))
        return;
    QCOMPARE(page.objectName(), QStringLiteral("Widget"));
    QCOMPARE(page.windowTitle(), QStringLiteral("TavroHand V0.3.0"));
    auto *tabs = child<QTabWidget>(page, "tab_function");
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("关节详情"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("动作播放"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("老化测试"));
    QCOMPARE(tabs->maximumHeight(), 250);
    QVERIFY(!child<QPushButton>(page, "btn_disconnect")->isEnabled());
    auto *baud = child<QComboBox>(page, "combo_baudrate_list");
    QCOMPARE(baud->count(), 2);
    QCOMPARE(baud->itemText(0), QStringLiteral("460800"));
    QCOMPARE(baud->itemText(1), QStringLiteral("2400"));
    QCOMPARE(baud->currentIndex(), 0);
    QCOMPARE(child<QSpinBox>(page, "spin_detail_cur_axis")->minimum(), 1);
    QCOMPARE(child<QSpinBox>(page, "spin_detail_cur_axis")->maximum(), 10);
    QCOMPARE(child<QSpinBox>(page, "spin_action_player_internal_id")->minimum(), 1);
    QCOMPARE(child<QSpinBox>(page, "spin_action_player_internal_id")->maximum(), 99);
    // Read-only means the user cannot type into the detail fields; QVERIFY2 reports which field
    // failed.
    for (const char *ro : {"line_detail_pos_range", "line_detail_pos_deg", "line_cur", "line_vel",
                           "line_detail_motor_temp", "line_detail_motor_load"})
        QVERIFY2(child<QLineEdit>(page, ro)->isReadOnly(), ro);
    QVERIFY(!child<QLineEdit>(page, "line_cvp_interval")->isReadOnly());
    QCOMPARE(child<QComboBox>(page, "combo_tester_action_list_1")->itemText(0), QStringLiteral("None"));

    // Ten axes, three to a row, in joint order.
    auto *grid = page.findChild<QGridLayout *>(QStringLiteral("grid_all_axis"));
    QVERIFY(grid);
    QCOMPARE(grid->spacing(), 0);
    QCOMPARE(page.findChildren<Axis *>().size(), 10);
    // The grid holds exactly the ten axes and no other item.
    QCOMPARE(grid->count(), 10);
    for (int joint = 1; joint <= 10; ++joint) {
        Axis *a = axis(page, joint);
        QVERIFY(a && page.isAncestorOf(a)); // in the page's scroll content
        QCOMPARE(a->findChild<QGroupBox *>(QStringLiteral("group_axis"))->title(), QStringLiteral("#%1").arg(joint));
    }
    // The timer runs from the page's construction with a 500 ms interval. The tests that drive
    // ticks by hand stop it first, so that only their own ticks run.
    QVERIFY(page.pollTimer->isActive());
    QCOMPARE(page.pollTimer->interval(), 500);
    QCOMPARE(page.handModel, 0); // nothing on the page selects another
    // Joint 1 is the one the plot button opens.
    child<QPushButton>(page, "btn_axis_plot")->click();
    QVERIFY(axis(page, 1)->plot->isVisible());
    axis(page, 1)->plot->close();
}

// Page zero of the window's stack must be a Widget whose parent is the stack itself.
void TestMainPage::pageZeroOfTheEngineeringWindow()
{
    MainWidget window;
    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QVERIFY(stack);
    auto *page = qobject_cast<Widget *>(stack->widget(0));
    QVERIFY(page);
    QCOMPARE(page->parentWidget(), stack);
    // The hidden page keeps polling.
    window.findChild<QPushButton *>(QStringLiteral("pushButton_4"))->click();
    QVERIFY(page->pollTimer->isActive());
}

// Walks the real login: it provisions a settings file with an account, logs in through the
// widget's fields and button, waits for the main window, and then connects its page to the
// simulated hand.
void TestMainPage::engineeringLoginReachesAConnectedMainPage()
{
    SimHand hand;
    QVERIFY(hand.isValid());
    const QString settings = m_dir.filePath(QStringLiteral("login.ini"));
    // Provisioning must succeed; otherwise the login would find no account.
    QVERIFY(LoginSettings::provision(settings, QStringLiteral("eng"), QStringLiteral("secret-1"), QString(), 1000));
    // Puts the hand's pty among the listed port names, so the page can pick it; the name goes
    // again when m_portNames is reset at cleanup.
    tavro::PortNames::addExtra({hand.portName()});

    LoginWidget login;
    login.show();
    login.findChild<QLineEdit *>(QStringLiteral("accountEdit"))->setText(QStringLiteral("eng"));
    login.findChild<QLineEdit *>(QStringLiteral("pwdEdit"))->setText(QStringLiteral("secret-1"));
    {
        // The settings path is in force only inside these braces, so the click that reads it must
        // happen within them.
        ScopedLoginSettingsPath useSettings(settings);
        login.findChild<QPushButton *>(QStringLiteral("loginBtn"))->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(login.openedWindow(), 60000);
    // QPointer turns null when the window is deleted, which is what the check at the end waits
    // for.
    QPointer<QWidget> window = login.openedWindow();
    QVERIFY(qobject_cast<MainWidget *>(window.data()));

    auto *page = window->findChild<Widget *>();
    QVERIFY(page);
    QVERIFY(page->isVisible());
    QVERIFY(connectTo(*page, hand));
    // A reply that misses the connect's waits on a loaded machine shows at
    // the next tick, and its only box is the range's.
    QVERIFY(QTest::qWaitFor([&] { return MainPageDriver::tickAndSettle(*page) && !page->identityPending; },
                            MainPageDriver::kPatienceMs));
    QCOMPARE(child<QLabel>(*page, "label_sw_ver")->text(), QStringLiteral("1.2.3"));
    // connectTo has already dropped the range warnings it saw; any box raised after that, for
    // example by a later tick, may still only be that warning.
    for (const FakePrompts::Call &call : m_prompts.calls)
        QCOMPARE(call.text, QStringLiteral("读取位置范围失败,将使用默认值360°"));

    // Closing the window deletes the page, which closes its port.
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), MainPageDriver::kPatienceMs);
}

// ---------------------------------------------------------------- connect

void TestMainPage::connectShowsTheHandshake_data()
{
    // Each row sets the hand's identity and the expected label texts, the range of joint 1, and
    // the warnings.
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("model");
    QTest::addColumn<QList<int>>("sw");
    QTest::addColumn<QList<int>>("hw");
    QTest::addColumn<int>("enabled");
    QTest::addColumn<bool>("rangesAnswered");
    QTest::addColumn<QStringList>("labels"); // type, sw, hw, enable, id
    QTest::addColumn<QString>("range");      // line_detail_pos_range of joint 1
    QTest::addColumn<QStringList>("warnings");

    // sw {1, 2, 3} is shown as "1.2.3". Joint 1's range is 170 + 1 * 10 = 180, as set in the loop
    // below.
    QTest::newRow("enabled hand, ranges read")
        << 1 << 1 << QList<int>{1, 2, 3} << QList<int>{1, 0, 0} << 1 << true
        << QStringList{"1", "1.2.3", "1.0.0", QStringLiteral("使能"), "1"} << "180" << QStringList{};
    // An id of 515 does not fit in a byte, and the software version 2.10.255 is shown in plain
    // decimal without padding.
    QTest::newRow("disabled hand, other id and versions")
        << 515 << 7 << QList<int>{2, 10, 255} << QList<int>{3, 4, 5} << 0 << true
        << QStringList{"7", "2.10.255", "3.4.5", QStringLiteral("失能"), "515"} << "180" << QStringList{};
    // When command 16 goes unanswered, the range falls back to 360 and exactly one warning is
    // raised.
    QTest::newRow("range read unanswered: connected with 360")
        << 9 << 2 << QList<int>{0, 0, 1} << QList<int>{0, 1, 0} << 1 << false
        << QStringList{"2", "0.0.1", "0.1.0", QStringLiteral("使能"), "9"} << "360"
        << QStringList{QStringLiteral("读取位置范围失败,将使用默认值360°")};
}

void TestMainPage::connectShowsTheHandshake()
{
    QFETCH(int, id);
    QFETCH(int, model);
    QFETCH(QList<int>, sw);
    QFETCH(QList<int>, hw);
    QFETCH(int, enabled);
    QFETCH(bool, rangesAnswered);
    QFETCH(QStringList, labels);
    QFETCH(QString, range);
    QFETCH(QStringList, warnings);

    SimHand hand{quint16(id)};
    hand.setModel(quint8(model));
    hand.setSoftwareVersion(quint8(sw[0]), quint8(sw[1]), quint8(sw[2]));
    hand.setHardwareVersion(quint8(hw[0]), quint8(hw[1]), quint8(hw[2]));
    hand.setEnabled(enabled);
    // Joints 1 to 10 get ranges of 180 to 270; the detail line shows joint 1's, 180.
    for (int j = 1; j <= 10; ++j)
        hand.setPositionRange(j, quint16(170 + j * 10));
    if (!rangesAnswered)
        hand.setBehaviour(16, SimHand::Behaviour::silence());

    Widget page;
    QVERIFY(MainPageDriver::connectTo(page, hand.portName()));
    // Request 9 is the connect's last request, so once it has arrived the handshake and the range
    // read were sent before it.
    QVERIFY(hand.waitForRequest(9, MainPageDriver::kPatienceMs));
    // The handshake went first, then the range read.
    QCOMPARE(commands(hand.requests()).mid(0, 2), (QList<int>{205, 16}));
    // The connect shows what came in during its waits; a handshake reply
    // that missed them (a loaded machine) is shown by the next tick.
    QVERIFY(QTest::qWaitFor([&] { return MainPageDriver::tickAndSettle(page) && !page.identityPending; },
                            MainPageDriver::kPatienceMs));

    QCOMPARE(child<QLabel>(page, "label_device_type")->text(), labels[0]);
    QCOMPARE(child<QLabel>(page, "label_sw_ver")->text(), labels[1]);
    QCOMPARE(child<QLabel>(page, "label_hw_ver")->text(), labels[2]);
    QCOMPARE(child<QLabel>(page, "label_enable_state")->text(), labels[3]);
    QCOMPARE(child<QLabel>(page, "label_device_id")->text(), labels[4]);
    QCOMPARE(child<QLabel>(page, "label_connect_state")->text(), QStringLiteral("设备在线"));
    QCOMPARE(child<QLineEdit>(page, "line_detail_pos_range")->text(), range);
    QVERIFY(!child<QPushButton>(page, "btn_connect")->isEnabled());
    QVERIFY(child<QPushButton>(page, "btn_disconnect")->isEnabled());
    QVERIFY(!child<QComboBox>(page, "combo_serial_list")->isEnabled());
    QVERIFY(!child<QComboBox>(page, "combo_baudrate_list")->isEnabled());
    // After the connect, the controller's notifyMode is 1.
    QCOMPARE(page.controller->notifyMode, 1);
    // A range reply that a loaded machine kept from the connect's 100 ms
    // wait is warned about as an unanswered one (the third row).
    const QStringList rangeWarning{QStringLiteral("读取位置范围失败,将使用默认值360°")};
    // The expected warnings are skipped only when ranges were answered but the lone box is the
    // range warning, which means a late reply. In every other case the row's list must match
    // exactly.
    if (!(rangesAnswered && m_prompts.messages() == rangeWarning))
        QCOMPARE(m_prompts.messages(), warnings);
    // Every box raised here carries the same warning title.
    for (const FakePrompts::Call &c : m_prompts.calls)
        QCOMPARE(c.title, QStringLiteral("警告"));
    // Cleared, so that the disconnect below is checked only for the boxes it raises itself.
    m_prompts.clear();

    // Disconnect by the button, then again: the page is back where it began.
    child<QPushButton>(page, "btn_disconnect")->click();
    QVERIFY(isDisconnected(page));
    QVERIFY(m_prompts.calls.isEmpty());
    // Reconnecting to the same port after the disconnect must succeed and show the page online
    // again.
    QVERIFY(MainPageDriver::connectTo(page, hand.portName()));
    QCOMPARE(child<QLabel>(page, "label_connect_state")->text(), QStringLiteral("设备在线"));
}

// A handshake reply that misses the connect's waits (a slow hand, a loaded
// machine) still shows the hand's identity, at the first tick after it came.
void TestMainPage::lateHandshakeReplyShownByTheNextTick()
{
    SimHand hand{quint16(7)};
    hand.setModel(3);
    hand.setSoftwareVersion(4, 5, 6);
    // Holds the handshake reply back by 1500 ms, so it misses the connect's waits.
    hand.setBehaviour(205, SimHand::Behaviour::delayed(1500));
    Widget page;
    QVERIFY(connectTo(page, hand));
    // Waits until the controller has taken in the delayed reply 205; one tick after that must show
    // it.
    QTRY_COMPARE_WITH_TIMEOUT(page.controller->replyFlags[205].load(), 1, MainPageDriver::kPatienceMs);
    QVERIFY(MainPageDriver::tickAndSettle(page));
    QCOMPARE(child<QLabel>(page, "label_device_type")->text(), QStringLiteral("3"));
    // The software label must equal the controller's string and contain the hand's '4', rather
    // than match one fixed format.
    QCOMPARE(child<QLabel>(page, "label_sw_ver")->text(), QString::fromStdString(page.controller->softwareVersion));
    QVERIFY(child<QLabel>(page, "label_sw_ver")->text().contains(QLatin1Char('4')));
    QCOMPARE(child<QLabel>(page, "label_device_id")->text(), QStringLiteral("7"));
    QCOMPARE(child<QLabel>(page, "label_connect_state")->text(), QStringLiteral("设备在线"));
}

void TestMainPage::connectFailures_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("no such port") << "missing";
    QTest::newRow("port held by another program") << "held";
}

// The connect fails either on a path in the temporary folder that does not exist, or on the pty
// that another QSerialPort already holds open.
void TestMainPage::connectFailures()
{
    QFETCH(QString, how);

    SimHand hand;
    QVERIFY(hand.isValid());
    QSerialPort other;
    QString name = hand.portName();
    if (how == QLatin1String("missing")) {
        name = m_dir.filePath(QStringLiteral("no-such-tty"));
    } else {
        other.setPortName(name);
        // Opened before the page tries, so the page meets a port that is already in use.
        QVERIFY(other.open(QIODevice::ReadWrite));
    }
    {
        Widget page;
        // Stopped, so that only the explicit UpdateSlot calls poll.
        page.pollTimer->stop();
        tavro::PortNames::addExtra({name});
        // A poll refreshes the port list, which brings the added name into the combo box.
        page.UpdateSlot();
        auto *combo = child<QComboBox>(page, "combo_serial_list");
        combo->setCurrentIndex(combo->findText(name));
        QCOMPARE(combo->currentText(), name);
        child<QPushButton>(page, "btn_connect")->click();

        QCOMPARE(m_prompts.messages(), QStringList{QStringLiteral("打开串口失败")});
        QCOMPARE(m_prompts.calls.first().title, QStringLiteral("警告"));
        QVERIFY(!page.port->isOpen());
        QCOMPARE(child<QLabel>(page, "label_connect_state")->text(), QStringLiteral("未连接"));
        QVERIFY(child<QPushButton>(page, "btn_connect")->isEnabled());
        QVERIFY(!child<QPushButton>(page, "btn_disconnect")->isEnabled());
        // A poll while disconnected must not raise another box, so the count stays at one.
        page.UpdateSlot();
        QCOMPARE(m_prompts.calls.size(), 1);
    }
    // The page is destroyed at the closing brace; the 50 ms wait lets any stray byte reach the
    // hand before the check that it never saw a handshake, 205.
    QTest::qWait(50);
    QVERIFY(!hand.waitForRequest(205, 0));
    other.close();
}

// Polling while disconnected only refreshes the port list: it keeps the user's choice while the
// names stay the same, rebuilds the list when a name is added, and sends nothing.
void TestMainPage::disconnectedPollKeepsTheChoice()
{
    SimHand a;
    SimHand b;
    SimHand c;
    QVERIFY(a.isValid() && b.isValid() && c.isValid());
    Widget page;
    page.pollTimer->stop();
    auto *combo = child<QComboBox>(page, "combo_serial_list");

    tavro::PortNames::addExtra({a.portName(), b.portName()});
    page.UpdateSlot();
    // available() is the lister's current list, which the combo box must mirror in size.
    const QStringList first = tavro::PortNames::available();
    QCOMPARE(combo->count(), first.size());
    combo->setCurrentIndex(combo->findText(b.portName()));

    // Nothing changed: the choice stays.
    page.UpdateSlot();
    page.UpdateSlot();
    QCOMPARE(combo->currentText(), b.portName());

    // A new name: the list is rebuilt in the lister's order.
    tavro::PortNames::addExtra({c.portName()});
    page.UpdateSlot();
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    QCOMPARE(shown, tavro::PortNames::available());
    // c is shown after b, in the order the lister gives.
    QVERIFY(shown.indexOf(c.portName()) > shown.indexOf(b.portName()));

    // Nothing was sent to any hand.
    QTest::qWait(50);
    // No hand received any request while the page was disconnected.
    QVERIFY(a.requests().isEmpty() && b.requests().isEmpty() && c.requests().isEmpty());
}

// ---------------------------------------------------------------- poll

void TestMainPage::pollRequestsAndTheirEffectOneTickLater()
{
    // Replies arrive after the tick that asked for them, so each tick shows what the tick before
    // brought in; this test checks that one-tick lag request by request.
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    QVERIFY(MainPageDriver::tickAndSettle(page)); // positions, temperatures and code of the start
    const QVector<quint16> startPositions = hand.positions();
    const QVector<qint8> startTemperatures = hand.temperatures();

    for (int j = 1; j <= 10; ++j) {
        // Joints 1 to 10 get positions 107, 207 … 1007 and temperatures 21 to 30; joint 1 is then
        // overwritten with 2048 and -5.
        hand.setPosition(j, quint16(100 * j + 7));
        hand.setTemperature(j, qint8(20 + j));
    }
    hand.setPosition(1, 2048);
    hand.setTemperature(1, -5);
    hand.setErrorCode(0x1a);
    hand.setEnabled(0);
    // Late replies, so none can slip in while the tick is still running.
    hand.setGlobalBehaviour(SimHand::Behaviour::delayed(200));
    hand.clearRequests();

    // This tick asks; it shows what the tick before brought in.
    QVERIFY(MainPageDriver::tickAndSettle(page));
    // One tick sends commands 13, 9 and 12 in that order, each without a payload.
    QCOMPARE(commands(hand.requests()), (QList<int>{13, 9, 12}));
    for (const SimHand::Request &r : hand.requests())
        QVERIFY(r.data.isEmpty());
    // Still the start's code: this tick's replies only arrive after it has finished.
    QCOMPARE(child<QLabel>(page, "label_error_code")->text(), QStringLiteral("0x0"));
    QCOMPARE(axis(page, 1)->findChild<QLabel *>(QStringLiteral("label_pos_state"))->text(),
             QString::number(startPositions[0]));
    QCOMPARE(child<QLineEdit>(page, "line_detail_motor_temp")->text(), QString::number(startTemperatures[0]));

    // The next tick shows the replies to the last one.
    QVERIFY(MainPageDriver::tickAndSettle(page));
    // Requests pile up since clearRequests, so two ticks give six.
    QCOMPARE(commands(hand.requests()), (QList<int>{13, 9, 12, 13, 9, 12}));
    QCOMPARE(child<QLabel>(page, "label_error_code")->text(), QStringLiteral("0x1a"));
    QCOMPARE(axis(page, 1)->findChild<QLabel *>(QStringLiteral("label_pos_state"))->text(),
             QStringLiteral("2048"));
    for (int j = 2; j <= 10; ++j)
        QCOMPARE(axis(page, j)->findChild<QLabel *>(QStringLiteral("label_pos_state"))->text(),
                 QString::number(100 * j + 7));
    // Joint 1 at raw 2048 reads 20.00 degrees, the same value as in the first jointDetails row.
    QCOMPARE(child<QLineEdit>(page, "line_detail_pos_deg")->text(), QStringLiteral("20.00"));
    QCOMPARE(child<QLineEdit>(page, "line_detail_motor_temp")->text(), QStringLiteral("-5"));
    // The enable label follows the cache, which only the handshake and
    // commands 1 and 2 change; the poll doesn't ask for it.
    QCOMPARE(child<QLabel>(page, "label_enable_state")->text(), QStringLiteral("使能"));
    QVERIFY(m_prompts.calls.isEmpty());
}

// Lets the real timer run until command 12 has arrived at least twice, then checks that every tick
// sent the same three commands in the same order.
void TestMainPage::pollTimerRunsTheSameTicks()
{
    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    hand.clearRequests();
    page.pollTimer->start();
    QTRY_VERIFY_WITH_TIMEOUT(hand.requestCount(12) >= 2, MainPageDriver::kPatienceMs);
    page.pollTimer->stop();
    // Everything the ticks sent has reached the hand.
    const int ticks = hand.requestCount(13);
    QVERIFY(hand.waitForRequest(12, MainPageDriver::kPatienceMs, ticks));
    const QList<int> sent = commands(hand.requests());
    QVERIFY(sent.size() >= 6);
    // Compared in groups of three; i + 2 < size leaves out a trailing group that is not complete.
    for (int i = 0; i + 2 < sent.size(); i += 3)
        QCOMPARE(sent.mid(i, 3), (QList<int>{13, 9, 12}));
}

// Each row gives the hand's code before each step, the label text after it, and the code in the
// last row of the fault list after it.
void TestMainPage::errorCodeAndFaultRecord_data()
{
    QTest::addColumn<QList<int>>("codes");     // the hand's code before each tick
    QTest::addColumn<QStringList>("shown");    // label_error_code after that code is in
    QTest::addColumn<QList<int>>("recorded");  // lastFaultCode after it

    QTest::newRow("no fault")
        << QList<int>{0} << QStringList{"0x0"} << QList<int>{0};
    QTest::newRow("26 in lower-case hex")
        << QList<int>{26} << QStringList{"0x1a"} << QList<int>{26};
    // Codes are shown in lower-case hex with no leading zeros, so 0x0F reads "0xf".
    QTest::newRow("wide codes, no leading zeros")
        << QList<int>{0xABCD, 0x101, 0x0F} << QStringList{"0xabcd", "0x101", "0xf"}
        << QList<int>{0xABCD, 0x101, 0x0F};
    // A code of 0 adds no row, so the last recorded code stays 0x21.
    QTest::newRow("a fault that clears keeps the last record")
        << QList<int>{0x21, 0, 0x21} << QStringList{"0x21", "0x0", "0x21"} << QList<int>{0x21, 0x21, 0x21};
    QTest::newRow("a different code replaces it")
        << QList<int>{0x21, 0x22, 0} << QStringList{"0x21", "0x22", "0x0"} << QList<int>{0x21, 0x22, 0x22};
}

void TestMainPage::errorCodeAndFaultRecord()
{
    QFETCH(QList<int>, codes);
    QFETCH(QStringList, shown);
    QFETCH(QList<int>, recorded);

    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    // Two ticks per code: the first asks for it, and the second shows the reply.
    for (int i = 0; i < codes.size(); ++i) {
        hand.setErrorCode(quint16(codes[i]));
        QVERIFY(MainPageDriver::tickAndSettle(page)); // asks
        QVERIFY(MainPageDriver::tickAndSettle(page)); // shows
        QCOMPARE(child<QLabel>(page, "label_error_code")->text(), shown[i]);
        // The last recorded code is the last row of the fault list.
        QTableWidget *list = page.findChild<ErrorData *>()->tableWidget();
        // The third column holds a text like "0x1a". mid(2) removes the "0x" and base 16 gives 26;
        // an empty list counts as 0.
        QCOMPARE(list->rowCount() == 0 ? 0 : list->item(list->rowCount() - 1, 2)->text().mid(2).toInt(nullptr, 16),
                 recorded[i]);
    }
    QVERIFY(m_prompts.calls.isEmpty());
}

// ---------------------------------------------------------------- joints

void TestMainPage::jointMovesFromTheAxes_data()
{
    QTest::addColumn<int>("joint");
    QTest::addColumn<int>("from");  // where the slider stands first
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("times");

    // Moving the slider to 1234 sends one move of joint 3.
    QTest::newRow("slider of joint 3") << 3 << 0 << "slider" << 1234 << 1234 << 1;
    QTest::newRow("typed value of joint 7, Enter") << 7 << 0 << "enter" << 4096 << 4096 << 1;
    // A typed value equal to the slider's sends nothing, so times is 0.
    QTest::newRow("typed value equal to the slider") << 5 << 800 << "enter" << 800 << 800 << 0;
    // The buttons move the slider (one send) and send once more themselves.
    QTest::newRow("zero button of joint 10") << 10 << 300 << "zero" << 0 << 0 << 2;
    // At 0 the zero button does not move the slider, so only the button's own send is left: one.
    QTest::newRow("zero button at 0") << 2 << 0 << "zero" << 0 << 0 << 1;
    // For the top button the value column goes unused; the send carries 4095.
    QTest::newRow("top button of joint 1") << 1 << 0 << "top" << 0 << 4095 << 2;
}

void TestMainPage::jointMovesFromTheAxes()
{
    QFETCH(int, joint);
    QFETCH(int, from);
    QFETCH(QString, how);
    QFETCH(int, value);
    QFETCH(int, sent);
    QFETCH(int, times);

    // The slider stands where the hand reports the joint at the connection.
    SimHand hand;
    // The hand reports `from` at the connection, which places the slider there.
    hand.setPosition(joint, quint16(from));
    Widget page;
    QVERIFY(connectTo(page, hand));
    Axis *a = axis(page, joint);
    auto *slider = a->findChild<QSlider *>(QStringLiteral("slider_pos"));
    QCOMPARE(slider->value(), from);
    // Cleared after the connection, so only the moves from this test are counted.
    hand.clearRequests();

    if (how == QLatin1String("slider")) {
        slider->setValue(value);
    } else if (how == QLatin1String("enter")) {
        auto *spin = a->findChild<QSpinBox *>(QStringLiteral("spin_pos"));
        spin->setValue(value);
        QTest::keyClick(spin, Qt::Key_Return);
    } else if (how == QLatin1String("zero")) {
        a->findChild<QPushButton *>(QStringLiteral("btn_zero"))->click();
    } else {
        a->findChild<QPushButton *>(QStringLiteral("btn_homing"))->click();
    }

    // Waits until the hand has seen command 6 `times` times; with 0 there is nothing to wait for.
    if (times > 0)
        QVERIFY(hand.waitForRequest(6, MainPageDriver::kPatienceMs, times));
    // The extra 100 ms lets a surplus send arrive, so it can be caught.
    QTest::qWait(100);
    const QList<SimHand::Request> moves = hand.requests(6);
    QCOMPARE(moves.size(), times);
    // No request other than the moves was recorded either.
    QCOMPARE(hand.requests().size(), times);
    for (const SimHand::Request &r : moves)
        QCOMPARE(r.data, bytes({joint, sent & 0xFF, sent >> 8}));
    // The hand's target moves only if something was sent; otherwise it stays at `from`.
    QCOMPARE(int(hand.target(joint)), times > 0 ? sent : from);
    // The echo lands in the cache.
    QTRY_COMPARE_WITH_TIMEOUT(int(page.controller->jointPositions[size_t(joint - 1)]), sent,
                              MainPageDriver::kPatienceMs);
    QVERIFY(m_prompts.calls.isEmpty());
}

// The sliders show the hand's positions once the connection's first reading
// is in, and showing them sends nothing: the first nudge moves a joint by
// the nudge, not across its travel from 0.
void TestMainPage::targetsFollowTheFirstPositionReading_data()
{
    // The reading either comes with the connect, or only at a later tick after command 9 was
    // silenced at first.
    QTest::addColumn<bool>("answeredAtConnect");
    QTest::newRow("reading answered at the connection") << true;
    QTest::newRow("reading answered at a later tick") << false;
}

void TestMainPage::targetsFollowTheFirstPositionReading()
{
    QFETCH(bool, answeredAtConnect);
    SimHand hand;
    // Joint j stands at 3990 + j, that is 3991 to 4000, far from the slider's start at 0.
    for (int j = 1; j <= 10; ++j)
        hand.setPosition(j, quint16(3990 + j));
    if (!answeredAtConnect)
        hand.setBehaviour(9, SimHand::Behaviour::silence());
    Widget page;
    QVERIFY(connectTo(page, hand));
    // A joint's target is the value of its slider.
    auto target = [&](int joint) {
        return axis(page, joint)->findChild<QSlider *>(QStringLiteral("slider_pos"))->value();
    };
    if (answeredAtConnect) {
        // Shown at the connection, or (a reply that missed the connection's
        // wait on a loaded machine) at the first tick after it came in.
        QTRY_COMPARE_WITH_TIMEOUT(page.controller->replyFlags[9].load(), 1, MainPageDriver::kPatienceMs);
        QVERIFY(MainPageDriver::tickAndSettle(page));
    } else {
        // With no reading yet, every slider is still at 0.
        for (int j = 1; j <= 10; ++j)
            QCOMPARE(target(j), 0);
        // The next request 9 is answered again.
        hand.clearBehaviour(9);
        QVERIFY(MainPageDriver::tickAndSettle(page)); // the reading comes in
        QVERIFY(MainPageDriver::tickAndSettle(page)); // and is shown
    }
    for (int j = 1; j <= 10; ++j) {
        QCOMPARE(target(j), 3990 + j);
        QCOMPARE(axis(page, j)->findChild<QSpinBox *>(QStringLiteral("spin_pos"))->value(), 3990 + j);
    }
    // Seeded once: a later move of the hand does not move the sliders.
    hand.setPosition(4, 100);
    QVERIFY(MainPageDriver::tickAndSettle(page));
    QVERIFY(MainPageDriver::tickAndSettle(page));
    // Still 3990 + 4: the sliders are seeded only once, by the first reading.
    QCOMPARE(target(4), 3994);
    // Lets any queued send go out before the requests are scanned.
    MainPageDriver::settleEvents();
    for (const SimHand::Request &r : hand.requests())
        QVERIFY2(r.command != 6 && r.command != 8 && r.command != 50, qPrintable(QString::number(r.command)));
    QVERIFY(m_prompts.calls.isEmpty());
}

// Each row names a button, the command it must send (or -1 for none), how the hand answers, the
// payload, the boxes, and the enable label afterwards.
void TestMainPage::wholeHandButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("command");      // request expected, -1 for none
    QTest::addColumn<int>("reply");        // -1 normal, 0 refused, -2 silent
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("enableLabel");

    const QString on = QStringLiteral("使能");
    const QString off = QStringLiteral("失能");
    // The zero pose is ten 16-bit zeros, 20 bytes in all.
    QByteArray zeros(20, '\0');
    // The initial pose as ten little-endian words; its first word, 4000, is A0 0F.
    const QByteArray pose = words({4000, 4000, 4000, 2048, 4000, 4000, 2048, 4000, 2048, 4000});

    // Enable and disable both send command 1, with 1 or 0 as payload.
    QTest::newRow("enable") << "btn_enable" << 1 << -1 << bytes({1}) << QStringList{} << on;
    QTest::newRow("enable refused") << "btn_enable" << 1 << 0 << bytes({1})
                                    << QStringList{QStringLiteral("使能失败")} << off;
    QTest::newRow("enable unanswered") << "btn_enable" << 1 << -2 << bytes({1})
                                       << QStringList{QStringLiteral("使能失败")} << off;
    QTest::newRow("disable") << "btn_disable" << 1 << -1 << bytes({0}) << QStringList{} << off;
    QTest::newRow("disable refused") << "btn_disable" << 1 << 0 << bytes({0})
                                     << QStringList{QStringLiteral("失能失败")} << on;
    QTest::newRow("homing") << "btn_homing_all" << 3 << -1 << bytes({0}) << QStringList{} << on;
    // A refused homing, command 3, raises no box, unlike a refused enable or save.
    QTest::newRow("homing refused: not shown") << "btn_homing_all" << 3 << 0 << bytes({0}) << QStringList{} << on;
    QTest::newRow("zero") << "btn_zero_all" << 8 << -1 << zeros << QStringList{} << on;
    QTest::newRow("zero from the player") << "btn_action_player_zero" << 8 << -1 << zeros << QStringList{} << on;
    QTest::newRow("initial pose") << "btn_current_pos" << 8 << -1 << pose << QStringList{} << on;
    // Save sends command 5 with no payload and raises an information box when it succeeds.
    QTest::newRow("save") << "btn_save" << 5 << -1 << QByteArray() << QStringList{QStringLiteral("保存成功")} << on;
    QTest::newRow("save refused") << "btn_save" << 5 << 0 << QByteArray()
                                  << QStringList{QStringLiteral("保存失败")} << on;
    QTest::newRow("save unanswered") << "btn_save" << 5 << -2 << QByteArray()
                                     << QStringList{QStringLiteral("保存失败")} << on;
    // The built-in play sends command 15 with the id 42 set in the spin box below.
    QTest::newRow("built-in action 42") << "btn_action_player_internal_play" << 15 << -1 << bytes({42})
                                        << QStringList{} << on;
    QTest::newRow("pressure plot does nothing") << "btn_pressure_plot" << -1 << -1 << QByteArray()
                                                << QStringList{} << on;
}

void TestMainPage::wholeHandButtons()
{
    QFETCH(QString, button);
    QFETCH(int, command);
    QFETCH(int, reply);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, messages);
    QFETCH(QString, enableLabel);

    SimHand hand;
    // The hand starts disabled only for the enable rows, so a successful enable changes the label;
    // in every other row it starts enabled.
    hand.setEnabled(button == QLatin1String("btn_enable") ? 0 : 1);
    for (int j = 1; j <= 10; ++j)
        hand.setPosition(j, 1000);
    Widget page;
    QVERIFY(connectTo(page, hand));
    for (int joint = 1; joint <= 10; ++joint)
        axis(page, joint)->setPosition(777);
    child<QSpinBox>(page, "spin_action_player_internal_id")->setValue(42);
    // A refusal is a status 0 reply; silence means no reply at all.
    if (command >= 0 && reply == 0)
        hand.setBehaviour(quint8(command), SimHand::Behaviour::status(0));
    if (command >= 0 && reply == -2)
        hand.setBehaviour(quint8(command), SimHand::Behaviour::silence());
    hand.clearRequests();

    child<QPushButton>(page, qPrintable(button))->click();

    if (command >= 0) {
        QVERIFY(hand.waitForRequest(quint8(command), MainPageDriver::kPatienceMs));
        // The click sends exactly one request.
        QCOMPARE(hand.requests().size(), 1);
        QCOMPARE(int(hand.requests().first().command), command);
        QCOMPARE(hand.requests().first().data, data);
    } else {
        QTest::qWait(50);
        QVERIFY(hand.requests().isEmpty());
    }
    QCOMPARE(m_prompts.messages(), messages);
    for (const FakePrompts::Call &c : m_prompts.calls)
        QCOMPARE(c.title, c.kind == QLatin1String("information") ? QStringLiteral("提示") : QStringLiteral("警告"));
    QCOMPARE(child<QLabel>(page, "label_enable_state")->text(), enableLabel);

    // Zero moves the axes to 0 without sending them one by one; the initial
    // pose leaves them where they are.
    const int expectedAxis = command == 8 && data == QByteArray(20, '\0') ? 0 : 777;
    for (int joint = 1; joint <= 10; ++joint)
        QCOMPARE(axis(page, joint)->findChild<QSpinBox *>(QStringLiteral("spin_pos"))->value(), expectedAxis);
    // No joint was moved on its own with command 6.
    QCOMPARE(hand.requestCount(6), 0);
}

// Each row names a button that is clicked after a disconnect, together with the boxes it must
// raise.
void TestMainPage::wholeHandButtonsRefusedWhileDisconnected_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("zero") << "btn_zero_all" << QStringList{};
    QTest::newRow("zero from the player") << "btn_action_player_zero" << QStringList{};
    QTest::newRow("homing") << "btn_homing_all" << QStringList{};
    QTest::newRow("save") << "btn_save" << QStringList{};
    QTest::newRow("built-in action") << "btn_action_player_internal_play" << QStringList{};
    // These have no connection test: the send fails inside the controller.
    QTest::newRow("initial pose, silently") << "btn_current_pos" << QStringList{};
    // Enable and disable still raise their failure box; the other buttons stay silent.
    QTest::newRow("enable") << "btn_enable" << QStringList{QStringLiteral("使能失败")};
    QTest::newRow("disable") << "btn_disable" << QStringList{QStringLiteral("失能失败")};
}

// After a disconnect, no button may reach the hand, move the axes or connect again.
void TestMainPage::wholeHandButtonsRefusedWhileDisconnected()
{
    QFETCH(QString, button);
    QFETCH(QStringList, messages);

    SimHand hand;
    Widget page;
    QVERIFY(connectTo(page, hand));
    child<QPushButton>(page, "btn_disconnect")->click();
    QVERIFY(isDisconnected(page));
    for (int joint = 1; joint <= 10; ++joint)
        axis(page, joint)->setPosition(777);
    hand.clearRequests();
    // Cleared, so only the boxes raised by this click count.
    m_prompts.clear();

    child<QPushButton>(page, qPrintable(button))->click();

    QTest::qWait(50);
    QVERIFY(hand.requests().isEmpty());
    QCOMPARE(m_prompts.messages(), messages);
    for (int joint = 1; joint <= 10; ++joint)
        QCOMPARE(axis(page, joint)->findChild<QSpinBox *>(QStringLiteral("spin_pos"))->value(), 777);
    QVERIFY(isDisconnected(page));
}

// ---------------------------------------------------------------- lost link

void TestMainPage::lostLink_data()
{
    // A row with an empty warning means the link holds at first; the test then adds 1 ms and
    // expects the silence warning.
    QTest::addColumn<QString>("how");
    QTest::addColumn<qint64>("silentMs");
    QTest::addColumn<QString>("warning"); // empty: the link holds

    QTest::newRow("port lost") << "vanish" << qint64(0) << QStringLiteral("串口已断开");
    // 15001 ms without replies is past the limit, so the link drops.
    QTest::newRow("hand silent past 15 s") << "silence" << qint64(15001) << QStringLiteral("设备掉线");
    // At exactly 15000 ms the link still holds; only the next millisecond drops it.
    QTest::newRow("hand silent for exactly 15 s") << "silence" << qint64(15000) << QString();
    // Every request is silenced from the start, so the hand never answers at all.
    QTest::newRow("port where nothing answers: the first tick") << "mute" << qint64(0) << QStringLiteral("设备掉线");
}

void TestMainPage::lostLink()
{
    QFETCH(QString, how);
    QFETCH(qint64, silentMs);
    QFETCH(QString, warning);

    SimHand hand;
    if (how == QLatin1String("mute"))
        hand.setGlobalBehaviour(SimHand::Behaviour::silence());
    Widget page;
    if (how == QLatin1String("mute")) {
        // An open port is no hand: the connect completes, and the tick right
        // after it finds none.
        QVERIFY(hand.isValid() && MainPageDriver::connectTo(page, hand.portName()));
        // With no handshake reply, the id label shows 2047.
        QCOMPARE(child<QLabel>(page, "label_device_id")->text(), QStringLiteral("2047"));
    } else {
        QVERIFY(connectTo(page, hand));
        QVERIFY(MainPageDriver::tickAndSettle(page));
    }
    // Cleared, so only the link-loss boxes are counted.
    m_prompts.clear();

    // At the warning the link is down already; a tick that comes while the
    // box is open finds the page disconnected and raises nothing more.
    bool downAtWarning = false;
    // Runs when a warning is raised: it records whether the page was already disconnected, then
    // polls once more to show that a tick during the box raises nothing.
    m_prompts.onWarning = [&](const QString &) {
        downAtWarning = isDisconnected(page);
        page.UpdateSlot();
    };

    if (how == QLatin1String("vanish")) {
        // The pty goes away; the port closes, but page.connected stays true until a poll notices.
        hand.vanish();
        QTRY_VERIFY_WITH_TIMEOUT(!page.port->isOpen(), MainPageDriver::kPatienceMs);
        QVERIFY(page.connected); // only the poll notices
    } else {
        hand.setGlobalBehaviour(SimHand::Behaviour::silence());
        // Moves the manual clock past the silence with no real waiting.
        m_clock.advance(silentMs);
    }

    // This poll must notice the lost link and raise the warning.
    page.UpdateSlot();
    if (warning.isEmpty()) {
        QVERIFY(m_prompts.calls.isEmpty());
        QVERIFY(page.connected);
        // One millisecond more and it drops.
        m_clock.advance(1);
        warning = QStringLiteral("设备掉线");
        page.UpdateSlot();
    }
    QCOMPARE(m_prompts.messages(), QStringList{warning});
    QCOMPARE(m_prompts.calls.first().title, QStringLiteral("警告"));
    QVERIFY(downAtWarning);
    QVERIFY(isDisconnected(page));

    // With the hook gone, two more polls must not add a box.
    m_prompts.onWarning = nullptr;
    page.UpdateSlot();
    page.UpdateSlot();
    QCOMPARE(m_prompts.calls.size(), 1);
}

// ---------------------------------------------------------------- joint details

void TestMainPage::jointDetails_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("joint");
    QTest::addColumn<int>("raw");
    QTest::addColumn<float>("range");
    QTest::addColumn<int>("temperature");
    QTest::addColumn<QStringList>("shown"); // angle, range, temperature, speed, current

    // The angle's mapping depends on joint and model, as the rows show; for model 0, joint 2 gives
    // -100.00 at raw 0 and 0.00 at 4096.
    QTest::newRow("joint 1, half way") << 0 << 1 << 2048 << 360.0f << 30
                                       << QStringList{"20.00", "360", "30", "1001", "2001"};
    QTest::newRow("joint 2 at 0") << 0 << 2 << 0 << 123.5f << -5
                                  << QStringList{"-100.00", "123.5", "-5", "1002", "2002"};
    QTest::newRow("joint 2 at the top") << 0 << 2 << 4096 << 65535.0f << 127
                                        << QStringList{"0.00", "65535", "127", "1002", "2002"};
    QTest::newRow("joint 4, a quarter") << 0 << 4 << 1024 << 360.0f << -128
                                        << QStringList{"-9.00", "360", "-128", "1004", "2004"};
    // The range is shown in short float form, so 1234567 reads 1.23457e+06 (six significant
    // digits).
    QTest::newRow("joint 3, rounded") << 0 << 3 << 1000 << 1234567.0f << 0
                                      << QStringList{"11.96", "1.23457e+06", "0", "1003", "2003"};
    QTest::newRow("model 1, joint 1") << 1 << 1 << 2048 << 360.0f << 1
                                      << QStringList{"-20.00", "360", "1", "1001", "2001"};
    QTest::newRow("model 1, joint 3 at the top") << 1 << 3 << 4096 << 360.0f << 1
                                                 << QStringList{"100.00", "360", "1", "1003", "2003"};
    QTest::newRow("model 1, joint 9") << 1 << 9 << 2048 << 360.0f << 1
                                      << QStringList{"-5.00", "360", "1", "1009", "2009"};
    QTest::newRow("other model: no range") << 2 << 5 << 4096 << 360.0f << 1
                                           << QStringList{"0.00", "360", "1", "1005", "2005"};
    // Joint 11 is outside 1 to 10: the spin box clamps to 10, yet every field shows 0.
    QTest::newRow("joint outside 1 to 10") << 0 << 11 << 4096 << 360.0f << 1
                                           << QStringList{"0.00", "0", "0", "0", "0"};
}

// Fills the controller's caches by hand, with no hand attached, and checks what ShowAxisSlot
// displays. line_cur is compared with the speed (1000 + j) and line_vel with the current (2000 +
// j).
void TestMainPage::jointDetails()
{
    QFETCH(int, model);
    QFETCH(int, joint);
    QFETCH(int, raw);
    QFETCH(float, range);
    QFETCH(int, temperature);
    QFETCH(QStringList, shown);

    Widget page;
    page.pollTimer->stop();
    // Set directly, since nothing on the page selects another model.
    page.handModel = model;
    tavro::TavroHandController &c = *page.controller;
    for (int j = 1; j <= 10; ++j) {
        const size_t i = size_t(j - 1);
        c.jointPositions[i] = uint16_t(raw);
        c.positionRanges[i] = range;
        c.temperatures[i] = int8_t(temperature);
        c.speeds[i] = uint16_t(1000 + j);
        c.currents[i] = uint16_t(2000 + j);
    }
    page.ShowAxisSlot(joint);
    // The spin box shows the joint clamped to 1 to 10, so joint 11 shows 10.
    QCOMPARE(child<QSpinBox>(page, "spin_detail_cur_axis")->value(), std::clamp(joint, 1, 10));
    QCOMPARE(child<QLineEdit>(page, "line_detail_pos_deg")->text(), shown[0]);
    QCOMPARE(child<QLineEdit>(page, "line_detail_pos_range")->text(), shown[1]);
    QCOMPARE(child<QLineEdit>(page, "line_detail_motor_temp")->text(), shown[2]);
    QCOMPARE(child<QLineEdit>(page, "line_cur")->text(), shown[3]);
    QCOMPARE(child<QLineEdit>(page, "line_vel")->text(), shown[4]);
    QCOMPARE(child<QLineEdit>(page, "line_detail_motor_load")->text(), QStringLiteral("0"));
}

// Checks that a joint's show button selects it and brings back the detail tab, that the spin box
// alone does not change which plot opens, and that the switch button does.
void TestMainPage::detailSelectionAndPlotWindow()
{
    Widget page;
    page.pollTimer->stop();
    auto *tabs = child<QTabWidget>(page, "tab_function");
    auto *spin = child<QSpinBox>(page, "spin_detail_cur_axis");
    auto *plotButton = child<QPushButton>(page, "btn_axis_plot");
    // The plot button opens the selected joint's window, without a connection.
    const auto plotOpens = [&](int selected) {
        plotButton->click();
        bool ok = true;
        for (int joint = 1; joint <= 10; ++joint) {
            ok = ok && axis(page, joint)->plot->isVisible() == (joint == selected)
                 && axis(page, joint)->plot->running == (joint == selected);
        }
        axis(page, selected)->plot->close();
        axis(page, selected)->plot->setRunning(false);
        return ok;
    };
    // Tab 2 is chosen first, so the return to tab 0 by btn_show can be seen.
    tabs->setCurrentIndex(2);
    axis(page, 4)->findChild<QPushButton *>(QStringLiteral("btn_show"))->click();
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(spin->value(), 4);
    QVERIFY(plotOpens(4));

    // The spin box alone does not change which joint is selected.
    spin->setValue(6);
    QVERIFY(plotOpens(4)); // only the switch button takes it
    child<QPushButton>(page, "btn_detail_switch")->click();
    QVERIFY(plotOpens(6));
}

// A command 50 reply adds a sample only to a running plot. A poll adds one without speed or
// current, and the chart, built when its window first opens, shows all the samples taken before.
void TestMainPage::commandFiftyRepliesFeedThePlots()
{
    SimHand hand;
    for (int j = 1; j <= 10; ++j) {
        hand.setPosition(j, quint16(300 + j));
        hand.setSpeed(j, quint16(40 + j));
        // Joint j's current is 255 * j, so joint 2's is 510.
        hand.setCurrent(j, quint16(255 * j));
    }
    Widget page;
    QVERIFY(connectTo(page, hand));
    AxisPlot *running = axis(page, 2)->plot;
    AxisPlot *idle = axis(page, 3)->plot;
    running->setRunning(true);

    // Thirty values in all: ten positions, then ten entries of 2000, then ten entries of 100.
    std::vector<uint16_t> values;
    for (int j = 1; j <= 10; ++j)
        values.push_back(uint16_t(300 + j));
    values.insert(values.end(), 10, 2000);
    values.insert(values.end(), 10, 100);
    QVERIFY(page.controller->setPositionsWithSpeeds(values));

    // One reply to command 50 gives exactly one sample.
    QTRY_COMPARE_WITH_TIMEOUT(running->samples().size(), 1, MainPageDriver::kPatienceMs);
    // The plot keeps what the hand's status frame carried for joint 2.
    const AxisPlot::Sample first = running->samples().at(0);
    QCOMPARE(first.position, double(hand.positions()[1]));
    QCOMPARE(first.position, 302.0);
    QCOMPARE(first.speed, double(page.controller->speeds[1]));
    QCOMPARE(first.speed, double(hand.speeds()[1]));
    QCOMPARE(first.current, double(page.controller->currents[1]));
    // The cached current is min(raw / 255, 255) * 255; for joint 2, 510 / 255 = 2 and 2 * 255 =
    // 510.
    QCOMPARE(first.current, double(std::min(hand.currents()[1] / 255, 255) * 255));
    QVERIFY(idle->samples().isEmpty());

    // Other replies don't feed the plots; the poll adds its own sample,
    // without speed and current.
    page.onControllerReply(9);
    QCOMPARE(running->samples().size(), 1);
    QVERIFY(MainPageDriver::tickAndSettle(page));
    QCOMPARE(running->samples().size(), 2);
    // The poll's sample carries a speed of 0.
    QCOMPARE(running->samples().at(1).speed, 0.0);
    QVERIFY(idle->samples().isEmpty());

    // No plot window has opened: no page builds a chart until its window
    // opens, and the window then shows the samples taken before.
    for (int joint = 1; joint <= 10; ++joint)
        QVERIFY(!axis(page, joint)->plot->chartsBuilt());
    // Joint 2 is selected first, so the plot button opens its window.
    page.ShowAxisSlot(2);
    child<QPushButton>(page, "btn_axis_plot")->click();
    QVERIFY(running->isVisible() && running->chartsBuilt());
    const QList<AxisPlot::Sample> kept = running->samples();
    // The series hold one point per sample taken before the window opened.
    QCOMPARE(running->positionSeries->count(), kept.size());
    for (int i = 0; i < kept.size(); ++i) {
        QCOMPARE(running->positionSeries->at(i).y(), kept.at(i).position);
        QCOMPARE(running->speedSeries->at(i).y(), kept.at(i).speed);
        QCOMPARE(running->currentSeries->at(i).y(), kept.at(i).current);
    }
    QVERIFY(!idle->chartsBuilt());
    running->close();
}

// ---------------------------------------------------------------- real-time refresh

void TestMainPage::realTimeRefresh_data()
{
    // The reply column tells how the hand answers command 40. A sent value of -1 means nothing
    // reaches the hand.
    QTest::addColumn<bool>("connect");
    QTest::addColumn<bool>("startChecked");
    QTest::addColumn<int>("reply"); // -1 accepted, 0 refused, -2 silent
    QTest::addColumn<QString>("interval");
    QTest::addColumn<int>("sent");  // -1: nothing reaches the hand
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QStringList>("messages");

    const QStringList failed{QStringLiteral("设置失败")};
    QTest::newRow("on, accepted") << true << false << -1 << "25" << 25 << true << QStringList{};
    QTest::newRow("on, refused") << true << false << 0 << "25" << 25 << false << failed;
    QTest::newRow("on, unanswered") << true << false << -2 << "10" << 10 << false << failed;
    // An interval that is not a number sends 0, and the box stays checked.
    QTest::newRow("on, interval no number") << true << false << -1 << "abc" << 0 << true << QStringList{};
    // 70000 does not fit in 16 bits: 70000 - 65536 = 4464 is sent.
    QTest::newRow("on, interval kept in 16 bits") << true << false << -1 << "70000" << 4464 << true << QStringList{};
    // Turning the refresh off sends 0.
    QTest::newRow("off, accepted") << true << true << -1 << "25" << 0 << false << QStringList{};
    QTest::newRow("off, refused") << true << true << 0 << "25" << 0 << true << failed;
    // While disconnected, nothing is sent, a failure box is raised, and the box stays unchecked.
    QTest::newRow("on, disconnected") << false << false << -1 << "25" << -1 << false << failed;
}

void TestMainPage::realTimeRefresh()
{
    QFETCH(bool, connect);
    QFETCH(bool, startChecked);
    QFETCH(int, reply);
    QFETCH(QString, interval);
    QFETCH(int, sent);
    QFETCH(bool, checked);
    QFETCH(QStringList, messages);

    SimHand hand;
    Widget page;
    page.pollTimer->stop();
    if (connect)
        QVERIFY(connectTo(page, hand));
    auto *box = child<QCheckBox>(page, "check_cvp_enable");
    // The first click turns the refresh on while the hand still accepts, before this row's
    // behaviour is set.
    if (startChecked) {
        box->click();
        QVERIFY(box->isChecked());
    }
    QVERIFY(m_prompts.calls.isEmpty());
    if (reply == 0)
        hand.setBehaviour(40, SimHand::Behaviour::status(0));
    if (reply == -2)
        hand.setBehaviour(40, SimHand::Behaviour::silence());
    // The interval is read when the box is clicked.
    child<QLineEdit>(page, "line_cvp_interval")->setText(interval);
    hand.clearRequests();

    box->click();

    QCOMPARE(box->isChecked(), checked);
    QCOMPARE(m_prompts.messages(), messages);
    if (sent < 0) {
        QTest::qWait(50);
        QVERIFY(hand.requests().isEmpty());
    } else {
        QVERIFY(hand.waitForRequest(40, MainPageDriver::kPatienceMs));
        QTest::qWait(50);
        // Exactly one command 40: setting the box back sends nothing more.
        QCOMPARE(commands(hand.requests()), QList<int>{40});
        // The payload is a single 16-bit word holding the interval.
        QCOMPARE(hand.requests().first().data, words({sent}));
    }
}

// With the real-time refresh on, the hand's frames bring the speed of a
// joint on its way into the joint's details and its curves, and show it
// standing once it stops.
void TestMainPage::realTimeFramesShowTheMotion()
{
    SimHand hand;
    hand.setMoveRate(200); // joint 1's way to 0 takes 20 s
    Widget page;
    QVERIFY(connectTo(page, hand));
    child<QPushButton>(page, "btn_axis_plot")->click();
    AxisPlot *plot = axis(page, 1)->plot;
    QVERIFY(plot->isVisible());
    // A 20 interval for the hand's frames.
    child<QLineEdit>(page, "line_cvp_interval")->setText(QStringLiteral("20"));
    auto *refresh = child<QCheckBox>(page, "check_cvp_enable");
    refresh->click();
    QVERIFY(refresh->isChecked());
    auto *speed = child<QLineEdit>(page, "line_cur");
    // The speed field, line_cur, starts at 0.
    QCOMPARE(speed->text(), QStringLiteral("0"));

    // Moving joint 1's slider to 0 starts the joint moving.
    axis(page, 1)->findChild<QSlider *>(QStringLiteral("slider_pos"))->setValue(0);
    // Ticks repeat until the speed field shows 200, the hand's move rate.
    QVERIFY(QTest::qWaitFor([&] { return MainPageDriver::tickAndSettle(page) && speed->text() == "200"; },
                            MainPageDriver::kPatienceMs));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QList<AxisPlot::Sample> samples = plot->samples();
            return std::any_of(samples.cbegin(), samples.cend(), [](const AxisPlot::Sample &sample) {
                // A sample with speed 200 and a position below 4000 shows that the plot caught the
                // joint on its way.
                return sample.speed == 200.0 && sample.position < 4000.0;
            });
        },
        MainPageDriver::kPatienceMs));

    hand.setPosition(1, 2048); // it stands, half way
    QVERIFY(QTest::qWaitFor([&] { return MainPageDriver::tickAndSettle(page) && speed->text() == "0"; },
                            MainPageDriver::kPatienceMs));
    // Raw 2048 on joint 1 reads 20.00 degrees.
    QCOMPARE(child<QLineEdit>(page, "line_detail_pos_deg")->text(), QStringLiteral("20.00"));
    QCOMPARE(m_prompts.messages(), QStringList());
    plot->close();
    plot->setRunning(false);
}

// ---------------------------------------------------------------- log

void TestMainPage::logView()
{
    // The signal writes a line of the form yyyy-MM-dd_hh-mm-ss, then ": " and the text. The view
    // keeps only its last 10,000 lines, the clear button empties it, and the count signal sets
    // label_count.
    Widget page;
    page.pollTimer->stop();
    auto *view = child<QTextBrowser>(page, "text_tester_log");
    emit page.send_log_interface(QStringLiteral("测试开始"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d: 测试开始$"))
                .match(view->toPlainText())
                .hasMatch());

    // The view keeps the last 10,000 lines.
    for (int i = 0; i < 10050; ++i)
        page.recv_log_clicked(QStringLiteral("line %1").arg(i));
    QCOMPARE(view->document()->blockCount(), 10000);
    QVERIFY(view->document()->firstBlock().text().endsWith(QStringLiteral(": line 50")));
    QVERIFY(view->document()->lastBlock().text().endsWith(QStringLiteral(": line 10049")));

    child<QPushButton>(page, "btn_teseter_clear_log")->click();
    QVERIFY(view->toPlainText().isEmpty());

    emit page.send_tester_count(7);
    QCOMPARE(child<QLabel>(page, "label_count")->text(), QStringLiteral("7"));
}

// LogSlot moves the text buffer into the view with a "[yyyy-MM-dd hh:mm:ss] " prefix, empties the
// buffer, keeps the view at 4096 lines, and leaves the cursor at the end.
void TestMainPage::logSlotMovesTheBuffer()
{
    Widget page;
    page.pollTimer->stop();
    auto *view = child<QTextBrowser>(page, "text_tester_log");

    // An empty buffer adds nothing to the view.
    page.LogSlot(); // an empty buffer changes nothing
    QVERIFY(view->toPlainText().isEmpty());

    page.logBuffer << "abc";
    page.LogSlot();
    QVERIFY(QRegularExpression(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] abc$"))
                .match(view->toPlainText())
                .hasMatch());
    // The buffer is emptied by the move, so a second call leaves the view unchanged.
    QVERIFY(page.logBuffer.str().empty());
    const QString before = view->toPlainText();
    page.LogSlot();
    QCOMPARE(view->toPlainText(), before);

    // More than 4096 lines afterwards: the oldest go.
    QStringList lines;
    for (int i = 0; i < 5000; ++i)
        lines << QStringLiteral("old %1").arg(i);
    // 5000 lines are put in first; after "x\ny" is added, only the last 4096 lines remain. Only
    // the x line carries the prefix; y follows it as it stands.
    view->setPlainText(lines.join('\n'));
    view->moveCursor(QTextCursor::End);
    page.logBuffer << "x\ny";
    page.LogSlot();
    const QStringList after = view->toPlainText().split('\n');
    QCOMPARE(after.size(), 4096);
    QCOMPARE(after.last(), QStringLiteral("y"));
    QVERIFY(after.at(after.size() - 2).endsWith(QStringLiteral("] x")));
    // characterCount counts the document's final paragraph separator, so the end position is one
    // less.
    QCOMPARE(view->textCursor().position(), view->document()->characterCount() - 1);
}

// Each row gives the save path, the warning it must raise, whether the file ends up written, and
// whether the medium is made full.
void TestMainPage::logSave_data()
{
    QTest::addColumn<QString>("path"); // "<dir>" stands for the test's folder
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("full"); // an old file, and no room for the new content

    // The 100000 bytes of 'z' already in the file must be replaced by the log.
    QTest::newRow("saved, old content replaced") << "<dir>/log.txt" << QString() << true << false;
    // An empty name stands for a cancelled dialog: no box and no file.
    QTest::newRow("dialog cancelled") << QString() << QString() << false << false;
    QTest::newRow("a folder") << "<dir>" << QStringLiteral("无法打开文件进行保存") << false << false;
    QTest::newRow("missing folder") << "<dir>/missing/log.txt" << QStringLiteral("无法打开文件进行保存") << false
                                    << false;
    // A device is never replaced by a file.
    QTest::newRow("not a regular file") << "/dev/full" << QStringLiteral("无法打开文件进行保存") << false << false;
    // With the limit in force, the write fails; the old file must stay whole and no temporary file
    // may be left.
    QTest::newRow("the medium is full: the old file kept") << "<dir>/log.txt" << QStringLiteral("日志保存失败") << false
                                                           << true;
}

void TestMainPage::logSave()
{
    QFETCH(QString, path);
    QFETCH(QString, warning);
    QFETCH(bool, saved);
    QFETCH(bool, full);

    path.replace(QStringLiteral("<dir>"), m_dir.path());
    // Skipped on systems that lack /dev/full.
    if (path == QLatin1String("/dev/full") && !QFile::exists(path))
        QSKIP("no /dev/full here");
    const QByteArray oldContent(100000, 'z');
    // The old content is written only for the rows that check it afterwards.
    if (saved || full) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write(oldContent);
        old.close();
    }

    Widget page;
    page.pollTimer->stop();
    page.recv_log_clicked(QStringLiteral("第一行"));
    page.recv_log_clicked(QStringLiteral("second"));
    const QString text = child<QTextBrowser>(page, "text_tester_log")->toPlainText();
    // The fake save dialog returns this queued path.
    m_prompts.fileNames.enqueue(path);

    {
        // The size limit is in force only inside the braces, around the click, and it must have
        // been set up without error.
        std::optional<FileSizeLimit> limit;
        if (full)
            limit.emplace(4);
        QVERIFY(!limit || limit->ok());
        child<QPushButton>(page, "btn_tester_save_log")->click();
    }

    QCOMPARE(m_prompts.count("getSaveFileName"), 1);
    // The dialog's filter string is recorded as its text.
    const FakePrompts::Call dialog = m_prompts.callsOf("getSaveFileName").first();
    QCOMPARE(dialog.title, QStringLiteral("保存日志文件"));
    QCOMPARE(dialog.text, QStringLiteral("Text Files (*.txt);;All Files (*)"));
    if (saved) {
        QCOMPARE(m_prompts.messages(), QStringList{QStringLiteral("日志保存成功")});
        QCOMPARE(m_prompts.callsOf("information").first().title, QStringLiteral("提示"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The saved file holds exactly the view's text, as UTF-8.
        QCOMPARE(QString::fromUtf8(file.readAll()), text);
    } else if (warning.isEmpty()) {
        QVERIFY(m_prompts.messages().isEmpty());
    } else {
        QCOMPARE(m_prompts.count("warning"), 1);
        // Only the start of the warning is fixed, so more text may follow.
        QVERIFY2(m_prompts.messages().first().startsWith(warning), qPrintable(m_prompts.messages().first()));
        QCOMPARE(m_prompts.count("information"), 0);
    }
    if (path == QLatin1String("/dev/full"))
        QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
    if (full) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), oldContent);
        // No temporary file left beside it.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("log.txt*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("log.txt")});
    }
}

QTEST_MAIN(TestMainPage)
#include "tst_mainpage.moc"
