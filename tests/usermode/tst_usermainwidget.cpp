// The user window end to end: its form and page switching, its own link on a
// real pty against the simulated hand, its poll driven tick by tick, its
// warnings answered by scripted prompts and the hand's watchdog on a clock
// moved by hand; and the login opening it.

#include "engineering/dbtableview.h"
#include "engineering/usbotaupdate.h"
#include "links/clock.h"
#include "links/comportserial.h"
#include "links/portnames.h"
#include "links/tavrohandcontroller.h"
#include "shell/loginsettings.h"
#include "shell/loginwidget.h"
#include "shell/seams.h"
#include "shell/statestyle.h"
#include "tests/support/fakeprompts.h"
#include "tools/simhand/simhand.h"
#include "usermode/livetimechart.h"
#include "usermode/navbutton.h"
#include "usermode/pagenavigation.h"
#include "usermode/pressuredisplaywidget.h"
#include "usermode/sensorgridwidget.h"
#include "usermode/usercontrolnewwidget.h"
#include "usermode/usermainwidget.h"
#include "usermode/userplot.h"
#include "usermode/userseletewidget.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QSerialPort>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <mutex>

namespace {

// Generous bound for things that happen on their own (fades, replies); a
// loaded machine may take long, a healthy one never comes near it.
constexpr int kSettleMs = 30000;

QList<int> commands(const QList<SimHand::Request> &requests)
{
    QList<int> out;
    for (const SimHand::Request &r : requests)
        out << r.command;
    return out;
}

template <typename T>
T *child(const QWidget &w, const char *name)
{
    return w.findChild<T *>(QString::fromLatin1(name));
}

QString labelText(const QWidget &w, const char *name)
{
    return child<QLabel>(w, name)->text();
}

QStackedWidget *stack(const QWidget &w)
{
    return child<QStackedWidget>(w, "stackedWidget");
}

NavButton *tab(const UserMainWidget &w, int index)
{
    return child<NavButton>(w, QStringLiteral("pb_usermain_%1").arg(index + 1).toLatin1().constData());
}

// The tabs that are checked, by stack index.
QList<int> checkedTabs(const UserMainWidget &w)
{
    QList<int> out;
    for (int i = 0; i < 4; ++i)
        if (tab(w, i)->isChecked())
            out << i;
    return out;
}

// Whether the switch to `index` has ended: the page is current and its
// fade-in has removed its effect.
bool restsOn(const UserMainWidget &w, int index)
{
    return stack(w)->currentIndex() == index && !stack(w)->currentWidget()->graphicsEffect();
}

QStringList detailTexts(const UserMainWidget &w)
{
    QStringList texts;
    for (const char *name : {"line_detail_pos_deg", "line_detail_pos_range", "line_detail_motor_temp", "line_cur",
                             "line_vel", "line_detail_motor_load"})
        texts << child<QLineEdit>(*w.controlPage, name)->text();
    return texts;
}

QList<int> bytesAsInts(const QByteArray &bytes, int count)
{
    QList<int> out;
    for (int i = 0; i < count; ++i)
        out << (i < bytes.size() ? int(quint8(bytes[i])) : 0);
    return out;
}

// Waits, running the event loop, until the hand has received `count`
// requests of `command` since its requests were last cleared.
bool requested(const SimHand &hand, int command, int count = 1)
{
    return QTest::qWaitFor([&] { return hand.requestCount(quint8(command)) >= count; }, kSettleMs);
}

bool tactileCacheHolds(tavro::TavroHandController &controller, int sensor, const QByteArray &bytes)
{
    const std::vector<uint8_t> block = controller.tactileBlock(sensor);
    return QByteArray(reinterpret_cast<const char *>(block.data()), bytes.size()) == bytes;
}

QByteArray tactilePattern(int sensor, int size)
{
    QByteArray b;
    for (int i = 0; i < size; ++i)
        b.append(char(quint8(sensor * 30 + i)));
    return b;
}

} // namespace

class TestUserMainWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void formAsBuilt();
    void pageSwitching_data();
    void pageSwitching();
    void aLaterClickWins();
    void closingMidFade();

    void connectShowsTheIdentity_data();
    void connectShowsTheIdentity();
    void connectFailuresChangeNothing_data();
    void connectFailuresChangeNothing();
    void disconnectedPollKeepsTheChoice();
    void closingTheWindowClosesThePort();

    void pollTickRequestsAndTheirEffectOneTickLater_data();
    void pollTickRequestsAndTheirEffectOneTickLater();
    void jointDetails_data();
    void jointDetails();
    void commandFiftyRepliesFeedThePlot_data();
    void commandFiftyRepliesFeedThePlot();
    void lostLink_data();
    void lostLink();
    void slidersStandWhereTheHandStands();

    void registerRowValues_data();
    void registerRowValues();
    void parameterPageShowsTheJointsRegisters_data();
    void parameterPageShowsTheJointsRegisters();

    void loginOpensAWorkingUserWindow();

private:
    // Fills the port list with a tick, picks the port and presses "连接"
    // (the window's own poll timer is stopped: the test ticks).
    bool connectTo(UserMainWidget &w, const QString &portName);
    // One poll tick, then waits until the hand's replies to it are in (the
    // current reply comes last on every page but the pressure page).
    bool tickAndSettle(UserMainWidget &w);
    // Clicks the tab of `index` and waits until its page rests.
    bool showTab(UserMainWidget &w, int index);
    static bool isDisconnected(const UserMainWidget &w);

    tavro::ManualClock m_clock;
    tavro::ScopedClock m_clockGuard{m_clock};
    FakePrompts m_prompts;
    QTemporaryDir m_dir;
    std::unique_ptr<seams::ScopedActionFolder> m_folder;
    // The pty names each case adds to the port list, gone after the case.
    std::unique_ptr<tavro::ScopedExtraPortNames> m_ports;
};

