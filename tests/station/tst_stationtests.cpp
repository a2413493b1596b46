// The station's production tests end to end: the debug hub linked to a
// simulated hand, the laser sensor and the two force gauges simulated on
// ptys, the tests started from their buttons. Checked are the frames that
// reach the hand and the instruments, the readings, the log lines, the
// checklist cells the hub writes, the report workbooks (read back by
// openpyxl) and what happens when an instrument is silent or vanishes.

#include "teststation/debugwidget.h"
#include "teststation/singlemotorcontrol.h"
#include "teststation/tablewidgets.h"

#include "engineering/usbotaupdate.h"

#include "links/clock.h"
#include "links/externalserialport.h"
#include "links/portnames.h"
#include "links/timescale.h"
#include "shell/seams.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/openpyxlrunner.h"
#include "tests/support/pageform.h"
#include "tests/support/queuedspy.h"
#include "tests/support/reportblocker.h"
#include "tools/simhand/simhand.h"
#include "tools/siminstruments/siminstruments.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using siminstruments::SimForceGauge;
using siminstruments::SimLaserSensor;
using testsupport::Blocked;
using testsupport::Blocker;

namespace {

// Bound of every wait for a condition: generous for sanitizers on a loaded
// machine; a passing run never waits this long.
constexpr int kWait = 120000;
const QString kSerial = QStringLiteral("TVR2026A0001B0002C3");
const QString kPassed = QStringLiteral("合格");
const QString kFailed = QStringLiteral("不合格");

// A clock for the speed tests: every thread but the GUI thread reads `base`
// at its first look and `base + elapsed` after, so a test's measured
// duration is exactly `elapsed` however long its moves really took. The GUI
// thread (the hub's link watchdog) always reads `base`.
class SpeedClock : public tavro::Clock
{
public:
    explicit SpeedClock(qint64 elapsed) : m_elapsed(elapsed) {}
    qint64 nowMs() const override
    {
        if (QThread::currentThread() == qApp->thread())
            return kBase;
        std::lock_guard<std::mutex> lock(m_mutex);
        const int calls = m_calls[std::this_thread::get_id()]++;
        return calls == 0 ? kBase : kBase + m_elapsed;
    }

private:
    static constexpr qint64 kBase = 5000000;
    const qint64 m_elapsed;
    mutable std::mutex m_mutex;
    mutable std::map<std::thread::id, int> m_calls;
};

// The cells of the first sheet of a workbook as openpyxl reads them: per row
// the values, each with its Python type, and the sheet's extent.
QJsonObject readWorkbook(const QString &path)
{
    static const char script[] = R"PY(
import json, sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
rows = []
for row in ws.iter_rows(min_row=1, max_row=ws.max_row, max_col=ws.max_column):
    rows.append([[type(c.value).__name__, '' if c.value is None else str(c.value)] for c in row])
print(json.dumps({'sheets': len(wb.worksheets), 'maxRow': ws.max_row, 'rows': rows}))
)PY";
    return openpyxl::run(QString::fromUtf8(script), {path});
}

