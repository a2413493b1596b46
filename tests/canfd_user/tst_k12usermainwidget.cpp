// The CAN-FD user window against the simulated adapter and its twelve-joint
// hand: opening and starting the adapter (each failure shown), the requests
// of the pages and buttons as frames on the bus, the hand's reports on the
// labels, rows, readouts and plot, saving poses, a whole upgrade through the
// window, going offline and the window's end.

#include "canfd_user/k12_canfdota.h"
#include "canfd_user/k12_usercontrolnewwidget.h"
#include "canfd_user/k12_usermainwidget.h"
#include "canfd_user/k12_userplot.h"
#include "canfd_user/k12_userseletewidget.h"
#include "engineering/dbtableview.h"
#include "engineering/usbotahost.h"
#include "links/canfdcontrolmanager.h"
#include "links/timescale.h"
#include "shell/actionfile.h"
#include "shell/seams.h"
#include "shell/statestyle.h"
#include "tests/canfd/canfdtestkit.h"
#include "tests/support/debugoutput.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/upgradeframes.h"
#include "tools/simcan/simcanadapter.h"
#include "usermode/livetimechart.h"
#include "usermode/navbutton.h"
#include "usermode/pressuredisplaywidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

using canfdtest::MessageLog;

namespace {

// Bounds for a slow machine; a passing run never waits for them.
constexpr int kWait = 120000;

QByteArray le16(int v)
{
    QByteArray out;
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
    return out;
}

QByteArray words(const QList<int> &values)
{
    QByteArray out;
    for (int v : values)
        out += le16(v);
    return out;
}

QStringList valueColumn(const K12_UserSeleteWidget &page)
{
    QStringList out;
    const QAbstractItemModel *model = page.table()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, 2).data().toString();
    return out;
}

struct Sent
{
    quint8 cmd;
    quint8 index;
    quint8 rw;
    QByteArray data;
    bool operator==(const Sent &o) const { return cmd == o.cmd && index == o.index && rw == o.rw && data == o.data; }
};

char *toString(const Sent &s)
{
    return QTest::toString(QStringLiteral("{%1, %2, %3} %4").arg(s.cmd, 2, 16, QLatin1Char('0')).arg(s.index).arg(s.rw)
                               .arg(QString::fromLatin1(s.data.toHex(' '))));
}

