// The debug and test hub end to end: its link to the simulated hand on a pty,
// the poll and the state it writes back into its sub-pages, every request of
// a sub-page reaching the hand as its exact frame, the checklist rows, the
// register record reaching the editor, a firmware upgrade hosted with the
// poll paused and restarted, and a link that is lost or falls silent.

#include "shell/statestyle.h"
#include "teststation/debugwidget.h"
#include "teststation/singlemotorcontrol.h"
#include "teststation/tablewidgets.h"

#include "engineering/curvedgraph.h"
#include "engineering/dbtableview.h"
#include "engineering/seletewidget.h"
#include "engineering/usbotahost.h"
#include "engineering/usbotaupdate.h"
#include "links/clock.h"
#include "links/comportserial.h"
#include "links/portnames.h"
#include "links/tavrohandcontroller.h"
#include "links/timescale.h"
#include "shell/seams.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/pageform.h"
#include "tests/support/upgradeframes.h"
#include "tools/simhand/simhand.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTextEdit>
#include <QLabel>
#include <QLineSeries>
#include <QMetaMethod>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Bound of every wait for a condition: generous for sanitizers on a loaded
// machine; a passing run never waits this long.
constexpr int kWait = 20000;
constexpr int kUpgradeWait = 120000;
// Upgrade time scales: answers well inside every window of the procedure,
// and a procedure that is still waiting when the test acts.
constexpr double kAnsweredScale = 0.5;
constexpr double kFrozenScale = 10000;

const QString kRangeWarning = QStringLiteral("读取位置范围失败,将使用默认值360°");
const QString kPassed = QStringLiteral("合格");
const QString kFailed = QStringLiteral("不合格");

using Positions = std::vector<uint16_t>;

QByteArray le16(quint16 v)
{
    QByteArray out;
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
    return out;
}

QByteArray words(const QList<int> &values)
{
    QByteArray out;
    for (int v : values)
        out += le16(quint16(v));
    return out;
}

QByteArray imageOf(int size)
{
    QByteArray image(size, 0);
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 11 + 5) & 0xFF);
    return image;
}

// The result cells the hub may write: column 4 of every row and columns 7 to
// 10 of the accuracy rows, as "row:column=text" for the cells that hold text.
QStringList filledCells(TableWidgets *checklist)
{
    auto *table = checklist->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column : {4, 7, 8, 9, 10}) {
            const QTableWidgetItem *item = table->item(row, column - 1);
            if (item && !item->text().isEmpty() && !(row == 28 && column >= 7))
                out << QStringLiteral("%1:%2=%3").arg(row).arg(column).arg(item->text());
        }
    }
    return out;
}

QStringList commandsOf(const QList<SimHand::Request> &requests)
{
    QStringList out;
    for (const SimHand::Request &r : requests)
        out << QString::number(r.command);
    return out;
}

} // namespace

class TestDebugWidget : public QObject
{
    Q_OBJECT

    struct Bench;

private slots:
    void formAndStart();
    void slotsAndSignalsAsDeclared();
    void portListRefreshedOnlyWhenItChanges();
    void connectShowsTheHandAndMarksItsRows();
    void connectRefused_data();
    void connectRefused();
    void pollRequestsAndStateWrittenBack();
    void subPageRequestsReachTheHand_data();
    void subPageRequestsReachTheHand();
    void poseFromAWorkerThread();
    void checklistVerdicts_data();
    void checklistVerdicts();
    void silentHandConnectsThenIsDropped();
    void handSilentForFifteenSecondsIsLost();
    void lostPortTakesTheLinkDownFirst();
    void lateHandshakeMarksTheRowsWhenItComes();
    void registersReachTheEditor();
    void lateRegisterRecordShownByTheNextTick();
    void registerReadUnansweredShowsNothing();
    void motorIdsShown();
    void pageButtons();
    void disconnectAndReconnect();
    void upgradeThroughTheHub();
    void refusedUpgradeRestartsThePoll();
    void disconnectDuringUpgradeStopsIt();
    void closingDuringUpgrade();
    void upgradeLinkControl();
    void reopenOnlyTheUpgradesPort_data();
    void reopenOnlyTheUpgradesPort();
    void upgradeStopsTheStationsTests();
    void testerChoicesOfTheStation();
};

// A hand on a pty, scripted prompts, a folder with an action file, and a hub
// whose poll the test ticks by hand.
struct TestDebugWidget::Bench
{
    SimHand hand;
    FakePrompts prompts;
    QStringList seenAtWarning; // the link's state at each warning, as observed then
    QTemporaryDir folder;
    std::unique_ptr<DebugWidget> hub;

    explicit Bench(const QJsonArray &actions = defaultActions())
    {
        if (!actions.isEmpty()) {
            QFile file(folder.filePath(QStringLiteral("actions.json")));
            if (file.open(QIODevice::WriteOnly))
                file.write(QJsonDocument(actions).toJson());
        }
        seams::setActionFolder(folder.path());
        tavro::PortNames::addExtra({hand.portName()});
        hub = std::make_unique<DebugWidget>();
        hub->pollTimer->stop();
        prompts.onWarning = [this](const QString &) {
            seenAtWarning << QStringLiteral("%1, port %2")
                                 .arg(hub->isConnected ? QStringLiteral("connected") : QStringLiteral("disconnected"),
                                      hub->port->isOpen() ? QStringLiteral("open") : QStringLiteral("closed"));
        };
        prompts.clear();
    }

    ~Bench()
    {
        // The port closes before the hand's pty goes.
        hub.reset();
        tavro::PortNames::clearExtra();
        seams::setActionFolder(QString());
    }

    static QJsonObject action(const QString &name, int base)
    {
        QJsonObject o;
        o.insert(QStringLiteral("name"), name);
        for (int j = 1; j <= 10; ++j)
            o.insert(QStringLiteral("pos_axis_%1").arg(j), base + j);
        return o;
    }
    static QJsonArray defaultActions()
    {
        return QJsonArray{action(QStringLiteral("wave"), 100), action(QStringLiteral("fist"), 3000)};
    }

    // An object of the hub's own form: in its right column, its button bar,
    // or directly on the page; never one of the same name on a sub-page.
    template<typename T>
    T *child(const char *name) const
    {
        const QString objectName = QString::fromLatin1(name);
        if (T *direct = pageForm(hub.get())->findChild<T *>(objectName, Qt::FindDirectChildrenOnly))
            return direct;
        for (const char *area : {"widget", "widget_2"}) {
            auto *column = pageForm(hub.get())->findChild<QWidget *>(QString::fromLatin1(area), Qt::FindDirectChildrenOnly);
            if (T *found = column ? column->findChild<T *>(objectName) : nullptr)
                return found;
        }
        return nullptr;
    }
    QString text(const char *label) const { return child<QLabel>(label)->text(); }
    QString stationText(const char *label) const
    {
        return hub->station->findChild<QLabel *>(QString::fromLatin1(label))->text();
    }

    // Fills the port list with one tick, picks the hand's port and presses "连接".
    bool connect()
    {
        hub->UpdateSlot2();
        QComboBox *ports = child<QComboBox>("combo_serial_list");
        const int i = ports->findText(hand.portName());
        if (i < 0)
            return false;
        ports->setCurrentIndex(i);
        child<QPushButton>("btn_connect")->click();
        return hub->isConnected;
    }

    // One poll tick, then the hand's answers to it (the last one asked for
    // is command 12); false when the tick dropped the link or no answer came.
    bool settle()
    {
        hub->controller->replyFlags[12].store(-1);
        hub->UpdateSlot2();
        if (!hub->isConnected)
            return false;
        return QTest::qWaitFor([this] { return hub->controller->replyFlags[12].load() == 1; }, kWait);
    }

    // Ticks until `done` holds; false when it never did.
    bool tickUntil(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(kWait);
        while (!done()) {
            if (deadline.hasExpired() || !settle())
                return done();
        }
        return true;
    }

    // Connected, and the connect's handshake and serial number are in:
    // connects, then ticks until the hand's identity is in (on a loaded
    // machine its replies can miss the connect's own waits). False when the
    // link did not stay up.
    bool connectAndSettle()
    {
        return connect() && tickUntil([this] { return !hub->handshakeAwaited && !hub->serialAwaited; })
               && hub->isConnected;
    }