void TestUserMainWidget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_folder = std::make_unique<seams::ScopedActionFolder>(m_dir.path());
}

void TestUserMainWidget::cleanupTestCase()
{
    m_folder.reset();
}

void TestUserMainWidget::init()
{
    m_prompts.clear();
    m_prompts.onWarning = nullptr;
    m_ports = std::make_unique<tavro::ScopedExtraPortNames>(QStringList());
}

void TestUserMainWidget::cleanup()
{
    m_prompts.onWarning = nullptr;
    m_ports.reset();
}

bool TestUserMainWidget::connectTo(UserMainWidget &w, const QString &portName)
{
    w.pollTimer->stop();
    if (!tavro::PortNames::extra().contains(portName))
        tavro::PortNames::addExtra({portName});
    w.user_main_update();
    auto *combo = child<QComboBox>(w, "combo_serial_list");
    const int i = combo->findText(portName);
    if (i < 0)
        return false;
    combo->setCurrentIndex(i);
    child<QPushButton>(w, "btn_connect")->click();
    return w.connected;
}

bool TestUserMainWidget::tickAndSettle(UserMainWidget &w)
{
    w.controller->replyFlags[10] = -1;
    w.user_main_update();
    if (!w.connected)
        return false;
    return QTest::qWaitFor([&] { return w.controller->replyFlags[10].load() == 1; }, kSettleMs);
}

bool TestUserMainWidget::showTab(UserMainWidget &w, int index)
{
    tab(w, index)->click();
    return QTest::qWaitFor([&] { return restsOn(w, index); }, kSettleMs);
}

bool TestUserMainWidget::isDisconnected(const UserMainWidget &w)
{
    return !w.connected && !w.port->isOpen() && !w.controlPage->deviceOnline && !w.otaPage->deviceOnline
           && child<QPushButton>(w, "btn_connect")->isEnabled() && !child<QPushButton>(w, "btn_disconnect")->isEnabled()
           && child<QComboBox>(w, "combo_serial_list")->isEnabled()
           && child<QComboBox>(w, "combo_baudrate_list")->isEnabled()
           && labelText(w, "label_connect_state") == QStringLiteral("设备离线")
           && child<QLabel>(w, "label_connect_state")->styleSheet() == QString::fromLatin1(statestyle::kOffline);
}

// ---------------------------------------------------------------- form and pages