// The action file holds one action "a" with positions 1 to 12.
bool writeActionA()
{
    QFile file(actionfile::actionFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray json("[{\"name\":\"a\",\"pos_axis_1\":1,\"pos_axis_2\":2,\"pos_axis_3\":3,\"pos_axis_4\":4,"
                          "\"pos_axis_5\":5,\"pos_axis_6\":6,\"pos_axis_7\":7,\"pos_axis_8\":8,\"pos_axis_9\":9,"
                          "\"pos_axis_10\":10,\"pos_axis_11\":11,\"pos_axis_12\":12}]");
    return file.write(json) == json.size();
}

// The window with an adapter of the given type and index behind it. The
// adapter is declared first: the window closes it when it goes.
struct Rig
{
    explicit Rig(quint32 type = zcan::kUsbCanFd200U, quint32 index = 0)
        : adapter(type, index)
        , folder(dir.path())
    {
        hand().setModel("TAVRO-K12");
        hand().setSerialNumber("SN202501310004");
        hand().setHardwareVersion(1, 2, 0);
        hand().setSoftwareVersion(3, 4, 5);
        hand().setSupplyVoltage(24100);
        hand().setDeviceInformation(QByteArray::fromHex("0701020304"));
    }

    SimCanAdapter adapter;
    FakePrompts prompts;
    QTemporaryDir dir;
    seams::ScopedActionFolder folder;
    K12_UserMainWidget w;

    SimCanHand &hand() { return adapter.hand(); }

    template<typename T> T *child(const char *name) const { return w.findChild<T *>(QString::fromLatin1(name)); }
    QLabel *label(const char *name) const { return child<QLabel>(name); }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    QComboBox *combo(const char *name) const { return child<QComboBox>(name); }

    void choose(const QString &device, const QString &index)
    {
        combo("combo_canfd_device")->setCurrentText(device);
        combo("combo_canfd_index")->setCurrentText(index);
    }

    // The waits after the hand's reboot, which no answer ends, in
    // milliseconds: switched as the reboot goes out.
    void quickAfterReboot()
    {
        QObject::connect(w.otaPage, &K12_CanFdOta::sendOtaRequet, w.otaPage, [](int sub, const QByteArray &, int) {
            if (sub == 4)
                tavro::TimeScale::setFactor(0.001);
        });
    }

    // Presses "开始升级" with `image` as the chosen file.
    bool startUpgrade(const QByteArray &image)
    {
        const QString path = dir.filePath(QStringLiteral("image.bin"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
            return false;
        file.close();
        prompts.fileNames.enqueue(path);
        QTest::mouseClick(w.otaPage->startButton(), Qt::LeftButton);
        return true;
    }

    // Connects and waits for the identity the connect asks for.
    bool connect()
    {
        QTest::mouseClick(button("btn_connect"), Qt::LeftButton);
        return QTest::qWaitFor([&] { return !label("label_sw_ver")->text().isEmpty()
                                            && !label("label_device_id")->text().isEmpty(); }, kWait);
    }

    // The frames the hand received from `from` on, as requests.
    QList<Sent> requests(int from = 0) const
    {
        QList<Sent> out;
        const QList<SimCanHand::Request> all = const_cast<Rig *>(this)->hand().requests();
        for (int i = from; i < all.size(); ++i)
            out.append({all[i].cmd, all[i].index, all[i].rw, all[i].data});
        return out;
    }
    int requestCount() const { return int(const_cast<Rig *>(this)->hand().requests().size()); }
    bool waitForRequests(int count) const
    {
        return QTest::qWaitFor([&] { return requestCount() >= count; }, kWait);
    }

    bool settingsLocked() const
    {
        for (const char *name : {"combo_canfd_device", "combo_canfd_index", "combo_agreement", "combo_baudrate_1",
                                 "combo_baudrate_2"})
            if (combo(name)->isEnabled())
                return false;
        return !button("btn_connect")->isEnabled() && button("btn_disconnect")->isEnabled();
    }
    bool pagesOnline() const { return w.otaPage->deviceOnline && w.controlPage->deviceOnline; }
    bool pagesOffline() const { return !w.otaPage->deviceOnline && !w.controlPage->deviceOnline; }
};

} // namespace

class TestK12UserMainWidget : public QObject
{
    Q_OBJECT
private slots:
    // Some cases read debug lines, whatever the environment says.
    void initTestCase() { testsupport::keepDebugOutput(); }
    void init();
    void formAndInitialState();
    void tabsSwitchPages();
    void connectOpensTheChosenAdapter_data();
    void connectOpensTheChosenAdapter();
    void connectFailures_data();
    void connectFailures();
    void disconnectAndConnectAgain();
    void requestsAsFrames_data();
    void requestsAsFrames();
    void parameterPageReadsAJointAndShowsItsRows();
    void reportsReachTheControlPageAndPlot();
    void slidersStandWhereTheHandStands();
    void movedJointShowsWhereTheHandIs();
    void savingPoses();
    void updateAndOpenActionFile();
    void upgradeThroughTheWindow();
    void upgradeStopsTheLoopTester();
    void upgradeWhoseHandIsGoneAtTheReconnect();
    void upgradeHoldsItsOwnAdapter();
    void upgradeReopenFailures_data();
    void upgradeReopenFailures();
    void failedSendsAndErrorFramesAreLogged();
    void closingWhileConnected();
};

void TestK12UserMainWidget::init()
{
    tavro::TimeScale::setFactor(1);
}

void TestK12UserMainWidget::formAndInitialState()
{
    Rig rig;
    K12_UserMainWidget &w = rig.w;
    QCOMPARE(w.objectName(), QStringLiteral("K12_UserMainWidget"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Form"));

    const QStringList tabs{"主界面", "参数", "压力矩阵", "OTA"};
    QCOMPARE(w.navButtons.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(w.navButtons[i]->objectName(), QStringLiteral("pb_usermain_%1").arg(i + 1));
        QCOMPARE(w.navButtons[i]->text(), tabs[i]);
        QCOMPARE(w.navButtons[i]->isChecked(), i == 0);
    }
    auto *stack = rig.child<QStackedWidget>("stackedWidget");
    QCOMPARE(stack->count(), 4);
    QCOMPARE(stack->widget(0), static_cast<QWidget *>(w.controlPage));
    QCOMPARE(stack->widget(1), static_cast<QWidget *>(w.parameterPage));
    QCOMPARE(stack->widget(2), static_cast<QWidget *>(w.pressurePage));
    QCOMPARE(stack->widget(3), static_cast<QWidget *>(w.otaPage));
    QCOMPARE(stack->currentIndex(), 0);
    QCOMPARE(rig.child<QWidget>("widget_2")->minimumWidth(), 260);
    QCOMPARE(rig.child<QWidget>("widget_2")->maximumWidth(), 260);

    const auto items = [&](const char *name) {
        QStringList out;
        for (int i = 0; i < rig.combo(name)->count(); ++i)
            out << rig.combo(name)->itemText(i);
        return out;
    };
    QCOMPARE(items("combo_canfd_device"), (QStringList{"ZCAN_USBCANFD_200U", "ZCAN_USBCANFD_100U", "ZCAN_USBCANFD_MINI"}));
    QCOMPARE(items("combo_canfd_index"), (QStringList{"0", "1", "3", "4"}));
    QCOMPARE(items("combo_agreement"), QStringList{"CANFD"});
    QCOMPARE(items("combo_baudrate_1"), QStringList{"1Mbps"});
    QCOMPARE(items("combo_baudrate_2"), QStringList{"5Mbps"});
    const struct
    {
        const char *name;
        const char *text;
    } buttons[] = {{"btn_connect", "连接"}, {"btn_disconnect", "断开"}, {"btn_open_action", "打开配置"},
                   {"btn_update_actions", "刷新配置"}, {"btn_save_current_pos", "保存当前位置"},
                   {"btn_initial_position", "回到初始位置"}};
    for (const auto &b : buttons)
        QCOMPARE(rig.button(b.name)->text(), QString::fromUtf8(b.text));

    // Offline.
    QCOMPARE(rig.label("label_connect_state")->text(), QStringLiteral("未连接"));
    QVERIFY(rig.button("btn_connect")->isEnabled());
    QVERIFY(!rig.button("btn_disconnect")->isEnabled());
    QVERIFY(rig.pagesOffline());
    for (const char *name : {"label_device_type", "label_sw_ver", "label_hw_ver", "label_voltage", "label_device_id",
                             "label_port"}) {
        QVERIFY(rig.label(name)->text().isEmpty());
        QCOMPARE(rig.label(name)->textFormat(), Qt::PlainText);
    }
    QCOMPARE(w.lastPositions, QList<int>(12, 0));
    QCOMPARE(w.selectedJoint.load(), 1);
    QVERIFY(w.updateTimer->isActive());
    QCOMPARE(w.updateTimer->interval(), 400);
    QVERIFY(w.managerThread->isRunning());
    QCOMPARE(w.manager->thread(), w.managerThread);
    QVERIFY(!rig.adapter.isOpen());
}

void TestK12UserMainWidget::tabsSwitchPages()
{
    Rig rig;
    rig.w.show();
    auto *stack = rig.child<QStackedWidget>("stackedWidget");
    for (int i : {3, 1, 2, 0}) {
        QTest::mouseClick(rig.w.navButtons[i], Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return stack->currentIndex() == i && !stack->currentWidget()->graphicsEffect(); }, kWait));
        for (int j = 0; j < 4; ++j)
            QCOMPARE(rig.w.navButtons[j]->isChecked(), j == i);
    }
}

void TestK12UserMainWidget::connectOpensTheChosenAdapter_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("index");
    QTest::addColumn<quint32>("type");
    QTest::addColumn<quint32>("number");
    QTest::newRow("200U, 0") << QStringLiteral("ZCAN_USBCANFD_200U") << QStringLiteral("0") << 41u << 0u;
    QTest::newRow("100U, 1") << QStringLiteral("ZCAN_USBCANFD_100U") << QStringLiteral("1") << 42u << 1u;
    QTest::newRow("MINI, 3") << QStringLiteral("ZCAN_USBCANFD_MINI") << QStringLiteral("3") << 43u << 3u;
}

void TestK12UserMainWidget::connectOpensTheChosenAdapter()
{
    QFETCH(QString, device);
    QFETCH(QString, index);
    QFETCH(quint32, type);
    QFETCH(quint32, number);
    Rig rig(type, number);
    rig.choose(device, index);
    QVERIFY(rig.connect());

    QVERIFY(rig.adapter.isOpen());
    QVERIFY(rig.adapter.channelStarted(0));
    QVERIFY(rig.settingsLocked());
    QVERIFY(rig.pagesOnline());
    QCOMPARE(rig.label("label_connect_state")->text(), QStringLiteral("设备在线"));
    QCOMPARE(rig.label("label_connect_state")->styleSheet(), QString::fromLatin1(statestyle::kOnline));

    // The two identity requests, in order, and nothing else.
    QVERIFY(rig.waitForRequests(2));
    QCOMPARE(rig.requests(), (QList<Sent>{{1, 0, 0, {}}, {2, 0, 0, {}}}));

    QCOMPARE(rig.label("label_device_type")->text(), QStringLiteral("TAVRO-K12"));
    QCOMPARE(rig.label("label_port")->text(), QStringLiteral("SN202501310004"));
    QCOMPARE(rig.label("label_hw_ver")->text(), QStringLiteral("1.2.0"));
    QCOMPARE(rig.label("label_sw_ver")->text(), QStringLiteral("3.4.5"));
    QCOMPARE(rig.label("label_voltage")->text(), QStringLiteral("24100"));
    QCOMPARE(rig.label("label_device_id")->text(), QStringLiteral("7"));
    QCOMPARE(rig.w.otaPage->softwareVersion, QStringLiteral("3.4.5"));
    QCOMPARE(rig.w.otaPage->hardwareVersion, QStringLiteral("1.2.0"));
    QCOMPARE(rig.w.otaPage->serialNumber, QStringLiteral("SN202501310004"));
    QCOMPARE(rig.prompts.calls.size(), 0);
}

void TestK12UserMainWidget::connectFailures_data()
{
    QTest::addColumn<bool>("openFails");
    QTest::addColumn<QByteArray>("failingPath");
    QTest::addColumn<bool>("startFails");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("open") << true << QByteArray() << false << QStringLiteral("打开CANFD") << QStringLiteral("打开失败");
    QTest::newRow("a rate") << false << QByteArray("0/canfd_abit_baud_rate") << false << QStringLiteral("启动CANFD")
                            << QStringLiteral("启动失败");
    QTest::newRow("start") << false << QByteArray() << true << QStringLiteral("启动CANFD") << QStringLiteral("启动失败");
}

void TestK12UserMainWidget::connectFailures()
{
    QFETCH(bool, openFails);
    QFETCH(QByteArray, failingPath);
    QFETCH(bool, startFails);
    QFETCH(QString, title);
    QFETCH(QString, text);
    Rig rig;
    rig.adapter.setOpenFails(openFails);
    if (!failingPath.isEmpty())
        rig.adapter.setValueFails(failingPath);
    rig.adapter.setStartFails(startFails);

    QTest::mouseClick(rig.button("btn_connect"), Qt::LeftButton);
    QCOMPARE(rig.prompts.calls.size(), 1);
    QCOMPARE(rig.prompts.calls[0].kind, QStringLiteral("warning"));
    QCOMPARE(rig.prompts.calls[0].title, title);
    QCOMPARE(rig.prompts.calls[0].text, text);
    // Nothing else changed; the adapter is closed again; nothing was sent.
    QVERIFY(!rig.adapter.isOpen());
    QCOMPARE(rig.label("label_connect_state")->text(), QStringLiteral("未连接"));
    QVERIFY(rig.button("btn_connect")->isEnabled());
    QVERIFY(!rig.button("btn_disconnect")->isEnabled());
    QVERIFY(rig.combo("combo_canfd_device")->isEnabled());
    QVERIFY(rig.combo("combo_baudrate_1")->isEnabled());
    QVERIFY(rig.pagesOffline());
    QCOMPARE(rig.adapter.transmittedCount(), 0);
}

void TestK12UserMainWidget::disconnectAndConnectAgain()
{
    Rig rig;
    QVERIFY(rig.connect());
    const QList<int> positions{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    rig.hand().sendAnswer(0x13, 0, words(positions));
    QVERIFY(QTest::qWaitFor([&] { return rig.w.lastPositions == positions; }, kWait));
    QTest::mouseClick(rig.button("btn_disconnect"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !rig.adapter.isOpen(); }, kWait));

    QCOMPARE(rig.label("label_connect_state")->text(), QStringLiteral("设备离线"));
    QCOMPARE(rig.label("label_connect_state")->styleSheet(), QString::fromLatin1(statestyle::kOffline));
    QVERIFY(rig.pagesOffline());
    QVERIFY(rig.button("btn_connect")->isEnabled());
    QVERIFY(!rig.button("btn_disconnect")->isEnabled());
    QVERIFY(rig.combo("combo_canfd_device")->isEnabled());
    QVERIFY(rig.combo("combo_canfd_index")->isEnabled());
    for (const char *name : {"combo_agreement", "combo_baudrate_1", "combo_baudrate_2"})
        QVERIFY(!rig.combo(name)->isEnabled());
    QCOMPARE(rig.combo("combo_agreement")->currentText(), QStringLiteral("CANFD"));
    QCOMPARE(rig.combo("combo_baudrate_1")->currentText(), QStringLiteral("1Mbps"));
    QCOMPARE(rig.combo("combo_baudrate_2")->currentText(), QStringLiteral("5Mbps"));
    // The value labels keep what the hand told.
    QCOMPARE(rig.label("label_sw_ver")->text(), QStringLiteral("3.4.5"));

    // A connect is a new hand, here one that has not answered yet: nothing
    // of the last one stays on the panel, with the upgrade page or in the
    // pose "保存当前位置" saves.
    rig.hand().setGlobalBehaviour(SimCanHand::Behaviour::silence());
    QTest::mouseClick(rig.button("btn_connect"), Qt::LeftButton);
    QVERIFY(rig.settingsLocked());
    QCOMPARE(rig.adapter.openCount(), 2);
    for (const char *name : {"label_device_type", "label_sw_ver", "label_hw_ver", "label_voltage", "label_device_id",
                             "label_port"})
        QVERIFY2(rig.label(name)->text().isEmpty(), name);
    QCOMPARE(rig.w.otaPage->serialNumber, QString());
    QCOMPARE(rig.w.otaPage->softwareVersion, QString());
    QCOMPARE(rig.w.otaPage->hardwareVersion, QString());
    QCOMPARE(rig.w.lastPositions, QList<int>(12, 0));
    QVERIFY(rig.waitForRequests(4));
    QCOMPARE(rig.requests(2), (QList<Sent>{{1, 0, 0, {}}, {2, 0, 0, {}}}));
}

void TestK12UserMainWidget::requestsAsFrames_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QList<Sent>>("frames");
    const QByteArray pose = words({4000, 4000, 4000, 2048, 4000, 4000, 2048, 4000, 2048, 4000, 2000, 2000});
    QTest::newRow("initial position") << 0 << QList<Sent>{{0x13, 0, 1, pose}};
    QTest::newRow("slider of joint 12") << 1 << QList<Sent>{{0x13, 12, 1, QByteArray::fromHex("dc05")}};
    QTest::newRow("whole pose") << 2 << QList<Sent>{{0x13, 0, 1, words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1999})}};
    QTest::newRow("parameter write, low 16 bits") << 3 << QList<Sent>{{0x12, 3, 1, QByteArray::fromHex("7011")}};
    QTest::newRow("upgrade command, its len bytes") << 4 << QList<Sent>{{0xF1, 2, 1, QByteArray::fromHex("01000203")}};
    QTest::newRow("upgrade command, len beyond the data") << 5 << QList<Sent>{{0xF1, 3, 1, QByteArray::fromHex("0000")}};
    QTest::newRow("upgrade packet, 64 bytes") << 6 << QList<Sent>{{0xF0, 0, 1, QByteArray(64, '\x5a')}};
}