    // What the hand received after `action`: the action runs, then a marker
    // request follows (command 41, which the hub never sends and the hand
    // does not answer), so everything the action sent has arrived once the
    // marker has.
    QList<SimHand::Request> requestsOf(const std::function<void()> &action)
    {
        hand.clearRequests();
        action();
        hub->controller->requestCommand41();
        if (!hand.waitForRequest(41, kWait))
            return {};
        QList<SimHand::Request> all = hand.requests();
        all.removeLast();
        return all;
    }

    QByteArray frame(quint8 command, const QByteArray &data) const
    {
        return simhand::buildFrame(hub->controller->deviceId, command, data);
    }

    // The upgrade page's start with the image in a file of the folder.
    void startUpgrade(const QByteArray &image)
    {
        const QString path = folder.filePath(QStringLiteral("image.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(image), image.size());
        file.close();
        prompts.fileNames.enqueue(path);
        hub->upgrade->findChild<QPushButton *>(QStringLiteral("pb_start_update"))->click();
    }

    // The register editor's value column, row by row.
    QStringList registerValues() const
    {
        auto *table = hub->registers->findChild<DBTableView *>(QStringLiteral("tableView"));
        QStringList out;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            out << table->model()->index(row, 2).data().toString();
        return out;
    }
    void chooseRegisterEntry(int entry)
    {
        auto *tree = hub->registers->findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        tree->setCurrentItem(tree->topLevelItem(entry));
    }
};

// ---------------------------------------------------------------------------

void TestDebugWidget::formAndStart()
{
    Bench b;
    DebugWidget *hub = b.hub.get();
    QCOMPARE(hub->windowTitle(), QStringLiteral("TavroHand V0.3.0"));
    QCOMPARE(hub->size(), QSize(1003, 724));

    const QList<QPair<const char *, QString>> texts{
        {"pb_axis_data", "单电机数据"}, {"pb_selete", "设置"},         {"pb_graph", "曲线图"},
        {"pb_testReport", "测试报告"},  {"pb_ota", "OTA"},            {"label", "端口号："},
        {"label_2", "波特率："},        {"btn_connect", "连接"},       {"btn_disconnect", "断开"},
        {"label_3", "连接状态："},      {"label_connect_state", "未连接"}, {"label_44", "软件版本："},
        {"label_45", "硬件版本："},     {"label_46", "供电电压："},    {"label_47", "电机信息："},
        {"label_52", "SN："},           {"btn_all_motorId", "一键读取"}};
    for (const auto &[name, text] : texts) {
        QWidget *w = b.child<QWidget>(name);
        QVERIFY2(w, name);
        QCOMPARE(w->property("text").toString(), text);
    }
    const QList<QPair<const char *, QString>> groups{
        {"groupBox", "连接"}, {"groupBox_4", "设备信息"}, {"groupBox_5", "电机ID"}, {"groupBox_6", "实时电流"}};
    for (const auto &[name, title] : groups)
        QCOMPARE(b.child<QGroupBox>(name)->title(), title);
    for (const char *value : {"label_sw_ver", "label_hw_ver", "label_voltage", "label_information", "label_sn"})
        QCOMPARE(b.text(value), QString());
    QCOMPARE(b.child<QWidget>("widget_2")->maximumHeight(), 50);
    QCOMPARE(b.child<QWidget>("widget")->minimumWidth(), 270);
    for (int n = 1; n <= 10; ++n) {
        QVERIFY(b.child<QGroupBox>("groupBox_5")->findChild<QLabel *>(QStringLiteral("label_motor_%1").arg(n)));
        QVERIFY(b.child<QGroupBox>("groupBox_6")->findChild<QLabel *>(QStringLiteral("label_current_%1").arg(n)));
        QCOMPARE(hub->motorIdLabels[size_t(n - 1)]->objectName(), QStringLiteral("label_motor_%1").arg(n));
        QCOMPARE(hub->currentLabels[size_t(n - 1)]->objectName(), QStringLiteral("label_current_%1").arg(n));
    }

    QComboBox *bauds = b.child<QComboBox>("combo_baudrate_list");
    QCOMPARE(bauds->count(), 1);
    QCOMPARE(bauds->itemText(0), QStringLiteral("460800"));
    QVERIFY(!b.child<QPushButton>("btn_disconnect")->isEnabled());
    QVERIFY(b.child<QPushButton>("btn_connect")->isEnabled());

    // The five sub-pages in their order, the station shown first.
    QStackedWidget *stack = b.child<QStackedWidget>("stackedWidget");
    QCOMPARE(stack->count(), 5);
    QCOMPARE(stack->widget(0), hub->stationPage());
    QCOMPARE(stack->widget(1), hub->registerPage());
    QCOMPARE(stack->widget(2), hub->curvePage());
    QCOMPARE(stack->widget(3), hub->checklistPage());
    QCOMPARE(stack->widget(4), hub->upgradePage());
    QCOMPARE(stack->currentIndex(), 0);

    QCOMPARE(hub->currentJoint, 1);
    QCOMPARE(hub->registerJoint, 0);
    QVERIFY(!hub->isConnected);
    QVERIFY(hub->lastPortName.isEmpty());

    // A hub of its own polls from the start, every 500 ms.
    DebugWidget fresh;
    QVERIFY(fresh.pollTimer->isActive());
    QCOMPARE(fresh.pollTimer->interval(), 500);
    QVERIFY(b.prompts.calls.isEmpty());
}

void TestDebugWidget::slotsAndSignalsAsDeclared()
{
    const QMetaObject &mo = DebugWidget::staticMetaObject;
    QStringList slotList;
    QStringList signalList;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        if (m.methodType() == QMetaMethod::Slot)
            slotList << QString::fromLatin1(m.methodSignature());
        else if (m.methodType() == QMetaMethod::Signal)
            signalList << QString::fromLatin1(m.methodSignature());
    }
    QCOMPARE(signalList, (QStringList{"showOtaLog(QString)", "sendOtaRequet(QByteArray,int)", "sendOtaPacket(QByteArray)"}));
    QCOMPARE(slotList, (QStringList{"on_btn_connect_clicked()",
                                    "on_btn_disconnect_clicked()",
                                    "on_btn_all_motorId_clicked()",
                                    "UpdateSlot2()",
                                    "on_pb_axis_data_clicked()",
                                    "on_pb_selete_clicked()",
                                    "on_pb_graph_clicked()",
                                    "setActualPosClicked(uint8_t,uint16_t)",
                                    "flashNodeClicked(int)",
                                    "recv_all_pos_clicked()",
                                    "on_pb_testReport_clicked()",
                                    "setTemperatureFlagClicked(bool)",
                                    "setPercentagePosClicked(uint8_t,uint16_t)",
                                    "send_all_pos_Clicked(std::vector<uint16_t>)",
                                    "stateTransitionClicked(int,QList<int>)",
                                    "selfCheckResult(QList<int>)",
                                    "Aging_test_results_cliecked(bool)",
                                    "sendTestTimeFlagClicked(bool,int)",
                                    "recv_initial_position_clicket()",
                                    "recv_switch_clicked(int)",
                                    "selete_parameters_clicked(int,int,int)",
                                    "on_pb_ota_clicked()",
                                    "sendOtaUpdateRequetClicked(QByteArray,int)",
                                    "sendOtaUpdatePacket(QByteArray)",
                                    "resert_clicked(int,int)",
                                    "obtain_upgrade_return_value_clicked(uint)"}));
}

// While not connected each tick compares the port list with the box and
// refills the box only when they differ.
void TestDebugWidget::portListRefreshedOnlyWhenItChanges()
{
    Bench b;
    QComboBox *ports = b.child<QComboBox>("combo_serial_list");
    tavro::PortNames::addExtra({QStringLiteral("/dev/hub-test-a"), QStringLiteral("/dev/hub-test-b")});
    b.hub->UpdateSlot2();
    QStringList shown;
    for (int i = 0; i < ports->count(); ++i)
        shown << ports->itemText(i);
    QCOMPARE(shown, tavro::PortNames::available());

    ports->setCurrentIndex(ports->findText(QStringLiteral("/dev/hub-test-b")));
    QSignalSpy refilled(ports->model(), &QAbstractItemModel::rowsInserted);
    b.hub->UpdateSlot2();
    b.hub->UpdateSlot2();
    QCOMPARE(refilled.count(), 0);
    QCOMPARE(ports->currentText(), QStringLiteral("/dev/hub-test-b"));

    tavro::PortNames::addExtra({QStringLiteral("/dev/hub-test-c")});
    b.hub->UpdateSlot2();
    shown.clear();
    for (int i = 0; i < ports->count(); ++i)
        shown << ports->itemText(i);
    QCOMPARE(shown, tavro::PortNames::available());
    QCOMPARE(ports->currentIndex(), 0);
}

void TestDebugWidget::connectShowsTheHandAndMarksItsRows()
{
    Bench b;
    const QByteArray serial("TH-2024-0815-000042");
    QCOMPARE(serial.size(), 19);
    b.hand.setModel(3);
    b.hand.setSoftwareVersion(1, 2, 3);
    b.hand.setHardwareVersion(4, 5, 6);
    b.hand.setSerialNumber(serial);

    QVERIFY(b.connectAndSettle());
    DebugWidget *hub = b.hub.get();

    // The connect's requests: handshake, position ranges, serial number.
    QCOMPARE(commandsOf(b.hand.requests()).mid(0, 3), (QStringList{"205", "16", "194"}));
    QCOMPARE(b.hand.requests().first().raw, simhand::buildFrame(0x07FF, 205, QByteArray()));

    QCOMPARE(b.text("label_connect_state"), QStringLiteral("设备在线"));
    QVERIFY(!b.child<QPushButton>("btn_connect")->isEnabled());
    QVERIFY(!b.child<QComboBox>("combo_serial_list")->isEnabled());
    QVERIFY(!b.child<QComboBox>("combo_baudrate_list")->isEnabled());
    QVERIFY(b.child<QPushButton>("btn_disconnect")->isEnabled());
    QCOMPARE(b.text("label_sw_ver"), QStringLiteral("1.2.3"));
    QCOMPARE(b.text("label_hw_ver"), QStringLiteral("4.5.6"));
    QCOMPARE(b.text("label_sn"), QString::fromLatin1(serial));
    QCOMPARE(b.child<QLabel>("label_sn")->textFormat(), Qt::PlainText);

    for (const QString *field : {&hub->checklist->serialNumber, &hub->station->serialNumber, &hub->upgrade->serialNumber})
        QCOMPARE(*field, QString::fromLatin1(serial));
    QCOMPARE(hub->checklist->deviceModel, QStringLiteral("3"));
    QCOMPARE(hub->station->deviceModel, QStringLiteral("3"));
    for (const QString *field : {&hub->checklist->softwareVersion, &hub->station->softwareVersion, &hub->upgrade->softwareVersion})
        QCOMPARE(*field, QStringLiteral("1.2.3"));
    for (const QString *field : {&hub->checklist->hardwareVersion, &hub->station->hardwareVersion, &hub->upgrade->hardwareVersion})
        QCOMPARE(*field, QStringLiteral("4.5.6"));

    QVERIFY(hub->isConnected);
    QVERIFY(hub->station->isConnected.load());
    QVERIFY(hub->upgrade->deviceOnline);
    QCOMPARE(hub->lastPortName, b.hand.portName());
    QCOMPARE(hub->controller->notifyMode, 2);
    QCOMPARE(filledCells(hub->checklist), (QStringList{"2:4=" + kPassed, "3:4=" + kPassed}));

    // Nothing but the range warning of a wait that a loaded machine let pass.
    for (const QString &message : b.prompts.messages())
        QCOMPARE(message, kRangeWarning);
}

void TestDebugWidget::connectRefused_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("no such port") << false;
    QTest::newRow("port held by another program") << true;
}