void TestUserMainWidget::formAsBuilt()
{
    UserMainWidget w;
    QCOMPARE(w.objectName(), QStringLiteral("UserMainWidget"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Kavrin RudiVod"));
    QCOMPARE(w.size(), QSize(1046, 741));
    QCOMPARE(child<QWidget>(w, "widget_2")->minimumWidth(), 260);
    QCOMPARE(child<QWidget>(w, "widget_2")->maximumWidth(), 260);

    const QList<QPair<const char *, QString>> texts{
        {"groupBox", "连接"},          {"groupBox_4", "状态"},         {"groupBox_2", "功能"},
        {"label", "端口号："},         {"label_2", "波特率："},        {"label_3", "连接状态："},
        {"label_connect_state", "未连接"}, {"btn_connect", "连接"},    {"btn_disconnect", "断开"},
        {"label_43", "设备型号："},    {"label_44", "软件版本："},     {"label_45", "硬件版本："},
        {"label_46", "使能状态："},    {"label_4", "设备 ID ："},      {"label_6", "故障码："},
        {"label_5", "序列号："},       {"btn_open_action", "打开配置"}, {"btn_update_actions", "刷新配置"},
        {"btn_save_current_pos", "保存当前位置"}, {"btn_initial_position", "回到初始位置"},
    };
    for (const auto &[name, text] : texts) {
        QObject *o = w.findChild<QObject *>(QString::fromLatin1(name));
        QVERIFY2(o, name);
        const QString shown = qobject_cast<QGroupBox *>(o) ? static_cast<QGroupBox *>(o)->title()
                              : qobject_cast<QLabel *>(o) ? static_cast<QLabel *>(o)->text()
                                                           : static_cast<QPushButton *>(o)->text();
        QCOMPARE(shown, text);
    }
    // The value labels start empty and show what the hand sends as plain text.
    for (const char *name : {"label_device_type", "label_sw_ver", "label_hw_ver", "label_enable_state",
                             "label_device_id", "label_error", "label_port"}) {
        QVERIFY2(labelText(w, name).isEmpty(), name);
        QCOMPARE(child<QLabel>(w, name)->textFormat(), Qt::PlainText);
    }
    auto *baud = child<QComboBox>(w, "combo_baudrate_list");
    QCOMPARE(baud->count(), 1);
    QCOMPARE(baud->currentText(), QStringLiteral("460800"));

    // The tabs, their look, and the pages behind them in stack order.
    QCOMPARE(w.navButtons.size(), 4);
    const QList<int> xs{1, 90, 180, 270};
    for (int i = 0; i < 4; ++i) {
        NavButton *b = w.navButtons.at(i);
        QCOMPARE(b, tab(w, i));
        QCOMPARE(b->text(), pagenavigation::tabTexts().at(i));
        QCOMPARE(b->geometry(), QRect(xs.at(i), 0, 90, 50));
        QCOMPARE(b->font().pixelSize(), 15);
        QCOMPARE(b->font().weight(), QFont::Bold);
        QCOMPARE(b->normalBgColor(), QColor(41, 41, 41));
        QCOMPARE(b->hoverBgColor(), QColor(6, 64, 119));
        QCOMPARE(b->checkBgColor(), QColor(16, 104, 154));
        QCOMPARE(b->checkTextColor(), QColor(Qt::white));
        QCOMPARE(b->textAlign(), NavButton::TextAlign_Center);
        QVERIFY(!b->showLine());
    }
    QCOMPARE(stack(w)->count(), 4);
    QCOMPARE(stack(w)->widget(0), static_cast<QWidget *>(w.controlPage));
    QCOMPARE(stack(w)->widget(1), static_cast<QWidget *>(w.parameterPage));
    QCOMPARE(stack(w)->widget(2), static_cast<QWidget *>(w.pressurePage));
    QCOMPARE(stack(w)->widget(3), static_cast<QWidget *>(w.otaPage));

    // Page 0, its tab checked, disconnected, the poll running.
    QCOMPARE(stack(w)->currentIndex(), 0);
    QCOMPARE(checkedTabs(w), QList<int>{0});
    QVERIFY(child<QPushButton>(w, "btn_connect")->isEnabled());
    QVERIFY(!child<QPushButton>(w, "btn_disconnect")->isEnabled());
    QVERIFY(!w.connected);
    QVERIFY(w.pollTimer->isActive());
    QCOMPARE(w.pollTimer->interval(), 300);
    QCOMPARE(w.matrixId.load(), 1);
    QVERIFY(w.portName.isEmpty());
    QVERIFY(!w.otaPage->deviceOnline);
}

void TestUserMainWidget::pageSwitching_data()
{
    QTest::addColumn<QList<int>>("clicks"); // tabs clicked, each after the last switch rested
    QTest::newRow("参数 shows the parameter page") << QList<int>{1};
    QTest::newRow("压力矩阵 shows the pressure page") << QList<int>{2};
    QTest::newRow("OTA shows the upgrade page") << QList<int>{3};
    QTest::newRow("the tab shown fades out and in again") << QList<int>{0};
    QTest::newRow("there and back") << QList<int>{3, 0};
    QTest::newRow("every tab in turn") << QList<int>{1, 2, 3, 0, 2};
}

void TestUserMainWidget::pageSwitching()
{
    QFETCH(QList<int>, clicks);
    UserMainWidget w;
    w.pollTimer->stop();
    w.show();

    for (int target : clicks) {
        QWidget *before = stack(w)->currentWidget();
        tab(w, target)->click();
        // The fade-out has begun on the page shown; nothing has switched yet.
        auto *out = qobject_cast<QGraphicsOpacityEffect *>(before->graphicsEffect());
        QVERIFY(out);
        QCOMPARE(stack(w)->currentWidget(), before);

        QVERIFY(QTest::qWaitFor([&] { return restsOn(w, target); }, kSettleMs));
        QCOMPARE(checkedTabs(w), QList<int>{target});
        // A page left behind keeps its faded-out effect while hidden.
        if (before != stack(w)->currentWidget()) {
            auto *kept = qobject_cast<QGraphicsOpacityEffect *>(before->graphicsEffect());
            QVERIFY(kept);
            QCOMPARE(kept->opacity(), 0.0);
        }
    }
}

void TestUserMainWidget::aLaterClickWins()
{
    UserMainWidget w;
    w.pollTimer->stop();
    w.show();

    // A second click during the fade-out ends that fade unfinished; only the
    // second switch happens.
    tab(w, 1)->click();
    tab(w, 2)->click();
    QVERIFY(QTest::qWaitFor([&] { return restsOn(w, 2); }, kSettleMs));
    QCOMPARE(checkedTabs(w), QList<int>{2});

    // A click during the fade-in of the page just shown fades it out again.
    tab(w, 3)->click();
    QVERIFY(QTest::qWaitFor([&] { return stack(w)->currentIndex() == 3; }, kSettleMs));
    tab(w, 0)->click();
    QVERIFY(QTest::qWaitFor([&] { return restsOn(w, 0); }, kSettleMs));
    QCOMPARE(checkedTabs(w), QList<int>{0});

    // Nothing of the ended fades comes back later.
    QTimer later;
    later.setSingleShot(true);
    QSignalSpy laterSpy(&later, &QTimer::timeout);
    later.start(4 * pagenavigation::kFadeMs);
    QVERIFY(laterSpy.wait(kSettleMs));
    QVERIFY(restsOn(w, 0));
    QCOMPARE(checkedTabs(w), QList<int>{0});
}

void TestUserMainWidget::closingMidFade()
{
    for (int phase = 0; phase < 2; ++phase) {
        auto *w = new UserMainWidget;
        QPointer<UserMainWidget> guard(w);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        tab(*w, 2)->click();
        if (phase == 1) // during the fade-in
            QVERIFY(QTest::qWaitFor([&] { return stack(*w)->currentIndex() == 2; }, kSettleMs));
        w->close();
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, kSettleMs));
    }
    // The animation clock runs on; no step of a fade reaches a closed window
    // (the sanitizers would report it).
    QTimer later;
    later.setSingleShot(true);
    QSignalSpy laterSpy(&later, &QTimer::timeout);
    later.start(4 * pagenavigation::kFadeMs);
    QVERIFY(laterSpy.wait(kSettleMs));
}

// ---------------------------------------------------------------- connect