// Row `row` (1-based) of a workbook read by readWorkbook: its texts up to the
// last one present; empty when a cell holds anything but text.
QStringList rowTexts(const QJsonObject &book, int row)
{
    const QJsonArray rows = book.value(QStringLiteral("rows")).toArray();
    if (row < 1 || row > rows.size())
        return {};
    QStringList out;
    for (const QJsonValue &cell : rows.at(row - 1).toArray()) {
        const QJsonArray pair = cell.toArray();
        const QString type = pair.at(0).toString();
        if (type != QLatin1String("str") && type != QLatin1String("NoneType"))
            return {QStringLiteral("<%1>").arg(type)};
        out << pair.at(1).toString();
    }
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

QByteArray le16(quint16 v)
{
    QByteArray out;
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
    return out;
}

// The data of a one-joint command (6: joint position, 22: motor position).
QByteArray jointValue(int joint, quint16 value)
{
    return QByteArray(1, char(joint)) + le16(value);
}

QByteArray pose(const std::vector<uint16_t> &values)
{
    QByteArray out;
    for (uint16_t v : values)
        out += le16(v);
    return out;
}

// Holds an instrument port's thread, so that what the page queues to the
// port meanwhile (a disarm, a close, an arming) waits behind the hold: the
// window in which a port has sent a reading, or is about to, and has not yet
// learnt that its test ended. When the hold lets go, the thread first runs
// `late` and (unless told otherwise) reads its serial port itself until the
// port has sent one more reading, all before it handles its queue: the
// bytes that `late` puts on the line reach the port before anything the
// page queued.
class PortHold
{
public:
    template<typename... Args>
    PortHold(ExternalSerialPort *port, void (ExternalSerialPort::*reading)(Args...))
        : m_port(port), m_state(std::make_shared<State>())
    {
        // Counted in the port's thread, where the reading leaves.
        QObject::connect(
            port, reading, &m_context,
            [state = m_state, port](Args...) {
                ++state->readings;
                if (state->holdAfterReading.exchange(false))
                    post(port, state);
            },
            Qt::DirectConnection);
    }
    // Lets a held thread go, and any hold still to come passes at once.
    ~PortHold()
    {
        m_state->holdAfterReading = false;
        m_state->go.release(1000);
    }
    PortHold(const PortHold &) = delete;
    PortHold &operator=(const PortHold &) = delete;

    // Holds the thread once it has handled what is queued to it now.
    bool holdNow()
    {
        post(m_port, m_state);
        return m_state->held.tryAcquire(1, kWait);
    }
    // Holds the thread right after the port's next reading has left.
    void holdAfterNextReading() { m_state->holdAfterReading = true; }
    bool waitHeld() { return m_state->held.tryAcquire(1, kWait); }

    // Lets the held thread go; it runs `late` first (in the port's thread,
    // with the port's serial port). True once the port has sent one more
    // reading (with `reading` false: once `late` has run, and no reading
    // left meanwhile), before anything queued to it was handled.
    bool release(std::function<void(QSerialPort &)> late, bool reading = true)
    {
        m_state->late = std::move(late);
        m_state->awaitReading = reading;
        const int before = m_state->readings;
        m_state->go.release();
        return m_state->done.tryAcquire(1, kWait) && (m_state->readings > before) == reading;
    }

private:
    struct State
    {
        QSemaphore held, go, done;
        std::atomic<bool> holdAfterReading{false};
        std::atomic<int> readings{0};
        // Both set before `go` is released.
        std::function<void(QSerialPort &)> late;
        bool awaitReading = true;
    };

    static void post(ExternalSerialPort *port, const std::shared_ptr<State> &state)
    {
        QMetaObject::invokeMethod(
            port,
            [port, state] {
                state->held.release();
                state->go.acquire();
                QSerialPort *serial = port->findChild<QSerialPort *>();
                if (state->late && serial) {
                    const int before = state->readings;
                    state->late(*serial);
                    while (state->awaitReading && state->readings == before && serial->waitForReadyRead(kWait)) {
                    }
                }
                state->done.release();
            },
            Qt::QueuedConnection);
    }

    ExternalSerialPort *m_port;
    std::shared_ptr<State> m_state;
    QObject m_context;
};

// Everything queued to an instrument port so far has been handled, and
// what it sent on its way meanwhile has reached the page.
void settlePort(ExternalSerialPort *port)
{
    QMetaObject::invokeMethod(port, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents();
}

// Holds a joint's run on its thread at the run's first move (to the start
// position) once armed, as a run busy at that moment would be. Declared
// before the bench, it outlives the page's threads; letGo() frees the held
// run, also from a scope guard after the bench when a check fails, so that
// the page can join it.
class FirstMoveHold
{
public:
    void attach(SingleMotorControl *station, uint8_t joint)
    {
        QObject::connect(
            station, &SingleMotorControl::setPercentagePosSignal, &m_context,
            [this, joint](uint8_t id, uint16_t pos) {
                if (id == joint && pos == 0 && m_armed.exchange(false)) {
                    m_moving.release();
                    m_goOn.acquire();
                }
            },
            Qt::DirectConnection);
    }
    void arm() { m_armed = true; }
    // The armed run has reached its first move and waits there.
    bool waitHeld(int timeoutMs) { return m_moving.tryAcquire(1, timeoutMs); }
    void letGo() { m_goOn.release(); }

private:
    QSemaphore m_moving, m_goOn;
    std::atomic<bool> m_armed{false};
    QObject m_context;
};

} // namespace

class TestStationTests : public QObject
{
    Q_OBJECT

    struct Bench;

private slots:
    void initTestCase();

    void displacementRunOnOneJoint();
    void displacementClickWhileRunningIgnored();
    void twoJointsOnTheLaserKeepTheirReadings();
    void otherJointsWaitForTheLaserAttempt_data();
    void otherJointsWaitForTheLaserAttempt();
    void laserSilentOrGoneEndsWithoutResult_data();
    void laserSilentOrGoneEndsWithoutResult();
    void handGoneEndsTheLaserAttempt_data();
    void handGoneEndsTheLaserAttempt();
    void accuracyReportBeforeAnyOpen();
    void lateLaserTripleAfterTheAttemptEnded_data();
    void lateLaserTripleAfterTheAttemptEnded();
    void upgradeGivesTheButtonsBack();

    void gripForceAtTheLimit_data();
    void gripForceAtTheLimit();
    void singleFingerForceAndReport();
    void twoForceTestsPressedAtOnce_data();
    void twoForceTestsPressedAtOnce();
    void gaugeSilentOrGoneEndsWithoutResult_data();
    void gaugeSilentOrGoneEndsWithoutResult();
    void lateGaugeValueAfterTheTestEnded_data();
    void lateGaugeValueAfterTheTestEnded();

    void speedVerdictAtTheLimit_data();
    void speedVerdictAtTheLimit();
    void temperatureTestStoppedMidway_data();
    void temperatureTestStoppedMidway();
    void temperatureTestEndsOnOverTemperature();
    void jointCheckSendsItsTwentyCommands();

    void reportFailureIsTold_data();
    void reportFailureIsTold();

    void closingDuringEveryTestReturns();
};

// A hand, the three instruments, scripted prompts and a folder that is the
// current directory (the reports go there), and a hub linked to the hand.
struct TestStationTests::Bench
{
    SimHand hand;
    SimLaserSensor laser;
    SimForceGauge gripGauge;
    SimForceGauge fingerGauge;
    FakePrompts prompts;
    QTemporaryDir folder;
    QString previousDir;
    std::unique_ptr<DebugWidget> hub;
    SingleMotorControl *station = nullptr;

    Bench()
    {
        previousDir = QDir::currentPath();
        QDir::setCurrent(folder.path());
        seams::setActionFolder(folder.path());
        hand.setSerialNumber(kSerial.toLatin1());
        tavro::PortNames::addExtra({hand.portName()});
        hub = std::make_unique<DebugWidget>();
        station = hub->stationPage();
        prompts.clear(); // the station's warning of a missing action file
    }

    // The force gauge of `type` (ExternalSerialPort::GripGauge or
    // FingerGauge) and the station's port to it.
    SimForceGauge &gauge(int type) { return type == ExternalSerialPort::GripGauge ? gripGauge : fingerGauge; }
    ExternalSerialPort *gaugePort(int type) const
    {
        return type == ExternalSerialPort::GripGauge ? station->gripGaugePort : station->fingerGaugePort;
    }

    ~Bench()
    {
        // The ports close before their peers' ptys go.
        hub.reset();
        tavro::PortNames::clearExtra();
        seams::setActionFolder(QString());
        QDir::setCurrent(previousDir);
    }

    // An object of the hub's own form (its columns), never one of the same
    // name on the station.
    template<typename T>
    T *hubChild(const char *name) const
    {
        const QString objectName = QString::fromLatin1(name);
        for (const char *area : {"widget", "widget_2"}) {
            auto *column = pageForm(hub.get())->findChild<QWidget *>(QString::fromLatin1(area), Qt::FindDirectChildrenOnly);
            if (T *found = column ? column->findChild<T *>(objectName) : nullptr)
                return found;
        }
        return pageForm(hub.get())->findChild<T *>(objectName, Qt::FindDirectChildrenOnly);
    }

    template<typename T>
    T *stationChild(const QString &name) const
    {
        return station->findChild<T *>(name);
    }
    QPushButton *button(const QString &name) const { return stationChild<QPushButton>(name); }
    // The "测试" buttons of the displacement test but that of `joint`.
    QList<QPushButton *> otherDisplacementButtons(int joint) const
    {
        QList<QPushButton *> others;
        for (int j = 1; j <= SingleMotorControl::kJointCount; ++j) {
            if (j != joint)
                others << button(QStringLiteral("pb_displacement_%1").arg(j));
        }
        return others;
    }

    // The hub connects to the hand (or to `peer`, whose serial number is
    // `serial`) and has written the hand's identity into the station.
    bool connectHand() { return connectHand(hand, kSerial); }
    bool connectHand(const SimHand &peer, const QString &serial)
    {
        hub->UpdateSlot2(); // fills the port list
        auto *ports = hubChild<QComboBox>("combo_serial_list");
        if (!ports)
            return false;
        const int i = ports->findText(peer.portName());
        if (i < 0)
            return false;
        ports->setCurrentIndex(i);
        hubChild<QPushButton>("btn_connect")->click();
        return QTest::qWaitFor(
            [this, &serial] { return station->isConnected.load() && station->serialNumber == serial; }, kWait);
    }

    // Opens an instrument's port through the station's own signal, as its
    // connection panel does, and marks it connected once the port reports
    // the open.
    bool connectInstrument(int type)
    {
        ExternalSerialPort *port = type == ExternalSerialPort::GripGauge ? station->gripGaugePort
                                 : type == ExternalSerialPort::LaserSensor ? station->laserPort
                                                                          : station->fingerGaugePort;
        QueuedSpy opened(port, &ExternalSerialPort::portOpened);
        switch (type) {
        case ExternalSerialPort::GripGauge:
            emit station->openSerialRequested(gripGauge.portName(), 9600);
            break;
        case ExternalSerialPort::LaserSensor:
            emit station->openSerialRequested_2(laser.portName(), 9600);
            break;
        default:
            emit station->openSerialRequested_3(fingerGauge.portName(), 9600);
            break;
        }
        if (!QTest::qWaitFor([&] { return !opened.isEmpty(); }, kWait) || !opened.first().first().toBool())
            return false;
        // The panel has taken the open: "已连接", the flag set, "断开" usable.
        const QString state = type == ExternalSerialPort::GripGauge     ? QStringLiteral("label_connect_state")
                              : type == ExternalSerialPort::LaserSensor ? QStringLiteral("label_connect_state_2")
                                                                        : QStringLiteral("label_connect_state_3");
        return QTest::qWaitFor([&] { return stationChild<QLabel>(state)->text() == QStringLiteral("已连接"); },
                               kWait);
    }

    // The data of every request of `command` that reached the hand so far.
    QList<QByteArray> dataOf(quint8 command) const
    {
        QList<QByteArray> out;
        for (const SimHand::Request &r : hand.requests(command))
            out << r.data;
        return out;
    }
    // Waits with the GUI thread's events running: the requests of the
    // tests' workers reach the hub queued to it.
    bool waitForRequests(quint8 command, int count) const
    {
        return QTest::qWaitFor([&] { return hand.requestCount(command) >= count; }, kWait);
    }
    bool waitForLaserRequests(int count) const
    {
        return QTest::qWaitFor([&] { return laser.requestCount() >= count; }, kWait);
    }

    QString checklistCell(int row, int column) const
    {
        auto *table = hub->checklistPage()->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        const QTableWidgetItem *item = table->item(row, column - 1);
        return item ? item->text() : QString();
    }

    // The report files in a folder of the current directory.
    QStringList reports(const QString &folderName) const
    {
        return QDir(QDir::current().filePath(folderName)).entryList({QStringLiteral("*.xlsx")}, QDir::Files,
                                                                  QDir::Name);
    }
    QString reportPath(const QString &folderName, const QString &file) const
    {
        return QDir(QDir::current().filePath(folderName)).filePath(file);
    }

    // Everything `peer` has sent so far has been read by `port`, and what
    // the port made of it has reached the page.
    bool portReadAll(ExternalSerialPort *port, const siminstruments::SimPeer &peer) const
    {
        if (!peer.waitUntilSent(kWait))
            return false;
        const bool read = QTest::qWaitFor(
            [&] {
                int unread = -1;
                QMetaObject::invokeMethod(port, [&] { unread = peer.unreadByPort(); }, Qt::BlockingQueuedConnection);
                return unread == 0;
            },
            kWait);
        settlePort(port);
        return read;
    }

    bool waitIdle(QPushButton *b, const QString &text) const
    {
        return QTest::qWaitFor([&] { return b->isEnabled() && b->text() == text; }, kWait);
    }

    // Starts a firmware upgrade of the hand from the hub's upgrade page.
    void startUpgrade()
    {
        const QString path = folder.filePath(QStringLiteral("image.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(QByteArray(3000, char(0x5A))), qint64(3000));
        file.close();
        prompts.fileNames.enqueue(path);
        hub->upgradePage()->findChild<QPushButton *>(QStringLiteral("pb_start_update"))->click();
    }
};

void TestStationTests::initTestCase()
{
    if (!openpyxl::available())
        QSKIP("python3-openpyxl is needed to read the reports back");
}

// ---------------------------------------------------------------------------
// Displacement accuracy

void TestStationTests::displacementRunOnOneJoint()
{
    // Long enough that the laser's silence window (after the third request)
    // is far beyond a reply, short enough for three runs.
    tavro::ScopedTimeScale scale(0.3);
    Bench b;
    QVERIFY(b.connectHand());
    QVERIFY(b.connectInstrument(ExternalSerialPort::LaserSensor));
    b.laser.setValues({1200, 1180, 1210});
    b.hand.clearRequests();
    b.prompts.clear();

    QPushButton *button = b.button(QStringLiteral("pb_displacement_5"));
    for (int run = 1; run <= 3; ++run) {
        button->click();
        QCOMPARE(button->text(), QStringLiteral("测试中"));
        QVERIFY(!button->isEnabled());
        QVERIFY(b.waitForLaserRequests(run));
        QVERIFY(b.waitIdle(button, QStringLiteral("测试")));
    }

    // Each run: start, measuring position, one laser request, home.
    QVERIFY(b.waitForRequests(6, 9));
    const QByteArray start = jointValue(5, 0), measure = jointValue(5, 3700), home = jointValue(5, 4000);
    QCOMPARE(b.dataOf(6), (QList<QByteArray>{start, measure, home, start, measure, home, start, measure, home}));
    QCOMPARE(b.laser.received(), ExternalSerialPort::laserRequest().repeated(3));

    QTRY_COMPARE_WITH_TIMEOUT(b.prompts.count(QStringLiteral("information")), 1, kWait);
    const FakePrompts::Call box = b.prompts.callsOf(QStringLiteral("information")).first();
    QCOMPARE(box.title, QStringLiteral("5#关节"));
    QCOMPARE(box.text, QStringLiteral("测试完成"));
    QCOMPARE(b.stationChild<QTextEdit>(QStringLiteral("te_displacement"))->toPlainText(),
             QStringLiteral("5# 第一次 1200, 第二次 1180， 第三次 1210"));
    QCOMPARE(b.station->displacementResults.value(5), (QList<int>{1180, 1200, 1210}));

    // Checklist row 33: maximum, middle, minimum, spread.
    QTRY_COMPARE_WITH_TIMEOUT(b.checklistCell(33, 7), QStringLiteral("12.1"), kWait);
    QCOMPARE(b.checklistCell(33, 8), QStringLiteral("12"));
    QCOMPARE(b.checklistCell(33, 9), QStringLiteral("11.8"));
    QCOMPARE(b.checklistCell(33, 10), QStringLiteral("0.3"));

    // The report is named after the laser's open; a second one of the same
    // open is a file of its own.
    b.button(QStringLiteral("pb_accuracy_report"))->click();
    b.button(QStringLiteral("pb_accuracy_report"))->click();
    const QString name = kSerial + QLatin1Char('_') + b.station->laserOpenTime;
    QCOMPARE(b.reports(QStringLiteral("运动精度测试")),
             (QStringList{name + QStringLiteral(".xlsx"), name + QStringLiteral("_2.xlsx")}));
    const QJsonObject book = readWorkbook(b.reportPath(QStringLiteral("运动精度测试"), name + QStringLiteral(".xlsx")));
    QCOMPARE(book.value(QStringLiteral("sheets")).toInt(), 1);
    QCOMPARE(book.value(QStringLiteral("maxRow")).toInt(), 5);
    QCOMPARE(rowTexts(book, 1), (QStringList{"SN", "测试项", "设备", "软件版本", "硬件版本", "测试开始时间", "测试结束时间"}));
    const QStringList identity = rowTexts(book, 2);
    QCOMPARE(identity.mid(0, 6), (QStringList{kSerial, "运动精度", b.station->deviceModel, b.station->softwareVersion,
                                              b.station->hardwareVersion, b.station->laserOpenTime}));
    QCOMPARE(identity.size(), 7);
    QCOMPARE(rowTexts(book, 3), QStringList{"测试数值"});
    QCOMPARE(rowTexts(book, 4), (QStringList{"当前关节", "最大值", "中间值", "最小值", "差值"}));
    QCOMPARE(rowTexts(book, 5), (QStringList{"5#", "12.1", "12", "11.8", "0.3"}));
}

void TestStationTests::displacementClickWhileRunningIgnored()
{
    // Waits of hours: the run is still going whatever the machine's load.
    tavro::ScopedTimeScale scale(3600);
    Bench b;
    QVERIFY(b.connectHand());
    QVERIFY(b.connectInstrument(ExternalSerialPort::LaserSensor));
    b.hand.clearRequests();

    QPushButton *button = b.button(QStringLiteral("pb_displacement_4"));
    button->click();
    QVERIFY(b.waitForRequests(6, 1));
    const StationThreads::RunHandle run = b.station->displacementRuns[4];
    QVERIFY(b.station->testThreads.isRunning(run));

    // Were the button usable while its joint still runs (a disconnect of
    // the laser's panel leaves it disabled), a click would start nothing.
    button->setEnabled(true);
    button->click();
    QCOMPARE(b.station->displacementRuns[4], run);
    QCOMPARE(b.station->testThreads.threadCount(), 1);
    QCOMPARE(b.dataOf(6), QList<QByteArray>{jointValue(4, 0)});

    // Another joint waits for joint 4's attempt at a triple: its button
    // refuses, and were it usable, a click would start nothing either: no
    // run, no arming of the laser's port for that joint.
    QPushButton *other = b.button(QStringLiteral("pb_displacement_7"));
    QVERIFY(!other->isEnabled());
    QCOMPARE(other->toolTip(), QStringLiteral("4#关节测试中"));
    QSignalSpy arming(b.station, &SingleMotorControl::send_serial_flag_2);
    other->setEnabled(true);
    other->click();
    QCOMPARE(other->text(), QStringLiteral("测试"));
    QCOMPARE(arming.count(), 0);
    QCOMPARE(b.station->testThreads.threadCount(), 1);
    QCOMPARE(b.station->displacementRuns[7], StationThreads::RunHandle());
}

// Joint 6 has two readings in when its third run is pressed, and joint 3
// is pressed right after and again as soon as its button is back. The
// laser serves one joint's attempt at a time: joint 3 waits for joint 6's
// triple, so each joint's three readings are its own, in the log, the
// checklist and the report; and what reached the hand and the sensor is
// the six runs and their six requests.
void TestStationTests::twoJointsOnTheLaserKeepTheirReadings()
{
    // Runs of about a second; the silence window stays far beyond a reply.
    tavro::ScopedTimeScale scale(0.3);
    Bench b;
    QVERIFY(b.connectHand());
    QVERIFY(b.connectInstrument(ExternalSerialPort::LaserSensor));
    b.laser.setValues({1100, 1200, 1300, 2100, 2200, 2300});
    b.hand.clearRequests();
    b.prompts.clear();

    QPushButton *six = b.button(QStringLiteral("pb_displacement_6"));
    QPushButton *three = b.button(QStringLiteral("pb_displacement_3"));
    for (int run = 1; run <= 2; ++run) {
        six->click();
        QVERIFY(b.waitForLaserRequests(run));
        QVERIFY(b.waitIdle(six, QStringLiteral("测试")));
    }
    six->click();
    three->click();
    QVERIFY(QTest::qWaitFor([&] { return three->isEnabled(); }, kWait));
    for (int run = 1; run <= 3; ++run) {
        if (run > 1)
            QVERIFY(b.waitIdle(three, QStringLiteral("测试")));
        three->click();
        QVERIFY(b.waitForLaserRequests(3 + run));
    }
    QVERIFY(b.waitIdle(three, QStringLiteral("测试")));
    QVERIFY(b.waitIdle(six, QStringLiteral("测试")));
    QVERIFY(b.portReadAll(b.station->laserPort, b.laser));

    QCOMPARE(b.stationChild<QTextEdit>(QStringLiteral("te_displacement"))->toPlainText(),
             QStringLiteral("6# 第一次 1100, 第二次 1200， 第三次 1300\n"
                            "3# 第一次 2100, 第二次 2200， 第三次 2300"));
    // Checklist rows 31 and 34: maximum, middle, minimum, spread.
    const QStringList row3 = {QStringLiteral("23"), QStringLiteral("22"), QStringLiteral("21"), QStringLiteral("2")};
    const QStringList row6 = {QStringLiteral("13"), QStringLiteral("12"), QStringLiteral("11"), QStringLiteral("2")};
    for (int column = 7; column <= 10; ++column) {
        QCOMPARE(b.checklistCell(31, column), row3.at(column - 7));
        QCOMPARE(b.checklistCell(34, column), row6.at(column - 7));
    }

    b.button(QStringLiteral("pb_accuracy_report"))->click();
    const QString name = kSerial + QLatin1Char('_') + b.station->laserOpenTime + QStringLiteral(".xlsx");
    QCOMPARE(b.reports(QStringLiteral("运动精度测试")), QStringList{name});
    const QJsonObject book = readWorkbook(b.reportPath(QStringLiteral("运动精度测试"), name));
    QCOMPARE(book.value(QStringLiteral("maxRow")).toInt(), 6);
    QCOMPARE(rowTexts(book, 5), QStringList{QStringLiteral("3#")} + row3);
    QCOMPARE(rowTexts(book, 6), QStringList{QStringLiteral("6#")} + row6);

    // No silence warning for joint 6 (nor any other), and one box per joint.
    QCOMPARE(b.prompts.count(QStringLiteral("warning")), 0);
    const QList<FakePrompts::Call> boxes = b.prompts.callsOf(QStringLiteral("information"));
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0).title, QStringLiteral("6#关节"));
    QCOMPARE(boxes.at(1).title, QStringLiteral("3#关节"));

    QCOMPARE(b.laser.received(), ExternalSerialPort::laserRequest().repeated(6));
    // Each joint's three runs: start, measuring position, home.
    QVERIFY(b.waitForRequests(6, 18));
    const auto movesOf = [&b](int joint) {
        QList<QByteArray> out;
        for (const QByteArray &data : b.dataOf(6)) {
            if (data.at(0) == char(joint))
                out << data;
        }
        return out;
    };
    QCOMPARE(b.dataOf(6).size(), 18);
    for (int joint : {3, 6}) {
        const QList<QByteArray> run = {jointValue(joint, 0), jointValue(joint, 3700), jointValue(joint, 4000)};
        QCOMPARE(movesOf(joint), run + run + run);
    }
}

// From a joint's press until its attempt at a triple ends, every other
// joint's button refuses (disabled, its tooltip naming the joint under
// test, and so drawn unlike a usable one), while the joint's own button
// serves its runs as usual. Every way the attempt ends gives the buttons
// back, and then another joint's press starts an attempt of its own.
void TestStationTests::otherJointsWaitForTheLaserAttempt_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("triple taken") << QStringLiteral("triple");
    QTest::newRow("silence warning") << QStringLiteral("silence");
    QTest::newRow("断开") << QStringLiteral("disconnect");
    QTest::newRow("sensor's port lost") << QStringLiteral("lost");
    QTest::newRow("upgrade takes the link") << QStringLiteral("upgrade");
}

