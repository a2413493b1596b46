// The station's three instrument connection panels against the simulated
// laser sensor and force gauges on ptys: listing the ports, connecting and
// disconnecting each instrument (the port really opened and released), a
// failed connect beside a working one, a disconnect of a closed port, and an
// instrument that vanishes while connected.

#include "teststation/singlemotorcontrol.h"
#include "ui_singlemotorcontrol.h"

#include "links/externalserialport.h"
#include "links/portnames.h"
#include "shell/seams.h"
#include "tests/support/fakeportscanner.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/queuedspy.h"
#include "tools/siminstruments/siminstruments.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using siminstruments::SimForceGauge;
using siminstruments::SimLaserSensor;
using siminstruments::SimPeer;

namespace {

constexpr int kWait = 20000; // for conditions; generous for sanitizers and a loaded machine

const QString kConnected = QStringLiteral("已连接");
const QString kDisconnected = QStringLiteral("未连接");

// A second opener of the pty: it fails while the page's port holds it.
bool portFree(const QString &name)
{
    QSerialPort probe;
    probe.setPortName(name);
    const bool opened = probe.open(QIODevice::ReadWrite);
    probe.close();
    return opened;
}

} // namespace

class TestStationInstruments : public QObject
{
    Q_OBJECT

    struct Bench;

private slots:
    void initTestCase();
    void listsThePorts();
    void searchFindsAnAdapterJustPlugged();
    void connectAndDisconnect_data();
    void connectAndDisconnect();
    void connectWithAnEmptyList();
    void failedLaserLeavesTheGaugeWorking();
    void disconnectOfTheClosedLaserPort();
    void instrumentThatVanishes_data();
    void instrumentThatVanishes();
};

// The page, no action file, scripted prompts (none may appear).
struct TestStationInstruments::Bench
{
    QTemporaryDir folder;
    FakePrompts prompts;
    std::unique_ptr<SingleMotorControl> page;

    Bench()
    {
        seams::setActionFolder(folder.path());
        page = std::make_unique<SingleMotorControl>();
        prompts.clear();
    }
    ~Bench()
    {
        // The ports close before their simulated instruments go.
        page.reset();
        tavro::PortNames::clearExtra();
        seams::setActionFolder(QString());
    }

    Ui::SingleMotorControl *ui() const { return page->ui; }

    struct Panel
    {
        QComboBox *ports;
        QComboBox *bauds;
        QPushButton *find, *connect, *disconnect;
        QLabel *state;
        std::atomic<bool> *connected;
        ExternalSerialPort *port;
        QList<QPushButton *> tests;
    };
    Panel panel(int n) const
    {
        Ui::SingleMotorControl *u = ui();
        switch (n) {
        case 1:
            return {u->combo_serial_list, u->combo_baudrate_list, u->pb_find_device, u->pb_connect_1,
                    u->pb_disconnect_1, u->label_connect_state, &page->gripGaugeConnected, page->gripGaugePort,
                    {u->pb_thrust_1, u->pb_thrust_2, u->pb_thrust_3, u->pb_thrust_4, u->pb_thrust_5, u->pb_thrust_6,
                     u->pb_thrust_7, u->pb_thrust_8, u->pb_thrust_9, u->pb_thrust_10, u->pb_thrust_22,
                     u->pb_thrust_42, u->pb_thrust_72, u->pb_thrust_92}};
        case 2:
            return {u->combo_serial_list_2, u->combo_baudrate_list_2, u->pb_find_device_2, u->pb_connect_2,
                    u->pb_disconnect_2, u->label_connect_state_2, &page->laserConnected, page->laserPort,
                    {u->pb_displacement_1, u->pb_displacement_2, u->pb_displacement_3, u->pb_displacement_4,
                     u->pb_displacement_5, u->pb_displacement_6, u->pb_displacement_7, u->pb_displacement_8,
                     u->pb_displacement_9, u->pb_displacement_10}};
        default:
            return {u->combo_serial_list_3, u->combo_baudrate_list_3, u->pb_find_device_3, u->pb_connect_3,
                    u->pb_disconnect_3, u->label_connect_state_3, &page->fingerGaugeConnected, page->fingerGaugePort,
                    {u->pb_thrust_a3, u->pb_thrust_a5, u->pb_thrust_a6, u->pb_thrust_a8, u->pb_thrust_a10}};
        }
    }