// A port that does not open leaves the page as it was.
void TestDebugWidget::connectRefused()
{
    QFETCH(bool, held);
    Bench b;
    QSerialPort other;
    QString name = QStringLiteral("/dev/hub-test-missing");
    if (held) {
        name = b.hand.portName();
        other.setPortName(name);
        QVERIFY(other.open(QIODevice::ReadWrite));
    } else {
        tavro::PortNames::addExtra({name});
    }
    b.hub->UpdateSlot2();
    QComboBox *ports = b.child<QComboBox>("combo_serial_list");
    ports->setCurrentIndex(ports->findText(name));
    QCOMPARE(ports->currentText(), name);
    b.child<QPushButton>("btn_connect")->click();

    QCOMPARE(b.prompts.messages(), QStringList{QStringLiteral("打开串口失败")});
    QCOMPARE(b.prompts.calls.first().title, QStringLiteral("警告"));
    QVERIFY(!b.hub->isConnected);
    QVERIFY(!b.hub->port->isOpen());
    QVERIFY(b.child<QPushButton>("btn_connect")->isEnabled());
    QVERIFY(!b.child<QPushButton>("btn_disconnect")->isEnabled());
    QCOMPARE(b.text("label_connect_state"), QStringLiteral("未连接"));
    QVERIFY(b.hub->lastPortName.isEmpty());
    QVERIFY(filledCells(b.hub->checklist).isEmpty());
    QCOMPARE(b.hand.requestCount(205), 0);
}

void TestDebugWidget::pollRequestsAndStateWrittenBack()
{
    Bench b;
    for (int j = 1; j <= 10; ++j) {
        b.hand.setPosition(j, quint16(1000 + j));
        b.hand.setMotorPosition(j, quint16(2000 + j));
        b.hand.setLoad(j, quint16(300 + j));
        b.hand.setCurrent(j, quint16(500 + j));
        b.hand.setTemperature(j, qint8(j == 2 ? -3 : 40 + j));
    }
    b.hand.setErrorCode(0x0104);
    QVERIFY(b.connectAndSettle());
    DebugWidget *hub = b.hub.get();

    // One tick: six requests without data, in this order.
    const QList<SimHand::Request> polled = b.requestsOf([hub] { hub->UpdateSlot2(); });
    QCOMPARE(commandsOf(polled), (QStringList{"13", "9", "25", "10", "26", "12"}));
    for (const SimHand::Request &r : polled)
        QCOMPARE(r.raw, b.frame(r.command, QByteArray()));

    // The joint the station chose; its values and the hand's go to the station.
    emit hub->station->flashNodeSignal(3);
    QCOMPARE(hub->currentJoint, 3);
    QVERIFY(b.settle());
    hub->updateDisplays();
    QCOMPARE(b.stationText("label_34"), QStringLiteral("1003"));
    QCOMPARE(b.stationText("label_33"), QStringLiteral("2003"));
    QCOMPARE(b.stationText("label_load"), QStringLiteral("303"));
    QCOMPARE(hub->station->errorCode.load(), 0x0104);
    QCOMPARE(b.stationText("label_ver_2"), QStringLiteral("-3"));
    QCOMPARE(b.stationText("label_ver_10"), QStringLiteral("50"));
    Positions positions;
    std::vector<int8_t> temperatures;
    Positions currents;
    for (int j = 1; j <= 10; ++j) {
        positions.push_back(quint16(1000 + j));
        temperatures.push_back(int8_t(j == 2 ? -3 : 40 + j));
        currents.push_back(quint16(500 + j));
        QCOMPARE(b.hub->currentLabels[size_t(j - 1)]->text(), QString::number(500 + j));
    }
    QCOMPARE(hub->station->jointPositionsSnapshot(), positions);
    QCOMPARE(hub->station->temperaturesSnapshot(), temperatures);
    QCOMPARE(hub->station->motorCurrentsSnapshot(), currents);

    // The curve page gets its own joint's values while it plots.
    CurvedGraph *curves = hub->curves;
    hub->updateDisplays();
    QCOMPARE(curves->series(0)->count(), 0);
    curves->plotting = true;
    curves->selectedJoint = 7;
    hub->updateDisplays();
    const QList<qreal> expected{1007, 2007, 0, 507}; // no speed is polled
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(curves->series(i)->count(), 1);
        QCOMPARE(curves->series(i)->at(0).y(), expected[i]);
    }

    // A joint outside 1 to 10 gives zeros; the fault code stays the hand's.
    emit hub->station->flashNodeSignal(11);
    hub->updateDisplays();
    QCOMPARE(b.stationText("label_34"), QStringLiteral("0"));
    QCOMPARE(b.stationText("label_33"), QStringLiteral("0"));
    QCOMPARE(b.stationText("label_load"), QStringLiteral("0"));
    QCOMPARE(hub->station->errorCode.load(), 0x0104);
}