void TestStationTests::otherJointsWaitForTheLaserAttempt()
{
    QFETCH(QString, end);
    // Runs of under two seconds; the upgrade's answers come well inside
    // its windows.
    tavro::ScopedTimeScale scale(0.5);
    Bench b;
    QVERIFY(b.connectHand());
    QVERIFY(b.connectInstrument(ExternalSerialPort::LaserSensor));
    b.laser.setValues({500, 510, 520});
    b.prompts.clear();
    QSignalSpy upgradeEnded(b.hub->upgradePage(), &UsbOtaUpdate::upgradeEnded);

    QPushButton *six = b.button(QStringLiteral("pb_displacement_6"));
    QPushButton *three = b.button(QStringLiteral("pb_displacement_3"));
    const QList<QPushButton *> others = b.otherDisplacementButtons(6);
    const auto othersRefuse = [&others](const QString &tip) {
        for (QPushButton *button : others) {
            if (button->isEnabled() || button->toolTip() != tip || button->text() != QStringLiteral("测试"))
                return false;
        }
        return true;
    };
    const auto othersUsable = [&others] {
        for (QPushButton *button : others) {
            if (!button->isEnabled() || !button->toolTip().isEmpty() || button->text() != QStringLiteral("测试"))
                return false;
        }
        return true;
    };
    const QString underTest = QStringLiteral("6#关节测试中");

    six->click();
    QCOMPARE(six->text(), QStringLiteral("测试中"));
    QVERIFY(othersRefuse(underTest));
    QVERIFY(b.waitForLaserRequests(1));
    QVERIFY(b.waitIdle(six, QStringLiteral("测试")));
    six->click();
    QVERIFY(b.waitForLaserRequests(2));
    QVERIFY(b.waitIdle(six, QStringLiteral("测试")));
    // Between its runs the joint's own button is usable; the others still
    // refuse, and look it.
    QVERIFY(othersRefuse(underTest));
    QVERIFY(three->grab().toImage() != six->grab().toImage());

    if (end == QLatin1String("triple")) {
        six->click();
        QTRY_COMPARE_WITH_TIMEOUT(b.prompts.count(QStringLiteral("information")), 1, kWait);
    } else if (end == QLatin1String("silence")) {
        b.laser.setSilent(true);
        six->click();
        QTRY_COMPARE_WITH_TIMEOUT(b.prompts.count(QStringLiteral("warning")), 1, kWait);
    } else if (end == QLatin1String("disconnect")) {
        b.button(QStringLiteral("pb_disconnect_2"))->click();
    } else if (end == QLatin1String("lost")) {
        b.laser.vanish();
        QVERIFY(QTest::qWaitFor([&] { return !b.station->laserConnected.load(); }, kWait));
    } else {
        b.startUpgrade();
        QVERIFY(b.station->heldForUpgrade());
    }
    QVERIFY(othersUsable());
    QVERIFY(b.waitIdle(six, QStringLiteral("测试")));
    QVERIFY(othersUsable());
    QVERIFY(six->toolTip().isEmpty());
    QCOMPARE(three->grab().toImage(), six->grab().toImage());

    if (end == QLatin1String("disconnect") || end == QLatin1String("lost"))
        return; // no sensor to test with
    if (end == QLatin1String("upgrade")) {
        QVERIFY(QTest::qWaitFor([&] { return upgradeEnded.count() == 1; }, kWait));
        QVERIFY(upgradeEnded.first().first().toBool());
        QVERIFY(QTest::qWaitFor([&] { return b.station->isConnected.load(); }, kWait));
    }
    // Another joint's attempt: now joint 6 waits for it.
    three->click();
    QCOMPARE(three->text(), QStringLiteral("测试中"));
    QVERIFY(!six->isEnabled());
    QCOMPARE(six->toolTip(), QStringLiteral("3#关节测试中"));
}