    // Lists the ports, picks `name` and presses "连接".
    bool connect(int n, const QString &name)
    {
        const Panel p = panel(n);
        p.find->click();
        const int i = p.ports->findText(name);
        if (i < 0)
            return false;
        p.ports->setCurrentIndex(i);
        p.connect->click();
        return true;
    }
    bool waitState(int n, const QString &text)
    {
        const Panel p = panel(n);
        return QTest::qWaitFor([&] { return p.state->text() == text; }, kWait);
    }

    // The idle texts of a panel's test buttons, in panel order.
    static QStringList idleTexts(int n)
    {
        const QString t = QStringLiteral("测试");
        switch (n) {
        case 1:
            return {t, "0", t, "0", t, t, "0", t, "0", t, "4096", "4096", "4096", "4096"};
        case 2:
            return QStringList(10, t);
        default:
            return QStringList(5, t);
        }
    }
    // Puts every test button of a panel in a "running" state.
    void busyTests(int n)
    {
        for (QPushButton *b : panel(n).tests) {
            b->setText(QStringLiteral("测试中"));
            b->setEnabled(false);
        }
    }
    bool testsIdle(int n) const
    {
        const QList<QPushButton *> tests = panel(n).tests;
        const QStringList idle = idleTexts(n);
        for (int i = 0; i < tests.size(); ++i) {
            if (tests[i]->text() != idle[i] || !tests[i]->isEnabled())
                return false;
        }
        return true;
    }
};

void TestStationInstruments::initTestCase()
{
    // The gauges log their whole buffer at every notification.
    QLoggingCategory::setFilterRules(QStringLiteral("tavro.instruments.debug=false"));
}

// "搜索设备" fills its own panel's list with the ports there are.
void TestStationInstruments::listsThePorts()
{
    SimLaserSensor laser;
    SimForceGauge gauge;
    Bench b;
    tavro::PortNames::addExtra({laser.portName(), gauge.portName()});
    const QStringList names = tavro::PortNames::available();
    QVERIFY(names.contains(laser.portName()));

    b.panel(2).ports->addItem(QStringLiteral("stale"));
    b.panel(2).find->click();
    QStringList listed;
    for (int i = 0; i < b.panel(2).ports->count(); ++i)
        listed << b.panel(2).ports->itemText(i);
    QCOMPARE(listed, names);
    QCOMPARE(b.panel(1).ports->count(), 0);
    QCOMPARE(b.panel(3).ports->count(), 0);
    b.panel(3).find->click();
    QCOMPARE(b.panel(3).ports->count(), names.size());
}

// "搜索设备" asks for a fresh scan: an adapter plugged since the last scan
// shows in the panel's list without waiting for the background scan, and a
// port chosen meanwhile stays chosen.
void TestStationInstruments::searchFindsAnAdapterJustPlugged()
{
    FakeSystemPorts system;
    tavro::ScopedPortScanner scanner(system.scanner(), 3600 * 1000); // no periodic scan
    Bench b;
    const Bench::Panel p = b.panel(1);
    QCOMPARE(tavro::PortNames::available(), (QStringList{"ttyFAKE0", "ttyFAKE1"}));

    system.set({"ttyFAKE0", "ttyFAKE1", "ttyUSB0"});
    p.find->click();
    p.ports->setCurrentIndex(1);
    const auto listed = [&] {
        QStringList items;
        for (int i = 0; i < p.ports->count(); ++i)
            items << p.ports->itemText(i);
        return items;
    };
    QTRY_COMPARE_WITH_TIMEOUT(listed(), (QStringList{"ttyFAKE0", "ttyFAKE1", "ttyUSB0"}), kWait);
    QCOMPARE(p.ports->currentText(), QStringLiteral("ttyFAKE1"));
    QCOMPARE(b.panel(2).ports->count(), 0);

    // Unplugged again: the next search drops it.
    system.set({"ttyFAKE0"});
    p.find->click();
    QTRY_COMPARE_WITH_TIMEOUT(listed(), QStringList{"ttyFAKE0"}, kWait);
}

