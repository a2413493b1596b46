#pragma once
// The production test station: page 0 of the debug and test hub.
//
// The page never talks to the hand. What it wants done on the hand leaves as
// one of its signals, which the hub turns into an operation of its own hand
// controller; what it knows of the hand the hub writes into it after every
// poll (updateJointStatus, setMotorCurrents, isConnected and the identity
// strings). The three measuring instruments are ExternalSerialPort objects,
// each in a QThread of its own for the page's whole life, reached only
// through the page's signals and answering through queued signals.
//
// Threads. The widgets, every slot, the hub's writes and the log drain run in
// the GUI thread. Tests run on worker threads of `testThreads`, which the
// page owns and closes first thing in its destructor: every wait of every
// worker ends at once and every worker is joined before anything the workers
// read is torn down. Workers read the polled state only through the
// snapshot helpers (each takes its member's lock for one copy), write log
// lines only through appendLog, and reach the hub and the widgets only by
// emitting the page's signals (queued to the GUI thread) or through
// runInGuiThread; none of them ever waits for the GUI thread.

#include "teststation/stationthreads.h"

#include "links/faultlatch.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

class EnterFilter;
class ExternalSerialPort;
namespace xlsx {
class Document;
}
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QThread;
class QTimer;

namespace Ui {
class SingleMotorControl;
}

class SingleMotorControl : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kJointCount = 10;
    // The log view keeps at most this many lines (its text split at "\n",
    // the empty piece after the last line feed counted).
    static constexpr int kMaxLogLines = 4096;
    // A line waits at most this long for the log drain.
    static constexpr int kLogIntervalMs = 10;

    explicit SingleMotorControl(QWidget *parent = nullptr);
    // Closes every test thread, then quits and waits for the three
    // instrument threads and deletes their ports, then frees the form.
    ~SingleMotorControl() override;

    // The hub's poll (GUI thread). `info` holds, of the hub's selected joint,
    // its joint position, its motor position, the hand's fault code and its
    // motor load; `positions` and `temperatures` the ten joints, joint 1
    // first. Values missing from a short list leave what they would have set
    // unchanged.
    void updateJointStatus(std::vector<int> info, std::vector<uint16_t> positions, std::vector<int8_t> temperatures);
    // The ten motor currents of the hub's poll, joint 1 first (GUI thread).
    void setMotorCurrents(std::vector<uint16_t> currents);

    // Adds a line to the test log; callable from any thread. The line shows
    // in text_tester_log at the next drain, after the drain's time stamp.
    void appendLog(QString line);

    // Reads "actions.json" into actionMap and refills the five action lists,
    // each starting with "None". False when the file gave no action; when
    // the file could not be read as an array, library and lists stay as they
    // were. Warnings go through Prompts.
    bool loadActions();
    // The actions chosen in the aging tab's four lists, in list order: copies
    // of their positions. A list showing "None", nothing at all, or a name
    // the library does not hold chooses nothing (GUI thread).
    std::vector<std::vector<uint16_t>> chosenTesterActions() const;
    // The five action lists: the player's, then the aging tab's four.
    QList<QComboBox *> actionLists() const;

    // The aging test (GUI thread). Start plays the chosen actions in cycles
    // on a worker; nothing happens while disconnected or while a run is in
    // progress. Stop is the tester's: it ends a run in progress at once and
    // writes its report; without a run it does nothing.
    void startAgingTest();
    void stopAgingTest();

    // The hub's link belongs to a firmware upgrade (true) until the upgrade
    // ends (false), GUI thread. Taking it stops every test on the hand:
    // the aging test ends as failed, the others end without a result, and
    // the log says usbotahost::kTestsStoppedText. While it is held no test
    // starts: its button logs usbotahost::kTestRefusedText instead.
    void holdForUpgrade(bool held);
    bool heldForUpgrade() const { return upgradeHold.load(); }
    // The hub's link to the hand went down (its "断开", the hand lost to the
    // poll's check, an upgrade taking the port), GUI thread, right after the
    // hub cleared isConnected. A laser reading belongs to the hand it was
    // taken on: the attempt at a triple ends without a result, as when the
    // laser goes, with one line in the tab's log and no box (the hub tells
    // of a hand it lost); the displacement runs on their way stop, so that
    // neither their reading nor their moves reach the next hand.
    void handGone();
    // The hub: the whole-hand pose of the send_all_pos_signal it is handling
    // went out to the hand (GUI thread, called while it handles the signal).
    // The hub writes the poses of the action player and of the speed test
    // too: a write counts for an aging run only when it answers a pose of
    // that run, handed over in the same thread. A run passes only when every
    // pose it asked for went out, and at least one did.
    void poseWritten();

    // Written by the hub.
    std::atomic<bool> isConnected{false};
    std::atomic<int> errorCode{0};
    // Every fault code the hub's poll hands over (updateJointStatus) passes
    // through here: a test rearms it when it starts and stops on fault(), so
    // that a fault shown for a single poll between two of its steps is not
    // missed (errorCode holds only the latest code).
    tavro::FaultLatch faultLatch;
    QString serialNumber;
    QString deviceModel;
    QString softwareVersion;
    QString hardwareVersion;

    // The instruments' connection state, as their ports last reported it
    // (GUI thread), and the local time of the laser port's last successful
    // open ("yyyy-MM-dd_HH-mm-ss"; empty until the first).
    std::atomic<bool> gripGaugeConnected{false};
    std::atomic<bool> laserConnected{false};
    std::atomic<bool> fingerGaugeConnected{false};
    QString laserOpenTime;

    // Results of the production tests, kept for the reports for the page's
    // whole life (GUI thread): per joint the latest laser triple, sorted
    // ascending; the value of every grip and single-finger test, in order.
    QMap<int, QList<int>> displacementResults;
    QMap<int, std::vector<double>> gripResults;
    QMap<int, std::vector<double>> fingerResults;
    // A speed test is not running: cleared by its button, set by its worker
    // at the end, so one test never runs twice at once.
    std::atomic<bool> fourFingerSpeedIdle{true};
    std::atomic<bool> thumbSpeedIdle{true};

    // How long an armed instrument may stay silent before its test is ended
    // without a result (nominal, through tavro::TimeScale): the laser after
    // the request that completes a triple, a gauge after its test's press
    // (at 2400 baud a gauge needs some 8 s for the values of one reading).
    static constexpr int kLaserSilenceMs = 5000;
    static constexpr int kGaugeSilenceMs = 30000;
    // A speed test passes when its average move takes less than this.
    static constexpr unsigned kSpeedLimitMs = 800;