void TestStationTests::laserSilentOrGoneEndsWithoutResult_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    const QString gone = QStringLiteral("6# 激光位移传感器已断开，测试未完成");
    // The third request is never answered: a warning once the silence
    // window has passed.
    QTest::newRow("silent") << QStringLiteral("silent") << QStringLiteral("6# 激光位移传感器无读数，测试未完成");
    // The sensor goes away while its port is armed for the joint (two of
    // three readings in): one log line, no box.
    QTest::newRow("vanished between runs") << QStringLiteral("vanished") << gone;
    // "断开" while the third run is on its way: the run asks for nothing,
    // still takes the joint home, and its button stays disabled until then.
    QTest::newRow("disconnected mid-run") << QStringLiteral("disconnected") << gone;
}

void TestStationTests::laserSilentOrGoneEndsWithoutResult()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    // The silence window after the third request stays far beyond a reply.
    tavro::ScopedTimeScale scale(0.3);
    Bench b;
    QVERIFY(b.connectHand());
    QVERIFY(b.connectInstrument(ExternalSerialPort::LaserSensor));
    b.laser.setValues({500, 510, 520});
    b.prompts.clear();

    QPushButton *button = b.button(QStringLiteral("pb_displacement_6"));
    for (int run = 1; run <= 2; ++run) {
        button->click();
        QVERIFY(b.waitForLaserRequests(run));
        QVERIFY(b.waitIdle(button, QStringLiteral("测试")));
    }
    QVERIFY(b.waitForRequests(6, 6));
    b.hand.clearRequests();

    QTextEdit *log = b.stationChild<QTextEdit>(QStringLiteral("te_displacement"));
    if (fault == QLatin1String("silent")) {
        b.laser.setSilent(true);
        button->click();
        QVERIFY(b.waitForLaserRequests(3));
        QVERIFY(b.waitIdle(button, QStringLiteral("测试")));
        QTRY_COMPARE_WITH_TIMEOUT(b.prompts.count(QStringLiteral("warning")), 1, kWait);
        const FakePrompts::Call box = b.prompts.callsOf(QStringLiteral("warning")).first();
        QCOMPARE(box.title, QStringLiteral("6#关节"));
        QCOMPARE(box.text, message);
    } else {
        if (fault == QLatin1String("vanished")) {
            b.laser.vanish();
            QVERIFY(QTest::qWaitFor([&] { return !b.station->laserConnected.load(); }, kWait));
        } else {
            button->click();
            b.button(QStringLiteral("pb_disconnect_2"))->click();
            QCOMPARE(button->text(), QStringLiteral("测试中"));
            QVERIFY(!button->isEnabled());
            QVERIFY(b.waitIdle(button, QStringLiteral("测试")));
            // The run's whole sequence, home included, went out before the
            // button came back.
            QVERIFY(b.waitForRequests(6, 3));
            QCOMPARE(b.dataOf(6), (QList<QByteArray>{jointValue(6, 0), jointValue(6, 3700), jointValue(6, 4000)}));
            QTRY_COMPARE_WITH_TIMEOUT(b.stationChild<QLabel>(QStringLiteral("label_connect_state_2"))->text(),
                                      QStringLiteral("未连接"), kWait);
        }
        // Nothing asked of the sensor any more, no box now or later.
        QCOMPARE(b.laser.requestCount(), 2);
        QCOMPARE(b.prompts.calls.size(), 0);
        QVERIFY(!b.station->laserSilenceTimer || !b.station->laserSilenceTimer->isActive());
        QVERIFY(b.waitIdle(button, QStringLiteral("测试")));
        if (fault == QLatin1String("vanished"))
            QCOMPARE(b.hand.requestCount(6), 0);
    }
    QCOMPARE(log->toPlainText(), message);
    // No verdict: nothing kept, nothing in the checklist, no "测试完成".
    QVERIFY(!b.station->displacementResults.contains(6));
    QCOMPARE(b.prompts.count(QStringLiteral("information")), 0);
    for (int column = 7; column <= 10; ++column)
        QCOMPARE(b.checklistCell(34, column), QString());

    if (fault != QLatin1String("silent"))
        return;
    // The sensor answers again: the next three runs make a triple of their
    // own, with nothing of the failed attempt in it.
    b.laser.setValues({610, 600, 620});
    b.laser.setSilent(false);
    for (int run = 4; run <= 6; ++run) {
        button->click();
        QVERIFY(b.waitForLaserRequests(run));
        QVERIFY(b.waitIdle(button, QStringLiteral("测试")));
    }
    QTRY_COMPARE_WITH_TIMEOUT(b.station->displacementResults.value(6), (QList<int>{600, 610, 620}), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(b.checklistCell(34, 10), QStringLiteral("0.2"), kWait);
}

// Hand A has two readings of joint 6 in when the hub's link to it goes
// down, and hand B is connected next. Readings of one hand make no triple
// with those of another: the attempt ends then, without a result and
// without a box of its own (the hub warns of a hand it lost, and says
// nothing after its own "断开"), with one line in the log, and every joint's
// button is usable again. A run on its way stops: neither its reading nor
// its moves come later, not even once hand B is connected. Joint 6's next
// three runs, on hand B, make a triple of B's readings only.
void TestStationTests::handGoneEndsTheLaserAttempt_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("midRun");    // the third run is on its way then
    QTest::addColumn<QString>("warning"); // the hub's own; empty: none

    QTest::newRow("hub's 断开 between runs") << QStringLiteral("disconnect") << false << QString();
    QTest::newRow("hub's 断开 while the third run is on its way") << QStringLiteral("disconnect") << true << QString();
    QTest::newRow("hand silent past the watchdog") << QStringLiteral("silence") << false << QStringLiteral("设备掉线");
    QTest::newRow("hand's port lost while the third run is on its way")
        << QStringLiteral("vanish") << true << QStringLiteral("串口已断开");
}

void TestStationTests::handGoneEndsTheLaserAttempt()
{
    QFETCH(QString, how);
    QFETCH(bool, midRun);
    QFETCH(QString, warning);
    // Runs of about a second; the silence window stays far beyond a reply.
    tavro::ScopedTimeScale scale(0.3);
    // The hub's watchdog counts only what the test advances.
    tavro::ManualClock clock;
    tavro::ScopedClock useClock(clock);
    // Hand B outlives the hub's port to it.
    SimHand handB;
    const QString serialB = QString::fromLatin1(simhand::serialNumberFor(2));
    handB.setSerialNumber(serialB.toLatin1());
    // The third run's first move holds its thread until the hand has gone.
    FirstMoveHold hold;
    Bench b;
    const auto letGo = qScopeGuard([&] { hold.letGo(); });
    hold.attach(b.station, 6);
    tavro::PortNames::addExtra({handB.portName()});
    QVERIFY(b.connectHand());
    QVERIFY(b.connectInstrument(ExternalSerialPort::LaserSensor));
    // Hand A's two readings, then hand B's three.
    b.laser.setValues({1100, 1200, 2100, 2200, 2300});
    b.prompts.clear();

    QPushButton *six = b.button(QStringLiteral("pb_displacement_6"));
    QPushButton *three = b.button(QStringLiteral("pb_displacement_3"));
    const QList<QPushButton *> others = b.otherDisplacementButtons(6);
    const auto othersUsable = [&others] {
        for (QPushButton *button : others) {
            if (!button->isEnabled() || !button->toolTip().isEmpty() || button->text() != QStringLiteral("测试"))
                return false;
        }
        return true;
    };
    for (int run = 1; run <= 2; ++run) {
        six->click();
        QVERIFY(b.waitForLaserRequests(run));
        QVERIFY(b.waitIdle(six, QStringLiteral("测试")));
    }
    QVERIFY(!othersUsable());
    StationThreads::RunHandle third;
    if (midRun) {
        hold.arm();
        six->click();
        QVERIFY(hold.waitHeld(kWait));
        third = b.station->displacementRuns[6];
    }

    if (how == QLatin1String("disconnect")) {
        b.hubChild<QPushButton>("btn_disconnect")->click();
    } else if (how == QLatin1String("silence")) {
        // A reply on its way when the hand fell silent renews the watchdog
        // once; the next look finds the hand gone.
        b.hand.setGlobalBehaviour(SimHand::Behaviour::silence());
        QVERIFY(QTest::qWaitFor(
            [&] {
                clock.advance(15001);
                b.hub->UpdateSlot2();
                return !b.station->isConnected.load();
            },
            kWait));
    } else {
        b.hand.vanish();
        QVERIFY(QTest::qWaitFor([&] { return !b.station->isConnected.load(); }, kWait));
    }
    // The tester's next action comes after the page has taken what was
    // queued to it meanwhile: the held run's first move, sent while hand A
    // was still there, reaches the link now (the link that is down, or
    // hand A just before it went).
    QCoreApplication::sendPostedEvents();
    QTextEdit *log = b.stationChild<QTextEdit>(QStringLiteral("te_displacement"));
    const QString ended = QStringLiteral("6# 手已断开，测试未完成");
    QCOMPARE(log->toPlainText(), ended);
    QVERIFY(othersUsable());
    if (midRun) {
        // Hand B, on another port, is connected while the run is still on
        // its way. The run goes on, finds itself stopped and ends: no
        // reading asked for, no move for hand B, its button back.
        QVERIFY(!six->isEnabled());
        QVERIFY(b.connectHand(handB, serialB));
        hold.letGo();
        b.station->testThreads.join(third);
        QCoreApplication::sendPostedEvents();
    }
    QVERIFY(b.waitIdle(six, QStringLiteral("测试")));
    QVERIFY(six->toolTip().isEmpty());
    QVERIFY(othersUsable());
    QCOMPARE(three->grab().toImage(), six->grab().toImage());
    QVERIFY(b.portReadAll(b.station->laserPort, b.laser));
    QCOMPARE(b.laser.requestCount(), 2);
    QVERIFY(!b.station->laserSilenceTimer || !b.station->laserSilenceTimer->isActive());

    // Hand B, on another port.
    if (!midRun)
        QVERIFY(b.connectHand(handB, serialB));
    QCOMPARE(log->toPlainText(), ended);
    QVERIFY(!b.station->displacementResults.contains(6));
    for (int column = 7; column <= 10; ++column)
        QCOMPARE(b.checklistCell(34, column), QString());
    QCOMPARE(b.prompts.messages(), warning.isEmpty() ? QStringList() : QStringList{warning});
    QCOMPARE(handB.requestCount(6), 0);
    QVERIFY(othersUsable());

    for (int run = 1; run <= 3; ++run) {
        six->click();
        QCOMPARE(six->text(), QStringLiteral("测试中"));
        QVERIFY(b.waitForLaserRequests(2 + run));
        QVERIFY(b.waitIdle(six, QStringLiteral("测试")));
    }
    QTRY_COMPARE_WITH_TIMEOUT(b.prompts.count(QStringLiteral("information")), 1, kWait);
    QCOMPARE(b.prompts.calls.last().title, QStringLiteral("6#关节"));
    QCOMPARE(b.prompts.calls.last().text, QStringLiteral("测试完成"));
    QCOMPARE(log->toPlainText(), ended + QStringLiteral("\n6# 第一次 2100, 第二次 2200， 第三次 2300"));
    QCOMPARE(b.station->displacementResults.value(6), (QList<int>{2100, 2200, 2300}));
    const QStringList row6 = {QStringLiteral("23"), QStringLiteral("22"), QStringLiteral("21"), QStringLiteral("2")};
    for (int column = 7; column <= 10; ++column)
        QTRY_COMPARE_WITH_TIMEOUT(b.checklistCell(34, column), row6.at(column - 7), kWait);
    // Hand B took its own three runs and no move of a run of hand A's.
    QVERIFY(QTest::qWaitFor([&] { return handB.requestCount(6) >= 9; }, kWait));
    const QList<QByteArray> run = {jointValue(6, 0), jointValue(6, 3700), jointValue(6, 4000)};
    QList<QByteArray> moves;
    for (const SimHand::Request &r : handB.requests(6))
        moves << r.data;
    QCOMPARE(moves, run + run + run);
}