void TestStationInstruments::connectAndDisconnect_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("baud");
    QTest::newRow("grip-force gauge") << 1 << "9600";
    QTest::newRow("laser sensor") << 2 << "9600";
    QTest::newRow("single-finger gauge") << 3 << "2400";
}

// Connect opens the instrument's port (no one else can open it then), the
// panel shows it, and the laser's open time is noted; disconnect closes it,
// disarms the port and releases the instrument's test buttons.
void TestStationInstruments::connectAndDisconnect()
{
    QFETCH(int, panel);
    QFETCH(QString, baud);

    std::unique_ptr<SimPeer> sim;
    if (panel == 2)
        sim = std::make_unique<SimLaserSensor>();
    else
        sim = std::make_unique<SimForceGauge>();
    Bench b;
    tavro::PortNames::addExtra({sim->portName()});
    const Bench::Panel p = b.panel(panel);
    QueuedSpy opened(p.port, &ExternalSerialPort::portOpened);
    QCOMPARE(p.state->text(), kDisconnected);
    QVERIFY(p.connect->isEnabled());

    p.bauds->setCurrentIndex(p.bauds->findText(baud));
    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QVERIFY(b.connect(panel, sim->portName()));
    QVERIFY(b.waitState(panel, kConnected));
    QVERIFY(QTest::qWaitFor([&] { return !opened.isEmpty(); }, kWait));
    QCOMPARE(opened.count(), 1);
    QVERIFY(p.connected->load());
    QVERIFY(!p.connect->isEnabled());
    QVERIFY(p.disconnect->isEnabled());
    QVERIFY(!portFree(sim->portName()));
    if (panel == 2) {
        const QString after = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        QVERIFY2(b.page->laserOpenTime >= before && b.page->laserOpenTime <= after, qPrintable(b.page->laserOpenTime));
        // The port is the sensor's: a request reaches it as its exact bytes.
        auto *laser = static_cast<SimLaserSensor *>(sim.get());
        emit b.page->send_serial_data_2(5);
        QVERIFY(laser->waitForRequests(1, kWait));
        QCOMPARE(laser->received(), siminstruments::laserRequest());
    } else {
        QVERIFY(b.page->laserOpenTime.isEmpty());
    }
    // The other panels stay as they were.
    for (int other = 1; other <= 3; ++other) {
        if (other != panel) {
            QCOMPARE(b.panel(other).state->text(), kDisconnected);
            QVERIFY(!b.panel(other).connected->load());
        }
    }

    b.busyTests(panel);
    QSignalSpy disarm(b.page.get(), panel == 1   ? &SingleMotorControl::send_serial_flag
                                    : panel == 2 ? &SingleMotorControl::send_serial_flag_2
                                                 : &SingleMotorControl::send_serial_flag_3);
    p.disconnect->click();
    QCOMPARE(disarm.count(), 1);
    QCOMPARE(disarm.at(0), (QList<QVariant>{0, 1}));
    QVERIFY(b.testsIdle(panel));
    QVERIFY(b.waitState(panel, kDisconnected));
    QVERIFY(!p.connected->load());
    QVERIFY(p.connect->isEnabled());
    QVERIFY(!p.disconnect->isEnabled());
    QVERIFY(portFree(sim->portName()));
    QCOMPARE(b.prompts.calls.size(), 0);

    // And again: the panel follows the port each time.
    QVERIFY(b.connect(panel, sim->portName()));
    QVERIFY(b.waitState(panel, kConnected));
    QVERIFY(p.connected->load());
}

// No port listed: the open of an empty name fails, the panel stays
// "未连接" with connect enabled, and no box appears.
void TestStationInstruments::connectWithAnEmptyList()
{
    Bench b;
    const Bench::Panel p = b.panel(1);
    QueuedSpy opened(p.port, &ExternalSerialPort::portOpened);
    p.connect->click();
    QVERIFY(QTest::qWaitFor([&] { return opened.count() == 1; }, kWait));
    QCOMPARE(opened.at(0).at(0).toBool(), false);
    QCoreApplication::processEvents();
    QCOMPARE(p.state->text(), kDisconnected);
    QVERIFY(!p.connected->load());
    QVERIFY(p.connect->isEnabled());
    QVERIFY(!p.disconnect->isEnabled());
    QCOMPARE(b.prompts.calls.size(), 0);
}