void TestDebugWidget::subPageRequestsReachTheHand_data()
{
    // action: 0 motor position, 1 joint position, 2 ten-joint pose, 3 initial
    // pose, 4 positions read, 5 register write (joint, address, value)
    QTest::addColumn<int>("action");
    QTest::addColumn<QList<int>>("args");
    QTest::addColumn<int>("command"); // -1: nothing reaches the hand
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("cells"); // checklist cells written

    const QList<int> pose{100, 200, 300, 400, 500, 600, 700, 800, 900, 5000};
    const QString row4 = "4:4=" + kPassed;
    const QString row20 = "20:4=" + kPassed;

    QTest::newRow("motor position, clamped") << 0 << QList<int>{3, 5000} << 22 << QByteArray::fromHex("030010") << QStringList{};
    QTest::newRow("joint position") << 1 << QList<int>{3, 2048} << 6 << QByteArray::fromHex("030008") << QStringList{row4};
    QTest::newRow("joint position of joint 11: refused, not marked") << 1 << QList<int>{11, 2048} << -1 << QByteArray() << QStringList{};
    QTest::newRow("ten-joint pose, clamped") << 2 << pose << 8
                                             << words({100, 200, 300, 400, 500, 600, 700, 800, 900, 4096}) << QStringList{row20};
    QTest::newRow("nine values: nothing") << 2 << pose.mid(0, 9) << -1 << QByteArray() << QStringList{};
    QTest::newRow("eleven values: nothing") << 2 << (pose + QList<int>{1}) << -1 << QByteArray() << QStringList{};
    QTest::newRow("no values: nothing") << 2 << QList<int>{} << -1 << QByteArray() << QStringList{};
    QTest::newRow("initial pose, not marked") << 3 << QList<int>{} << 8
                                              << words({4000, 4000, 4000, 2048, 4000, 4000, 2048, 4000, 2048, 4000})
                                              << QStringList{};
    QTest::newRow("positions read") << 4 << QList<int>{} << 9 << QByteArray() << QStringList{};

    QTest::newRow("register 5: device id, no joint") << 5 << QList<int>{0, 5, 1} << 4 << QByteArray::fromHex("0100") << QStringList{};
    QTest::newRow("register 5: id 0 refused") << 5 << QList<int>{0, 5, 0} << -1 << QByteArray() << QStringList{};
    QTest::newRow("register 9: lower limit, clamped") << 5 << QList<int>{3, 9, 5000} << 27 << QByteArray::fromHex("030010") << QStringList{};
    QTest::newRow("register 11: upper limit") << 5 << QList<int>{3, 11, 4000} << 28 << QByteArray::fromHex("03a00f") << QStringList{};
    QTest::newRow("register 16: torque, clamped") << 5 << QList<int>{3, 16, 4000} << 37 << QByteArray::fromHex("03b20c") << QStringList{};
    QTest::newRow("register 24: start force, one byte") << 5 << QList<int>{4, 24, 200} << 36 << QByteArray::fromHex("04c8") << QStringList{};
    QTest::newRow("register 28: protection current") << 5 << QList<int>{3, 28, 1500} << 35 << QByteArray::fromHex("03dc05") << QStringList{};
    QTest::newRow("register 33: run mode, one byte") << 5 << QList<int>{3, 33, 2} << 21 << QByteArray::fromHex("0302") << QStringList{};
    QTest::newRow("register 38: protection time") << 5 << QList<int>{3, 38, 700} << 34 << QByteArray::fromHex("03bc02") << QStringList{};
    QTest::newRow("register 39: not clamped") << 5 << QList<int>{10, 39, 65535} << 33 << QByteArray::fromHex("0affff") << QStringList{};
    QTest::newRow("register 40: torque switch, one byte") << 5 << QList<int>{3, 40, 1} << 52 << QByteArray::fromHex("0301") << QStringList{};
    QTest::newRow("register 55: lock flag, no joint") << 5 << QList<int>{0, 55, 1} << 128 << QByteArray::fromHex("01") << QStringList{};
    QTest::newRow("joint in the low byte of the id") << 5 << QList<int>{0x103, 9, 100} << 27 << QByteArray::fromHex("036400") << QStringList{};
    QTest::newRow("register 12: read-only, nothing") << 5 << QList<int>{3, 12, 5} << -1 << QByteArray() << QStringList{};
    QTest::newRow("register 9 of joint 11: nothing") << 5 << QList<int>{11, 9, 100} << -1 << QByteArray() << QStringList{};
}

// Every request of the station and the register editor leaves as the exact
// frame of its controller operation, or not at all.
void TestDebugWidget::subPageRequestsReachTheHand()
{
    QFETCH(int, action);
    QFETCH(QList<int>, args);
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, cells);

    Bench b;
    QVERIFY(b.connectAndSettle());
    DebugWidget *hub = b.hub.get();
    const QStringList before = filledCells(hub->checklist);
    SingleMotorControl *station = hub->station;

    const QList<SimHand::Request> sent = b.requestsOf([&] {
        switch (action) {
        case 0:
            emit station->setActualPosSignal(uint8_t(args[0]), uint16_t(args[1]));
            break;
        case 1:
            emit station->setPercentagePosSignal(uint8_t(args[0]), uint16_t(args[1]));
            break;
        case 2:
            emit station->send_all_pos_signal(Positions(args.begin(), args.end()));
            break;
        case 3:
            emit station->send_initial_position_signal();
            break;
        case 4:
            emit station->recv_all_pos_signal();
            break;
        case 5:
            emit hub->registers->selete_parameters_signal(args[0], args[1], args[2]);
            break;
        }
    });

    QList<QByteArray> frames;
    for (const SimHand::Request &r : sent)
        frames << r.raw;
    if (command < 0)
        QCOMPARE(frames, QList<QByteArray>{});
    else
        QCOMPARE(frames, QList<QByteArray>{b.frame(quint8(command), data)});
    QCOMPARE(filledCells(hub->checklist), before + cells);
}

// The station's test threads send their poses from their own threads.
void TestDebugWidget::poseFromAWorkerThread()
{
    Bench b;
    QVERIFY(b.connectAndSettle());
    b.hand.clearRequests();
    SingleMotorControl *station = b.hub->station;
    std::thread worker([station] {
        emit station->send_all_pos_signal(Positions{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        emit station->Aging_test_results(true);
    });
    worker.join();
    QVERIFY(QTest::qWaitFor([&b] { return b.hand.requestCount(8) == 1; }, kWait));
    QCOMPARE(b.hand.lastRequest(8)->raw, b.frame(8, words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})));
    QVERIFY(QTest::qWaitFor([&b] { return filledCells(b.hub->checklist).contains("21:4=" + kPassed); }, kWait));
    QVERIFY(filledCells(b.hub->checklist).contains("20:4=" + kPassed));
}

