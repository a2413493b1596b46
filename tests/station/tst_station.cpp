// The test station page as the hub and the tester drive it: its declared
// signals and slots, the joint panel, the hub's state, the action player, the
// test log, the instrument ports against simulated instruments on ptys, and
// closing the page while tests wait and ports are open.

#include "teststation/singlemotorcontrol.h"

#include "tests/support/debugoutput.h"
#include "tests/support/fakeprompts.h"
#include "links/externalserialport.h"
#include "links/timescale.h"
#include "shell/seams.h"
#include "tools/siminstruments/siminstruments.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

using siminstruments::SimForceGauge;
using siminstruments::SimLaserSensor;

namespace {

// Upper bound in milliseconds for each condition the cases wait on; qWaitFor and the simulated
// instruments return as soon as the condition holds, so a passing case rarely spends anywhere near
// this long.
constexpr int kWait = 20000; // for conditions; generous for sanitizers and a loaded machine
// One hour in milliseconds (3,600,000), held as qint64 so products such as 24 * kHour = 86,400,000
// stay exact when passed to the station's waits.
constexpr qint64 kHour = 3600LL * 1000;

using Positions = std::vector<uint16_t>;

// Stands in for the debug hub: the slots it connects to the station, by the
// same signature texts and member pointers, each recording what arrived and
// in which thread.
class HubDouble : public QObject
{
    Q_OBJECT
public:
    // One text per slot call, in arrival order; cases compare the whole list, so an extra, missing
    // or reordered call fails them.
    QStringList calls;
    QList<Positions> poses;
    // The values lists of stateTransitionSignal, one per call, kept beside the "accuracy <index>"
    // text in calls.
    QList<QList<int>> triples;
    // Cleared by note() as soon as any slot runs in a thread other than the one the double lives
    // in; cases that emit from worker threads check it to prove the calls were queued.
    bool allInOwnThread = true;

    // Eight connections use signature texts, which only fail at run time and then return an
    // invalid connection, so connected reports whether every text still names a signal and slot
    // that exist; the last two use member pointers and are checked when compiling. All use the
    // default connection type, so an emit from another thread is queued to this object's thread.
    void connectTo(SingleMotorControl *page)
    {
        // Each result is folded in with &=, so one failed connection makes ok false without
        // skipping the connections after it.
        bool ok = true;
        ok &= bool(connect(page, SIGNAL(setActualPosSignal(uint8_t,uint16_t)), this, SLOT(setActualPosClicked(uint8_t,uint16_t))));
        ok &= bool(connect(page, SIGNAL(setPercentagePosSignal(uint8_t,uint16_t)), this,
                           SLOT(setPercentagePosClicked(uint8_t,uint16_t))));
        ok &= bool(connect(page, SIGNAL(flashNodeSignal(int)), this, SLOT(flashNodeClicked(int))));
        ok &= bool(connect(page, SIGNAL(send_all_pos_signal(std::vector<uint16_t>)), this,
                           SLOT(send_all_pos_Clicked(std::vector<uint16_t>))));
        ok &= bool(connect(page, SIGNAL(recv_all_pos_signal()), this, SLOT(recv_all_pos_clicked())));
        ok &= bool(connect(page, SIGNAL(setTemperatureFlag(bool)), this, SLOT(setTemperatureFlagClicked(bool))));
        ok &= bool(connect(page, SIGNAL(Aging_test_results(bool)), this, SLOT(Aging_test_results_cliecked(bool))));
        ok &= bool(connect(page, SIGNAL(sendTestTimeFlag(bool,int)), this, SLOT(sendTestTimeFlagClicked(bool,int))));
        ok &= bool(connect(page, &SingleMotorControl::stateTransitionSignal, this, &HubDouble::stateTransitionClicked));
        ok &= bool(connect(page, &SingleMotorControl::send_initial_position_signal, this,
                           &HubDouble::recv_initial_position_clicket));
        // Written once, after every attempt; it stays false until connectTo runs.
        connected = ok;
    }
    bool connected = false;

public slots:
    // The texts carry the arguments, e.g. id 3 and pos 1234 give "actual 3 1234", which
    // hubConnectionsCarryWorkerSignals compares against.
    void setActualPosClicked(uint8_t id, uint16_t pos) { note(QStringLiteral("actual %1 %2").arg(id).arg(pos)); }
    void setPercentagePosClicked(uint8_t id, uint16_t pos) { note(QStringLiteral("percentage %1 %2").arg(id).arg(pos)); }
    void flashNodeClicked(int id) { note(QStringLiteral("flash %1").arg(id)); }
    void send_all_pos_Clicked(std::vector<uint16_t> pos)
    {
        poses.append(pos);
        note(QStringLiteral("all"));
    }
    void recv_all_pos_clicked() { note(QStringLiteral("read all")); }
    // A bool reaches the text as 0 or 1, so false gives "temperature 0".
    void setTemperatureFlagClicked(bool ret) { note(QStringLiteral("temperature %1").arg(ret)); }
    void Aging_test_results_cliecked(bool ret) { note(QStringLiteral("aging %1").arg(ret)); }
    void sendTestTimeFlagClicked(bool ret, int flag) { note(QStringLiteral("speed %1 %2").arg(ret).arg(flag)); }
    void stateTransitionClicked(int index, QList<int> values)
    {
        triples.append(values);
        note(QStringLiteral("accuracy %1").arg(index));
    }
    void recv_initial_position_clicket() { note(QStringLiteral("initial")); }

private:
    // Checks the calling thread before recording, so every slot shares the same thread test.
    void note(const QString &call)
    {
        if (QThread::currentThread() != thread())
            allInOwnThread = false;
        calls.append(call);
    }
};

// Receives an instrument port's signals in the test's thread, queued as on the station.
class PortRecorder : public QObject
{
public:
    // One entry per portOpened: true when a port opened, false when it closed or could not open.
    QList<bool> opened;
    QList<QPair<double, int>> grip;
    QList<QPair<double, int>> finger;
    QList<QPair<QList<int>, int>> laser;
    QStringList errors;

    // Each lambda has this recorder as its context, and the ports live in their own threads, so
    // the calls are queued to the test's thread and the lists are only ever touched there; a
    // qWaitFor loop in the test processes those events and sees the lists grow.
    void listen(ExternalSerialPort *port)
    {
        connect(port, &ExternalSerialPort::portOpened, this, [this](bool ok) { opened.append(ok); });
        connect(port, &ExternalSerialPort::dataReceived, this, [this](double v, int j) { grip.append({v, j}); });
        connect(port, &ExternalSerialPort::dataReceived_3, this, [this](double v, int j) { finger.append({v, j}); });
        connect(port, &ExternalSerialPort::dataReceived_2, this, [this](QList<int> v, int j) { laser.append({v, j}); });
        connect(port, &ExternalSerialPort::errorOccurred, this, [this](QString e) { errors.append(e); });
    }
};

// What one test worker saw.
struct Outcome
{
    // Written by a worker thread and read by the test thread after the page is deleted, hence
    // atomic.
    std::atomic<bool> returned{false};
    // Starts true, so a worker that never reaches its wait leaves it true and the case's check
    // that the wait did not run out fails.
    std::atomic<bool> waitRanOut{true};
    std::atomic<bool> closingSeen{false};
};

// Builds {"name": name, "pos_axis_1": positions[0], ...}: index i becomes axis i + 1, and passing
// fewer than ten positions gives an action lacking its later axes, as the "broken" row does with
// six.
QJsonObject action(const QString &name, const QList<int> &positions)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    for (int i = 0; i < positions.size(); ++i)
        o.insert(QStringLiteral("pos_axis_%1").arg(i + 1), positions.at(i));
    return o;
}