// The gauge connected, the laser's connect failing: each panel shows its own.
void TestStationInstruments::failedLaserLeavesTheGaugeWorking()
{
    SimForceGauge gauge;
    Bench b;
    tavro::PortNames::addExtra({gauge.portName(), QStringLiteral("/dev/tavro-no-such-port")});
    QVERIFY(b.connect(1, gauge.portName()));
    QVERIFY(b.waitState(1, kConnected));

    QueuedSpy laserOpened(b.page->laserPort, &ExternalSerialPort::portOpened);
    QVERIFY(b.connect(2, QStringLiteral("/dev/tavro-no-such-port")));
    QVERIFY(QTest::qWaitFor([&] { return laserOpened.count() == 1; }, kWait));
    QCoreApplication::processEvents();
    QCOMPARE(b.panel(2).state->text(), kDisconnected);
    QVERIFY(!b.page->laserConnected.load());
    QVERIFY(b.page->laserOpenTime.isEmpty());
    QCOMPARE(b.panel(1).state->text(), kConnected);
    QVERIFY(b.page->gripGaugeConnected.load());

    // Disconnecting the gauge leaves the laser panel alone.
    b.panel(1).disconnect->click();
    QVERIFY(b.waitState(1, kDisconnected));
    QCOMPARE(b.panel(2).state->text(), kDisconnected);
    QCOMPARE(b.prompts.calls.size(), 0);
}

// The laser's disconnect starts enabled: on the closed port it only disarms
// and releases the displacement buttons; the panel is unchanged.
void TestStationInstruments::disconnectOfTheClosedLaserPort()
{
    Bench b;
    const Bench::Panel p = b.panel(2);
    QVERIFY(p.disconnect->isEnabled());
    QueuedSpy opened(p.port, &ExternalSerialPort::portOpened);
    QSignalSpy disarm(b.page.get(), &SingleMotorControl::send_serial_flag_2);
    b.busyTests(2);
    p.disconnect->click();
    QCOMPARE(disarm.count(), 1);
    QVERIFY(b.testsIdle(2));
    // A request queued behind the close has been handled once the port
    // answers it: by then a portOpened of the close would have come.
    QueuedSpy errors(p.port, &ExternalSerialPort::errorOccurred);
    emit b.page->send_serial_data_2(1);
    QVERIFY(QTest::qWaitFor([&] { return errors.count() == 1; }, kWait));
    QCoreApplication::processEvents();
    QCOMPARE(opened.count(), 0);
    QCOMPARE(p.state->text(), kDisconnected);
    QVERIFY(p.disconnect->isEnabled());
}

void TestStationInstruments::instrumentThatVanishes_data()
{
    QTest::addColumn<int>("panel");
    QTest::newRow("grip-force gauge") << 1;
    QTest::newRow("single-finger gauge") << 3;
}

// A gauge that vanishes while connected: the port takes itself down, the
// panel shows "未连接" with connect enabled, and the gauge's tests, whose
// reading will never come, are released.
void TestStationInstruments::instrumentThatVanishes()
{
    QFETCH(int, panel);
    SimForceGauge gauge;
    gauge.setRate(500);
    gauge.setReading(12.0);
    gauge.setStreaming(true);
    Bench b;
    tavro::PortNames::addExtra({gauge.portName()});
    QVERIFY(b.connect(panel, gauge.portName()));
    QVERIFY(b.waitState(panel, kConnected));
    b.busyTests(panel);

    gauge.vanish();
    QVERIFY(b.waitState(panel, kDisconnected));
    const Bench::Panel p = b.panel(panel);
    QVERIFY(!p.connected->load());
    QVERIFY(p.connect->isEnabled());
    QVERIFY(!p.disconnect->isEnabled());
    QVERIFY(b.testsIdle(panel));
    QCOMPARE(b.prompts.calls.size(), 0);
}

QTEST_MAIN(TestStationInstruments)
#include "tst_stationinstruments.moc"
