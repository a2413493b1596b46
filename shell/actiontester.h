#pragma once
// The action tester of the engineering main page: plays up to four chosen
// actions over and over on a thread of its own, waiting a given time after
// each, for a number of cycles or without end, optionally checking from the
// second cycle on that the joints reached the targets of the step before.
//
// The owning page keeps one tester for its life, wires its signals to its
// own slots and answers its position reads. The worker never touches the
// link or a widget: every step, log line, count and position read reaches
// the owner's thread as a queued call, tagged with the run it belongs to,
// so nothing left over from a finished run can act on the next one.

#include "links/faultlatch.h"
#include "shell/actionfile.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ActionTester : public QObject
{
    Q_OBJECT

public:
    using Action = std::vector<uint16_t>;
    // Reads the joint positions with a reply wait, in the owner's thread;
    // fills the ten cached positions and returns true on success.
    using PositionReader = std::function<bool(std::vector<uint16_t> &positions)>;

    static constexpr int kMaxActions = 4;
    static constexpr int kJoints = 10;
    static constexpr int kTolerance = 100; // off target when the difference exceeds this
    static constexpr int kStepPauseMs = 300;

    // What a test writes to the log. The defaults are the main page's; a
    // page that words its log otherwise passes its own texts.
    struct Texts
    {
        QString started = QStringLiteral("测试开始");              // at the start; empty: none
        QString ended = QStringLiteral("测试结束, 共循环测试%1次"); // at every end; %1: cycles begun
        QString fault = QStringLiteral("设备出错或设备断线，测试停止。错误码: %1"); // %1, where present: the fault code
        QString done = QStringLiteral("执行次数已完成");           // all cycles played
        QString step;                                              // before each step; empty: none
    };

    struct Settings
    {
        std::vector<Action> actions;             // 1 to 4 actions in combo order
        std::array<int, kMaxActions> intervalsMs{}; // after step 0 .. 3 of a cycle; <= 0: no wait
        uint32_t repeatCount = 0;                // cycles to play (a negative text is a huge number)
        bool actionCheck = false;                // position check from cycle 2 on
        bool infiniteRepeat = false;             // initial state of the endless switch
        Texts texts;
        int stepPauseMs = kStepPauseMs;          // the pause after each step's interval
    };

    enum class StartResult { Started, NotConnected, AlreadyRunning, NoAction };

    // `connected` and `faults` are the owner's view of the link: whether it
    // is connected, and the fault codes its poll sees. Each start rearms the
    // latch; the worker reads both at each step and stops on a fault that any
    // poll saw since the test started, even one that has gone again. They
    // must outlive the tester.
    ActionTester(const std::atomic<bool> &connected, tavro::FaultLatch &faults, QObject *parent = nullptr);
    // Stops a running test and joins the worker.
    ~ActionTester() override;

    void setPositionReader(PositionReader reader);

    // Starts a test when connected and none runs; joins a finished worker
    // first and rearms the fault latch. Logs "测试开始".
    StartResult start(const Settings &settings);
    // Ends the running test (user stop or end of the test): logs
    // "测试结束, 共循环测试%1次" and wakes the worker at once. Nothing happens
    // while no test runs.
    void stop();

    bool isRunning() const { return m_running; }
    void setInfiniteRepeat(bool on) { m_infiniteRepeat = on; }
    bool infiniteRepeat() const { return m_infiniteRepeat; }
    // Cycles begun in the current (or last) test.
    uint32_t loopCount() const { return m_loopCount; }
    // The targets of the step sent last.
    Action targetPositions() const;
    // Blocks until the worker of the last test has returned (for owners and
    // tests; a stopped worker returns at once).
    void join();

    // The actions chosen by the four combo texts, in order: "None" and any
    // text that names no action of the library choose nothing.
    static std::vector<Action> chooseActions(const QStringList &comboTexts, const actionfile::ActionLibrary &library);
    // The integer value of a field, 0 when it is no number.
    static int numberOrZero(const QString &text);
    // The values of one step for command 50: the ten targets, ten speeds of
    // 2000 and ten currents of 100.
    static QList<int> stepCommandValues(const Action &targets);

signals:
    // One step to send: the ten targets (the owner sends command 50 and moves its axes).
    void stepReady(const QList<quint16> &targets);
    // One log line (without time).
    void logLine(const QString &text);
    // Cycles completed in this test.
    void cycleCountChanged(int count);
    // The test started or ended.
    void runningChanged(bool running);

private:
    enum class ReadOutcome { Ok, Failed, Stopped };

    void worker(uint64_t runId, Settings settings);
    // Runs `fn` in the owner's thread when the run is still the current one.
    void post(uint64_t runId, std::function<void()> fn);
    void postLog(uint64_t runId, const QString &text);
    // Waits up to `ms` milliseconds, or until a stop is requested; true on stop.
    bool waitForStop(int ms);
    ReadOutcome readPositions(uint64_t runId, std::vector<uint16_t> &positions);

    const std::atomic<bool> &m_connected;
    tavro::FaultLatch &m_faults;
    PositionReader m_reader;

    std::thread m_thread;
    uint64_t m_runId = 0; // owner's thread only
    bool m_running = false;
    QString m_endedText;  // of the current run; owner's thread only

    std::atomic<bool> m_infiniteRepeat{false};
    std::atomic<uint32_t> m_loopCount{0};

    mutable std::mutex m_mutex; // guards everything below and the stop wait
    std::condition_variable m_condition;
    std::atomic<bool> m_stopFlag{false};
    Action m_targets;
    uint64_t m_readSeq = 0;
    bool m_readAnswered = false;
    bool m_readOk = false;
    std::vector<uint16_t> m_readPositions;
};