// Truncate drops any longer earlier content; false when the file cannot be opened or the write
// stores nothing.
bool writeLibrary(const QString &folder, const QJsonArray &actions)
{
    QFile file(QDir(folder).filePath(QStringLiteral("actions.json")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(actions).toJson()) > 0;
}

// The page's child of that name and type; the test stops when there is none.
template <class T>
T *child(QWidget &page, const char *name)
{
    // qFatal ends the whole test program, not just the current case, so this is used only for
    // widgets every page must have.
    T *object = page.findChild<T *>(QString::fromLatin1(name));
    if (!object)
        qFatal("no %s", name);
    return object;
}

// Item texts in index order, so the comparison also checks sorting and where "None" stands.
QStringList itemsOf(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

class TestStation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void signalsAndSlotsAsDeclared();
    void hubConnectionsCarryWorkerSignals();
    void stateAfterConstruction();
    void slidersSendOnlyWhileConnected_data();
    void slidersSendOnlyWhileConnected();
    void enterAppliesBothTypedValues();
    void refreshChoosesTheJointWhileConnected();
    void initialPoseAndZeroWhileDisconnected();
    void hubStateShowsInThePanel();
    void shortHubListsChangeOnlyWhatTheyHold();
    void faultOfOnePollIsLatched();
    void actionPlayerLoads_data();
    void actionPlayerLoads();
    void actionPlayerPlaysTheFields_data();
    void actionPlayerPlaysTheFields();
    void actionListsFromTheLibrary_data();
    void actionListsFromTheLibrary();
    void logEntryStampsItsFirstLine();
    void logKeepsTheNewestLines();
    void logTakesEveryWorkersLines();
    void instrumentsAnswerThroughThePageSignals();
    void instrumentErrorsGoToDiagnostics();
    void closingMidTestReturnsAtOnce();

private:
    // Unlike child(), returns nullptr when no label has that name instead of stopping the program.
    static QLabel *label(SingleMotorControl &page, const char *name);
    static bool portHasReadAll(ExternalSerialPort *port, siminstruments::SimPeer &sim);
    static bool waitForLog(SingleMotorControl &page, const QString &text);

    // Records the prompts pages show during a case; init() empties it so each case sees only its
    // own.
    FakePrompts m_prompts;
    // Holds the shared action library for the whole run; it is removed when the test object is
    // destroyed.
    QTemporaryDir m_dir;
};

QLabel *TestStation::label(SingleMotorControl &page, const char *name)
{
    return page.findChild<QLabel *>(QString::fromLatin1(name));
}

// Waits until the instrument has sent all it queued and the port has read
// it. Asked in the port's own thread, so the port is never halfway through
// a read when the pty is looked at.
bool TestStation::portHasReadAll(ExternalSerialPort *port, siminstruments::SimPeer &sim)
{
    // First on the instrument's side: everything it queued has been written to the pty.
    if (!sim.waitUntilSent(kWait))
        return false;
    return QTest::qWaitFor(
        [&] {
            // Starts at -1 so the condition stays false unless the call below actually ran and
            // stored a count.
            int unread = -1;
            // BlockingQueuedConnection runs the lambda in the port's thread and blocks the test
            // thread until it has finished, so unread is set before it is read; Qt requires that
            // such a call not be made from the port's own thread.
            QMetaObject::invokeMethod(port, [&] { unread = sim.unreadByPort(); }, Qt::BlockingQueuedConnection);
            return unread == 0;
        },
        kWait);
}

bool TestStation::waitForLog(SingleMotorControl &page, const QString &text)
{
    // Entries reach the view only when the page drains its buffer on logTimer, so this polls while
    // qWaitFor processes events and lets that timer fire.
    return QTest::qWaitFor([&] { return child<QTextBrowser>(page, "text_tester_log")->toPlainText().contains(text); }, kWait);
}

void TestStation::initTestCase()
{
    // Some cases read the page's debug lines, whatever the environment says.
    testsupport::keepDebugOutput();
    // Every case needing the library relies on this folder, so an invalid one stops the run here.
    QVERIFY(m_dir.isValid());
    // Set before any page exists: a page fills its action lists while it is being constructed, as
    // actionListsFromTheLibrary shows by checking them right after construction.
    seams::setActionFolder(m_dir.path());
    QJsonArray library;
    // Names are written unsorted and in mixed case; the lists sort them by UTF-16 code units, so
    // "Alpha" comes before "beta" and "zeta".
    library.append(action(QStringLiteral("zeta"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    library.append(action(QStringLiteral("Alpha"), {4000, 4000, 4000, 2048, 4000, 4000, 2048, 4000, 2048, 4000}));
    library.append(action(QStringLiteral("beta"), {0, 100, 200, 300, 400, 500, 600, 700, 800, 4096}));
    QVERIFY(writeLibrary(m_dir.path(), library));
}

void TestStation::init()
{
    // Resets the folder because actionListsFromTheLibrary points it at its own temporary folder,
    // which is gone once that case ends.
    m_prompts.clear();
    seams::setActionFolder(m_dir.path());
}

void TestStation::cleanupTestCase()
{
    // An empty folder after the last case, so nothing later reads this run's temporary folder.
    seams::setActionFolder(QString());
}

void TestStation::signalsAndSlotsAsDeclared()
{
    struct Method
    {
        QMetaMethod::MethodType type;
        const char *signature;
        // QMetaMethod::parameterNames gives an empty name for an unnamed parameter, so "," stands
        // for two unnamed parameters and "data," for a named first and unnamed second.
        const char *names; // parameter names joined by ","; empty where unnamed
    };
    const auto S = QMetaMethod::Signal;
    const auto L = QMetaMethod::Slot;
    // moc lists a class's own signals before its slots, each group in declaration order, so the
    // entries are compared index by index and a moved or renamed method fails at its position.
    const Method expected[] = {
        {S, "setActualPosSignal(uint8_t,uint16_t)", "id,pos"},
        {S, "setPercentagePosSignal(uint8_t,uint16_t)", "id,pos"},
        {S, "flashNodeSignal(int)", "id"},
        {S, "send_all_pos_signal(std::vector<uint16_t>)", "pos"},
        {S, "recv_all_pos_signal()", ""},
        {S, "TemperatureTestResult(bool)", "ret"},
        {S, "setTemperatureFlag(bool)", "ret"},
        {S, "openSerialRequested(QString,int)", ","},
        {S, "closeSerial()", ""},
        {S, "send_serial_data(int)", "index"},
        {S, "send_serial_flag(int,int)", "data,"},
        {S, "openSerialRequested_2(QString,int)", ","},
        {S, "closeSerial_2()", ""},
        {S, "send_serial_data_2(int)", "index"},
        {S, "send_serial_flag_2(int,int)", "data,"},
        {S, "send_serial_to_main(int)", ""},
        {S, "openSerialRequested_3(QString,int)", ","},
        {S, "closeSerial_3()", ""},
        {S, "send_serial_flag_3(int,int)", "data,"},
        {S, "stateTransitionSignal(int,QList<int>)", "index,"},
        {S, "Aging_test_results(bool)", "ret"},
        {S, "sendTestTimeFlag(bool,int)", "ret,flag"},
        {S, "send_initial_position_signal()", ""},
        {S, "send_temp_test_signal()", ""},
        {S, "send_cur_test_signal()", ""},
        {L, "on_pb_flashNode_clicked()", ""},
        {L, "on_btn_tester_start_clicked()", ""},
        {L, "on_check_tester_infinite_repeat_stateChanged(int)", ""},
        {L, "on_pb_testspeed1_clicked()", ""},
        {L, "on_pb_testspeed2_clicked()", ""},
        {L, "on_pb_start_timer_clicked()", ""},
        {L, "on_pb_stop_timer_clicked()", ""},
        {L, "TemperatureTestResultClicked(bool)", "ret"},
        {L, "on_btn_action_player_load_2_clicked()", ""},
        {L, "on_btn_action_player_play_2_clicked()", ""},
        {L, "on_btn_action_player_zero_2_clicked()", ""},
        {L, "on_pb_connect_1_clicked()", ""},
        {L, "on_pb_disconnect_1_clicked()", ""},
        {L, "on_pb_find_device_clicked()", ""},
        {L, "onErrorOccurred(QString)", "err"},
        {L, "on_pb_thrust_3_clicked()", ""},
        {L, "on_pb_thrust_6_clicked()", ""},
        {L, "on_pb_thrust_5_clicked()", ""},
        {L, "on_pb_thrust_8_clicked()", ""},
        {L, "on_pb_thrust_10_clicked()", ""},
        {L, "on_pb_thrust_1_clicked()", ""},
        {L, "on_pb_thrust_2_clicked()", ""},
        {L, "on_pb_thrust_4_clicked()", ""},
        {L, "on_pb_thrust_7_clicked()", ""},
        {L, "on_pb_thrust_9_clicked()", ""},
        {L, "strength_serial(bool)", "ret"},
        {L, "onDataReceived(double,int)", ","},
        {L, "strength_serial_2(bool)", "ret"},
        {L, "onDataReceived_2(QList<int>,int)", "num,index"},
        {L, "strength_serial_3(bool)", "ret"},
        {L, "onDataReceived_3(double,int)", ","},
        {L, "on_pb_youcheck__clicked()", ""},
        {L, "on_pb_thrust_22_clicked()", ""},
        {L, "on_pb_thrust_42_clicked()", ""},
        {L, "on_pb_thrust_72_clicked()", ""},
        {L, "on_pb_thrust_92_clicked()", ""},
        {L, "on_pb_strength_report_clicked()", ""},
        {L, "on_pb_speed_report_clicked()", ""},
        {L, "on_pb_find_device_2_clicked()", ""},
        {L, "on_pb_connect_2_clicked()", ""},
        {L, "on_pb_disconnect_2_clicked()", ""},
        {L, "on_pb_displacement_1_clicked()", ""},
        {L, "recv_serial_clickec(int)", ""},
        {L, "on_pb_displacement_2_clicked()", ""},
        {L, "on_pb_displacement_3_clicked()", ""},
        {L, "on_pb_displacement_4_clicked()", ""},
        {L, "on_pb_displacement_5_clicked()", ""},
        {L, "on_pb_displacement_6_clicked()", ""},
        {L, "on_pb_displacement_7_clicked()", ""},
        {L, "on_pb_displacement_8_clicked()", ""},
        {L, "on_pb_displacement_9_clicked()", ""},
        {L, "on_pb_displacement_10_clicked()", ""},
        {L, "on_pb_accuracy_report_clicked()", ""},
        {L, "on_pb_find_device_3_clicked()", ""},
        {L, "on_pb_connect_3_clicked()", ""},
        {L, "on_pb_disconnect_3_clicked()", ""},
        {L, "on_pb_thrust_a3_clicked()", ""},
        {L, "on_pb_thrust_a5_clicked()", ""},
        {L, "on_pb_thrust_a6_clicked()", ""},
        {L, "on_pb_thrust_a8_clicked()", ""},
        {L, "on_pb_thrust_a10_clicked()", ""},
        {L, "on_pb_strength_report_2_clicked()", ""},
        {L, "on_pb_current_pos_clicked()", ""},
        {L, "recv_temp_test_clicked()", ""},
        {L, "recv_cur_test_clicked()", ""},
    };
    constexpr int kCount = int(sizeof(expected) / sizeof(expected[0]));
    // Keeps the table's length fixed at 90 entries: 25 signals followed by 65 slots.
    static_assert(kCount == 25 + 65, "25 signals and 65 slots");

    const QMetaObject &mo = SingleMotorControl::staticMetaObject;
    QCOMPARE(QString::fromLatin1(mo.className()), QStringLiteral("SingleMotorControl"));
    // Methods past methodOffset are those this class declares itself, not those inherited from
    // QWidget, so adding or removing a signal or slot changes this count.
    QCOMPARE(mo.methodCount() - mo.methodOffset(), kCount);
    for (int i = 0; i < kCount; ++i) {
        const QMetaMethod m = mo.method(mo.methodOffset() + i);
        // Failure text such as "#0 setActualPosSignal(uint8_t,uint16_t)", naming the entry that
        // did not match.
        const QString where = QStringLiteral("#%1 %2").arg(i).arg(QString::fromLatin1(expected[i].signature));
        QVERIFY2(m.methodType() == expected[i].type, qPrintable(where));
        // methodSignature is moc's normalized form, which is why the table spells types without
        // spaces.
        QCOMPARE(m.methodSignature(), QByteArray(expected[i].signature));
        QCOMPARE(m.parameterNames().join(','), QByteArray(expected[i].names));
        // Every one of these signals and slots returns nothing.
        QCOMPARE(m.returnType(), int(QMetaType::Void));
    }
}

void TestStation::hubConnectionsCarryWorkerSignals()
{
    SingleMotorControl page;
    HubDouble hub;
    hub.connectTo(&page);
    // All ten connections made, which also proves each signature text below still exists.
    QVERIFY(hub.connected);

    // A test thread emits; everything reaches the hub queued, in its own thread.
    std::atomic<bool> done{false};
    // The lambda runs on one of the page's worker threads; start returns whether it could be
    // started.
    QVERIFY(page.testThreads.start([&page, &done] {
        emit page.setActualPosSignal(3, 1234);
        emit page.setPercentagePosSignal(4, 4096);
        emit page.send_all_pos_signal(Positions{1, 2, 3, 4, 5, 6, 7, 8, 9, 65535});
        emit page.stateTransitionSignal(33, QList<int>{1180, 1200, 1210});
        emit page.sendTestTimeFlag(true, 1);
        emit page.setTemperatureFlag(false);
        emit page.Aging_test_results(true);
        // Set after the last emit; queued calls may still be on their way, so the wait below also
        // counts the hub's calls.
        done = true;
    }));
    // qWaitFor processes events in the test thread, which is where the queued slot calls are
    // delivered.
    QVERIFY(QTest::qWaitFor([&] { return done.load() && hub.calls.size() == 7; }, kWait));
    QVERIFY(hub.allInOwnThread);
    // Queued calls from one thread to one receiver keep their order, so the list matches the emit
    // order.
    QCOMPARE(hub.calls, QStringList({"actual 3 1234", "percentage 4 4096", "all", "accuracy 33", "speed 1 1",
                                     "temperature 0", "aging 1"}));
    // 65535, the largest uint16_t, arrives unchanged through the queued copy.
    QCOMPARE(hub.poses.first(), (Positions{1, 2, 3, 4, 5, 6, 7, 8, 9, 65535}));
    QCOMPARE(hub.triples.first(), (QList<int>{1180, 1200, 1210}));
}

void TestStation::stateAfterConstruction()
{
    SingleMotorControl page;
    QCOMPARE(page.objectName(), QStringLiteral("SingleMotorControl"));
    // No hub is connected yet, so every snapshot below is empty and the joint starts at 1.
    QVERIFY(!page.isConnected.load());
    QCOMPARE(page.errorCode.load(), 0);
    QVERIFY(page.jointPositionsSnapshot().empty());
    QVERIFY(page.temperaturesSnapshot().empty());
    QVERIFY(page.motorCurrentsSnapshot().empty());
    QCOMPARE(page.currentJoint, 1);
    QVERIFY(page.serialNumber.isEmpty() && page.deviceModel.isEmpty());
    QVERIFY(page.softwareVersion.isEmpty() && page.hardwareVersion.isEmpty());

    auto *tabs = page.findChild<QTabWidget *>(QStringLiteral("tab_function"));
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tab_5"));
    // The opening tab's title, compared as written.
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("位移测试"));
    const QList<QPair<const char *, bool>> enabled = {
        {"pb_stop_timer", false},  {"pb_disconnect_1", false}, {"pb_disconnect_3", false},
        {"pb_disconnect_2", true}, {"pb_start_timer", true},   {"pb_connect_1", true},
    };
    // The failure message names the button whose enabled state differs.
    for (const auto &e : enabled)
        QVERIFY2(page.findChild<QPushButton *>(QString::fromLatin1(e.first))->isEnabled() == e.second, e.first);

    // The log timer runs from construction, fires every 10 ms and is owned by the page.
    QVERIFY(page.logTimer->isActive());
    QCOMPARE(page.logTimer->interval(), 10);
    QCOMPARE(page.logTimer->parent(), &page);
    // The three instruments, each in a running thread of its own.
    const QList<QPair<QThread *, ExternalSerialPort *>> instruments = {
        {page.gripGaugeThread, page.gripGaugePort},
        {page.laserThread, page.laserPort},
        {page.fingerGaugeThread, page.fingerGaugePort},
    };
    QList<int> types;
    for (const auto &i : instruments) {
        QVERIFY(i.first->isRunning());
        // Each instrument thread is a child of the page and goes when the page goes.
        QCOMPARE(i.first->parent(), &page);
        QCOMPARE(i.second->thread(), i.first);
        // moveToThread refuses an object that has a parent, so each port has none and is not
        // deleted through the page's children.
        QVERIFY(!i.second->parent());
        types << i.second->instrumentType();
    }
    // Instrument types in the order grip gauge, laser, finger gauge.
    QCOMPARE(types, (QList<int>{1, 2, 3}));
    // No worker threads exist until a case starts one.
    QCOMPARE(page.testThreads.threadCount(), 0);

    // The signals the page wires itself: to its ports and to its own slots.
    const QSet<QByteArray> wired = {"TemperatureTestResult",  "openSerialRequested",   "closeSerial",
                                    "send_serial_flag",       "openSerialRequested_2", "closeSerial_2",
                                    "send_serial_data_2",     "send_serial_flag_2",    "send_serial_to_main",
                                    "openSerialRequested_3",  "closeSerial_3",         "send_serial_flag_3",
                                    "send_temp_test_signal",  "send_cur_test_signal"};
    const QMetaObject &mo = SingleMotorControl::staticMetaObject;
    // Without a hub, a signal is connected only if the page wired it itself; any other signal
    // being connected, or a wired one not, fails with its signature as the message.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        if (m.methodType() == QMetaMethod::Signal)
            QVERIFY2(page.isSignalConnected(m) == wired.contains(m.name()), m.methodSignature().constData());
    }
}

void TestStation::slidersSendOnlyWhileConnected_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("calls");

    // Disconnected, the slider still mirrors its value into the spin box but nothing is sent.
    QTest::newRow("actual, disconnected: mirrored only") << false << "slider_actualPos" << 1500 << QStringList();
    QTest::newRow("percentage, disconnected: mirrored only") << false << "slider_percentagePos" << 800 << QStringList();
    QTest::newRow("actual, connected") << true << "slider_actualPos" << 1500 << QStringList{"actual 1 1500"};
    QTest::newRow("percentage, connected") << true << "slider_percentagePos" << 4096
                                           << QStringList{"percentage 1 4096"};
    // 0 is the slider's starting value, and QSlider::setValue with an unchanged value emits
    // nothing, so no call is made.
    QTest::newRow("unchanged value sends nothing") << true << "slider_actualPos" << 0 << QStringList();
}

void TestStation::slidersSendOnlyWhileConnected()
{
    QFETCH(bool, connected);
    QFETCH(QString, slider);
    QFETCH(int, value);
    QFETCH(QStringList, calls);

    SingleMotorControl page;
    HubDouble hub;
    hub.connectTo(&page);
    // Only the connection flag is stored; no hub link is set up.
    page.isConnected = connected;
    auto *s = page.findChild<QSlider *>(slider);
    // Spin boxes are named after their sliders, e.g. "slider_actualPos" gives "spin_actualPos";
    // the copy is needed because replace changes the string in place.
    auto *spin = page.findChild<QSpinBox *>(QString(slider).replace(QLatin1String("slider_"), QLatin1String("spin_")));
    QVERIFY(s && spin);
    s->setValue(value);
    QCOMPARE(spin->value(), value);
    QCOMPARE(hub.calls, calls);
}

void TestStation::enterAppliesBothTypedValues()
{
    SingleMotorControl page;
    HubDouble hub;
    hub.connectTo(&page);

    // Moved while disconnected: mirrored, not sent; a connect alone sends nothing.
    child<QSlider>(page, "slider_actualPos")->setValue(300);
    // A connect alone moves nothing; processEvents delivers anything queued before the check.
    page.isConnected = true;
    QCoreApplication::processEvents();
    QVERIFY(hub.calls.isEmpty());

    // Typing changes only the spin boxes; Enter in either applies both.
    child<QSpinBox>(page, "spin_percentagePos")->setValue(1500);
    child<QSpinBox>(page, "spin_actualPos")->setValue(700);
    // Typing a value into a spin box leaves its slider where it was until Enter is pressed.
    QCOMPARE(child<QSlider>(page, "slider_percentagePos")->value(), 0);
    // Enter in one box applies both boxes: each slider takes its box's value, and the sends come
    // actual first, then percentage.
    QTest::keyClick(child<QSpinBox>(page, "spin_actualPos"), Qt::Key_Return);
    QCOMPARE(child<QSlider>(page, "slider_actualPos")->value(), 700);
    QCOMPARE(child<QSlider>(page, "slider_percentagePos")->value(), 1500);
    QCOMPARE(hub.calls, QStringList({"actual 1 700", "percentage 1 1500"}));

    // Only the slider whose value changes sends; keypad Enter counts as Enter.
    hub.calls.clear();
    child<QSpinBox>(page, "spin_actualPos")->setValue(4096);
    // The percentage box still equals its slider (1500), so only the actual slider changes and
    // sends; the keypad key arrives as Key_Enter with KeypadModifier.
    QTest::keyClick(child<QSpinBox>(page, "spin_percentagePos"), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(hub.calls, QStringList({"actual 1 4096"}));
    QCOMPARE(child<QSpinBox>(page, "spin_actualPos")->value(), 4096);
}

void TestStation::refreshChoosesTheJointWhileConnected()
{
    SingleMotorControl page;
    HubDouble hub;
    hub.connectTo(&page);
    auto *refresh = page.findChild<QPushButton *>(QStringLiteral("pb_flashNode"));

    // Disconnected, pb_flashNode neither changes currentJoint nor sends.
    child<QSpinBox>(page, "spin_node")->setValue(7);
    refresh->click();
    QCOMPARE(page.currentJoint, 1);
    QVERIFY(hub.calls.isEmpty());

    page.isConnected = true;
    // Connected, the click makes 7 the current joint and sends "flash 7"; the slider moves after
    // it address joint 7.
    refresh->click();
    QCOMPARE(page.currentJoint, 7);
    child<QSlider>(page, "slider_percentagePos")->setValue(2048);
    child<QSlider>(page, "slider_actualPos")->setValue(100);
    QCOMPARE(hub.calls, QStringList({"flash 7", "percentage 7 2048", "actual 7 100"}));

    // A disconnect keeps the chosen joint; "刷新" then changes nothing.
    page.isConnected = false;
    child<QSpinBox>(page, "spin_node")->setValue(2);
    refresh->click();
    QCOMPARE(page.currentJoint, 7);
}

void TestStation::initialPoseAndZeroWhileDisconnected()
{
    SingleMotorControl page;
    HubDouble hub;
    hub.connectTo(&page);
    child<QLineEdit>(page, "line_single_action_3")->setText(QStringLiteral("1234"));

    // pb_current_pos sends "initial" even while disconnected, and the zero button sends ten zero
    // positions.
    page.findChild<QPushButton *>(QStringLiteral("pb_current_pos"))->click();
    page.findChild<QPushButton *>(QStringLiteral("btn_action_player_zero_2"))->click();
    // "播放" sends nothing while disconnected.
    page.findChild<QPushButton *>(QStringLiteral("btn_action_player_play_2"))->click();
    QCOMPARE(hub.calls, QStringList({"initial", "all"}));
    // Positions(10, 0) is ten elements of value 0, not the two values 10 and 0.
    QCOMPARE(hub.poses.first(), Positions(10, 0));
    // Zeroing leaves the single action field's text as typed.
    QCOMPARE(child<QLineEdit>(page, "line_single_action_3")->text(), QStringLiteral("1234"));
}

void TestStation::hubStateShowsInThePanel()
{
    SingleMotorControl page;
    const Positions positions{0, 100, 200, 300, 400, 500, 600, 700, 4095, 4096};
    // Values span int8_t from -128 to 127 and are shown signed, not as unsigned bytes.
    const std::vector<int8_t> temperatures{-3, 0, 25, 49, 50, 51, 100, 127, -128, 36};
    // The four status values map as traced below: [0] to label_34, [1] to label_33, [2] to
    // errorCode and [3] to label_load.
    page.updateJointStatus({2048, 3001, 0x0104, -17}, positions, temperatures);
    page.setMotorCurrents({10, 20, 30, 40, 50, 60, 70, 80, 90, 65535});

    QCOMPARE(label(page, "label_34")->text(), QStringLiteral("2048"));
    QCOMPARE(label(page, "label_33")->text(), QStringLiteral("3001"));
    QCOMPARE(label(page, "label_load")->text(), QStringLiteral("-17"));
    QCOMPARE(page.errorCode.load(), 0x0104);
    const QStringList shown = {"-3", "0", "25", "49", "50", "51", "100", "127", "-128", "36"};
    // label_ver_1 to label_ver_10 show the temperatures of joints 1 to 10 in order.
    for (int j = 1; j <= 10; ++j)
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("label_ver_%1").arg(j))->text(), shown.at(j - 1));
    // The unit labels that share the prefix keep their unit.
    for (const char *unit : {"label_ver_11", "label_ver_14", "label_ver_29", "label_ver_34"})
        QCOMPARE(label(page, unit)->text(), QStringLiteral("℃"));
    // No status value writes to label_19, so it stays empty.
    QVERIFY(label(page, "label_19")->text().isEmpty());

    // What the test threads read.
    QCOMPARE(page.jointPositionsSnapshot(), positions);
    QCOMPARE(page.temperaturesSnapshot(), temperatures);
    QCOMPARE(page.motorCurrentsSnapshot(), (Positions{10, 20, 30, 40, 50, 60, 70, 80, 90, 65535}));

    // A disconnect clears only the flag; the last poll stays.
    page.isConnected = true;
    page.isConnected = false;
    QCOMPARE(page.jointPositionsSnapshot(), positions);
    QCOMPARE(page.errorCode.load(), 0x0104);
    QCOMPARE(label(page, "label_34")->text(), QStringLiteral("2048"));
}