// However an attempt at a triple ends (its triple taken, the sensor silent
// after the third request, "断开"), a triple that the port completed before
// it learnt of the end (a reply on the line just then) belongs to no test:
// not to the ended attempt, nor to the joint pressed again at once. Nor
// does a single reading the port took in then: the next attempt's triple is
// made of its own three readings. And another joint pressed after the port
// completed a triple, but before the page took it, is refused (the attempt
// has not ended yet); pressed after, its triple is its own three readings.
void TestStationTests::lateLaserTripleAfterTheAttemptEnded_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("second triple after the triple taken") << QStringLiteral("triple");
    QTest::newRow("one reading after the triple taken, before its disarm") << QStringLiteral("stray");
    QTest::newRow("another joint pressed before the triple was taken") << QStringLiteral("other joint");
    QTest::newRow("triple after the silence warning") << QStringLiteral("silence");
    QTest::newRow("triple after 断开") << QStringLiteral("disconnect");
}

void TestStationTests::lateLaserTripleAfterTheAttemptEnded()
{
    QFETCH(QString, end);
    const bool tripleTaken = end != QLatin1String("silence") && end != QLatin1String("disconnect");
    // Runs of about a second.
    tavro::ScopedTimeScale scale(0.3);
    Bench b;
    QVERIFY(b.connectHand());
    QVERIFY(b.connectInstrument(ExternalSerialPort::LaserSensor));
    b.laser.setValues({500, 510, 520});
    b.prompts.clear();
    ExternalSerialPort *port = b.station->laserPort;
    PortHold hold(port, &ExternalSerialPort::dataReceived_2);
    QPushButton *button = b.button(QStringLiteral("pb_displacement_6"));
    QTextEdit *log = b.stationChild<QTextEdit>(QStringLiteral("te_displacement"));
    const auto runOnce = [&](int requests) {
        button->click();
        return b.waitForLaserRequests(requests) && b.waitIdle(button, QStringLiteral("测试"));
    };
    QVERIFY(runOnce(1));
    QVERIFY(runOnce(2));

    // The replies the port takes in, one by one, before its queue.
    const auto replies = [&b, port](const QList<int> &values) {
        return [&b, port, values](QSerialPort &serial) {
            for (int value : values) {
                b.laser.sendRaw(siminstruments::laserReply(value));
                while (serial.waitForReadyRead(kWait) && port->bufferedBytes() != 0) {
                }
            }
        };
    };
    QString logged;
    std::function<void(QSerialPort &)> late;
    if (tripleTaken) {
        // The third reply comes while the test holds back the page's
        // events, so the port is held right after the triple, before the
        // page takes it. The third run at the product's own time: its
        // silence window stays far beyond these steps.
        tavro::ScopedTimeScale third(1);
        b.laser.setSilent(true);
        button->click();
        QVERIFY(b.waitForLaserRequests(3));
        hold.holdAfterNextReading();
        b.laser.sendRaw(siminstruments::laserReply(520));
        QVERIFY(hold.waitHeld());
        if (end == QLatin1String("other joint")) {
            QPushButton *three = b.button(QStringLiteral("pb_displacement_3"));
            QVERIFY(!three->isEnabled());
            three->click();
            QCOMPARE(three->text(), QStringLiteral("测试"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(b.prompts.count(QStringLiteral("information")), 1, kWait);
        QVERIFY(b.waitIdle(button, QStringLiteral("测试")));
        QCOMPARE(b.station->displacementResults.value(6), (QList<int>{500, 510, 520}));
        logged = QStringLiteral("6# 第一次 500, 第二次 510， 第三次 520");
        if (end == QLatin1String("triple"))
            late = replies({700, 710, 720});
        else if (end == QLatin1String("stray"))
            late = replies({700});
    } else if (end == QLatin1String("silence")) {
        // The third request waits behind the hold, so the sensor stays
        // silent until the warning; its reply comes just after.
        b.laser.setSilent(true);
        QVERIFY(hold.holdNow());
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(b.prompts.count(QStringLiteral("warning")), 1, kWait);
        QVERIFY(b.waitIdle(button, QStringLiteral("测试")));
        logged = QStringLiteral("6# 激光位移传感器无读数，测试未完成");
        late = replies({520});
    } else {
        QVERIFY(hold.holdNow());
        b.button(QStringLiteral("pb_disconnect_2"))->click();
        logged = QStringLiteral("6# 激光位移传感器已断开，测试未完成");
        late = replies({520});
    }
    QCOMPARE(log->toPlainText(), logged);

    if (end == QLatin1String("stray") || end == QLatin1String("other joint")) {
        // The next attempt, with the sensor answering again: the joint
        // pressed again, or the one refused before the triple was taken.
        b.laser.setValues({800, 810, 820});
        b.laser.setSilent(false);
        QVERIFY(hold.release(late, false));
        const int joint = end == QLatin1String("stray") ? 6 : 3;
        QPushButton *next = b.button(QStringLiteral("pb_displacement_%1").arg(joint));
        for (int run = 1; run <= 3; ++run) {
            next->click();
            QVERIFY(b.waitForLaserRequests(3 + run));
            QVERIFY(b.waitIdle(next, QStringLiteral("测试")));
        }
        QTRY_COMPARE_WITH_TIMEOUT(b.prompts.calls.size(), 2, kWait);
        const FakePrompts::Call box = b.prompts.calls.last();
        QCOMPARE(box.kind, QStringLiteral("information"));
        QCOMPARE(box.title, QStringLiteral("%1#关节").arg(joint));
        QCOMPARE(log->toPlainText(),
                 logged + QStringLiteral("\n%1# 第一次 800, 第二次 810， 第三次 820").arg(joint));
        QCOMPARE(b.station->displacementResults.value(joint), (QList<int>{800, 810, 820}));
        // The checklist's minimum of the joint: its own first reading.
        QTRY_COMPARE_WITH_TIMEOUT(b.checklistCell(28 + joint, 9), QStringLiteral("8"), kWait);
        return;
    }

    QVERIFY(hold.release(late));
    // The tester tests the joint again at once (after "断开", before the
    // port has reported the close).
    button->click();
    QCOMPARE(button->text(), QStringLiteral("测试中"));
    settlePort(port);

    QCOMPARE(b.prompts.count(QStringLiteral("information")), tripleTaken ? 1 : 0);
    if (tripleTaken) {
        QCOMPARE(b.station->displacementResults.value(6), (QList<int>{500, 510, 520}));
    } else {
        QVERIFY(!b.station->displacementResults.contains(6));
    }
    if (end == QLatin1String("disconnect")) {
        // The close, reported after the triple, ends the new run's attempt.
        QCOMPARE(log->toPlainText(), logged + QLatin1Char('\n') + logged);
    } else {
        QCOMPARE(log->toPlainText(), logged);
    }
}

// An upgrade takes the link while a displacement run is on its way and a
// grip test is pressed: both end. The grip buttons come back at once and
// the gauge is disarmed; the run's button comes back as soon as the run has
// really ended (it is held on its way until after the upgrade's stop, so it
// is still going then). After the upgrade both joints test again.
void TestStationTests::upgradeGivesTheButtonsBack()
{
    // The upgrade's answers come well inside its windows.
    tavro::ScopedTimeScale scale(0.5);
    // The run's first move holds its thread until the upgrade has stopped
    // the tests.
    FirstMoveHold hold;
    Bench b;
    const auto letGo = qScopeGuard([&] { hold.letGo(); });
    QVERIFY(b.connectHand());
    QVERIFY(b.connectInstrument(ExternalSerialPort::LaserSensor));
    QVERIFY(b.connectInstrument(ExternalSerialPort::GripGauge));
    QSignalSpy ended(b.hub->upgradePage(), &UsbOtaUpdate::upgradeEnded);

    hold.attach(b.station, 5);
    hold.arm();
    QPushButton *displacement = b.button(QStringLiteral("pb_displacement_5"));
    QPushButton *grip = b.button(QStringLiteral("pb_thrust_1"));
    displacement->click();
    grip->click();
    QVERIFY(hold.waitHeld(kWait));
    const StationThreads::RunHandle run = b.station->displacementRuns[5];

    b.startUpgrade();
    QVERIFY(b.station->heldForUpgrade());
    QCOMPARE(grip->text(), QStringLiteral("测试"));
    QVERIFY(grip->isEnabled());
    // The gauge's port is disarmed too: what the gauge sends now makes no
    // reading, so none can reach the joint's next test.
    ExternalSerialPort *gripPort = b.station->gripGaugePort;
    QueuedSpy gripReadings(gripPort, &ExternalSerialPort::dataReceived);
    b.gripGauge.sendValues(QList<double>(201, 12.0));
    QVERIFY(b.portReadAll(gripPort, b.gripGauge));
    QCOMPARE(gripReadings.count(), 0);
    QVERIFY(b.station->testThreads.isRunning(run));
    QCOMPARE(displacement->text(), QStringLiteral("测试中"));
    QVERIFY(!displacement->isEnabled());

    // The run goes on, finds itself stopped and ends: its button comes back.
    hold.letGo();
    b.station->testThreads.join(run);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(displacement->text(), QStringLiteral("测试"));
    QVERIFY(displacement->isEnabled());

    QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, kWait));
    QVERIFY(ended.first().first().toBool());
    QVERIFY(!b.station->heldForUpgrade());
    QVERIFY(QTest::qWaitFor([&] { return b.station->isConnected.load(); }, kWait));
    displacement->click();
    QCOMPARE(displacement->text(), QStringLiteral("测试中"));
    QVERIFY(b.station->testThreads.isRunning(b.station->displacementRuns[5]));
    grip->click();
    QCOMPARE(grip->text(), QStringLiteral("测试中"));
}

void TestStationTests::accuracyReportBeforeAnyOpen()
{
    Bench b;
    b.station->on_pb_accuracy_report_clicked();
    // No serial number, no open time: the name keeps only the underscore.
    QCOMPARE(b.reports(QStringLiteral("运动精度测试")), QStringList{QStringLiteral("_.xlsx")});
    const QJsonObject book = readWorkbook(b.reportPath(QStringLiteral("运动精度测试"), QStringLiteral("_.xlsx")));
    QCOMPARE(book.value(QStringLiteral("maxRow")).toInt(), 4);
    QCOMPARE(rowTexts(book, 2).mid(0, 2), (QStringList{QString(), "运动精度"}));
    QCOMPARE(rowTexts(book, 2).value(5), QString());
    QCOMPARE(b.prompts.calls.size(), 0);
}

// ---------------------------------------------------------------------------
// Force tests

void TestStationTests::gripForceAtTheLimit_data()
{
    QTest::addColumn<double>("reading");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("just above") << 10.001 << QStringLiteral("10.001") << kPassed;
    QTest::newRow("exactly 10") << 10.0 << QStringLiteral("10") << kFailed;
}

void TestStationTests::gripForceAtTheLimit()
{
    QFETCH(double, reading);
    QFETCH(QString, shown);
    QFETCH(QString, verdict);
    Bench b;
    QVERIFY(b.connectHand());
    QVERIFY(b.connectInstrument(ExternalSerialPort::GripGauge));
    b.gripGauge.setReading(reading);
    b.gripGauge.setRate(1000);
    b.gripGauge.setStreaming(true);
    b.hand.clearRequests();
    b.prompts.clear();

    // Joint 4's second button: pressed to 4000, filed under joint 4.
    QPushButton *first = b.button(QStringLiteral("pb_thrust_4"));
    QPushButton *second = b.button(QStringLiteral("pb_thrust_42"));
    second->click();
    QCOMPARE(second->text(), QStringLiteral("测试中"));
    QVERIFY(!second->isEnabled());
    QVERIFY(b.waitIdle(second, QStringLiteral("4096")));
    QVERIFY(b.waitIdle(first, QStringLiteral("0")));
    QCOMPARE(b.stationChild<QLabel>(QStringLiteral("label_thrust_4"))->text(), shown);

    // Pressed, then released to 2000 once, by the value that ended the test.
    QVERIFY(b.waitForRequests(22, 2));
    QCOMPARE(b.dataOf(22), (QList<QByteArray>{jointValue(4, 4000), jointValue(4, 2000)}));
    const std::vector<double> values = b.station->gripResults.value(4);
    QVERIFY(!values.empty());
    const QString log = b.stationChild<QTextEdit>(QStringLiteral("te_strength"))->toPlainText();
    QCOMPARE(log.split(QLatin1Char('\n')).first(), QStringLiteral("4#握力值") + shown);

    b.button(QStringLiteral("pb_strength_report"))->click();
    QCOMPARE(b.prompts.count(QStringLiteral("information")), 1);
    QCOMPARE(b.prompts.calls.first().title, QStringLiteral("导出握力报告"));
    QCOMPARE(b.prompts.calls.first().text, QStringLiteral("导出成功"));
    const QStringList files = b.reports(QStringLiteral("握力测试"));
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().startsWith(kSerial + QLatin1Char('_')));
    const QJsonObject book = readWorkbook(b.reportPath(QStringLiteral("握力测试"), files.first()));
    QCOMPARE(rowTexts(book, 1), (QStringList{"SN", "测试项目", "设备型号", "软件版本", "硬件版本", "测试时间"}));
    QCOMPARE(rowTexts(book, 2).mid(0, 2), (QStringList{kSerial, "握力测试"}));
    QCOMPARE(rowTexts(book, 3), QStringList{"测试数据"});
    QCOMPARE(rowTexts(book, 4), (QStringList{"当前关节", "测试数据"}));
    QCOMPARE(rowTexts(book, 5), (QStringList{"4#", shown, verdict}));
    QCOMPARE(book.value(QStringLiteral("maxRow")).toInt(), 5);
}