void TestUserMainWidget::connectShowsTheIdentity_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("model");
    QTest::addColumn<QList<int>>("sw");
    QTest::addColumn<QList<int>>("hw");
    QTest::addColumn<int>("enabled");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QStringList>("labels"); // model, sw, hw, enable, id, fault, serial

    QTest::newRow("enabled hand, serial of 19 characters")
        << 1 << 3 << QList<int>{1, 2, 3} << QList<int>{4, 5, 6} << 1 << QByteArray("TH2024A0000000000042") << 0
        << QStringList{"3", "1.2.3", "4.5.6", "使能", "1", "0", "TH2024A000000000004"};
    QTest::newRow("disabled hand with a fault, short serial")
        << 515 << 0 << QList<int>{2, 10, 255} << QList<int>{0, 0, 1} << 0 << QByteArray("SN-7") << 0x21
        << QStringList{"0", "2.10.255", "0.0.1", "失能", "515", "33", "SN-7"};
    QTest::newRow("serial that looks like markup stays text")
        << 1 << 1 << QList<int>{1, 0, 0} << QList<int>{1, 0, 0} << 1 << QByteArray("<b>x</b>&amp;") << 0
        << QStringList{"1", "1.0.0", "1.0.0", "使能", "1", "0", "<b>x</b>&amp;"};
}

void TestUserMainWidget::connectShowsTheIdentity()
{
    QFETCH(int, id);
    QFETCH(int, model);
    QFETCH(QList<int>, sw);
    QFETCH(QList<int>, hw);
    QFETCH(int, enabled);
    QFETCH(QByteArray, serial);
    QFETCH(int, fault);
    QFETCH(QStringList, labels);

    SimHand hand{quint16(id)};
    hand.setModel(quint8(model));
    hand.setSoftwareVersion(quint8(sw[0]), quint8(sw[1]), quint8(sw[2]));
    hand.setHardwareVersion(quint8(hw[0]), quint8(hw[1]), quint8(hw[2]));
    hand.setEnabled(enabled);
    hand.setSerialNumber(serial);
    hand.setErrorCode(quint16(fault));
    for (int j = 1; j <= 10; ++j)
        hand.setPositionRange(j, quint16(170 + j));

    UserMainWidget w;
    QVERIFY(hand.isValid());
    QVERIFY(connectTo(w, hand.portName()));

    // The handshake, then the serial number and ranges (each waited for),
    // then the fault code.
    QVERIFY(requested(hand, 13));
    QCOMPARE(commands(hand.requests()), (QList<int>{205, 194, 16, 13}));
    // The connect shows what came in during its waits; replies that missed
    // them (a loaded machine) are shown by the ticks after they came.
    QVERIFY(QTest::qWaitFor(
        [&] { return tickAndSettle(w) && !w.handshakeAwaited && !w.serialAwaited; }, kSettleMs));
    QCOMPARE(labelText(w, "label_device_type"), labels[0]);
    QCOMPARE(labelText(w, "label_sw_ver"), labels[1]);
    QCOMPARE(labelText(w, "label_hw_ver"), labels[2]);
    QCOMPARE(labelText(w, "label_enable_state"), labels[3]);
    QCOMPARE(labelText(w, "label_device_id"), labels[4]);
    QCOMPARE(labelText(w, "label_port"), labels[6]);
    QCOMPARE(labelText(w, "label_connect_state"), QStringLiteral("设备在线"));
    QCOMPARE(child<QLabel>(w, "label_connect_state")->styleSheet(), QString::fromLatin1(statestyle::kOnline));
    QVERIFY(!child<QPushButton>(w, "btn_connect")->isEnabled());
    QVERIFY(child<QPushButton>(w, "btn_disconnect")->isEnabled());
    QVERIFY(!child<QComboBox>(w, "combo_serial_list")->isEnabled());
    QVERIFY(!child<QComboBox>(w, "combo_baudrate_list")->isEnabled());
    QCOMPARE(w.portName, hand.portName());
    QCOMPARE(w.controller->notifyMode, 1);
    // The upgrade page learns what the labels show.
    QVERIFY(w.otaPage->deviceOnline);
    QCOMPARE(w.otaPage->softwareVersion, labels[1]);
    QCOMPARE(w.otaPage->hardwareVersion, labels[2]);
    QCOMPARE(w.otaPage->serialNumber, labels[6]);
    // The details of joint 1 show the range the connect asked for.
    QCOMPARE(child<QLineEdit>(*w.controlPage, "line_detail_pos_range")->text(), QStringLiteral("171"));
    QVERIFY(m_prompts.calls.isEmpty());

    // The connect asks the fault code without waiting for it; the poll
    // shows it once it is in.
    QVERIFY(tickAndSettle(w));
    w.user_main_update();
    QCOMPARE(labelText(w, "label_error"), labels[5]);

    // "断开": offline everywhere, the port closed, the values left standing.
    child<QPushButton>(w, "btn_disconnect")->click();
    QVERIFY(isDisconnected(w));
    QCOMPARE(labelText(w, "label_device_id"), labels[4]);
    QCOMPARE(labelText(w, "label_port"), labels[6]);
    QVERIFY(m_prompts.calls.isEmpty());
    // And it connects again.
    QVERIFY(connectTo(w, hand.portName()));
}

void TestUserMainWidget::connectFailuresChangeNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("no such port") << "missing";
    QTest::newRow("port held by another program") << "held";
}

void TestUserMainWidget::connectFailuresChangeNothing()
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
        QVERIFY(other.open(QIODevice::ReadWrite));
    }
    {
        UserMainWidget w;
        QVERIFY(!connectTo(w, name));
        QCOMPARE(child<QComboBox>(w, "combo_serial_list")->currentText(), name);
        QVERIFY(!w.port->isOpen());
        QVERIFY(w.portName.isEmpty());
        QCOMPARE(labelText(w, "label_connect_state"), QStringLiteral("未连接"));
        QVERIFY(child<QPushButton>(w, "btn_connect")->isEnabled());
        QVERIFY(!child<QPushButton>(w, "btn_disconnect")->isEnabled());
        QVERIFY(!w.otaPage->deviceOnline);
        w.user_main_update();
        QVERIFY(m_prompts.calls.isEmpty());
    }
    QVERIFY(hand.requests().isEmpty());
    other.close();
}