void TestStation::shortHubListsChangeOnlyWhatTheyHold()
{
    SingleMotorControl page;
    // Positions(10, 5) is ten fives and the temperatures are ten 30s, a full poll for the shorter
    // one below to change in part.
    page.updateJointStatus({1, 2, 7, 3}, Positions(10, 5), std::vector<int8_t>(10, 30));
    // Two values only: the fault code and the load stay; three temperatures
    // change three labels.
    page.updateJointStatus({11, 22}, Positions{9, 9}, std::vector<int8_t>{41, 42, 43});
    QCOMPARE(label(page, "label_34")->text(), QStringLiteral("11"));
    QCOMPARE(label(page, "label_33")->text(), QStringLiteral("22"));
    QCOMPARE(label(page, "label_load")->text(), QStringLiteral("3"));
    QCOMPARE(page.errorCode.load(), 7);
    QCOMPARE(label(page, "label_ver_3")->text(), QStringLiteral("43"));
    QCOMPARE(label(page, "label_ver_4")->text(), QStringLiteral("30"));
    // Passed on as they came; readers check the length.
    QCOMPARE(page.jointPositionsSnapshot(), (Positions{9, 9}));
    // Empty lists change no label and keep errorCode at 7, while the temperature snapshot becomes
    // empty.
    page.updateJointStatus({}, Positions(), std::vector<int8_t>());
    QCOMPARE(page.errorCode.load(), 7);
    QVERIFY(page.temperaturesSnapshot().empty());
}