void TestDebugWidget::checklistVerdicts_data()
{
    // action: 0 temperature (flag), 1 speed (ret, flag), 2 aging end (ret),
    // 3 accuracy (index, values...), 4 self check through the meta-object
    QTest::addColumn<int>("action");
    QTest::addColumn<QList<int>>("args");
    QTest::addColumn<QStringList>("cells");

    QTest::newRow("over temperature") << 0 << QList<int>{1} << QStringList{"19:4=" + kFailed};
    QTest::newRow("temperature fine") << 0 << QList<int>{0} << QStringList{"19:4=" + kPassed};
    QTest::newRow("thumb speed passed") << 1 << QList<int>{1, 1} << QStringList{"13:4=" + kPassed};
    QTest::newRow("thumb speed failed") << 1 << QList<int>{0, 1} << QStringList{"13:4=" + kFailed};
    QTest::newRow("four-finger speed failed") << 1 << QList<int>{0, 0} << QStringList{"14:4=" + kFailed};
    QTest::newRow("four-finger speed passed") << 1 << QList<int>{1, 0} << QStringList{"14:4=" + kPassed};
    QTest::newRow("speed flag 2: nothing") << 1 << QList<int>{1, 2} << QStringList{};
    QTest::newRow("aging passed") << 2 << QList<int>{1} << QStringList{"20:4=" + kPassed, "21:4=" + kPassed};
    QTest::newRow("aging failed") << 2 << QList<int>{0} << QStringList{"21:4=" + kFailed};
    QTest::newRow("accuracy of joint 3") << 3 << QList<int>{31, 100, 250, 300}
                                         << QStringList{"31:7=3", "31:8=2.5", "31:9=1", "31:10=2"};
    QTest::newRow("accuracy of joint 10, precision 6") << 3 << QList<int>{38, -123456789, 5, 100000001}
                                                       << QStringList{"38:7=1e+06", "38:8=0.05", "38:9=-1.23457e+06", "38:10=2.23457e+06"};
    QTest::newRow("accuracy with two readings: nothing") << 3 << QList<int>{31, 100, 250} << QStringList{};
    QTest::newRow("accuracy with four readings: nothing") << 3 << QList<int>{31, 1, 2, 3, 4} << QStringList{};
    QTest::newRow("accuracy of a row without cells: nothing") << 3 << QList<int>{60, 1, 2, 3} << QStringList{};
    QTest::newRow("self check") << 4 << QList<int>{} << QStringList{"5:4=" + kPassed, "7:4=" + kPassed, "8:4=" + kPassed};
}

void TestDebugWidget::checklistVerdicts()
{
    QFETCH(int, action);
    QFETCH(QList<int>, args);
    QFETCH(QStringList, cells);

    Bench b;
    SingleMotorControl *station = b.hub->station;
    switch (action) {
    case 0:
        emit station->setTemperatureFlag(args[0] != 0);
        break;
    case 1:
        emit station->sendTestTimeFlag(args[0] != 0, args[1]);
        break;
    case 2:
        emit station->Aging_test_results(args[0] != 0);
        break;
    case 3:
        emit station->stateTransitionSignal(args[0], args.mid(1));
        break;
    case 4:
    {
        const QList<int> ignored{1, 2};
        QVERIFY(QMetaObject::invokeMethod(b.hub.get(), "selfCheckResult", Q_ARG(QList<int>, ignored)));
    }
        break;
    }
    QStringList filled = filledCells(b.hub->checklist);
    std::sort(filled.begin(), filled.end());
    std::sort(cells.begin(), cells.end());
    QCOMPARE(filled, cells);
}

// A port where nothing answers: the connect completes with the range
// warning and marks nothing; an open port is no hand, so the first tick
// takes the link down, then warns.
void TestDebugWidget::silentHandConnectsThenIsDropped()
{
    tavro::ManualClock clock;
    tavro::ScopedClock useClock(clock);
    Bench b;
    b.hand.setGlobalBehaviour(SimHand::Behaviour::silence());
    QVERIFY(b.connect());
    QCOMPARE(b.prompts.messages(), QStringList{kRangeWarning});
    QVERIFY(filledCells(b.hub->checklist).isEmpty());
    QVERIFY(b.hub->upgrade->deviceOnline);

    b.prompts.clear();
    b.seenAtWarning.clear();
    b.hub->UpdateSlot2();
    QCOMPARE(b.prompts.messages(), QStringList{QStringLiteral("设备掉线")});
    QCOMPARE(b.seenAtWarning, QStringList{QStringLiteral("disconnected, port closed")});
    QCOMPARE(b.text("label_connect_state"), QStringLiteral("设备离线"));
    QVERIFY(!b.hub->station->isConnected.load());
    QVERIFY(!b.hub->upgrade->deviceOnline);
    QVERIFY(b.child<QPushButton>("btn_connect")->isEnabled());
    QVERIFY(filledCells(b.hub->checklist).isEmpty());
}

// A hand that answered and falls silent is lost on the first tick more than
// 15 s after its last frame.
void TestDebugWidget::handSilentForFifteenSecondsIsLost()
{
    tavro::ManualClock clock;
    tavro::Clock::setInstance(&clock);
    struct Restore
    {
        ~Restore() { tavro::Clock::setInstance(nullptr); }
    } restore;

    Bench b;
    QVERIFY(b.connectAndSettle());
    QVERIFY(b.settle()); // every reply asked for is in
    b.hand.setGlobalBehaviour(SimHand::Behaviour::silence());

    clock.advance(15000);
    b.hub->UpdateSlot2();
    QVERIFY(b.hub->isConnected);
    QVERIFY(!b.prompts.messages().contains(QStringLiteral("设备掉线")));

    b.prompts.clear();
    clock.advance(1);
    b.hub->UpdateSlot2();
    QCOMPARE(b.prompts.messages(), QStringList{QStringLiteral("设备掉线")});
    QCOMPARE(b.seenAtWarning.last(), QStringLiteral("disconnected, port closed"));
    QVERIFY(!b.hub->isConnected);
}

// A port that vanishes under the page: the tick takes the link down, then warns.
void TestDebugWidget::lostPortTakesTheLinkDownFirst()
{
    Bench b;
    QVERIFY(b.connectAndSettle());
    b.hub->curves->plotting = true;
    b.hand.vanish();
    QVERIFY(QTest::qWaitFor([&b] { return !b.hub->port->isOpen(); }, kWait));

    b.prompts.clear();
    b.hub->UpdateSlot2();
    QCOMPARE(b.prompts.messages(), QStringList{QStringLiteral("串口已断开")});
    QCOMPARE(b.prompts.calls.first().title, QStringLiteral("警告"));
    QCOMPARE(b.seenAtWarning.last(), QStringLiteral("disconnected, port closed"));
    QVERIFY(!b.hub->isConnected);
    QVERIFY(!b.hub->curves->plotting);
    QVERIFY(!b.hub->station->isConnected.load());

    // Not connected: the next ticks only look at the port list.
    b.hub->UpdateSlot2();
    QCOMPARE(b.prompts.messages().size(), 1);
}

// The rows of a connected hand wait for the hand's answer to the handshake;
// a late answer shows the hand and marks them on the next tick.
void TestDebugWidget::lateHandshakeMarksTheRowsWhenItComes()
{
    Bench b;
    b.hand.setSoftwareVersion(2, 3, 4);
    b.hand.setHardwareVersion(5, 6, 7);
    b.hand.setBehaviour(205, SimHand::Behaviour::silence());
    QVERIFY(b.connect());
    QVERIFY(b.settle());
    QVERIFY(b.settle());
    QVERIFY(filledCells(b.hub->checklist).isEmpty());
    QCOMPARE(b.text("label_sw_ver"), QString());
    QVERIFY(b.hub->handshakeAwaited);

    b.hand.sendFrame(205, QByteArray::fromHex("07000002030405060701"));
    QVERIFY(QTest::qWaitFor([&b] { return b.hub->controller->replyFlags[205].load() == 1; }, kWait));
    b.hub->UpdateSlot2();
    QCOMPARE(filledCells(b.hub->checklist), (QStringList{"2:4=" + kPassed, "3:4=" + kPassed}));
    QCOMPARE(b.text("label_sw_ver"), QStringLiteral("2.3.4"));
    QCOMPARE(b.hub->station->softwareVersion, QStringLiteral("2.3.4"));
    QCOMPARE(b.hub->checklist->deviceModel, QStringLiteral("7"));
    QCOMPARE(b.hub->upgrade->hardwareVersion, QStringLiteral("5.6.7"));
    QVERIFY(!b.hub->handshakeAwaited);
}