void TestStationTests::singleFingerForceAndReport()
{
    Bench b;
    QVERIFY(b.connectHand());
    QVERIFY(b.connectInstrument(ExternalSerialPort::FingerGauge));
    b.fingerGauge.setRate(1000);
    b.fingerGauge.setStreaming(true);
    b.hand.clearRequests();
    b.prompts.clear();
    b.stationChild<QLineEdit>(QStringLiteral("le_thrustSN_3"))->setText(QStringLiteral("F3-0001"));

    // Joint 5.
    b.fingerGauge.setReading(12.345);
    QPushButton *five = b.button(QStringLiteral("pb_thrust_a5"));
    five->click();
    QCOMPARE(five->text(), QStringLiteral("测试中"));
    QVERIFY(!five->isEnabled());
    QVERIFY(b.waitIdle(five, QStringLiteral("测试")));
    QCOMPARE(b.stationChild<QLabel>(QStringLiteral("label_thrustSN_5"))->text(), QStringLiteral("12.345"));

    // Joint 3 is pressed, and only then comes one more value of joint 5's
    // test, sent by the port before its disarming reached it: it belongs to
    // no test, so it is neither shown nor kept, releases joint 5 no second
    // time and leaves joint 3's test armed.
    b.fingerGauge.setReading(8.5);
    QPushButton *three = b.button(QStringLiteral("pb_thrust_a3"));
    three->click();
    b.station->onDataReceived_3(1.5, 5);
    QVERIFY(b.waitIdle(three, QStringLiteral("测试")));
    QCOMPARE(b.stationChild<QLabel>(QStringLiteral("label_thrustSN_3"))->text(), QStringLiteral("8.5"));
    QCOMPARE(b.stationChild<QLabel>(QStringLiteral("label_thrustSN_5"))->text(), QStringLiteral("12.345"));
    QCOMPARE(b.station->fingerResults.value(5).size(), size_t(1));
    QCOMPARE(b.station->fingerResults.value(5).front(), 12.345);
    QCOMPARE(b.station->fingerResults.value(3).size(), size_t(1));

    // Each pressed, then released once.
    QTRY_VERIFY_WITH_TIMEOUT(b.dataOf(22).size() >= 4, kWait);
    QCOMPARE(b.dataOf(22), (QList<QByteArray>{jointValue(5, 0), jointValue(5, 4000), jointValue(3, 0), jointValue(3, 4000)}));
    QCOMPARE(b.stationChild<QTextEdit>(QStringLiteral("te_strength_2"))->toPlainText(),
             QStringLiteral("5#握力值12.345\n3#握力值8.5"));

    b.button(QStringLiteral("pb_strength_report_2"))->click();
    QCOMPARE(b.prompts.callsOf(QStringLiteral("information")).value(0).title, QStringLiteral("导出单指力报告"));
    const QStringList files = b.reports(QStringLiteral("单指测试报告"));
    QCOMPARE(files.size(), 1);
    const QJsonObject book = readWorkbook(b.reportPath(QStringLiteral("单指测试报告"), files.first()));
    QCOMPARE(rowTexts(book, 2).mid(0, 2), (QStringList{kSerial, "单指测试"}));
    QCOMPARE(rowTexts(book, 4), (QStringList{"当前关节", "关节SN码", "测试数据", "TRUE/FALSE"}));
    // Ascending joint numbers; an empty finger serial number is one space.
    QCOMPARE(rowTexts(book, 5), (QStringList{"3#", "F3-0001", "8.5", kFailed}));
    QCOMPARE(rowTexts(book, 6), (QStringList{"5#", " ", "12.345", kPassed}));
}

void TestStationTests::twoForceTestsPressedAtOnce_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("grip gauge, joints 1 and 3") << int(ExternalSerialPort::GripGauge) << 1 << 3;
    QTest::newRow("finger gauge, joints 3 and 5") << int(ExternalSerialPort::FingerGauge) << 3 << 5;
}

// Two tests pressed on one gauge before its first value: the port serves
// the later press. That test's own value ends it, the port is disarmed for
// it, and what the gauge reads after the joint's release never reaches the
// results, however long it streams on.
void TestStationTests::twoForceTestsPressedAtOnce()
{
    QFETCH(int, type);
    QFETCH(int, first);
    QFETCH(int, second);
    // A silence window of hours: the first test stays pending throughout.
    tavro::ScopedTimeScale scale(360);
    Bench b;
    QVERIFY(b.connectHand());
    QVERIFY(b.connectInstrument(type));
    const bool grip = type == ExternalSerialPort::GripGauge;
    SimForceGauge &gauge = b.gauge(type);
    ExternalSerialPort *port = b.gaugePort(type);
    gauge.setReading(15.0);
    gauge.setRate(1000);
    b.hand.clearRequests();
    b.prompts.clear();
    QSignalSpy flags(b.station, grip ? &SingleMotorControl::send_serial_flag : &SingleMotorControl::send_serial_flag_3);
    // The gauge reads little once the second joint lets go of it.
    const uint16_t release = grip && second == 1 ? 0 : 4000;
    QObject context;
    connect(b.station, &SingleMotorControl::setActualPosSignal, &context, [&](uint8_t id, uint16_t pos) {
        if (id == second && pos == release)
            gauge.setReading(1.0);
    });

    const auto buttonOf = [&](int joint) {
        return b.button((grip ? QStringLiteral("pb_thrust_%1") : QStringLiteral("pb_thrust_a%1")).arg(joint));
    };
    buttonOf(first)->click();
    buttonOf(second)->click();
    // The gauge starts once the port has taken both armings.
    QMetaObject::invokeMethod(port, [] {}, Qt::BlockingQueuedConnection);
    gauge.setStreaming(true);
    QVERIFY(b.waitIdle(buttonOf(second), QStringLiteral("测试")));
    QCOMPARE(buttonOf(first)->text(), QStringLiteral("测试中"));
    QCOMPARE(flags.size(), 3);
    QCOMPARE(flags.at(0), (QList<QVariant>{1, first}));
    QCOMPARE(flags.at(1), (QList<QVariant>{1, second}));
    QCOMPARE(flags.at(2), (QList<QVariant>{0, 0}));

    // The gauge streams its low reading on; the port has read all of it.
    const qint64 streamed = gauge.linesStreamed();
    QVERIFY(gauge.waitForLinesStreamed(streamed + 400, kWait));
    gauge.setStreaming(false);
    QVERIFY(gauge.waitUntilSent(kWait));
    QVERIFY(QTest::qWaitFor(
        [&] {
            int unread = -1;
            QMetaObject::invokeMethod(port, [&] { unread = gauge.unreadByPort(); }, Qt::BlockingQueuedConnection);
            return unread == 0;
        },
        kWait));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    const QMap<int, std::vector<double>> &results = grip ? b.station->gripResults : b.station->fingerResults;
    QCOMPARE(results.value(second), std::vector<double>{15.0});
    QVERIFY(!results.contains(first));
    const QString label = grip ? QStringLiteral("label_thrust_%1") : QStringLiteral("label_thrustSN_%1");
    QCOMPARE(b.stationChild<QLabel>(label.arg(second))->text(), QStringLiteral("15"));
    QCOMPARE(b.stationChild<QTextEdit>(grip ? QStringLiteral("te_strength") : QStringLiteral("te_strength_2"))
                 ->toPlainText(),
             QString::number(second) + QStringLiteral("#握力值15"));
    QCOMPARE(flags.size(), 3);
    // Both pressed, the second released; the first waits for its value.
    const uint16_t firstPress = grip && first == 1 ? 4096 : 0;
    QVERIFY(b.waitForRequests(22, 3));
    QCOMPARE(b.dataOf(22), (QList<QByteArray>{jointValue(first, firstPress), jointValue(second, 0),
                                              jointValue(second, release)}));

    // The report holds the value of the test, not a reading after the release.
    b.button(grip ? QStringLiteral("pb_strength_report") : QStringLiteral("pb_strength_report_2"))->click();
    const QString folder = grip ? QStringLiteral("握力测试") : QStringLiteral("单指测试报告");
    const QStringList files = b.reports(folder);
    QCOMPARE(files.size(), 1);
    const QJsonObject book = readWorkbook(b.reportPath(folder, files.first()));
    QCOMPARE(book.value(QStringLiteral("maxRow")).toInt(), 5);
    const QStringList row = rowTexts(book, 5);
    QCOMPARE(row.first(), QString::number(second) + QLatin1Char('#'));
    QCOMPARE(row.mid(row.size() - 2), (QStringList{QStringLiteral("15"), kPassed}));
    QCOMPARE(b.prompts.count(QStringLiteral("warning")), 0);
}