signals:
    void setActualPosSignal(uint8_t id, uint16_t pos);
    void setPercentagePosSignal(uint8_t id, uint16_t pos);
    void flashNodeSignal(int id);
    void send_all_pos_signal(std::vector<uint16_t> pos);
    void recv_all_pos_signal();
    void TemperatureTestResult(bool ret);
    void setTemperatureFlag(bool ret);
    void openSerialRequested(QString, int);
    void closeSerial();
    void send_serial_data(int index);
    void send_serial_flag(int data, int);
    void openSerialRequested_2(QString, int);
    void closeSerial_2();
    void send_serial_data_2(int index);
    void send_serial_flag_2(int data, int);
    void send_serial_to_main(int);
    void openSerialRequested_3(QString, int);
    void closeSerial_3();
    void send_serial_flag_3(int data, int);
    void stateTransitionSignal(int index, QList<int>);
    void Aging_test_results(bool ret);
    void sendTestTimeFlag(bool ret, int flag);
    void send_initial_position_signal();
    void send_temp_test_signal();
    void send_cur_test_signal();

public slots:
    // The joint panel.
    void on_pb_flashNode_clicked();
    // The aging test.
    void on_btn_tester_start_clicked();
    void on_check_tester_infinite_repeat_stateChanged(int);
    // The speed and temperature tests.
    void on_pb_testspeed1_clicked();
    void on_pb_testspeed2_clicked();
    void on_pb_start_timer_clicked();
    void on_pb_stop_timer_clicked();
    void TemperatureTestResultClicked(bool ret);
    // The action player.
    void on_btn_action_player_load_2_clicked();
    void on_btn_action_player_play_2_clicked();
    void on_btn_action_player_zero_2_clicked();
    // The grip gauge's connection panel.
    void on_pb_connect_1_clicked();
    void on_pb_disconnect_1_clicked();
    void on_pb_find_device_clicked();
    // Errors of the three instrument ports.
    void onErrorOccurred(QString err);
    // The grip force test.
    void on_pb_thrust_3_clicked();
    void on_pb_thrust_6_clicked();
    void on_pb_thrust_5_clicked();
    void on_pb_thrust_8_clicked();
    void on_pb_thrust_10_clicked();
    void on_pb_thrust_1_clicked();
    void on_pb_thrust_2_clicked();
    void on_pb_thrust_4_clicked();
    void on_pb_thrust_7_clicked();
    void on_pb_thrust_9_clicked();
    // The instruments' open state and readings.
    void strength_serial(bool ret);
    void onDataReceived(double, int);
    void strength_serial_2(bool ret);
    void onDataReceived_2(QList<int> num, int index);
    void strength_serial_3(bool ret);
    void onDataReceived_3(double, int);
    // The joint check.
    void on_pb_youcheck__clicked();
    // The grip force test, second direction, and its report.
    void on_pb_thrust_22_clicked();
    void on_pb_thrust_42_clicked();
    void on_pb_thrust_72_clicked();
    void on_pb_thrust_92_clicked();
    void on_pb_strength_report_clicked();
    // The speed report.
    void on_pb_speed_report_clicked();
    // The laser's connection panel.
    void on_pb_find_device_2_clicked();
    void on_pb_connect_2_clicked();
    void on_pb_disconnect_2_clicked();
    // The displacement accuracy test.
    void on_pb_displacement_1_clicked();
    void recv_serial_clickec(int);
    void on_pb_displacement_2_clicked();
    void on_pb_displacement_3_clicked();
    void on_pb_displacement_4_clicked();
    void on_pb_displacement_5_clicked();
    void on_pb_displacement_6_clicked();
    void on_pb_displacement_7_clicked();
    void on_pb_displacement_8_clicked();
    void on_pb_displacement_9_clicked();
    void on_pb_displacement_10_clicked();
    void on_pb_accuracy_report_clicked();
    // The single-finger gauge's connection panel.
    void on_pb_find_device_3_clicked();
    void on_pb_connect_3_clicked();
    void on_pb_disconnect_3_clicked();
    // The single-finger force test and its report.
    void on_pb_thrust_a3_clicked();
    void on_pb_thrust_a5_clicked();
    void on_pb_thrust_a6_clicked();
    void on_pb_thrust_a8_clicked();
    void on_pb_thrust_a10_clicked();
    void on_pb_strength_report_2_clicked();
    // The joint panel.
    void on_pb_current_pos_clicked();
    // The aging test's watchdogs.
    void recv_temp_test_clicked();
    void recv_cur_test_clicked();