void TestUserMainWidget::disconnectedPollKeepsTheChoice()
{
    UserMainWidget w;
    w.pollTimer->stop();
    auto *combo = child<QComboBox>(w, "combo_serial_list");
    auto items = [combo] {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    };

    w.user_main_update();
    const QStringList system = tavro::PortNames::available();
    QCOMPARE(items(), system);
    QCOMPARE(child<QLabel>(w, "label_connect_state")->styleSheet(), QString::fromLatin1(statestyle::kOffline));

    {
        // A port plugged in shows at the next tick; a choice survives ticks
        // while the set of ports stays.
        tavro::ScopedExtraPortNames plugged({QStringLiteral("/dev/pts/test-a"), QStringLiteral("/dev/pts/test-b")});
        w.user_main_update();
        QCOMPARE(items(), tavro::PortNames::available());
        combo->setCurrentIndex(combo->findText(QStringLiteral("/dev/pts/test-b")));
        w.user_main_update();
        w.user_main_update();
        QCOMPARE(combo->currentText(), QStringLiteral("/dev/pts/test-b"));
    }

    // A changed set refills the box.
    tavro::ScopedExtraPortNames other({QStringLiteral("/dev/pts/test-c")});
    w.user_main_update();
    QCOMPARE(items(), tavro::PortNames::available());
    QVERIFY(m_prompts.calls.isEmpty());
}

void TestUserMainWidget::closingTheWindowClosesThePort()
{
    SimHand hand;
    QVERIFY(hand.isValid());
    {
        UserMainWidget w;
        QVERIFY(connectTo(w, hand.portName()));
    }
    // The port is free again: nobody holds it.
    QSerialPort again;
    again.setPortName(hand.portName());
    QVERIFY(again.open(QIODevice::ReadWrite));
    again.close();

    // Closed while disconnected, too.
    { UserMainWidget w; }
}

// ---------------------------------------------------------------- poll

void TestUserMainWidget::pollTickRequestsAndTheirEffectOneTickLater_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QList<int>>("requests");
    const QList<int> status{205, 9, 13, 12, 41, 26, 10};
    QTest::newRow("control page") << 0 << status;
    QTest::newRow("parameter page") << 1 << status;
    QTest::newRow("pressure page asks the tactile blocks") << 2 << (status + QList<int>{18, 19, 20});
    QTest::newRow("upgrade page") << 3 << status;
}

void TestUserMainWidget::pollTickRequestsAndTheirEffectOneTickLater()
{
    QFETCH(int, page);
    QFETCH(QList<int>, requests);

    SimHand hand;
    for (int s = 1; s <= 7; ++s)
        hand.setTactile(s, QByteArray(s <= 5 ? 16 : 25, char(1)));
    UserMainWidget w;
    QVERIFY(connectTo(w, hand.portName()));
    if (page != 0)
        QVERIFY(showTab(w, page));
    QVERIFY(tickAndSettle(w));
    if (page == 2)
        QVERIFY(QTest::qWaitFor([&] { return tactileCacheHolds(*w.controller, 7, QByteArray(25, char(1))); },
                                kSettleMs));

    for (int j = 1; j <= 10; ++j)
        hand.setPosition(j, quint16(100 * j + 7));
    hand.setErrorCode(0x1a);
    hand.setEnabled(0);
    for (int s = 1; s <= 7; ++s)
        hand.setTactile(s, tactilePattern(s, s <= 5 ? 16 : 25));
    hand.clearRequests();

    // One tick: its requests, none waited for.
    w.controller->replyFlags[10] = -1;
    w.user_main_update();
    QVERIFY(w.controlPage->deviceOnline);
    QVERIFY(requested(hand, requests.last()));
    QCOMPARE(commands(hand.requests()), requests);
    for (const SimHand::Request &r : hand.requests())
        QVERIFY(r.data.isEmpty());

    // Their replies come in while the event loop runs.
    QVERIFY(QTest::qWaitFor([&] { return w.controller->replyFlags[10].load() == 1; }, kSettleMs));
    if (page == 2)
        QVERIFY(QTest::qWaitFor([&] { return tactileCacheHolds(*w.controller, 7, tactilePattern(7, 25)); },
                                kSettleMs));

    // The next tick shows them. The hand answers it nothing, so all it shows
    // came with the replies to the tick before.
    hand.setGlobalBehaviour(SimHand::Behaviour::silence());
    hand.clearRequests();
    w.user_main_update();
    for (int j = 1; j <= 10; ++j)
        QCOMPARE(labelText(*w.controlPage, QStringLiteral("label_pos_%1").arg(j).toLatin1().constData()),
                 QString::number(100 * j + 7));
    QCOMPARE(w.controlPage->faultCode(), 0x1a);
    QCOMPARE(labelText(w, "label_error"), QStringLiteral("26"));
    QCOMPARE(labelText(w, "label_enable_state"), QStringLiteral("失能"));
    for (int s = 1; s <= 7; ++s) {
        const int size = s <= 5 ? 16 : 25;
        const QList<int> shown = w.pressurePage->grid(s)->values();
        QCOMPARE(shown, page == 2 ? bytesAsInts(tactilePattern(s, size), size) : QList<int>(size, 0));
    }
    QVERIFY(requested(hand, requests.last()));
    QCOMPARE(commands(hand.requests()), requests);
    QVERIFY(w.connected);
    QVERIFY(m_prompts.calls.isEmpty());
}