void TestK12UserMainWidget::requestsAsFrames()
{
    QFETCH(int, action);
    QFETCH(QList<Sent>, frames);
    Rig rig;
    QVERIFY(rig.connect());
    rig.hand().setGlobalBehaviour(SimCanHand::Behaviour::silence());
    rig.hand().clearRequests();

    switch (action) {
    case 0:
        QTest::mouseClick(rig.button("btn_initial_position"), Qt::LeftButton);
        break;
    case 1:
        emit rig.w.controlPage->send_set_pos_signal(12, 1500);
        break;
    case 2:
        emit rig.w.controlPage->send_all_pos_signal({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1999});
        break;
    case 3:
        emit rig.w.parameterPage->send_set_data_signal(3, 0x12, 70000);
        break;
    case 4:
        emit rig.w.otaPage->sendOtaRequet(2, QByteArray::fromHex("01000203ffff"), 4);
        break;
    case 5:
        emit rig.w.otaPage->sendOtaRequet(3, QByteArray::fromHex("0000"), 4);
        break;
    case 6:
        emit rig.w.otaPage->sendOtaPacket(QByteArray(80, '\x5a'));
        break;
    }
    // A marker after it: when the marker has arrived, everything the action
    // sent has too.
    rig.w.recv_switch_clicked(1);
    QVERIFY(rig.waitForRequests(int(frames.size()) + 5));
    QCOMPARE(rig.requests().mid(0, frames.size()), frames);
    QCOMPARE(rig.requestCount(), int(frames.size()) + 5);
}