void TestDebugWidget::registersReachTheEditor()
{
    Bench b;
    const QVector<int> addresses = simhand::registerAddresses(3);
    for (int i = 0; i < addresses.size(); ++i) {
        if (addresses[i] > 6)
            b.hand.setRegister(3, addresses[i], 10 + i);
    }
    b.hand.setRegister(3, 28, 3333); // two bytes
    b.hand.setRegister(0, 5, 1);
    b.hand.setRecordJoint(3);
    QVERIFY(b.connectAndSettle());

    b.hand.clearRequests();
    b.chooseRegisterEntry(3);
    QCOMPARE(b.hub->registerJoint, 3);
    QVERIFY(b.hand.waitForRequest(208, kWait));
    QCOMPARE(b.hand.lastRequest(208)->raw, b.frame(208, QByteArray()));

    // Entries 7 onwards of the dense record, one per row of the joint.
    const QVector<int> record = b.hand.record(3);
    QCOMPARE(record.size(), 40);
    QStringList expected;
    for (int i = 7; i < record.size(); ++i)
        expected << QString::number(record[i]);
    QVERIFY(b.tickUntil([&] { return b.registerValues() == expected; }));
    QVERIFY(expected.contains(QStringLiteral("3333")));

    // The whole hand: entries 0 to 6 of the record read last.
    b.chooseRegisterEntry(0);
    QStringList whole;
    for (int i = 0; i < 7; ++i)
        whole << QString::number(record[i]);
    QVERIFY(b.tickUntil([&] { return b.registerValues() == whole; }));
}

// A record that comes after the read's wait is shown by the next tick.
void TestDebugWidget::lateRegisterRecordShownByTheNextTick()
{
    Bench b;
    b.hand.setRegister(4, 9, 777);
    b.hand.setRecordJoint(4);
    b.hand.setBehaviour(208, SimHand::Behaviour::silence());
    QVERIFY(b.connectAndSettle());
    b.chooseRegisterEntry(4);
    const QStringList untouched = b.registerValues();
    QVERIFY(b.settle());
    QCOMPARE(b.registerValues(), untouched);

    b.hand.sendFrame(208, b.hand.registerImage(4).left(49));
    QVERIFY(QTest::qWaitFor([&b] { return b.hub->controller->replyFlags[208].load() == 1; }, kWait));
    QVERIFY(b.settle());
    const QVector<int> record = b.hand.record(4);
    QCOMPARE(record.size(), 26);
    QStringList expected;
    for (int i = 7; i < record.size(); ++i)
        expected << QString::number(record[i]);
    QCOMPARE(b.registerValues(), expected);
    QVERIFY(expected.contains(QStringLiteral("777")));
}

// A read that no hand answers shows nothing, not a record read before.
void TestDebugWidget::registerReadUnansweredShowsNothing()
{
    Bench b;
    b.hand.setRecordJoint(2);
    b.hand.setRegister(2, 9, 1234);
    QVERIFY(b.connectAndSettle());
    b.chooseRegisterEntry(2);
    QVERIFY(b.tickUntil([&b] { return b.registerValues().contains(QStringLiteral("1234")); }));

    // Joint 3 has the same model: joint 2's record would fit its rows.
    b.child<QPushButton>("btn_disconnect")->click();
    b.chooseRegisterEntry(3);
    QCOMPARE(b.registerValues(), QStringList(33, QStringLiteral("0")));
    b.child<QPushButton>("pb_selete")->click();
    QCOMPARE(b.child<QStackedWidget>("stackedWidget")->currentIndex(), 1);
    QCOMPARE(b.hub->registerJoint, 3);
    QCOMPARE(b.registerValues(), QStringList(33, QStringLiteral("0")));
}

void TestDebugWidget::motorIdsShown()
{
    Bench b;
    for (int j = 1; j <= 10; ++j)
        b.hand.setMotorId(j, quint8(20 + j));
    QVERIFY(b.connectAndSettle());
    b.hand.clearRequests();
    b.child<QPushButton>("btn_all_motorId")->click();
    QVERIFY(b.hand.waitForRequest(38, kWait));
    QCOMPARE(b.hand.lastRequest(38)->raw, b.frame(38, QByteArray()));
    // Shown at once when the answer came within its 20 ms, else by a tick.
    QVERIFY(b.tickUntil([&b] {
        for (int j = 1; j <= 10; ++j) {
            if (b.text(QStringLiteral("label_motor_%1").arg(j).toLatin1().constData()) != QString::number(20 + j))
                return false;
        }
        return true;
    }));
}

void TestDebugWidget::pageButtons()
{
    Bench b;
    QVERIFY(b.connectAndSettle());
    QStackedWidget *stack = b.child<QStackedWidget>("stackedWidget");
    const QList<QPair<const char *, int>> buttons{
        {"pb_graph", 2}, {"pb_testReport", 3}, {"pb_ota", 4}, {"pb_axis_data", 0}, {"pb_selete", 1}};
    b.hand.clearRequests();
    for (const auto &[name, index] : buttons) {
        b.child<QPushButton>(name)->click();
        QCOMPARE(stack->currentIndex(), index);
    }
    // "设置" reads the registers of the entry shown last.
    QVERIFY(b.hand.waitForRequest(208, kWait));
    QCOMPARE(b.hand.requestCount(208), 1);
}

void TestDebugWidget::disconnectAndReconnect()
{
    Bench b;
    b.hand.setSoftwareVersion(9, 8, 7);
    QVERIFY(b.connectAndSettle());
    b.hub->curves->plotting = true;
    b.child<QPushButton>("btn_disconnect")->click();

    QVERIFY(!b.hub->isConnected);
    QVERIFY(!b.hub->port->isOpen());
    QVERIFY(!b.hub->station->isConnected.load());
    QVERIFY(!b.hub->upgrade->deviceOnline);
    QVERIFY(!b.hub->curves->plotting);
    QCOMPARE(b.text("label_connect_state"), QStringLiteral("设备离线"));
    QCOMPARE(b.text("label_sw_ver"), QStringLiteral("9.8.7")); // the values stay
    QVERIFY(b.child<QPushButton>("btn_connect")->isEnabled());
    QVERIFY(b.child<QComboBox>("combo_serial_list")->isEnabled());
    QVERIFY(b.child<QComboBox>("combo_baudrate_list")->isEnabled());
    QVERIFY(!b.child<QPushButton>("btn_disconnect")->isEnabled());
    QVERIFY(b.prompts.messages().isEmpty() || b.prompts.messages() == QStringList{kRangeWarning});

    QVERIFY(b.connectAndSettle());
    QVERIFY(!b.hub->curves->plotting);
    QVERIFY(b.hub->station->isConnected.load());
    QCOMPARE(b.child<QPushButton>("btn_connect")->styleSheet(), QString());
}

// An upgrade through the hub: the poll is off from the first request, the
// hand restarts into the image, the hub connects to it again and polls.
void TestDebugWidget::upgradeThroughTheHub()
{
    tavro::ScopedTimeScale scale(kAnsweredScale);
    Bench b;
    b.hand.setOtaSoftwareVersion(3, 1, 4);
    QVERIFY(b.connectAndSettle());
    DebugWidget *hub = b.hub.get();
    hub->pollTimer->start(DebugWidget::kPollIntervalMs);
    QSignalSpy ended(hub->upgrade, &UsbOtaUpdate::upgradeEnded);
    bool polledDuringUpgrade = false;
    QObject watcher;
    QObject::connect(hub->upgrade, &UsbOtaUpdate::sendOtaRequet, &watcher,
                     [&] { polledDuringUpgrade |= hub->pollTimer->isActive(); });

    const QByteArray image = imageOf(3000);
    b.startUpgrade(image);
    QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, kUpgradeWait));
    QVERIFY(ended.first().first().toBool());
    QVERIFY(!polledDuringUpgrade);
    QCOMPARE(b.hand.installedImage(), image);

    // No poll request between the first upgrade command and the handshake
    // of the reconnect after the reboot.
    const QList<SimHand::Request> all = b.hand.requests();
    int first = -1;
    int reconnect = -1;
    for (int i = 0; i < all.size(); ++i) {
        if (all[i].command == 241 && first < 0)
            first = i;
        if (all[i].command == 205 && first >= 0)
            reconnect = i;
    }
    QVERIFY(first >= 0 && reconnect > first);
    for (int i = first; i < reconnect; ++i)
        QVERIFY2(all[i].command == 241 || all[i].command == 240, qPrintable(QString::number(all[i].command)));

    QVERIFY(hub->pollTimer->isActive());
    QVERIFY(hub->isConnected);
    QVERIFY(QTest::qWaitFor([&] { return b.text("label_sw_ver") == QStringLiteral("3.1.4"); }, kWait));
    QVERIFY(QTest::qWaitFor([&] { return hub->upgrade->softwareVersion == QStringLiteral("3.1.4"); }, kWait));
    QCOMPARE(b.text("label_connect_state"), QStringLiteral("设备在线"));
    QCOMPARE(hub->upgrade->otaResult.load(), 0);
}