void TestStation::faultOfOnePollIsLatched()
{
    SingleMotorControl page;
    const Positions positions(10, 0);
    const std::vector<int8_t> temperatures(10, 30);
    // Rearming takes the latest fault word, 0 before any poll.
    page.faultLatch.rearm();
    QCOMPARE(page.faultLatch.fault(), 0);

    // A fault shown for a single poll, gone by the next: the latch keeps it
    // where errorCode holds only the latest word.
    page.updateJointStatus({0, 0, 0x0020, 0}, positions, temperatures);
    page.updateJointStatus({0, 0, 0, 0}, positions, temperatures);
    QCOMPARE(page.errorCode.load(), 0);
    QCOMPARE(page.faultLatch.fault(), 0x0020);

    // The next run forgets a fault that has gone, and keeps one still shown.
    page.faultLatch.rearm();
    QCOMPARE(page.faultLatch.fault(), 0);
    // Rearming while the latest word is 0x0104 keeps 0x0104, where the earlier rearm after a zero
    // word gave 0.
    page.updateJointStatus({0, 0, 0x0104, 0}, positions, temperatures);
    page.faultLatch.rearm();
    QCOMPARE(page.faultLatch.fault(), 0x0104);

    // A status without a fault word leaves the latch alone.
    page.updateJointStatus({1, 2}, positions, temperatures);
    QCOMPARE(page.faultLatch.fault(), 0x0104);
}