void TestStationTests::gaugeSilentOrGoneEndsWithoutResult_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("fault");
    for (int type : {int(ExternalSerialPort::GripGauge), int(ExternalSerialPort::FingerGauge)}) {
        const char *gauge = type == ExternalSerialPort::GripGauge ? "grip gauge" : "finger gauge";
        for (const char *fault : {"silent", "vanished", "disconnected"})
            QTest::addRow("%s %s", gauge, fault) << type << QString::fromLatin1(fault);
    }
}

void TestStationTests::gaugeSilentOrGoneEndsWithoutResult()
{
    QFETCH(int, type);
    QFETCH(QString, fault);
    const bool silent = fault == QLatin1String("silent");
    // A gauge that goes away ends its test at once; a window of hours shows
    // that nothing else ended it.
    tavro::ScopedTimeScale scale(silent ? 0.01 : 360);
    Bench b;
    QVERIFY(b.connectHand());
    QVERIFY(b.connectInstrument(type));
    const bool grip = type == ExternalSerialPort::GripGauge;
    SimForceGauge &gauge = b.gauge(type);
    b.hand.clearRequests();
    b.prompts.clear();

    // A gauge that sends too few values for a reading, then nothing.
    gauge.sendValues(QList<double>(50, 20.0));
    QPushButton *button = b.button(grip ? QStringLiteral("pb_thrust_8") : QStringLiteral("pb_thrust_a8"));
    button->click();
    if (fault == QLatin1String("vanished"))
        gauge.vanish();
    else if (fault == QLatin1String("disconnected"))
        b.button(grip ? QStringLiteral("pb_disconnect_1") : QStringLiteral("pb_disconnect_3"))->click();
    QTextEdit *log = b.stationChild<QTextEdit>(grip ? QStringLiteral("te_strength") : QStringLiteral("te_strength_2"));
    const QMap<int, std::vector<double>> &results = grip ? b.station->gripResults : b.station->fingerResults;

    if (silent) {
        QTRY_COMPARE_WITH_TIMEOUT(b.prompts.count(QStringLiteral("warning")), 1, kWait);
        const FakePrompts::Call box = b.prompts.calls.first();
        QCOMPARE(box.title, grip ? QStringLiteral("握力测试") : QStringLiteral("单指力测试"));
        QCOMPARE(box.text, QStringLiteral("8# 测力计无读数，测试未完成"));
        QCOMPARE(log->toPlainText(), box.text);
        QCOMPARE(button->text(), QStringLiteral("测试"));
        QVERIFY(button->isEnabled());
        // No value, so no verdict, and no report.
        QVERIFY(results.isEmpty());
        b.button(grip ? QStringLiteral("pb_strength_report") : QStringLiteral("pb_strength_report_2"))->click();
        QCOMPARE(b.prompts.calls.size(), 1);
        // The joint was pressed and is released.
        QVERIFY(b.waitForRequests(22, 2));
        QCOMPARE(b.dataOf(22), (QList<QByteArray>{jointValue(8, 0), jointValue(8, 4000)}));
        return;
    }

    // Gone: the panel shows it, the test ends with one log line.
    QTRY_COMPARE_WITH_TIMEOUT(
        b.stationChild<QLabel>(grip ? QStringLiteral("label_connect_state") : QStringLiteral("label_connect_state_3"))
            ->text(),
        QStringLiteral("未连接"), kWait);
    QCOMPARE(log->toPlainText(), QStringLiteral("8# 测力计已断开，测试未完成"));
    QCOMPARE(button->text(), QStringLiteral("测试"));
    QVERIFY(button->isEnabled());
    QVERIFY(results.isEmpty());
    // No later move, no later box: the joint stays pressed (the gauge may be
    // in the tester's hands) and the silence watch has ended.
    QVERIFY(!b.station->gaugeTests(type).silence->isActive());
    QCOMPARE(b.prompts.calls.size(), 0);
    QVERIFY(b.waitForRequests(22, 1));
    QCOMPARE(b.dataOf(22), QList<QByteArray>{jointValue(8, 0)});
}

// However a gauge test ends (its value taken, the silence warning, "断开"),
// a value of its joint that the port sent before it learnt of the end (the
// gauge's output on the line just then) belongs to no test: not to the
// ended one, nor to the test of that joint pressed again at once, which
// takes the gauge's reading after its own press.
void TestStationTests::lateGaugeValueAfterTheTestEnded_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("end");
    const int grip = ExternalSerialPort::GripGauge;
    const int finger = ExternalSerialPort::FingerGauge;
    QTest::newRow("grip gauge: second value after the value taken") << grip << QStringLiteral("value");
    QTest::newRow("finger gauge: value after the silence warning") << finger << QStringLiteral("silence");
    QTest::newRow("grip gauge: value after 断开") << grip << QStringLiteral("disconnect");
}

void TestStationTests::lateGaugeValueAfterTheTestEnded()
{
    QFETCH(int, type);
    QFETCH(QString, end);
    // A silence window of hours, but where the silence ends the test.
    tavro::ScopedTimeScale scale(360);
    Bench b;
    QVERIFY(b.connectHand());
    QVERIFY(b.connectInstrument(type));
    const bool grip = type == ExternalSerialPort::GripGauge;
    SimForceGauge &gauge = b.gauge(type);
    ExternalSerialPort *port = b.gaugePort(type);
    PortHold hold(port, grip ? &ExternalSerialPort::dataReceived : &ExternalSerialPort::dataReceived_3);
    QPushButton *button = b.button(grip ? QStringLiteral("pb_thrust_8") : QStringLiteral("pb_thrust_a8"));
    QTextEdit *log = b.stationChild<QTextEdit>(grip ? QStringLiteral("te_strength") : QStringLiteral("te_strength_2"));
    const QMap<int, std::vector<double>> &results = grip ? b.station->gripResults : b.station->fingerResults;
    b.prompts.clear();

    {
        tavro::ScopedTimeScale pressed(end == QLatin1String("silence") ? 0.01 : 360);
        button->click();
    }
    settlePort(port); // armed for joint 8
    QString logged;
    std::vector<double> taken;
    if (end == QLatin1String("value")) {
        hold.holdAfterNextReading();
        gauge.sendValues(QList<double>(201, 15.0));
        QVERIFY(hold.waitHeld());
        QVERIFY(b.waitIdle(button, QStringLiteral("测试")));
        logged = QStringLiteral("8#握力值15");
        taken = {15.0};
    } else if (end == QLatin1String("silence")) {
        QVERIFY(hold.holdNow());
        QTRY_COMPARE_WITH_TIMEOUT(b.prompts.count(QStringLiteral("warning")), 1, kWait);
        logged = QStringLiteral("8# 测力计无读数，测试未完成");
    } else {
        QVERIFY(hold.holdNow());
        b.button(grip ? QStringLiteral("pb_disconnect_1") : QStringLiteral("pb_disconnect_3"))->click();
        logged = QStringLiteral("8# 测力计已断开，测试未完成");
    }
    QCOMPARE(button->text(), QStringLiteral("测试"));
    QVERIFY(button->isEnabled());
    QCOMPARE(log->toPlainText(), logged);

    // The gauge's output that the port still reads for joint 8.
    QVERIFY(hold.release([&gauge](QSerialPort &) { gauge.sendValues(QList<double>(201, 3.0)); }));
    // The tester tests the joint again at once (after "断开", before the
    // port has reported the close).
    button->click();
    QCOMPARE(button->text(), QStringLiteral("测试中"));
    settlePort(port);
    QCOMPARE(results.value(8), taken);

    if (end == QLatin1String("disconnect")) {
        // The close, reported after the value, ends the new test.
        QCOMPARE(log->toPlainText(), logged + QLatin1Char('\n') + logged);
        QVERIFY(b.waitIdle(button, QStringLiteral("测试")));
        return;
    }
    // The new test waits, and takes the gauge's reading after its press.
    QCOMPARE(log->toPlainText(), logged);
    QVERIFY(!button->isEnabled());
    gauge.sendValues(QList<double>(201, 20.0));
    QVERIFY(b.waitIdle(button, QStringLiteral("测试")));
    taken.push_back(20.0);
    QCOMPARE(results.value(8), taken);
    QCOMPARE(log->toPlainText(), logged + QStringLiteral("\n8#握力值20"));
}

// ---------------------------------------------------------------------------
// Speed, temperature, joint check

void TestStationTests::speedVerdictAtTheLimit_data()
{
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<QString>("average");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("799 ms") << 15990 << QStringLiteral("799") << kPassed;
    QTest::newRow("800 ms") << 16000 << QStringLiteral("800") << kFailed;
    QTest::newRow("801 ms") << 16020 << QStringLiteral("801") << kFailed;
}