private:
    friend class TestStation;
    friend class TestDebugWidget;
    friend class TestStationAging;
    friend class TestStationInstruments;
    friend class TestStationTests;

    // Takes the text gathered by appendLog and shows it as one entry (GUI thread).
    void drainLogStream();
    // Rows 1 and 2 of a test report: "SN", "测试项目", "设备型号", "软件版本",
    // "硬件版本", "测试时间" over the hand's values, the test item and `now`.
    void writeReportHead(xlsx::Document &doc, const QString &item, const QDateTime &now) const;
    // The slider handlers: mirror the value into the spin box and, while
    // connected, send it for currentJoint.
    void onActualPosChanged(int value);
    void onPercentagePosChanged(int value);
    // One instrument port in a thread of its own, wired to the page.
    ExternalSerialPort *createInstrument(int type, QThread *thread);
    // Quits the thread, waits for it without a time limit, deletes the port.
    static void endInstrument(QThread *thread, ExternalSerialPort *&port);

    // Copies of the polled state for worker threads: each takes its
    // member's lock (the positions' shared) for the one copy.
    std::vector<uint16_t> jointPositionsSnapshot() const;
    std::vector<int8_t> temperaturesSnapshot() const;
    std::vector<uint16_t> motorCurrentsSnapshot() const;
    // Runs `fn` in the GUI thread, queued; dropped if the page is destroyed
    // first. Never waits, so a worker may call it while the page joins it.
    void runInGuiThread(std::function<void()> fn);

    Ui::SingleMotorControl *ui = nullptr;
    int currentJoint = 1;
    std::map<QString, std::vector<uint16_t>> actionMap;
    QTimer *logTimer = nullptr;
    EnterFilter *enterFilter = nullptr;

    // Log text not yet shown, one entry per appendLog; at most kMaxLogLines
    // entries are kept (older ones would be cut from the view anyway).
    QStringList logBuffer;
    // A drain is on its way: the first line after a drain starts the 10 ms
    // single-shot logTimer (through a queued call, from any thread), so an
    // idle page has no timer running.
    bool logDrainPending = false;
    mutable std::mutex logMutex;

    std::vector<uint16_t> jointPositions;
    mutable std::shared_mutex positionsLock;
    mutable std::mutex temperaturesMutex;
    std::vector<int8_t> temperatures;
    std::vector<uint16_t> motorCurrents;
    mutable std::mutex currentsMutex;

    QThread *gripGaugeThread = nullptr;
    ExternalSerialPort *gripGaugePort = nullptr;
    QThread *laserThread = nullptr;
    ExternalSerialPort *laserPort = nullptr;
    QThread *fingerGaugeThread = nullptr;
    ExternalSerialPort *fingerGaugePort = nullptr;

    // --- The instruments' connection panels ---
    // Shows an instrument's port state in its panel.
    void showInstrumentState(int type, bool open);
    // The instrument's test buttons back to their idle texts, enabled.
    void resetInstrumentButtons(int type);

    QList<QLabel *> temperatureLabels;   // label_ver_1 .. label_ver_10
    QList<QLineEdit *> actionFields;     // line_single_action_1 .. 10

    // --- The aging test (tab "老化测试") ---
    // How a run ended. Only a run that played its cycles passes: one that
    // reached its cycle count, or one repeating without end that the tester
    // stopped after at least one whole cycle.
    enum class AgingEnd { Stopped, CyclesDone, Fault, Watchdog, LinkTaken };
    struct AgingPlan
    {
        std::vector<std::vector<uint16_t>> actions; // one to four poses
        std::array<int, 4> dwellMs{};               // after step 0 .. 3
        int32_t repeatCount = 0;                     // compared as unsigned
    };
    void agingTestWorker(const StationThreads::RunHandle &run, const AgingPlan &plan);
    // The wait after a step: ends early on a stop, and on a fault or a lost
    // link so that the run ends without playing out the dwell. False on a stop.
    bool agingDwell(qint64 nominalMs, const StationThreads::RunHandle &run) const;
    bool agingDeviceFailed() const;
    // A watchdog on the temperatures (signed) or the motor currents: ends
    // quietly once no value is above kAgingLimit, ends `run` when one has
    // stayed above it for kAgingWatchdogMs since `start` (tavro::Clock); a
    // stop of `run` ends it at once.
    void agingWatchdog(bool temperatures, const StationThreads::RunHandle &run, qint64 start);
    void startAgingWatchdog(bool temperatures);
    // From a worker or a watchdog: ends `run` in the GUI thread (queued),
    // unless it has ended already.
    void requestAgingEnd(const StationThreads::RunHandle &run, AgingEnd why);
    // Sends a pose of `run` (queued through the GUI thread, so that no pose
    // leaves once the run has ended).
    void sendAgingPose(const StationThreads::RunHandle &run, std::vector<uint16_t> pose);
    void endAgingRun(AgingEnd why);
    // Writes the run's workbook; the path written, empty when none was.
    QString writeAgingReport();

    static constexpr int kAgingLimit = 50;                 // degrees Celsius, and current units
    static constexpr qint64 kAgingWatchdogMs = 10000;     // above the limit this long ends a run
    static constexpr qint64 kAgingWatchdogPollMs = 2;
    static constexpr qint64 kAgingStepWaitMs = 200;       // after every dwell
    static constexpr qint64 kAgingDeviceCheckMs = 200;    // fault and link, during a dwell

    bool agingRunning = false;
    std::atomic<bool> infiniteRepeat{false};
    std::vector<std::vector<uint16_t>> agingActions;
    std::atomic<uint32_t> loopCount{0};       // cycles begun in this run
    std::atomic<uint32_t> cyclesDone{0};      // cycles whose last dwell has passed
    int32_t repeatCount = 0;
    StationThreads::RunHandle agingRun;       // the run in progress or the last one
    QDateTime agingStart;
    QString agingStartTime;                   // "yyyy-MM-dd_HH-mm-ss"
    QList<QStringList> agingReportRows;
    std::atomic<bool> temperatureWatchRunning{false};
    std::atomic<bool> currentWatchRunning{false};
    StationThreads::RunHandle temperatureWatchRun;
    StationThreads::RunHandle currentWatchRun;
    QString agingReportPath;                  // the last report written

    // The displacement accuracy test. One run of the sequence per joint at a
    // time; the laser's silence is watched from the request that should
    // complete a triple.
    //
    // The sensor serves one attempt at a triple at a time: from a joint's
    // press until its attempt ends (its triple taken, the silence warning,
    // the sensor gone, the hand gone, an upgrade), the other joints' buttons
    // are disabled and their tooltips name the joint under test, and a press
    // of theirs starts nothing. The port collects the readings of the joint it was
    // last armed for, so a second joint armed meanwhile would take the
    // running attempt's readings or lose them.
    void startDisplacement(int joint);
    void displacementSequence(int joint, const StationThreads::RunHandle &run);
    void onLaserSilent();
    // Ends the joint's attempt at a triple without a result, with a message.
    void endLaserAttempt(int joint, const QString &text);
    QPushButton *displacementButton(int joint) const;
    // The joint's attempt runs from now on (0: none runs any more), and the
    // buttons show it.
    void setLaserAttempt(int joint);
    // A joint's button as its run and the running attempt allow: disabled
    // while the run holds it or while another joint's attempt runs (with a
    // tooltip naming that joint). Its text is left to the run.
    void showDisplacementButton(int joint);
    std::vector<StationThreads::RunHandle> displacementRuns{size_t(kJointCount) + 1}; // by joint
    // The joint whose attempt at a triple runs; 0 when none does.
    int laserAttemptJoint = 0;
    // By joint: its run holds its button, from the press until the run has
    // given the button back (GUI thread; the run's thread may still be
    // finishing then).
    std::array<bool, size_t(kJointCount) + 1> displacementRunHoldsButton{};
    QTimer *laserSilenceTimer = nullptr;
    int laserTripleJoint = 0;
    int laserRequestsSinceTriple = 0;
    // The joint the laser's port was last armed for by a run; 0 once an
    // end of an attempt emptied and disarmed the port.
    int laserArmedJoint = 0;
    // Counts the goings of the laser, of the hand and of the link to an
    // upgrade; a run asks for its reading only while laser and hand are the
    // ones it started with (by joint: the count at its start, kReadingAsked
    // once the run has asked).
    static constexpr int kReadingAsked = -1;
    int laserSession = 0;
    std::array<int, size_t(kJointCount) + 1> displacementSession{};
    // While above 0, an attempt at a triple has ended (its triple taken, its
    // sensor silent, the sensor or the hand gone) and the port may still
    // deliver a triple it completed before it learnt of that end: such a
    // triple belongs to no test, not even to the next one of the same joint.
    int laserDraining = 0;
    // Empties the laser port's collection of readings (arming it for no
    // joint drops them), then disarms it.
    void resetLaserCollection();
    // Every end of an attempt, after what it queued to the port: triples
    // the port sent before it has handled that are dropped.
    void fenceLaserTriples();

    // The force tests. A press drives the joint against the gauge and arms
    // the gauge's port for it; the test's own value (the first that carries
    // its joint) ends it. The port serves one arming at a time: a press
    // re-arms it for its own joint, and the value that ends the test of the
    // joint it is armed for disarms it.
    struct GaugeTests
    {
        QList<int> pending;  // joints pressed on the gauge, awaiting their value
        int armedJoint = 0;  // the joint of the port's last arming; 0 once disarmed
        // Joints whose test has ended, once per ending, until the port has
        // handled what was queued to it by then: values of such a joint
        // were sent before the disarming and belong to no test, not even to
        // the next one of the same joint.
        QList<int> draining;
        QTimer *silence = nullptr;
    };
    GaugeTests &gaugeTests(int type);
    void startGripTest(QPushButton *button, int joint, uint16_t press);
    void startFingerTest(int joint);
    // Starts the test of `joint` on the gauge: the press, the arming, the
    // silence watch. The caller has checked the connections.
    void startGaugeTest(int type, int joint, uint16_t press);
    // Whether a value of the gauge belongs to the pending test of `joint`;
    // a value of no test is dropped with a debug line.
    bool isGaugeTestValue(int type, int joint, double value);
    // Ends the pending test of `joint` after its value: releases the joint
    // (for joints 1 to 10) and disarms the port when it is armed for it.
    void endGaugeTest(int type, int joint, uint16_t release);
    void armGauge(int type, int flag, int joint);
    // Every end of a gauge test (its value, the gauge's silence, the gauge
    // gone), after what it queued to the port: values of `joints` that the
    // port sent before it has handled that are dropped.
    void fenceGaugeValues(int type, const QList<int> &joints);
    void onGaugeSilent(int type);
    QTimer *gaugeSilenceTimer(int type);
    GaugeTests gripTests;
    GaugeTests fingerTests;

    // An instrument that went away (its "断开", or its port lost): its
    // pending tests end at once, without a result, a move or a box, with
    // one line in the tab's log.
    void instrumentGone(int type);
    // The same for any reason: the tests end, and the tab's log names their
    // joints followed by `what`.
    void endInstrumentTests(int type, const QString &what);
    // Runs `fn` in the GUI thread once `port` has handled everything queued
    // to it before this call, and so after every value it sent before.
    void afterInstrumentQueue(ExternalSerialPort *port, std::function<void()> fn);

    // The temperature test, the joint check and the speed tests.
    void temperatureTestWorker(int interval, StationThreads::RunHandle run);
    void jointCheckSequence(const StationThreads::RunHandle &run);
    void fourFingerSpeedTest(const StationThreads::RunHandle &run);
    void thumbSpeedTest(const StationThreads::RunHandle &run);
    // The run of the temperature test now (or last) started.
    StationThreads::RunHandle temperatureTestStop;

    // Every test thread of the page; closed before anything else goes.
    StationThreads testThreads;
    // Every run of a test on the hand is made under this one, so that an
    // upgrade taking the link stops them all with one stop; renewed then.
    StationThreads::RunHandle linkRun;
    std::atomic<bool> upgradeHold{false};
    // A test may start: false, with the refusal logged, while an upgrade
    // holds the link (GUI thread).
    bool linkFreeForTest();
    // Poses of the current aging run handed to the hub, and of those the
    // ones the hub wrote to the hand. A pose of the run is awaiting its
    // write while send_all_pos_signal carries it to the hub.
    uint32_t agingRunPosesAsked = 0;
    uint32_t agingRunPosesWritten = 0;
    bool agingRunPoseAwaitingWrite = false;
};