void TestStation::actionPlayerLoads_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("fields");

    // The ten position fields start out as "0".
    const QStringList untouched = {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0"};
    QTest::newRow("None leaves the fields") << "None" << untouched;
    QTest::newRow("a name not in the library leaves the fields") << "ghost" << untouched;
    QTest::newRow("an action fills its ten positions")
        << "beta" << QStringList{"0", "100", "200", "300", "400", "500", "600", "700", "800", "4096"};
}

void TestStation::actionPlayerLoads()
{
    QFETCH(QString, choice);
    QFETCH(QStringList, fields);

    SingleMotorControl page;
    HubDouble hub;
    hub.connectTo(&page);
    QComboBox *combo = child<QComboBox>(page, "combo_tester_action_list_0");
    // A choice the library lacks is added to the list so it can be selected.
    if (combo->findText(choice) < 0)
        combo->addItem(choice); // a list entry the library does not hold
    combo->setCurrentIndex(combo->findText(choice));
    page.findChild<QPushButton *>(QStringLiteral("btn_action_player_load_2"))->click();

    QStringList shown;
    // actionFields lists the fields in joint order, joint 1 first.
    for (QLineEdit *field : page.actionFields)
        shown << field->text();
    QCOMPARE(shown, fields);
    // Loading only fills the fields; no call reaches the hub.
    QVERIFY(hub.calls.isEmpty()); // loading does not move the hand
}

void TestStation::actionPlayerPlaysTheFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("sent");

    QTest::newRow("a position") << "4000" << 4000;
    QTest::newRow("no number counts as 0") << "abc" << 0;
    QTest::newRow("empty counts as 0") << "" << 0;
    QTest::newRow("negative is no unsigned number") << "-5" << 0;
    QTest::newRow("hexadecimal is no decimal number") << "0x10" << 0;
    // Only the low 16 bits are kept: 70000 - 65536 = 4464.
    QTest::newRow("past 16 bits: the low 16 bits") << "70000" << 4464;
    // This value is 2^64 + 1, too large for a 64-bit unsigned parse, so it counts as 0.
    QTest::newRow("past 64 bits counts as 0") << "18446744073709551617" << 0;
}

void TestStation::actionPlayerPlaysTheFields()
{
    QFETCH(QString, text);
    QFETCH(int, sent);

    SingleMotorControl page;
    HubDouble hub;
    hub.connectTo(&page);
    // Connected, so the play button sends.
    page.isConnected = true;
    // Fields 100, 200, ... 1000 for joints 1 to 10; only joint 4 is changed below.
    for (int j = 0; j < 10; ++j)
        page.actionFields[j]->setText(QString::number(100 * (j + 1)));
    page.actionFields[3]->setText(text); // joint 4

    page.findChild<QPushButton *>(QStringLiteral("btn_action_player_play_2"))->click();
    QCOMPARE(hub.calls, QStringList{"all"});
    QCOMPARE(hub.poses.first(), (Positions{100, 200, 300, uint16_t(sent), 500, 600, 700, 800, 900, 1000}));
    // Playing sends the parsed value but leaves the field's text as typed.
    QCOMPARE(page.actionFields[3]->text(), text);
}