void TestK12UserMainWidget::parameterPageReadsAJointAndShowsItsRows()
{
    Rig rig;
    QVERIFY(rig.connect());
    for (int j = 1; j <= 12; ++j) {
        rig.hand().setValue(0x03, j, quint16(100 + j));
        rig.hand().setValue(0x04, j, quint16(60 + j));
        rig.hand().setValue(0x10, j, quint16(j % 3));
        rig.hand().setValue(0x11, j, quint16(500 + j));
        rig.hand().setValue(0x12, j, quint16(900 + j));
    }
    rig.hand().clearRequests();

    // Choosing joint 5 on the page: five reads of all joints, in order.
    rig.w.parameterPage->tree()->setCurrentItem(rig.w.parameterPage->tree()->topLevelItem(4));
    QCOMPARE(rig.w.selectedJoint.load(), 5);
    QVERIFY(rig.waitForRequests(5));
    QCOMPARE(rig.requests(), (QList<Sent>{{0x03, 0, 0, {}}, {0x04, 0, 0, {}}, {0x10, 0, 0, {}}, {0x11, 0, 0, {}}, {0x12, 0, 0, {}}}));
    // The reports show joint 5's values.
    const QStringList joint5{"105", "65", "2", "505", "905"};
    QVERIFY(QTest::qWaitFor([&] { return valueColumn(*rig.w.parameterPage) == joint5; }, kWait));

    // A control-mode report of all twelve shows its fifth value in row "10".
    rig.hand().sendAnswer(0x10, 0, QByteArray::fromHex("000102030705060708090a0b"));
    QVERIFY(QTest::qWaitFor([&] { return valueColumn(*rig.w.parameterPage).at(2) == "7"; }, kWait));

    // A selected joint outside 1 to 12 leaves every row as it was.
    rig.w.selectedJoint = 13;
    rig.hand().sendAnswer(0x12, 0, words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Reports are handled in the order they came: once a positions report
    // sent after it has been handled, so has the speed report.
    const QList<int> marker(12, 77);
    rig.hand().sendAnswer(0x13, 0, words(marker));
    QVERIFY(QTest::qWaitFor([&] { return rig.w.lastPositions == marker; }, kWait));
    QCOMPARE(valueColumn(*rig.w.parameterPage), (QStringList{"105", "65", "7", "505", "905"}));
}

void TestK12UserMainWidget::reportsReachTheControlPageAndPlot()
{
    Rig rig;
    QVERIFY(rig.connect());

    // Positions: the window keeps them and the page shows them.
    const QList<int> positions{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 1999};
    rig.hand().sendAnswer(0x13, 0, words(positions));
    QVERIFY(QTest::qWaitFor([&] { return rig.w.lastPositions == positions; }, kWait));
    QCOMPARE(rig.w.controlPage->positionLabel(12)->text(), QStringLiteral("1999"));
    QCOMPARE(rig.w.controlPage->positionLabel(1)->text(), QStringLiteral("10"));

    // Each report goes to the chart of the other quantity, joint 1's value.
    QLineSeries *temperature = rig.w.controlPage->plot->temperatureChart()->series();
    QLineSeries *current = rig.w.controlPage->plot->currentChart()->series();
    rig.hand().sendAnswer(0x22, 0, words({300, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    QVERIFY(QTest::qWaitFor([&] { return temperature->count() == 1; }, kWait));
    QCOMPARE(temperature->at(0).y(), 300.0);
    QCOMPARE(current->count(), 0);
    rig.hand().sendAnswer(0x21, 0, words({45, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
    QVERIFY(QTest::qWaitFor([&] { return current->count() == 1; }, kWait));
    QCOMPARE(current->at(0).y(), 45.0);
    QCOMPARE(temperature->count(), 1);
    // A report of one joint other than the plotted one still plots joint 1's
    // entry, which its list keeps.
    rig.hand().sendAnswer(0x22, 4, le16(999));
    QVERIFY(QTest::qWaitFor([&] { return temperature->count() == 2; }, kWait));
    QCOMPARE(temperature->at(1).y(), 300.0);
}

// After "连接" the sliders stand where the hand stands: its first position
// report sets them, beside readouts that show the same, and nothing goes to
// the hand for it; later reports leave the sliders to the user, and a
// connect to another hand sets them again.
void TestK12UserMainWidget::slidersStandWhereTheHandStands()
{
    SimCanAdapter other(zcan::kUsbCanFd200U, 1); // outlives the window
    Rig rig;
    const auto sliders = [&rig] {
        QList<int> out;
        for (int j = 1; j <= 12; ++j)
            out << rig.w.controlPage->jointSlider(j)->value();
        return out;
    };
    const auto readouts = [&rig] {
        QList<int> out;
        for (int j = 1; j <= 12; ++j)
            out << rig.w.controlPage->positionLabel(j)->text().toInt();
        return out;
    };
    const struct
    {
        SimCanHand *hand;
        const char *index;
        QList<int> stands;
    } hands[] = {
        {&rig.hand(), "0", {1500, 1400, 1300, 1200, 1100, 1000, 900, 800, 700, 600, 500, 400}},
        {&other.hand(), "1", {20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 1999, 2000}},
    };
    for (const auto &h : hands) {
        if (rig.button("btn_disconnect")->isEnabled())
            QTest::mouseClick(rig.button("btn_disconnect"), Qt::LeftButton);
        rig.choose(QStringLiteral("ZCAN_USBCANFD_200U"), QString::fromLatin1(h.index));
        QTest::mouseClick(rig.button("btn_connect"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return h.hand->requestCount(2) >= 1; }, kWait));
        h.hand->sendAnswer(0x13, 0, words(h.stands));
        QVERIFY(QTest::qWaitFor([&] { return sliders() == h.stands; }, kWait));
        QCOMPARE(readouts(), h.stands);
    }

    const QList<int> later{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    other.hand().sendAnswer(0x13, 0, words(later));
    QVERIFY(QTest::qWaitFor([&] { return readouts() == later; }, kWait));
    QCOMPARE(sliders(), hands[1].stands);

    // Each hand heard the connect's two identity requests and nothing else.
    QCOMPARE(rig.requests(), (QList<Sent>{{1, 0, 0, {}}, {2, 0, 0, {}}}));
    QList<int> commands;
    for (const SimCanHand::Request &r : other.hand().requests())
        commands << r.cmd;
    QCOMPARE(commands, (QList<int>{1, 2}));
    QCOMPARE(rig.prompts.calls.size(), 0);
}

// A joint moved with its slider shows where the hand reports it, beside the
// joints that stand.
void TestK12UserMainWidget::movedJointShowsWhereTheHandIs()
{
    Rig rig;
    rig.hand().setValue(0x13, 11, 1200);
    QVERIFY(rig.connect());
    K12_UserControlNewWidget *page = rig.w.controlPage;
    QCOMPARE(page->positionLabel(3)->text(), QStringLiteral("0"));

    page->jointSlider(3)->setValue(1500);
    QVERIFY(QTest::qWaitFor([&] { return page->positionLabel(3)->text() == QStringLiteral("1500"); }, kWait));
    QCOMPARE(int(rig.hand().value(0x13, 3)), 1500);
    QCOMPARE(page->positionLabel(11)->text(), QStringLiteral("1200"));
    QCOMPARE(page->positionLabel(12)->text(), QStringLiteral("2000"));
    QCOMPARE(rig.w.lastPositions.value(2), 1500);
}

void TestK12UserMainWidget::savingPoses()
{
    Rig rig;
    QFile file(actionfile::actionFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[]");
    file.close();

    // Before any position report: twelve zeros.
    rig.prompts.inputs.enqueue(QStringLiteral("零位"));
    QTest::mouseClick(rig.button("btn_save_current_pos"), Qt::LeftButton);
    // A cancelled dialog saves nothing.
    rig.prompts.inputs.enqueue(QVariant());
    QTest::mouseClick(rig.button("btn_save_current_pos"), Qt::LeftButton);
    actionfile::waitForPendingActionSaves();
    actionfile::ActionLibrary lib = actionfile::readActionFile(12, nullptr).library();
    QCOMPARE(lib.size(), size_t(1));
    QCOMPARE(lib.at(QStringLiteral("零位")), std::vector<uint16_t>(12, 0));

    // After a report: its positions, under the same name (replaced).
    QVERIFY(rig.connect());
    const QList<int> positions{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    rig.hand().sendAnswer(0x13, 0, words(positions));
    QVERIFY(QTest::qWaitFor([&] { return rig.w.lastPositions == positions; }, kWait));
    rig.prompts.inputs.enqueue(QStringLiteral("零位"));
    QTest::mouseClick(rig.button("btn_save_current_pos"), Qt::LeftButton);

    // The control page's action: the page's name when none is entered.
    rig.prompts.inputs.enqueue(QString());
    emit rig.w.controlPage->send_save_json_file_signal(QStringLiteral("握拳"),
                                                       {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200});
    actionfile::waitForPendingActionSaves();
    lib = actionfile::readActionFile(12, nullptr).library();
    QCOMPARE(lib.size(), size_t(2));
    QCOMPARE(lib.at(QStringLiteral("零位")), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    QCOMPARE(lib.at(QStringLiteral("握拳")),
             (std::vector<uint16_t>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200}));
    QCOMPARE(rig.prompts.count("getText"), 4);
    QCOMPARE(rig.prompts.messages(), QStringList());
}

void TestK12UserMainWidget::updateAndOpenActionFile()
{
    Rig rig;
    // No file: "更新失败".
    QTest::mouseClick(rig.button("btn_update_actions"), Qt::LeftButton);
    QCOMPARE(rig.prompts.callsOf("warning").last().text, QStringLiteral("更新失败"));
    QCOMPARE(rig.prompts.callsOf("warning").last().title, QStringLiteral("警告"));

    QVERIFY(writeActionA());
    rig.prompts.clear();
    QTest::mouseClick(rig.button("btn_update_actions"), Qt::LeftButton);
    QCOMPARE(rig.prompts.calls.size(), 1);
    QCOMPARE(rig.prompts.calls[0].kind, QStringLiteral("information"));
    QCOMPARE(rig.prompts.calls[0].title, QStringLiteral("提示"));
    QCOMPARE(rig.prompts.calls[0].text, QStringLiteral("更新成功"));
    // The control page's library holds the file's action, all twelve joints.
    QCOMPARE(rig.w.controlPage->actionLibrary().size(), size_t(1));
    QCOMPARE(rig.w.controlPage->actionLibrary().at(QStringLiteral("a")),
             (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

void TestK12UserMainWidget::upgradeThroughTheWindow()
{
    // Answer waits five times the product's (the hand's answers end them);
    // the waits after the reboot, which nothing ends, in milliseconds.
    tavro::ScopedTimeScale scale(5);
    Rig rig;
    QVERIFY(rig.connect());
    const auto sliders = [&rig] {
        QList<int> out;
        for (int j = 1; j <= 12; ++j)
            out << rig.w.controlPage->jointSlider(j)->value();
        return out;
    };
    // Where the hand stands before the upgrade.
    const QList<int> before(12, 1900);
    rig.hand().sendAnswer(0x13, 0, words(before));
    QVERIFY(QTest::qWaitFor([&] { return sliders() == before; }, kWait));
    rig.quickAfterReboot();
    QSignalSpy ended(rig.w.otaPage, &K12_CanFdOta::upgradeEnded);
    const QByteArray image = QByteArray::fromHex("a5") + QByteArray(2100, '\x3c'); // two blocks
    const int requestsBefore = rig.requestCount();

    QVERIFY(rig.startUpgrade(image));
    QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, kWait));
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QCOMPARE(rig.hand().otaImage(), image);
    QVERIFY(rig.hand().otaFinished());
    QCOMPARE(rig.hand().otaReboots(), 1);
    QCOMPARE(rig.hand().otaBlocksVerified(), 2);

    // Taken offline and connected again in full after the reboot.
    QCOMPARE(rig.adapter.openCount(), 2);
    QVERIFY(rig.adapter.isOpen());
    QCOMPARE(rig.label("label_connect_state")->text(), QStringLiteral("设备在线"));
    QVERIFY(rig.settingsLocked());
    QVERIFY(rig.pagesOnline());
    QVERIFY(rig.w.updateTimer->isActive());
    // The reconnection asked the identity again: the last two requests.
    const QList<Sent> identity{{1, 0, 0, {}}, {2, 0, 0, {}}};
    QVERIFY(QTest::qWaitFor([&] {
        const QList<Sent> after = rig.requests(requestsBefore);
        return after.size() >= 2 && after.mid(after.size() - 2) == identity;
    }, kWait));
    QCOMPARE(rig.prompts.messages(), QStringList());

    // The restarted hand's pose, as after a connect: nothing of the pose
    // before the upgrade is kept, its first report sets the sliders, and a
    // touch moves a joint from there.
    QCOMPARE(rig.w.lastPositions, QList<int>(12, 0));
    const QList<int> after{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200};
    rig.hand().sendAnswer(0x13, 0, words(after));
    QVERIFY(QTest::qWaitFor([&] { return sliders() == after; }, kWait));
    const int sent = rig.requestCount();
    QTest::keyClick(rig.w.controlPage->jointSlider(5), Qt::Key_Up);
    QVERIFY(rig.waitForRequests(sent + 1));
    QCOMPARE(rig.requests(sent), (QList<Sent>{{0x13, 5, 1, le16(501)}}));
}

// A loop test on the control page when an upgrade starts: it stops with
// its message, only firmware frames leave until the upgrade's last one, and
// neither the tester nor the player starts meanwhile.
void TestK12UserMainWidget::upgradeStopsTheLoopTester()
{
    tavro::ScopedTimeScale scale(5);
    Rig rig;
    QVERIFY(writeActionA());
    QVERIFY(rig.connect());
    QVERIFY(rig.w.controlPage->loadActions());
    rig.quickAfterReboot();
    QWidget &page = *rig.w.controlPage;
    page.findChild<QComboBox *>(QStringLiteral("combo_tester_action_list_1"))->setCurrentText(QStringLiteral("a"));
    page.findChild<QLineEdit *>(QStringLiteral("line_tester_interval_1"))->setText(QStringLiteral("0"));
    page.findChild<QCheckBox *>(QStringLiteral("check_tester_infinite_repeat"))->setChecked(true);
    page.findChild<QPushButton *>(QStringLiteral("btn_tester_start"))->click();
    QVERIFY(QTest::qWaitFor([&] { return rig.w.controlPage->isTesterRunning() && rig.adapter.transmittedCount() > 4; }, kWait));

    QSignalSpy ended(rig.w.otaPage, &K12_CanFdOta::upgradeEnded);
    QVERIFY(rig.startUpgrade(QByteArray(100, '\x5a')));
    QVERIFY(!rig.w.controlPage->isTesterRunning());
    rig.prompts.clear();
    page.findChild<QPushButton *>(QStringLiteral("btn_tester_start"))->click();
    QVERIFY(!rig.w.controlPage->isTesterRunning());
    page.findChild<QPushButton *>(QStringLiteral("btn_action_player_zero"))->click();
    QCOMPARE(rig.prompts.messages(), (QStringList{QString::fromUtf8(usbotahost::kTestRefusedText),
                                                  QString::fromUtf8(usbotahost::kTestRefusedText)}));
    QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, kWait));
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QVERIFY(!rig.w.controlPage->heldForUpgrade());

    QCOMPARE(upgradeframes::foreignDuringUpgrade(
                 rig.adapter.transmitted(),
                 [](const zcan::FdFrame &f) { return canfd::isOtaCommand(quint8(f.id >> 16)); },
                 [](const zcan::FdFrame &f) { return QString::number(f.id >> 16, 16); }),
             QStringList());
}

// The hand is gone when the window reconnects after the reboot (the
// adapter no longer opens): the upgrade ends, the window and its pages are
// offline, and nothing claims a link.
void TestK12UserMainWidget::upgradeWhoseHandIsGoneAtTheReconnect()
{
    tavro::ScopedTimeScale scale(5);
    Rig rig;
    QVERIFY(rig.connect());
    rig.quickAfterReboot();
    // Right after the window went offline for the hand's restart.
    QObject::connect(rig.w.otaPage, &K12_CanFdOta::resert_signal, rig.w.otaPage, [&rig](int a, int) {
        if (a != 0)
            rig.adapter.setOpenFails(true);
    });
    QSignalSpy ended(rig.w.otaPage, &K12_CanFdOta::upgradeEnded);
    QVERIFY(rig.startUpgrade(QByteArray(100, '\x5a')));
    QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, kWait));
    // The image is in; only the link did not come back.
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QCOMPARE(rig.hand().otaReboots(), 1);
    QVERIFY(!rig.adapter.isOpen());
    QCOMPARE(rig.adapter.openCount(), 1);
    QCOMPARE(rig.label("label_connect_state")->text(), QStringLiteral("设备离线"));
    QVERIFY(rig.pagesOffline());
    QVERIFY(!rig.w.otaPage->deviceOnline);
    QVERIFY(rig.button("btn_connect")->isEnabled());
    QVERIFY(rig.w.otaPage->startButton()->isEnabled());
}

// What a running upgrade asks of the link, held as the serial windows hold
// theirs: offline with the pages; the upgrade's own adapter opened again
// whatever the panel shows, while only the upgrade writes; a full connect
// after the hand's restart; "断开" then stops the upgrade, and no late
// request opens the adapter the user closed.
void TestK12UserMainWidget::upgradeHoldsItsOwnAdapter()
{
    // The upgrade waits for its request's answer as long as the test runs.
    tavro::ScopedTimeScale scale(10000);
    Rig rig;
    QVERIFY(rig.connect());
    QVERIFY(rig.waitForRequests(2));
    rig.hand().setBehaviour(canfd::kOtaCommand, SimCanHand::Behaviour::silence());
    QSignalSpy ended(rig.w.otaPage, &K12_CanFdOta::upgradeEnded);
    QVERIFY(rig.startUpgrade(QByteArray(100, '\x5a')));
    QVERIFY(QTest::qWaitFor([&] { return rig.hand().requestCount(canfd::kOtaCommand) >= 1; }, kWait));

    // (1, 2) goes offline and does not reconnect.
    rig.w.resert_clicked(1, 2);
    QVERIFY(QTest::qWaitFor([&] { return !rig.adapter.isOpen(); }, kWait));
    QCOMPARE(rig.label("label_connect_state")->text(), QStringLiteral("设备离线"));
    QCOMPARE(rig.label("label_connect_state")->styleSheet(), QString::fromLatin1(statestyle::kOffline));
    QVERIFY(rig.button("btn_connect")->isEnabled());
    QVERIFY(!rig.button("btn_disconnect")->isEnabled());
    QVERIFY(rig.combo("combo_canfd_device")->isEnabled());
    QVERIFY(rig.pagesOffline());
    QCOMPARE(rig.adapter.openCount(), 1);

    // Meanwhile the panel is turned to another adapter: the reopen takes the
    // upgrade's own, online without any request, the connect button green.
    rig.choose(QStringLiteral("ZCAN_USBCANFD_MINI"), QStringLiteral("3"));
    const int requestsBefore = rig.requestCount();
    rig.w.resert_clicked(0, 1);
    QVERIFY(rig.adapter.isOpen());
    QVERIFY(rig.adapter.channelStarted(0));
    QCOMPARE(rig.combo("combo_canfd_device")->currentText(), QStringLiteral("ZCAN_USBCANFD_200U"));
    QCOMPARE(rig.combo("combo_canfd_index")->currentText(), QStringLiteral("0"));
    QCOMPARE(rig.button("btn_connect")->styleSheet(), QStringLiteral("background-color: green;"));
    QVERIFY(!rig.button("btn_connect")->isEnabled());
    QVERIFY(rig.button("btn_disconnect")->isEnabled());
    QCOMPARE(rig.label("label_connect_state")->text(), QStringLiteral("设备在线"));
    QCOMPARE(rig.label("label_connect_state")->styleSheet(), QString::fromLatin1(statestyle::kOnline));
    QVERIFY(rig.pagesOnline());

    // The upgrade owns the link: a move, the initial pose and a parameter
    // read send nothing; a firmware packet after them goes out alone.
    emit rig.w.controlPage->send_set_pos_signal(3, 100);
    QTest::mouseClick(rig.button("btn_initial_position"), Qt::LeftButton);
    rig.w.recv_switch_clicked(2);
    rig.w.sendOtaUpdatePacket(QByteArray(64, '\x11'));
    QVERIFY(rig.waitForRequests(requestsBefore + 1));
    QCOMPARE(rig.requests(requestsBefore), (QList<Sent>{{0xF0, 0, 1, QByteArray(64, '\x11')}}));
    QCOMPARE(rig.prompts.messages(), QStringList());

    // After the restart (1, 1) and (0, 2): offline, the green gone, then a
    // full connect that asks the identity again.
    rig.w.resert_clicked(1, 1);
    QVERIFY(QTest::qWaitFor([&] { return !rig.adapter.isOpen(); }, kWait));
    QVERIFY(rig.button("btn_connect")->styleSheet().isEmpty());
    rig.w.resert_clicked(0, 2);
    QVERIFY(rig.adapter.isOpen());
    QVERIFY(rig.settingsLocked());
    QVERIFY(rig.waitForRequests(requestsBefore + 3));
    QCOMPARE(rig.requests(requestsBefore + 1), (QList<Sent>{{1, 0, 0, {}}, {2, 0, 0, {}}}));

    // "断开" stops the upgrade; a reopen or reconnect asked afterwards opens
    // nothing.
    QTest::mouseClick(rig.button("btn_disconnect"), Qt::LeftButton);
    QVERIFY(!rig.w.otaPage->isUpgrading());
    QCOMPARE(ended.size(), 1);
    QVERIFY(!ended.first().at(0).toBool());
    QVERIFY(QTest::qWaitFor([&] { return !rig.adapter.isOpen(); }, kWait));
    const int opened = rig.adapter.openCount();
    emit rig.w.otaPage->resert_signal(0, 1);
    emit rig.w.otaPage->resert_signal(0, 2);
    QVERIFY(!rig.adapter.isOpen());
    QCOMPARE(rig.adapter.openCount(), opened);
    QVERIFY(rig.pagesOffline());
    QVERIFY(rig.w.otaPage->startButton()->isEnabled());
    QCOMPARE(rig.prompts.messages(), QStringList());
}

void TestK12UserMainWidget::upgradeReopenFailures_data()
{
    QTest::addColumn<bool>("openFails");
    QTest::addColumn<bool>("startFails");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("adapter does not open") << true << false << QStringLiteral("打开CANFD") << QStringLiteral("打开失败");
    QTest::newRow("channel does not start, told as such")
        << false << true << QStringLiteral("启动CANFD") << QStringLiteral("启动失败");
}

// The upgrade's reopen of its adapter fails: the upgrade ends, the window is
// offline before its one warning, which tells the step that failed in the
// words of "连接".
void TestK12UserMainWidget::upgradeReopenFailures()
{
    QFETCH(bool, openFails);
    QFETCH(bool, startFails);
    QFETCH(QString, title);
    QFETCH(QString, text);
    // The upgrade waits for its request's answer as long as the test runs.
    tavro::ScopedTimeScale scale(10000);
    Rig rig;
    QVERIFY(rig.connect());
    rig.hand().setBehaviour(canfd::kOtaCommand, SimCanHand::Behaviour::silence());
    QSignalSpy ended(rig.w.otaPage, &K12_CanFdOta::upgradeEnded);
    QVERIFY(rig.startUpgrade(QByteArray(100, '\x5a')));
    QVERIFY(QTest::qWaitFor([&] { return rig.hand().requestCount(canfd::kOtaCommand) >= 1; }, kWait));
    rig.w.resert_clicked(1, 1);
    QVERIFY(QTest::qWaitFor([&] { return !rig.adapter.isOpen(); }, kWait));

    rig.adapter.setOpenFails(openFails);
    rig.adapter.setStartFails(startFails);
    rig.prompts.clear();
    QStringList atWarning;
    rig.prompts.onWarning = [&](const QString &) {
        atWarning << QStringLiteral("%1, pages %2, upgrading %3")
                         .arg(rig.label("label_connect_state")->text(),
                              rig.pagesOffline() ? QStringLiteral("offline") : QStringLiteral("online"),
                              rig.w.otaPage->isUpgrading() ? QStringLiteral("yes") : QStringLiteral("no"));
    };
    rig.w.resert_clicked(0, 1);
    rig.prompts.onWarning = nullptr;

    QCOMPARE(rig.prompts.calls.size(), 1);
    QCOMPARE(rig.prompts.calls[0].kind, QStringLiteral("warning"));
    QCOMPARE(rig.prompts.calls[0].title, title);
    QCOMPARE(rig.prompts.calls[0].text, text);
    QCOMPARE(atWarning, QStringList{QStringLiteral("设备离线, pages offline, upgrading no")});
    QCOMPARE(ended.size(), 1);
    QVERIFY(!ended.first().at(0).toBool());
    QVERIFY(QTest::qWaitFor([&] { return !rig.adapter.isOpen(); }, kWait));
    QVERIFY(rig.button("btn_connect")->isEnabled());
    QVERIFY(rig.w.otaPage->startButton()->isEnabled());
}

void TestK12UserMainWidget::failedSendsAndErrorFramesAreLogged()
{
    Rig rig;
    MessageLog log;
    // Offline: the request reaches the manager, whose transmission fails.
    QTest::mouseClick(rig.button("btn_initial_position"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return log.anyStartsWith(QStringLiteral("发送数据失败, 错误码：")); }, kWait));

    QVERIFY(rig.connect());
    rig.adapter.setTransmitError(EIO);
    QTest::mouseClick(rig.button("btn_initial_position"), Qt::LeftButton);
    QVERIFY(log.waitFor(QStringLiteral("发送数据失败, 错误码：%1").arg(EIO), kWait));
    rig.adapter.setTransmitError(0);

    // An extended error frame: its identifier word is negative as an int.
    rig.hand().sendErrorFrame(zcan::kExtendedFrameFlag | 0x00123456);
    QVERIFY(log.waitFor(QStringLiteral("错误帧id: a0123456"), kWait));
    QCOMPARE(rig.prompts.calls.size(), 0);
}

void TestK12UserMainWidget::closingWhileConnected()
{
    SimCanAdapter adapter;
    FakePrompts prompts;
    auto *w = new K12_UserMainWidget;
    QPointer<QThread> thread = w->managerThread;
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("btn_connect")), Qt::LeftButton);
    QVERIFY(adapter.isOpen());
    QVERIFY(adapter.hand().waitForRequest(2, kWait));
    // Requests still queued for the manager when the window goes.
    for (int i = 0; i < 50; ++i)
        w->on_btn_initial_position_clicked();
    delete w;
    // Everything ended inside the window's destructor.
    QVERIFY(thread.isNull());
    QVERIFY(!adapter.isOpen());
    QCOMPARE(adapter.closeCount(), 1);
}

QTEST_MAIN(TestK12UserMainWidget)
#include "tst_k12usermainwidget.moc"