void TestStationTests::speedVerdictAtTheLimit()
{
    QFETCH(int, elapsed);
    QFETCH(QString, average);
    QFETCH(QString, verdict);
    tavro::ScopedTimeScale scale(0.001);
    SpeedClock clock(elapsed);
    tavro::ScopedClock useClock(clock);
    Bench b;
    QVERIFY(b.connectHand());
    b.hand.clearRequests();

    b.button(QStringLiteral("pb_testspeed1"))->click();
    b.button(QStringLiteral("pb_testspeed2"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(b.stationChild<QLabel>(QStringLiteral("label_testspeed1"))->text(), average, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(b.stationChild<QLabel>(QStringLiteral("label_testspeed2"))->text(), average, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(b.station->fourFingerSpeedIdle.load() && b.station->thumbSpeedIdle.load(), kWait);

    // Ten rounds of straight and bent: the whole hand, and the thumb alone.
    QVERIFY(b.waitForRequests(8, 20));
    QVERIFY(b.waitForRequests(6, 20));
    const QByteArray straight = pose({970, 2007, 4056, 2048, 100, 100, 2048, 100, 2048, 100});
    const QByteArray bent = pose({910, 1990, 4055, 2048, 4055, 4055, 2048, 4055, 2048, 4055});
    QList<QByteArray> fingers, thumb;
    for (int i = 0; i < 10; ++i) {
        fingers << straight << bent;
        thumb << jointValue(3, 100) << jointValue(3, 4055);
    }
    QCOMPARE(b.dataOf(8), fingers);
    QCOMPARE(b.dataOf(6), thumb);

    // The checklist and the report agree.
    QTRY_COMPARE_WITH_TIMEOUT(b.checklistCell(14, 4), verdict, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(b.checklistCell(13, 4), verdict, kWait);
    b.button(QStringLiteral("pb_speed_report"))->click();
    const QStringList files = b.reports(QStringLiteral("关节运动速度"));
    QCOMPARE(files.size(), 1);
    const QJsonObject book = readWorkbook(b.reportPath(QStringLiteral("关节运动速度"), files.first()));
    QCOMPARE(rowTexts(book, 2).mid(0, 2), (QStringList{kSerial, "运动速度测试"}));
    QCOMPARE(rowTexts(book, 4), (QStringList{"关节运动速度", "测试数据", "是否合格"}));
    QCOMPARE(rowTexts(book, 5), (QStringList{"大拇指", average, verdict}));
    QCOMPARE(rowTexts(book, 6), (QStringList{"四指", average, verdict}));
}

void TestStationTests::temperatureTestStoppedMidway_data()
{
    QTest::addColumn<int>("temperature");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("45 fails") << 45 << kFailed;
    QTest::newRow("40 passes") << 40 << kPassed;
}

void TestStationTests::temperatureTestStoppedMidway()
{
    QFETCH(int, temperature);
    QFETCH(QString, verdict);
    Bench b;
    for (int j = 1; j <= 10; ++j)
        b.hand.setTemperature(j, qint8(temperature));
    QVERIFY(b.connectHand());
    const std::vector<int8_t> expected(10, int8_t(temperature));
    QTRY_VERIFY_WITH_TIMEOUT(b.station->temperaturesSnapshot() == expected, kWait);

    // An hour between checks, at the product's own time.
    b.stationChild<QLineEdit>(QStringLiteral("line_tester_timer"))->setText(QStringLiteral("3600"));
    QPushButton *start = b.button(QStringLiteral("pb_start_timer"));
    QPushButton *stop = b.button(QStringLiteral("pb_stop_timer"));
    start->click();
    QVERIFY(!start->isEnabled());
    QVERIFY(stop->isEnabled());
    const StationThreads::RunHandle first = b.station->temperatureTestStop;
    QVERIFY(b.station->testThreads.isRunning(first));

    // The stop ends the worker's wait at once; a missed wake-up would leave
    // it waiting for the hour.
    stop->click();
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!b.station->testThreads.isRunning(first), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(b.checklistCell(19, 4), verdict, kWait);

    // A new start runs on, untouched by the earlier stop.
    start->click();
    const StationThreads::RunHandle second = b.station->temperatureTestStop;
    QVERIFY(second != first);
    QVERIFY(b.station->testThreads.isRunning(second));
    QVERIFY(!second->stopRequested());
    QCOMPARE(b.station->testThreads.threadCount(), 1);
}

void TestStationTests::temperatureTestEndsOnOverTemperature()
{
    tavro::ScopedTimeScale scale(0.05);
    Bench b;
    for (int j = 1; j <= 10; ++j)
        b.hand.setTemperature(j, 30);
    b.hand.setTemperature(4, 50); // the limit itself is no over-temperature
    QVERIFY(b.connectHand());
    b.stationChild<QLineEdit>(QStringLiteral("line_tester_timer"))->setText(QStringLiteral("x"));
    QSignalSpy result(b.station, &SingleMotorControl::TemperatureTestResult);
    QPushButton *start = b.button(QStringLiteral("pb_start_timer"));
    start->click();
    QVERIFY(!start->isEnabled());

    b.hand.setTemperature(7, 51);
    QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, kWait);
    QCOMPARE(result.first().first().toBool(), true);
    QVERIFY(start->isEnabled());
    QVERIFY(!b.button(QStringLiteral("pb_stop_timer"))->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(b.checklistCell(19, 4), kFailed, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(b.stationChild<QTextEdit>(QStringLiteral("text_tester_log"))
                                 ->toPlainText()
                                 .contains(QStringLiteral("当前电机温度超过设定温度，测温实验停止 !")),
                             kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!b.station->testThreads.isRunning(b.station->temperatureTestStop), kWait);
}

void TestStationTests::jointCheckSendsItsTwentyCommands()
{
    tavro::ScopedTimeScale scale(0.01);
    Bench b;
    QVERIFY(b.connectHand());
    b.hand.clearRequests();
    b.button(QStringLiteral("pb_youcheck_"))->click();

    QVERIFY(b.waitForRequests(22, 20));
    const quint16 out[] = {3500, 300, 300, 300, 300, 300, 300, 300, 300, 300};
    const quint16 back[] = {910, 1900, 4000, 2000, 4000, 4000, 2000, 4000, 2000, 4000};
    QList<QByteArray> expected;
    for (int j = 1; j <= 10; ++j)
        expected << jointValue(j, out[j - 1]) << jointValue(j, back[j - 1]);
    QCOMPARE(b.dataOf(22), expected);
}

// ---------------------------------------------------------------------------
// Reports that can't be written

void TestStationTests::reportFailureIsTold_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("title");
    QTest::addColumn<Blocker>("blocker");
    struct Report
    {
        const char *name, *button, *folder, *title;
    };
    const Report reports[] = {
        {"accuracy", "pb_accuracy_report", "运动精度测试", "导出精度报告"},
        {"speed", "pb_speed_report", "关节运动速度", "导出运动速度报告"},
        {"grip", "pb_strength_report", "握力测试", "导出握力报告"},
        {"single-finger", "pb_strength_report_2", "单指测试报告", "导出单指力报告"},
    };
    struct Obstacle
    {
        const char *name;
        Blocker blocker;
    };
    const Obstacle obstacles[] = {
        {"a file in the folder's place", Blocker::FileInFolderPlace},
        {"folder without write permission", Blocker::FolderLocked},
        {"full medium", Blocker::FullMedium},
    };
    for (const Report &r : reports) {
        for (const Obstacle &o : obstacles) {
            QTest::addRow("%s report, %s", r.name, o.name)
                << QString::fromUtf8(r.button) << QString::fromUtf8(r.folder) << QString::fromUtf8(r.title) << o.blocker;
        }
    }
}

// A report that can't be written is told once, in a box titled as the
// report's own, naming the folder or the file and why; no file is left
// behind, half-written or whole.
void TestStationTests::reportFailureIsTold()
{
    QFETCH(QString, button);
    QFETCH(QString, folder);
    QFETCH(QString, title);
    QFETCH(Blocker, blocker);
    Bench b;
    // What each report needs before it writes anything.
    b.stationChild<QLabel>(QStringLiteral("label_testspeed1"))->setText(QStringLiteral("750"));
    b.stationChild<QLabel>(QStringLiteral("label_testspeed2"))->setText(QStringLiteral("760"));
    b.station->gripResults[3] = {12.5};
    b.station->fingerResults[5] = {12.5};

    const QString folderPath = QDir::current().filePath(folder);
    const Blocked held = testsupport::block(folderPath, blocker);
    if (held == Blocked::WritableAllTheSame)
        QSKIP(testsupport::kWritableAllTheSame);
    QCOMPARE(held, Blocked::Holds);
    {
        const testsupport::ScopedFullMedium medium(blocker);
        QVERIFY(medium.ok());
        b.button(button)->click();
    }
    testsupport::unblock(folderPath);

    QCOMPARE(b.prompts.calls.size(), 1);
    const FakePrompts::Call box = b.prompts.calls.first();
    QCOMPARE(box.kind, QStringLiteral("warning"));
    QCOMPARE(box.title, title);
    const QString where = QDir::toNativeSeparators(folderPath);
    const QString reason = testsupport::reasonOf(blocker);
    if (blocker == Blocker::FileInFolderPlace) {
        QCOMPARE(box.text, QStringLiteral("导出失败：无法创建文件夹 ") + where + QStringLiteral("（") + reason + QStringLiteral("）"));
        QVERIFY(QFileInfo(folderPath).isFile());
    } else {
        // No hand connected: the serial number part of the name is empty.
        const QRegularExpression told(QStringLiteral("^导出失败：无法保存 ") + QRegularExpression::escape(where + QDir::separator())
                                      + QStringLiteral("_[0-9_-]*\\.xlsx（") + reason + QStringLiteral("）$"));
        QVERIFY2(told.match(box.text).hasMatch(), qPrintable(box.text));
        QCOMPARE(QDir(folderPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
}

void TestStationTests::closingDuringEveryTestReturns()
{
    // Waits far beyond the product's: every test is in the middle of one
    // when the page goes, and a wait that the closing did not end would hold
    // the destructor for minutes.
    tavro::ScopedTimeScale scale(100);
    Bench b;
    QVERIFY(b.connectHand());
    QVERIFY(b.connectInstrument(ExternalSerialPort::LaserSensor));
    QVERIFY(b.connectInstrument(ExternalSerialPort::GripGauge));
    b.stationChild<QLineEdit>(QStringLiteral("line_tester_timer"))->setText(QStringLiteral("3600"));
    b.hand.clearRequests();

    b.button(QStringLiteral("pb_displacement_5"))->click();
    b.button(QStringLiteral("pb_thrust_1"))->click();
    b.button(QStringLiteral("pb_testspeed1"))->click();
    b.button(QStringLiteral("pb_testspeed2"))->click();
    // A speed test already running is not started twice.
    b.button(QStringLiteral("pb_testspeed1"))->click();
    b.button(QStringLiteral("pb_youcheck_"))->click();
    b.button(QStringLiteral("pb_start_timer"))->click();
    QCOMPARE(b.station->testThreads.threadCount(), 5);
    // Every sequence has begun moving the hand.
    QVERIFY(b.waitForRequests(8, 1));
    QVERIFY(b.waitForRequests(22, 2));

    QPointer<SingleMotorControl> station = b.station;
    b.hub.reset();
    QVERIFY(station.isNull());
}

QTEST_MAIN(TestStationTests)
#include "tst_stationtests.moc"