void TestStation::actionListsFromTheLibrary_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no file
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("boxes");

    // Five actions, unsorted, one of them "broken" with only six positions.
    const QByteArray full = QJsonDocument(QJsonArray{
        action(QStringLiteral("zeta"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
        action(QStringLiteral("中文"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
        action(QStringLiteral("Alpha"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
        action(QStringLiteral("broken"), {1, 2, 3, 4, 5, 6}),
        action(QStringLiteral("beta"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
    }).toJson();
    // Sorted by UTF-16 code units, the CJK name comes after the Latin ones; "None" leads, the
    // incomplete action is left out, and one warning names its first missing field, pos_axis_7.
    QTest::newRow("names by UTF-16 code units, the incomplete skipped with one box")
        << full << QStringList{"None", "Alpha", "beta", "zeta", QStringLiteral("中文")}
        << QStringList{QStringLiteral("字段缺失|动作'broken'缺少字段: pos_axis_7")};
    QTest::newRow("an empty library leaves None") << QByteArray("[]") << QStringList{"None"} << QStringList();
    // Without a file not even "None" is listed; the warning's text continues with the path, so
    // boxes are matched by prefix.
    QTest::newRow("no file: the lists stay empty") << QByteArray() << QStringList()
                                                   << QStringList{QStringLiteral("错误|配置文件不存在: ")};
    QTest::newRow("root not an array") << QByteArray("{}") << QStringList()
                                       << QStringList{QStringLiteral("格式错误|根元素必须是数组")};
}

void TestStation::actionListsFromTheLibrary()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, items);
    QFETCH(QStringList, boxes);

    // A folder of this case's own, so the shared library stays untouched; init() points the next
    // case back at it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!file.isEmpty()) {
        QFile f(dir.filePath(QStringLiteral("actions.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(file), qint64(file.size()));
    }
    // Set before the page is built, since the lists are filled during construction.
    seams::setActionFolder(dir.path());

    SingleMotorControl page;
    // All five action lists must hold the same items.
    for (QComboBox *combo : {child<QComboBox>(page, "combo_tester_action_list_0"), child<QComboBox>(page, "combo_tester_action_list_1"),
                             child<QComboBox>(page, "combo_tester_action_list_2"), child<QComboBox>(page, "combo_tester_action_list_3"),
                             child<QComboBox>(page, "combo_tester_action_list_4")})
        QCOMPARE(itemsOf(combo), items);
    QStringList shown;
    // Every prompt must be a warning; each is flattened to "title|text" for the prefix match
    // below.
    for (const FakePrompts::Call &c : m_prompts.calls) {
        QCOMPARE(c.kind, QStringLiteral("warning"));
        shown << c.title + QLatin1Char('|') + c.text;
    }
    QCOMPARE(shown.size(), boxes.size());
    for (int i = 0; i < boxes.size(); ++i)
        QVERIFY2(shown.at(i).startsWith(boxes.at(i)), qPrintable(shown.at(i)));
}

void TestStation::logEntryStampsItsFirstLine()
{
    SingleMotorControl page;
    QTextBrowser *view = child<QTextBrowser>(page, "text_tester_log");
    // The cursor is left at the start; the check at the end shows entries are written at the end
    // and the cursor is moved there.
    view->moveCursor(QTextCursor::Start); // wherever the user left the cursor
    page.appendLog(QStringLiteral("测试开始"));
    // Both lines are appended before any drain, so they arrive in one tick and share one stamp.
    page.appendLog(QStringLiteral("<b>plain</b> & text"));
    QVERIFY(waitForLog(page, QStringLiteral("text")));
    // Appended after the first drain, so it arrives in a later tick and gets its own stamp.
    page.appendLog(QStringLiteral("third"));
    QVERIFY(waitForLog(page, QStringLiteral("third")));

    // Two lines of one tick: one stamp, before the first; every entry ends
    // with its line feed; markup stays text.
    const QRegularExpression entries(QStringLiteral(
        "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] 测试开始\n<b>plain</b> & text\n"
        "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] third\n$"));
    // Each drained batch is "[yyyy-MM-dd hh:mm:ss] " followed by its lines, each ending in a line
    // feed; the markup shows as plain text.
    QVERIFY2(entries.match(view->toPlainText()).hasMatch(), qPrintable(view->toPlainText()));
    // The cursor ends at the end of the text.
    QVERIFY(view->textCursor().atEnd());
}

void TestStation::logKeepsTheNewestLines()
{
    SingleMotorControl page;
    QTextBrowser *view = child<QTextBrowser>(page, "text_tester_log");
    // Three entries of 2000 lines, drained one by one: 6000 lines and the
    // empty piece after the last line feed.
    for (int entry = 0; entry < 3; ++entry) {
        for (int i = 0; i < 2000; ++i)
            page.appendLog(QStringLiteral("L%1").arg(entry * 2000 + i));
        // Waits for the entry's last line with its line feed, so each entry is drained before the
        // next is appended.
        QVERIFY(waitForLog(page, QStringLiteral("L%1\n").arg(entry * 2000 + 1999)));
    }
    // Splitting gives kMaxLogLines pieces, the last empty; here the view keeps L1905 to L5999,
    // 4095 lines, dropping the oldest whole lines.
    QStringList lines = view->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), SingleMotorControl::kMaxLogLines);
    QCOMPARE(lines.first(), QStringLiteral("L1905"));
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("L5999"));
    QVERIFY(lines.last().isEmpty());

    // Lines written faster than they are shown: the buffer keeps only what
    // the view could hold.
    page.logTimer->stop();
    for (int i = 0; i < 3 * SingleMotorControl::kMaxLogLines; ++i)
        page.appendLog(QStringLiteral("M%1").arg(i));
    {
        // logMutex guards logBuffer, which appending threads also write.
        std::lock_guard<std::mutex> lock(page.logMutex);
        // The buffer holds at most kMaxLogLines entries, the oldest dropped first.
        QCOMPARE(page.logBuffer.size(), SingleMotorControl::kMaxLogLines);
    }
    // Drained by hand since the timer is stopped.
    page.drainLogStream();
    lines = view->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), SingleMotorControl::kMaxLogLines);
    // The buffer held M(2k) to M(3k-1) for k = kMaxLogLines; the view keeps k - 1 lines, so the
    // stamped M(2k) goes too and M(2k+1) comes first, and none of the L lines remain.
    QCOMPARE(lines.first(), QStringLiteral("M%1").arg(2 * SingleMotorControl::kMaxLogLines + 1));
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("M%1").arg(3 * SingleMotorControl::kMaxLogLines - 1));
}

void TestStation::logTakesEveryWorkersLines()
{
    SingleMotorControl page;
    constexpr int kWorkers = 4;
    constexpr int kLines = 300;
    // Four workers append 300 lines each at the same time.
    for (int w = 0; w < kWorkers; ++w) {
        QVERIFY(page.testThreads.start([&page, w] {
            for (int i = 0; i < kLines; ++i)
                page.appendLog(QStringLiteral("w%1-%2").arg(w).arg(i));
        }));
    }
    // Stamps are stripped from the shown lines, and SkipEmptyParts drops the empty piece after the
    // last line feed.
    const auto shownLines = [&page] {
        QStringList lines;
        const QRegularExpression stamp(QStringLiteral("^\\[[^\\]]*\\] "));
        for (QString line : child<QTextBrowser>(page, "text_tester_log")->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << line.remove(stamp);
        return lines;
    };
    // 1200 lines stay below kMaxLogLines, so none are trimmed away.
    QVERIFY(QTest::qWaitFor([&] { return shownLines().size() >= kWorkers * kLines; }, kWait));
    const QStringList lines = shownLines();
    // Exactly 1200 means no line arrived twice.
    QCOMPARE(lines.size(), kWorkers * kLines);
    // Every line once, and each worker's lines in the order written.
    for (int w = 0; w < kWorkers; ++w) {
        int last = -1;
        for (const QString &line : lines) {
            const QString prefix = QStringLiteral("w%1-").arg(w);
            if (!line.startsWith(prefix))
                continue;
            // The number after the prefix, e.g. "w2-17" gives 17; each must be one more than the
            // last seen, so lines were neither lost nor reordered.
            const int n = line.mid(prefix.size()).toInt();
            QCOMPARE(n, last + 1);
            last = n;
        }
        QCOMPARE(last, kLines - 1);
    }
}

void TestStation::instrumentsAnswerThroughThePageSignals()
{
    SimLaserSensor laser;
    SimForceGauge grip;
    SimForceGauge finger;
    // Each simulated instrument sits on a pty of its own; isValid is false when that could not be
    // set up.
    QVERIFY(laser.isValid() && grip.isValid() && finger.isValid());
    laser.setValues({1200, 1180, 1210});

    // Held in a unique_ptr so reset() at the end destroys the page while the instruments, declared
    // earlier, still exist.
    auto page = std::make_unique<SingleMotorControl>();
    PortRecorder gripRec, laserRec, fingerRec;
    gripRec.listen(page->gripGaugePort);
    laserRec.listen(page->laserPort);
    fingerRec.listen(page->fingerGaugePort);

    // Open requests are queued to each port's thread; the grip and laser ports open at 9600 baud,
    // the finger gauge at 2400.
    emit page->openSerialRequested(grip.portName(), 9600);
    emit page->openSerialRequested_2(laser.portName(), 9600);
    emit page->openSerialRequested_3(finger.portName(), 2400);
    // Each port answers its open with portOpened; all three must report true.
    QVERIFY(QTest::qWaitFor([&] { return gripRec.opened.size() + laserRec.opened.size() + fingerRec.opened.size() == 3; },
                            kWait));
    QCOMPARE(gripRec.opened, QList<bool>{true});
    QCOMPARE(laserRec.opened, QList<bool>{true});
    QCOMPARE(fingerRec.opened, QList<bool>{true});

    // Laser: armed with joint 5, three requests, one triple for joint 5. A
    // reply is read as one when it stands alone, so each request waits until
    // the port has taken in the reply to the one before, as a run does.
    emit page->send_serial_flag_2(1, 5);
    for (int i = 1; i <= 3; ++i) {
        emit page->send_serial_data_2(5);
        // The instrument has seen i requests and the port has read its reply, so the next request
        // comes only after that.
        QVERIFY(laser.waitForRequests(i, kWait));
        QVERIFY(portHasReadAll(page->laserPort, laser));
    }
    // The instrument received exactly the request bytes three times.
    QCOMPARE(laser.received(), ExternalSerialPort::laserRequest().repeated(3));
    QVERIFY(QTest::qWaitFor([&] { return !laserRec.laser.isEmpty(); }, kWait));
    QCOMPARE(laserRec.laser.first().first, (QList<int>{1200, 1180, 1210}));
    QCOMPARE(laserRec.laser.first().second, 5);

    emit page->closeSerial_2();
    QVERIFY(QTest::qWaitFor([&] { return laserRec.opened.size() == 2; }, kWait));
    // Closing is reported as portOpened(false), the recorder's second entry.
    QCOMPARE(laserRec.opened.last(), false);

    // Gauges: armed with a joint, a burst of values gives that joint a reading.
    emit page->send_serial_flag(1, 3);
    emit page->send_serial_flag_3(1, 8);
    // The arming travels queued; once the ports' threads have run an empty
    // call posted after it, it has been applied.
    QMetaObject::invokeMethod(page->gripGaugePort, [] {}, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(page->fingerGaugePort, [] {}, Qt::BlockingQueuedConnection);
    // kGaugeMinValues + 50 values, more than the minimum the port needs before it reports a
    // reading.
    grip.sendValues(QList<double>(ExternalSerialPort::kGaugeMinValues + 50, 12.5));
    finger.sendValues(QList<double>(ExternalSerialPort::kGaugeMinValues + 50, 7.25));
    QVERIFY(QTest::qWaitFor([&] { return !gripRec.grip.isEmpty() && !fingerRec.finger.isEmpty(); }, kWait));
    QCOMPARE(gripRec.grip.first().first, 12.5);
    QCOMPARE(gripRec.grip.first().second, 3);
    QCOMPARE(fingerRec.finger.first().first, 7.25);
    QCOMPARE(fingerRec.finger.first().second, 8);
    // Each port's readings reach only its own recorder and only through its own signal.
    QVERIFY(gripRec.laser.isEmpty() && gripRec.finger.isEmpty() && fingerRec.grip.isEmpty());

    // Closing reports the port closed.
    emit page->closeSerial();
    QVERIFY(QTest::qWaitFor([&] { return gripRec.opened.size() == 2; }, kWait));
    QCOMPARE(gripRec.opened.last(), false);

    // The page goes while the finger gauge's port is still open, before
    // the simulated instruments.
    page.reset();
}

void TestStation::instrumentErrorsGoToDiagnostics()
{
    SingleMotorControl page;
    PortRecorder rec;
    rec.listen(page.fingerGaugePort);
    // The page's debug line for the failed open is expected and swallowed; the case fails if no
    // line matching it appears.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^err: ")));
    // A device path that does not exist, so the open fails.
    emit page.openSerialRequested_3(QStringLiteral("/dev/tavro-no-such-port"), 9600);
    QVERIFY(QTest::qWaitFor([&] { return !rec.opened.isEmpty(); }, kWait));
    QCOMPARE(rec.opened, QList<bool>{false});
    QCOMPARE(rec.errors.size(), 1);
    // Nothing for the user: no box, the panel unchanged.
    QCOMPARE(m_prompts.calls.size(), 0);
    // The connection label keeps the text it has after construction.
    QCOMPARE(label(page, "label_connect_state_3")->text(), QStringLiteral("未连接"));
}

void TestStation::closingMidTestReturnsAtOnce()
{
    // The product's own durations: a wait the closing failed to end would
    // hold the test for a day.
    tavro::ScopedTimeScale scale(1.0);
    SimLaserSensor laser;
    QVERIFY(laser.isValid());

    // Created with new so the case decides exactly when it is deleted.
    auto *page = new SingleMotorControl;
    HubDouble hub;
    hub.connectTo(page);
    PortRecorder laserRec;
    laserRec.listen(page->laserPort);
    // The laser port is open when the page closes.
    emit page->openSerialRequested_2(laser.portName(), 9600);
    QVERIFY(QTest::qWaitFor([&] { return !laserRec.opened.isEmpty(); }, kWait));
    QCOMPARE(laserRec.opened, QList<bool>{true});

    std::atomic<int> ended{0};
    // DirectConnection runs each lambda in the ending thread itself, which is why ended is atomic;
    // it counts the three instrument threads.
    QObject::connect(page->gripGaugeThread, &QThread::finished, page, [&] { ++ended; }, Qt::DirectConnection);
    QObject::connect(page->laserThread, &QThread::finished, page, [&] { ++ended; }, Qt::DirectConnection);
    QObject::connect(page->fingerGaugeThread, &QThread::finished, page, [&] { ++ended; }, Qt::DirectConnection);

    Outcome dwell, condition, sequence;
    // Counts only the dwell, condition and sequence workers; the fourth worker does not add to it.
    std::atomic<int> entered{0};
    std::atomic<int> steps{0};
    // Set through testThreads.update and read in waitUntil's predicate, both under that lock.
    bool release = false; // under the threads' lock
    // Written only by the lambda posted to the GUI thread, if it ever runs.
    bool postedRan = false;
    // The run handle ties the condition and sequence workers' waits to this run; the dwell waits
    // without one.
    const StationThreads::RunHandle run = page->testThreads.newRun();
    // A dwell that only the closing cuts short.
    QVERIFY(page->testThreads.start([page, &dwell, &entered] {
        ++entered;
        // A true result would mean the full 24 hours passed; the case expects false, the wait cut
        // short by closing.
        dwell.waitRanOut = page->testThreads.wait(24 * kHour);
        dwell.closingSeen = page->testThreads.closing();
        dwell.returned = true;
    }));
    // A wait for an answer that never comes.
    QVERIFY(page->testThreads.start([page, &condition, &entered, run] {
        ++entered;
        // The predicate never holds, so only the closing ends this wait.
        condition.waitRanOut = page->testThreads.waitUntil([] { return false; }, -1, run);
        condition.closingSeen = page->testThreads.closing();
        condition.returned = true;
    }));
    // A sequence that logs and moves a joint, step after step.
    QVERIFY(page->testThreads.start([page, &sequence, &entered, &steps, run] {
        ++entered;
        while (true) {
            page->appendLog(QStringLiteral("step %1").arg(steps.load()));
            emit page->setPercentagePosSignal(5, uint16_t(steps.load()));
            ++steps;
            // A false result, the wait cut short, ends the loop; otherwise another step follows
            // after an hour.
            if (!page->testThreads.wait(kHour, run))
                break;
        }
        sequence.closingSeen = page->testThreads.closing();
        sequence.returned = true;
    }));
    // A worker that asks the GUI thread for something while the page closes.
    QVERIFY(page->testThreads.start([page, &release, &postedRan] {
        // Waits for release; once it is set, this worker asks the GUI thread to run a lambda while
        // the page is closing.
        if (page->testThreads.waitUntil([&release] { return release; }, -1))
            page->runInGuiThread([&postedRan] { postedRan = true; });
    }));
    // All three waiting workers have started and the sequence has done its first step, so they are
    // waiting when the page closes.
    QVERIFY(QTest::qWaitFor([&] { return entered.load() == 3 && steps.load() >= 1; }, kWait));

    // Releases the fourth worker just before delete, so its request to the GUI thread overlaps the
    // closing.
    page->testThreads.update([&release] { release = true; });
    // Must end all three instrument threads and every worker before returning.
    delete page; // returns once every thread has ended; a missed wake-up hangs here
    // All three instrument threads finished before delete returned.
    QCOMPARE(ended.load(), 3);
    for (const Outcome *o : {&dwell, &condition, &sequence}) {
        // Each worker returned and saw closing() true afterwards.
        QVERIFY(o->returned.load());
        QVERIFY(o->closingSeen.load());
    }
    QVERIFY(!dwell.waitRanOut.load());
    QVERIFY(!condition.waitRanOut.load());
    // What the page was asked to do in the GUI thread went with it.
    QCoreApplication::processEvents();
    QVERIFY(!postedRan);
    // The sequence worker's emits reached the hub queued, in the hub's own thread.
    QVERIFY(hub.allInOwnThread);
}

// QTEST_MAIN creates a QApplication, which the page's widgets need.
QTEST_MAIN(TestStation)
#include "tst_station.moc"