void TestUserMainWidget::jointDetails_data()
{
    QTest::addColumn<int>("joint");    // the control page's detail joint
    QTest::addColumn<int>("raw");      // the hand's position of that joint
    QTest::addColumn<QStringList>("details");

    // Angle, range, temperature, speed, current, load. The hand sends its
    // loads as words; the controller keeps them as floats.
    QTest::newRow("joint 2 at 4096 is 0 degrees") << 2 << 4096 << QStringList{"0.00", "182", "-5", "0", "602", "1234"};
    QTest::newRow("joint 2 at 0 is -100 degrees") << 2 << 0 << QStringList{"-100.00", "182", "-5", "0", "602", "1234"};
    QTest::newRow("joint 1 at 2048") << 1 << 2048 << QStringList{"20.00", "181", "33", "0", "601", "1234"};
    QTest::newRow("joint 4 at 1024") << 4 << 1024 << QStringList{"-9.00", "184", "33", "0", "604", "1234"};
    QTest::newRow("joint 0 shows zeros") << 0 << 0 << QStringList{"0.00", "0", "0", "0", "0", "0"};
    QTest::newRow("joint 11 shows zeros") << 11 << 0 << QStringList{"0.00", "0", "0", "0", "0", "0"};
}

void TestUserMainWidget::jointDetails()
{
    QFETCH(int, joint);
    QFETCH(int, raw);
    QFETCH(QStringList, details);

    SimHand hand;
    for (int j = 1; j <= 10; ++j) {
        hand.setPositionRange(j, quint16(180 + j));
        hand.setTemperature(j, 33);
        hand.setCurrent(j, quint16(600 + j));
        hand.setLoad(j, 1234);
    }
    hand.setTemperature(2, -5);
    if (joint >= 1 && joint <= 10)
        hand.setPosition(joint, quint16(raw));
    UserMainWidget w;
    QVERIFY(connectTo(w, hand.portName()));
    w.controlPage->detailJoint = joint;
    w.controlPage->plot->plotting = true;
    QVERIFY(tickAndSettle(w));
    w.controlPage->plot->currentChart()->clear();
    QVERIFY(tickAndSettle(w));

    QCOMPARE(detailTexts(w), details);
    // The current goes to the plot's current chart while it plots.
    QCOMPARE(w.controlPage->plot->currentChart()->series()->count(), 1);
    QCOMPARE(w.controlPage->plot->currentChart()->series()->at(0).y(), details[4].toDouble());
}

void TestUserMainWidget::commandFiftyRepliesFeedThePlot_data()
{
    QTest::addColumn<int>("plotJoint");
    QTest::newRow("joint 3") << 3;
    QTest::newRow("joint 10") << 10;
    QTest::newRow("joint 0 feeds zeros") << 0;
    QTest::newRow("joint 11 feeds zeros") << 11;
}

void TestUserMainWidget::commandFiftyRepliesFeedThePlot()
{
    QFETCH(int, plotJoint);

    SimHand hand;
    for (int j = 1; j <= 10; ++j) {
        hand.setSpeed(j, quint16(50 + j));
        hand.setCurrent(j, quint16(255 * j));
    }
    UserMainWidget w;
    QVERIFY(connectTo(w, hand.portName()));
    w.controlPage->plotJoint = plotJoint;
    w.controlPage->plot->plotting = true;

    std::vector<uint16_t> values;
    for (int j = 1; j <= 10; ++j)
        values.push_back(uint16_t(1000 + j));
    values.insert(values.end(), 10, 2000);
    values.insert(values.end(), 10, 100);
    w.controller->replyFlags[50] = -1;
    QVERIFY(w.controller->setPositionsWithSpeeds(values));
    QVERIFY(QTest::qWaitFor([&] { return w.controller->replyFlags[50].load() == 1; }, kSettleMs));

    UserPlot *plot = w.controlPage->plot;
    QCOMPARE(plot->positionChart()->series()->count(), 1);
    const bool valid = plotJoint >= 1 && plotJoint <= 10;
    QCOMPARE(plot->positionChart()->series()->at(0).y(), valid ? 1000.0 + plotJoint : 0.0);
    QCOMPARE(plot->speedChart()->series()->at(0).y(), valid ? 2000.0 : 0.0);
    QCOMPARE(plot->currentChart()->series()->at(0).y(), valid ? 255.0 * plotJoint : 0.0);
}

// ---------------------------------------------------------------- lost link

void TestUserMainWidget::lostLink_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<qint64>("silentMs");
    QTest::addColumn<QString>("warning"); // empty: the link holds

    QTest::newRow("port lost") << "vanish" << qint64(0) << QStringLiteral("串口已断开");
    QTest::newRow("hand silent past 15 s") << "silence" << qint64(15001) << QStringLiteral("设备掉线");
    QTest::newRow("hand silent for exactly 15 s") << "silence" << qint64(15000) << QString();
    QTest::newRow("port where nothing answers: the first tick") << "mute" << qint64(0) << QStringLiteral("设备掉线");
}