void TestDebugWidget::refusedUpgradeRestartsThePoll()
{
    tavro::ScopedTimeScale scale(kAnsweredScale);
    Bench b;
    b.hand.setOtaResult(SimHand::OtaStep::Request, 3);
    QVERIFY(b.connectAndSettle());
    b.hub->pollTimer->start(DebugWidget::kPollIntervalMs);
    QSignalSpy ended(b.hub->upgrade, &UsbOtaUpdate::upgradeEnded);
    QSignalSpy requested(b.hub->upgrade, &UsbOtaUpdate::sendOtaRequet);
    b.startUpgrade(imageOf(100));
    QVERIFY(QTest::qWaitFor([&] { return requested.count() >= 1; }, kWait));
    QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, kUpgradeWait));
    QVERIFY(!ended.first().first().toBool());
    QVERIFY(b.hub->pollTimer->isActive());
    QVERIFY(b.hub->isConnected);
    QVERIFY(b.hand.installedImage().isEmpty());
}

void TestDebugWidget::disconnectDuringUpgradeStopsIt()
{
    Bench b;
    QVERIFY(b.connectAndSettle());
    b.hub->pollTimer->start(DebugWidget::kPollIntervalMs);
    QSignalSpy ended(b.hub->upgrade, &UsbOtaUpdate::upgradeEnded);
    tavro::ScopedTimeScale frozen(kFrozenScale);
    b.startUpgrade(imageOf(5000));
    QVERIFY(QTest::qWaitFor([&b] { return b.hand.requestCount(241) >= 1; }, kWait));
    QVERIFY(QTest::qWaitFor([&b] { return !b.hub->pollTimer->isActive(); }, kWait));
    QVERIFY(b.hub->upgrade->isUpgrading());

    b.child<QPushButton>("btn_disconnect")->click();
    QVERIFY(!b.hub->upgrade->isUpgrading());
    QCOMPARE(ended.count(), 1);
    QVERIFY(!ended.first().first().toBool());
    QVERIFY(!b.hub->isConnected);
    QVERIFY(!b.hub->port->isOpen());
    QVERIFY(b.hub->pollTimer->isActive());
}

// Closing the hub in the middle of an upgrade: the upgrade page's worker is
// joined before the link goes, and nothing reaches the hand afterwards.
void TestDebugWidget::closingDuringUpgrade()
{
    Bench b;
    QVERIFY(b.connectAndSettle());
    tavro::ScopedTimeScale frozen(kFrozenScale);
    b.startUpgrade(imageOf(5000));
    QVERIFY(QTest::qWaitFor([&b] { return b.hand.requestCount(241) >= 1; }, kWait));
    QSignalSpy ended(b.hub->upgrade, &UsbOtaUpdate::upgradeEnded);
    b.hub.reset();
    QCoreApplication::processEvents();
    QCOMPARE(ended.count(), 0);
    QCOMPARE(b.hand.requestCount(241), 1);
}

// What a running upgrade asks of the link: offline with the sub-pages,
// its own port opened again with nothing but the upgrade writing, the full
// connect after the reboot.
void TestDebugWidget::upgradeLinkControl()
{
    Bench b;
    QVERIFY(b.connectAndSettle());
    DebugWidget *hub = b.hub.get();
    QPushButton *connectButton = b.child<QPushButton>("btn_connect");
    hub->curves->plotting = true;
    tavro::ScopedTimeScale frozen(kFrozenScale);
    b.startUpgrade(imageOf(5000));
    QVERIFY(QTest::qWaitFor([&b] { return b.hand.requestCount(241) >= 1; }, kWait));

    emit hub->upgrade->resert_signal(1, 1);
    QVERIFY(!hub->isConnected);
    QVERIFY(!hub->port->isOpen());
    QCOMPARE(b.text("label_connect_state"), QStringLiteral("设备离线"));
    QCOMPARE(b.child<QLabel>("label_connect_state")->styleSheet(), QString::fromLatin1(statestyle::kOffline));
    QVERIFY(connectButton->isEnabled());
    QVERIFY(!b.child<QPushButton>("btn_disconnect")->isEnabled());
    QVERIFY(b.child<QComboBox>("combo_serial_list")->isEnabled());
    // The sub-pages follow the link.
    QVERIFY(!hub->station->isConnected.load());
    QVERIFY(!hub->upgrade->deviceOnline);
    QVERIFY(!hub->curves->plotting);

    // Reopen: the upgrade's port only, no handshake; the button turns green.
    b.hand.clearRequests();
    emit hub->upgrade->resert_signal(0, 1);
    QVERIFY(hub->isConnected);
    QVERIFY(hub->port->isOpen());
    QVERIFY(hub->station->isConnected.load());
    QVERIFY(hub->upgrade->deviceOnline);
    QCOMPARE(b.child<QComboBox>("combo_serial_list")->currentText(), b.hand.portName());
    QCOMPARE(connectButton->styleSheet(), QStringLiteral("background-color: green;"));
    QVERIFY(!connectButton->isEnabled());
    QVERIFY(b.child<QPushButton>("btn_disconnect")->isEnabled());
    QCOMPARE(b.text("label_connect_state"), QStringLiteral("设备在线"));
    QVERIFY(b.child<QLabel>("label_connect_state")->styleSheet().isEmpty()); // the offline colour went
    QVERIFY(!hub->pollTimer->isActive());
    // The upgrade still owns the link: a poll or a sub-page's request writes nothing.
    hub->UpdateSlot2();
    emit hub->station->send_all_pos_signal(Positions(10, 2000));
    QVERIFY(!hub->controller->requestCommand41());
    QCOMPARE(b.hand.requests().size(), 0);

    // Reconnect after the reboot: the whole connect, and the poll runs again.
    hub->checklist->setResultText(2, 4, QString());
    const QList<SimHand::Request> reconnected = b.requestsOf([hub] { emit hub->upgrade->resert_signal(0, 2); });
    QCOMPARE(commandsOf(reconnected).mid(0, 3), (QStringList{"205", "16", "194"}));
    QVERIFY(hub->isConnected);
    QVERIFY(hub->pollTimer->isActive());
    QVERIFY(!connectButton->isEnabled());
    QCOMPARE(b.text("label_connect_state"), QStringLiteral("设备在线"));
    hub->pollTimer->stop();
    QVERIFY(b.tickUntil([&] { return filledCells(hub->checklist).contains("2:4=" + kPassed); }));

    // The green button is cleared only by the next go-offline, not by the
    // user's disconnect and connect.
    b.child<QPushButton>("btn_disconnect")->click();
    QVERIFY(!hub->upgrade->isUpgrading());
    QCOMPARE(connectButton->styleSheet(), QStringLiteral("background-color: green;"));
    QVERIFY(b.connect());
    QCOMPARE(connectButton->styleSheet(), QStringLiteral("background-color: green;"));
    emit hub->upgrade->resert_signal(1, 1);
    QCOMPARE(connectButton->styleSheet(), QString());
    // No upgrade asks any more: a reopen opens nothing.
    emit hub->upgrade->resert_signal(0, 1);
    QVERIFY(!hub->port->isOpen());
}

// The hand being upgraded is gone (or its port held) when the request's
// retry reopens the link, and another hand is listed: nothing reaches that
// hand, the upgrade ends at once with one warning, the hub and its pages
// are offline, and an aging run started afterwards neither runs nor passes.
void TestDebugWidget::reopenOnlyTheUpgradesPort_data()
{
    QTest::addColumn<bool>("unlisted");
    QTest::newRow("port gone, another hand listed") << true;
    QTest::newRow("port listed but held by another program") << false;
}