void TestUserMainWidget::lostLink()
{
    QFETCH(QString, how);
    QFETCH(qint64, silentMs);
    QFETCH(QString, warning);

    SimHand hand;
    if (how == QLatin1String("mute"))
        hand.setGlobalBehaviour(SimHand::Behaviour::silence());
    UserMainWidget w;
    QVERIFY(connectTo(w, hand.portName()));
    if (how == QLatin1String("mute")) {
        // Connected all the same, showing what the controller had.
        QCOMPARE(labelText(w, "label_connect_state"), QStringLiteral("设备在线"));
        QCOMPARE(labelText(w, "label_device_id"), QStringLiteral("2047"));
        QCOMPARE(labelText(w, "label_device_type"), QStringLiteral("0"));
        QVERIFY(labelText(w, "label_sw_ver").isEmpty());
        QVERIFY(labelText(w, "label_port").isEmpty());
        // An open port is no hand: the next tick finds none.
    } else {
        QVERIFY(tickAndSettle(w));
    }
    QVERIFY(m_prompts.calls.isEmpty());

    // At the warning the link is down already; a tick that comes while the
    // box is open finds the window disconnected and raises nothing more.
    bool downAtWarning = false;
    m_prompts.onWarning = [&](const QString &) {
        downAtWarning = isDisconnected(w);
        w.user_main_update();
    };

    if (how == QLatin1String("vanish")) {
        hand.vanish();
        QVERIFY(QTest::qWaitFor([&] { return !w.port->isOpen(); }, kSettleMs));
        QVERIFY(w.connected); // only the poll notices
    } else {
        hand.setGlobalBehaviour(SimHand::Behaviour::silence());
        m_clock.advance(silentMs);
    }

    w.user_main_update();
    if (warning.isEmpty()) {
        QVERIFY(m_prompts.calls.isEmpty());
        QVERIFY(w.connected);
        // One millisecond more and it drops.
        m_clock.advance(1);
        warning = QStringLiteral("设备掉线");
        w.user_main_update();
    }
    QCOMPARE(m_prompts.messages(), QStringList{warning});
    QCOMPARE(m_prompts.calls.first().title, QStringLiteral("警告"));
    QVERIFY(downAtWarning);
    QVERIFY(isDisconnected(w));

    m_prompts.onWarning = nullptr;
    w.user_main_update();
    w.user_main_update();
    QCOMPARE(m_prompts.calls.size(), 1);
}

// After "连接" the sliders stand where the hand stands: the running poll's
// first position reading sets them, beside readouts that show the same, and
// no joint is commanded for it; later readings leave the sliders to the user,
// and a connect to another hand sets them again.
void TestUserMainWidget::slidersStandWhereTheHandStands()
{
    SimHand first; // in its initial pose, 4000 and 2048
    SimHand second;
    for (int j = 1; j <= 10; ++j)
        second.setPosition(j, quint16(300 * j + 11));
    UserMainWidget w;
    const auto sliders = [&w] {
        QList<int> out;
        for (int j = 1; j <= 10; ++j)
            out << w.controlPage->jointSlider(j)->value();
        return out;
    };
    const auto readouts = [&w] {
        QList<int> out;
        for (int j = 1; j <= 10; ++j)
            out << w.controlPage->positionLabel(j)->text().toInt();
        return out;
    };
    const auto standing = [](const SimHand &hand) {
        QList<int> out;
        for (quint16 p : hand.positions())
            out << p;
        return out;
    };
    // Commands that move a joint or its motor.
    const auto moves = [](const SimHand &hand) {
        QList<int> out;
        for (const SimHand::Request &r : hand.requests())
            if (QList<int>{6, 8, 22, 50}.contains(r.command))
                out << r.command;
        return out;
    };

    for (SimHand *hand : {&first, &second}) {
        if (w.connected)
            child<QPushButton>(w, "btn_disconnect")->click();
        const QList<int> stands = standing(*hand);
        QVERIFY(connectTo(w, hand->portName()));
        // Before the hand has reported, a touch of a slider sends nothing.
        QSlider *slider = w.controlPage->jointSlider(5);
        QVERIFY(!slider->isEnabled());
        QTest::keyClick(slider, Qt::Key_Home);
        w.pollTimer->start(UserMainWidget::kPollMs);
        QVERIFY(QTest::qWaitFor([&] { return sliders() == stands; }, kSettleMs));
        QCOMPARE(readouts(), stands);
        QVERIFY(slider->isEnabled());
        QCOMPARE(standing(*hand), stands);
        QCOMPARE(moves(*hand), QList<int>());
    }

    // "断开" before the hand reported frees the sliders for the next hand.
    child<QPushButton>(w, "btn_disconnect")->click();
    w.pollTimer->stop();
    QVERIFY(connectTo(w, second.portName()));
    QVERIFY(!w.controlPage->jointSlider(1)->isEnabled());
    child<QPushButton>(w, "btn_disconnect")->click();
    QVERIFY(w.controlPage->jointSlider(1)->isEnabled());
    QVERIFY(connectTo(w, second.portName()));
    w.pollTimer->start(UserMainWidget::kPollMs);
    QVERIFY(QTest::qWaitFor([&] { return w.controlPage->jointSlider(1)->isEnabled(); }, kSettleMs));

    second.setPosition(3, 1234);
    QVERIFY(QTest::qWaitFor([&] { return w.controlPage->positionLabel(3)->text() == QStringLiteral("1234"); },
                            kSettleMs));
    QCOMPARE(w.controlPage->jointSlider(3)->value(), 911);
    QCOMPARE(moves(second), QList<int>());
    QVERIFY(m_prompts.calls.isEmpty());
}

// ---------------------------------------------------------------- registers

void TestUserMainWidget::registerRowValues_data()
{
    QTest::addColumn<int>("joint");
    QTest::addColumn<int>("recordJoint"); // whose record it is (its length and layout)
    QTest::addColumn<int>("cut");         // entries taken off the record's end
    QTest::addColumn<bool>("rows");       // whether the joint's rows get values

    QTest::newRow("3606 joint 1, 40 entries") << 1 << 1 << 0 << true;
    QTest::newRow("3606 joint 10") << 10 << 10 << 0 << true;
    QTest::newRow("2304 joint 4, 26 entries") << 4 << 4 << 0 << true;
    QTest::newRow("2304 joint 9") << 9 << 9 << 0 << true;
    QTest::newRow("26 entries for a 3606 joint: nothing") << 2 << 7 << 0 << false;
    QTest::newRow("40 entries for a 2304 joint: nothing") << 7 << 2 << 0 << false;
    QTest::newRow("one entry short: nothing") << 3 << 3 << 1 << false;
    QTest::newRow("a single entry: nothing") << 9 << 9 << 25 << false;
    QTest::newRow("joint 0: nothing") << 0 << 1 << 0 << false;
    QTest::newRow("joint 11: nothing") << 11 << 1 << 0 << false;
}