void TestDebugWidget::reopenOnlyTheUpgradesPort()
{
    QFETCH(bool, unlisted);
    tavro::ScopedTimeScale scale(kAnsweredScale);
    Bench b;
    SimHand other;
    QVERIFY(b.connectAndSettle());
    DebugWidget *hub = b.hub.get();
    b.hand.setOtaResult(SimHand::OtaStep::Request, SimHand::kOtaNoAnswer);
    QSignalSpy ended(hub->upgrade, &UsbOtaUpdate::upgradeEnded);
    QSerialPort holder;
    QObject watcher;
    // Right after the hub took the link offline for its first retry.
    QObject::connect(hub->upgrade, &UsbOtaUpdate::resert_signal, &watcher, [&](int a, int) {
        if (a == 0)
            return;
        tavro::PortNames::clearExtra();
        if (unlisted) {
            tavro::PortNames::addExtra({other.portName()});
        } else {
            tavro::PortNames::addExtra({other.portName(), b.hand.portName()});
            holder.setPortName(b.hand.portName());
            holder.open(QIODevice::ReadWrite);
        }
    });
    b.prompts.clear();
    b.startUpgrade(imageOf(3000));
    QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, kUpgradeWait));
    QVERIFY(!ended.first().first().toBool());
    QVERIFY(!unlisted || !holder.isOpen());
    QVERIFY(unlisted || holder.isOpen());

    QCOMPARE(b.prompts.messages(), QStringList{QStringLiteral("打开串口失败")});
    QCOMPARE(other.requests().size(), 0);
    QVERIFY(!hub->port->isOpen());
    QVERIFY(!hub->isConnected);
    QVERIFY(!hub->station->isConnected.load());
    QVERIFY(!hub->upgrade->deviceOnline);
    QCOMPARE(b.text("label_connect_state"), QStringLiteral("设备离线"));
    QVERIFY(hub->upgrade->findChild<QPushButton *>(QStringLiteral("pb_start_update"))->isEnabled());
    QVERIFY(hub->upgrade->findChild<QTextEdit *>(QStringLiteral("textEdit"))
                ->toPlainText()
                .contains(QStringLiteral("无法重新打开%1，升级停止").arg(b.hand.portName())));
    // The link is the hub's again, and down.
    QVERIFY(!hub->controller->upgradeOwnsLink());
    QVERIFY(!hub->upgrade->isUpgrading());

    // An aging run on the offline hub: nothing runs, nothing passes.
    QSignalSpy aging(hub->station, &SingleMotorControl::Aging_test_results);
    SingleMotorControl *station = hub->station;
    QComboBox *list = station->findChild<QComboBox *>(QStringLiteral("combo_tester_action_list_1"));
    list->setCurrentIndex(list->findText(QStringLiteral("wave")));
    station->findChild<QPushButton *>(QStringLiteral("btn_tester_start"))->click();
    QVERIFY(!station->agingRunning);
    QCOMPARE(aging.count(), 0);
    QVERIFY(!filledCells(hub->checklist).contains(QStringLiteral("%1:4=%2").arg(DebugWidget::kRowAging).arg(kPassed)));
    QCOMPARE(other.requests().size(), 0);
    holder.close();
}

// An aging run and the joint check on the station when an upgrade starts:
// both stop at once with the station's message, nothing but the upgrade's
// frames reaches the hand until the upgrade's last frame, no test starts
// meanwhile, and the aging run does not pass.
void TestDebugWidget::upgradeStopsTheStationsTests()
{
    tavro::ScopedTimeScale scale(kAnsweredScale);
    Bench b;
    QVERIFY(b.connectAndSettle());
    DebugWidget *hub = b.hub.get();
    SingleMotorControl *station = hub->station;
    const auto stationLog = [station] {
        return station->findChild<QTextEdit *>(QStringLiteral("text_tester_log"))->toPlainText();
    };
    QSignalSpy aging(station, &SingleMotorControl::Aging_test_results);
    QSignalSpy ended(hub->upgrade, &UsbOtaUpdate::upgradeEnded);

    QComboBox *list = station->findChild<QComboBox *>(QStringLiteral("combo_tester_action_list_1"));
    list->setCurrentIndex(list->findText(QStringLiteral("wave")));
    station->findChild<QCheckBox *>(QStringLiteral("check_tester_infinite_repeat"))->setChecked(true);
    station->findChild<QLineEdit *>(QStringLiteral("line_tester_interval_1"))->setText(QStringLiteral("0"));
    QPushButton *agingButton = station->findChild<QPushButton *>(QStringLiteral("btn_tester_start"));
    agingButton->click();
    station->findChild<QPushButton *>(QStringLiteral("pb_youcheck_"))->click();
    // The poses leave through this thread's event loop.
    QVERIFY(QTest::qWaitFor([&] { return b.hand.requestCount(8) >= 2 && b.hand.requestCount(22) >= 1; }, kWait));

    b.startUpgrade(imageOf(3000));
    QVERIFY(station->heldForUpgrade());
    QCOMPARE(aging.count(), 1);
    QVERIFY(!aging.first().first().toBool());
    QVERIFY(QTest::qWaitFor([&] { return stationLog().contains(QString::fromUtf8(usbotahost::kTestsStoppedText)); }, kWait));
    // Nothing starts while the upgrade runs.
    agingButton->click();
    QVERIFY(!station->agingRunning);
    station->findChild<QPushButton *>(QStringLiteral("pb_youcheck_"))->click();
    station->findChild<QPushButton *>(QStringLiteral("btn_action_player_zero_2"))->click();
    QVERIFY(QTest::qWaitFor([&] { return stationLog().contains(QString::fromUtf8(usbotahost::kTestRefusedText)); }, kWait));

    QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, kUpgradeWait));
    QVERIFY(ended.first().first().toBool());
    QVERIFY(!station->heldForUpgrade());
    QCOMPARE(aging.count(), 1);
    QVERIFY(filledCells(hub->checklist).contains(QStringLiteral("%1:4=%2").arg(DebugWidget::kRowAging).arg(kFailed)));

    // Between the upgrade's first and last frame only upgrade frames.
    QCOMPARE(upgradeframes::foreignDuringUpgrade(
                 b.hand.requests(), [](const SimHand::Request &r) { return r.command == 241 || r.command == 240; },
                 [](const SimHand::Request &r) { return QString::number(r.command); }),
             QStringList());
}

// The aging test's choice: "None", an empty list or a name the library does
// not hold chooses nothing, so no empty pose can ever leave.
void TestDebugWidget::testerChoicesOfTheStation()
{
    {
        Bench b(QJsonArray{Bench::action(QStringLiteral("wave"), 100), Bench::action(QStringLiteral("fist"), 3000),
                           Bench::action(QStringLiteral("None"), 50)});
        SingleMotorControl *station = b.hub->station;
        auto list = [station](int n) {
            return station->findChild<QComboBox *>(QStringLiteral("combo_tester_action_list_%1").arg(n));
        };
        QVERIFY(station->chosenTesterActions().empty()); // every list on its first "None"

        list(1)->setCurrentText(QStringLiteral("wave"));
        list(3)->setCurrentText(QStringLiteral("fist"));
        // The lists: "None", then the library's names in order, its own "None" first.
        QCOMPARE(list(4)->itemText(1), QStringLiteral("None"));
        list(4)->setCurrentIndex(1);
        list(2)->addItem(QStringLiteral("ghost"));
        list(2)->setCurrentText(QStringLiteral("ghost"));
        const std::vector<Positions> chosen = station->chosenTesterActions();
        QCOMPARE(chosen.size(), size_t(2));
        QCOMPARE(chosen[0], (Positions{101, 102, 103, 104, 105, 106, 107, 108, 109, 110}));
        QCOMPARE(chosen[1].front(), uint16_t(3001));
    }
    {
        // No action file: the lists hold nothing at all.
        Bench b(QJsonArray{});
        QCOMPARE(b.hub->station->findChild<QComboBox *>(QStringLiteral("combo_tester_action_list_1"))->currentText(),
                 QString());
        QVERIFY(b.hub->station->chosenTesterActions().empty());
    }
}

QTEST_MAIN(TestDebugWidget)
#include "tst_debugwidget.moc"