void TestUserMainWidget::registerRowValues()
{
    QFETCH(int, joint);
    QFETCH(int, recordJoint);
    QFETCH(int, cut);
    QFETCH(bool, rows);

    // The hand's own record: every register a distinct value.
    SimHand hand;
    for (int address : simhand::registerAddresses(recordJoint))
        hand.setRegister(address <= 6 ? 0 : recordJoint, address,
                         simhand::isWideRegister(recordJoint, address) ? 300 + address : 100 + address);
    const QVector<int> dense = hand.record(recordJoint);
    std::vector<int> record(dense.begin(), dense.end() - cut);

    const std::vector<int> values = UserMainWidget::registerRowValues(joint, record);
    if (!rows) {
        QVERIFY(values.empty());
        return;
    }
    const QList<int> addresses = UserSeleteWidget::registerAddresses(joint);
    QCOMPARE(int(values.size()), addresses.size());
    for (int i = 0; i < addresses.size(); ++i)
        QCOMPARE(values[size_t(i)], hand.registerValue(addresses[i] <= 6 ? 0 : joint, addresses[i]));
}

void TestUserMainWidget::parameterPageShowsTheJointsRegisters_data()
{
    QTest::addColumn<int>("before");   // joint whose record the controller holds already
    QTest::addColumn<int>("joint");    // joint chosen on the page
    QTest::addColumn<bool>("answers"); // whether the hand answers the window's read
    QTest::addColumn<int>("shown");    // whose registers the rows show; 0: none

    QTest::newRow("3606 joint 2") << 2 << 2 << true << 2;
    QTest::newRow("2304 joint 9") << 9 << 9 << true << 9;
    QTest::newRow("silent hand, 2304 record left for a 3606 joint") << 4 << 2 << false << 0;
    QTest::newRow("silent hand, 3606 record left for a 2304 joint") << 3 << 7 << false << 0;
    QTest::newRow("silent hand, the record as it stood") << 3 << 5 << false << 3;
}

void TestUserMainWidget::parameterPageShowsTheJointsRegisters()
{
    QFETCH(int, before);
    QFETCH(int, joint);
    QFETCH(bool, answers);
    QFETCH(int, shown);

    SimHand hand;
    for (int j = 1; j <= 10; ++j)
        for (int address : simhand::registerAddresses(j))
            if (address > 6)
                hand.setRegister(j, address, simhand::isWideRegister(j, address) ? 1000 * j + address : 10 * j + address);
    for (int address = 0; address <= 6; ++address)
        hand.setRegister(0, address, 200 + address);

    UserMainWidget w;
    QVERIFY(connectTo(w, hand.portName()));

    // The controller holds the record of `before` first. The window's own read
    // waits 100 ms at most; so that a late reply on a loaded machine can't
    // change what the rows show, the hand answers it with the same record.
    hand.setRecordJoint(before);
    w.controller->readStatusRecord(before);
    QVERIFY(QTest::qWaitFor([&] { return w.controller->replyFlags[208].load() == 1; }, kSettleMs));
    if (!answers)
        hand.setBehaviour(208, SimHand::Behaviour::silence());
    hand.clearRequests();

    QTreeWidget *tree = w.parameterPage->tree();
    tree->setCurrentItem(tree->topLevelItem(joint - 1));
    QVERIFY(requested(hand, 208));
    QCOMPARE(commands(hand.requests()), QList<int>{208});

    auto *model = qobject_cast<QStandardItemModel *>(w.parameterPage->table()->model());
    const QList<int> addresses = UserSeleteWidget::registerAddresses(joint);
    QCOMPARE(model->rowCount(), addresses.size());
    for (int row = 0; row < addresses.size(); ++row) {
        const int address = addresses[row];
        const QString expected = shown == 0 ? QStringLiteral("0")
                                            : QString::number(hand.registerValue(address <= 6 ? 0 : shown, address));
        QCOMPARE(model->item(row, 2)->text(), expected);
    }
}

// ---------------------------------------------------------------- login

void TestUserMainWidget::loginOpensAWorkingUserWindow()
{
    // No settings file: no engineering account.
    ScopedLoginSettingsPath settings(m_dir.filePath(QStringLiteral("login.ini")));
    SimHand hand;
    QVERIFY(hand.isValid());

    auto *login = new LoginWidget;
    login->show();
    login->findChild<QLineEdit *>(QStringLiteral("accountEdit"))->setText(QStringLiteral("someone"));
    login->findChild<QLineEdit *>(QStringLiteral("pwdEdit"))->setText(QStringLiteral("anything"));
    QSignalSpy openedSpy(login, &LoginWidget::windowOpened);
    login->findChild<QPushButton *>(QStringLiteral("loginBtn"))->click();
    QVERIFY(openedSpy.count() == 1 || openedSpy.wait(kSettleMs));

    QPointer<QWidget> opened = login->openedWindow();
    auto *w = qobject_cast<UserMainWidget *>(opened.data());
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(w->parent() == nullptr);
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(connectTo(*w, hand.portName()));
    QVERIFY(tickAndSettle(*w));
    QCOMPARE(w->controller->deviceId, quint16(1));

    w->close();
    QVERIFY(QTest::qWaitFor([&] { return opened.isNull(); }, kSettleMs));
    delete login;
}

QTEST_MAIN(TestUserMainWidget)
#include "tst_usermainwidget.moc"
