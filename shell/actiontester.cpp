/*
 * Runs an action test on a worker thread, sending a list of poses as steps for a set number of
 * cycles and stopping on a fault, a lost connection or a stop request. start() and stop() run on
 * the object's own thread. The worker never emits signals itself: it posts them back through
 * post(), tagged with a run id so that a finished test's leftovers are dropped. Position reads for
 * the arrival check are posted too, and the worker waits on m_condition for the answer. m_mutex
 * guards the targets, the stop flag and the read handshake that the two threads share.
 */
#include "shell/actiontester.h"

#include <QMetaObject>

#include <chrono>
#include <cstdlib>

ActionTester::ActionTester(const std::atomic<bool> &connected, tavro::FaultLatch &faults, QObject *parent)
    : QObject(parent)
    , m_connected(connected)
    , m_faults(faults)
{
}

// stop() only raises the flag and wakes the worker, and join() then waits for it, so the worker
// never outlives the object it uses.
ActionTester::~ActionTester()
{
    stop();
    join();
}

void ActionTester::setPositionReader(PositionReader reader)
{
    m_reader = std::move(reader);
}

ActionTester::Action ActionTester::targetPositions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_targets;
}

void ActionTester::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

// "None" and texts that name no action are both skipped, so {"A", "None", "X"} with only A in the
// library yields just A's positions. The scan stops once kMaxActions actions are chosen.
std::vector<ActionTester::Action> ActionTester::chooseActions(const QStringList &comboTexts,
                                                              const actionfile::ActionLibrary &library)
{
    std::vector<Action> chosen;
    for (const QString &text : comboTexts) {
        if (text == QLatin1String("None"))
            continue;
        const auto it = library.find(text);
        if (it == library.end())
            continue; // a text that names no action counts as "None"
        chosen.push_back(it->second);
        if (int(chosen.size()) == kMaxActions)
            break;
    }
    return chosen;
}

int ActionTester::numberOrZero(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}

// Lays out 3*kJoints values: the targets padded with 0 up to kJoints, then kJoints copies of 2000,
// then kJoints copies of 100.
QList<int> ActionTester::stepCommandValues(const Action &targets)
{
    QList<int> values;
    values.reserve(3 * kJoints);
    for (int k = 0; k < kJoints; ++k)
        values << (size_t(k) < targets.size() ? int(targets[size_t(k)]) : 0);
    for (int k = 0; k < kJoints; ++k)
        values << 2000;
    for (int k = 0; k < kJoints; ++k)
        values << 100;
    return values;
}

ActionTester::StartResult ActionTester::start(const Settings &settings)
{
    if (m_running)
        return StartResult::AlreadyRunning;
    if (!m_connected.load())
        return StartResult::NotConnected;
    if (settings.actions.empty())
        return StartResult::NoAction;

    Settings s = settings;
    if (int(s.actions.size()) > kMaxActions)
        s.actions.resize(kMaxActions);

    // A previous worker has been told to stop; it returns at once.
    join();

    // A fault seen before this test counts only while the hand still reports it.
    m_faults.rearm();
    m_running = true;
    m_loopCount = 0;
    m_infiniteRepeat = s.infiniteRepeat;
    m_endedText = s.texts.ended;
    const QString started = s.texts.started;
    // Raising the run id makes post() drop anything the previous worker queued.
    const uint64_t runId = ++m_runId;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopFlag = false;
        m_readAnswered = false;
    }
    m_thread = std::thread(&ActionTester::worker, this, runId, std::move(s));
    emit runningChanged(true);
    if (!started.isEmpty())
        emit logLine(started);
    return StartResult::Started;
}

void ActionTester::stop()
{
    if (!m_running)
        return;
    // m_loopCount is the number of cycles begun, not the number finished.
    emit logLine(m_endedText.arg(m_loopCount.load()));
    m_running = false;
    {
        // The flag is set under the mutex before notifying, so a worker about to wait in
        // waitForStop or readPositions cannot miss the wakeup.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopFlag = true;
    }
    m_condition.notify_all();
    emit runningChanged(false);
}

void ActionTester::post(uint64_t runId, std::function<void()> fn)
{
    QMetaObject::invokeMethod(
        this,
        [this, runId, fn = std::move(fn)] {
            // Left over from an earlier test: dropped.
            if (runId == m_runId)
                fn();
        },
        Qt::QueuedConnection);
}

void ActionTester::postLog(uint64_t runId, const QString &text)
{
    post(runId, [this, text] { emit logLine(text); });
}

bool ActionTester::waitForStop(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (ms <= 0)
        return m_stopFlag.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Returns early only on a stop; the worker ignores the result and rechecks m_stopFlag at the
    // top of its loop.
    return m_condition.wait_until(lock, deadline, [this] { return m_stopFlag.load(); });
}

ActionTester::ReadOutcome ActionTester::readPositions(uint64_t runId, std::vector<uint16_t> &positions)
{
    uint64_t seq;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each read gets a new sequence number. A late answer to an earlier read fails the check
        // below and is discarded instead of answering this one.
        seq = ++m_readSeq;
        m_readAnswered = false;
    }
    post(runId, [this, seq] {
        std::vector<uint16_t> read;
        const bool ok = m_reader ? m_reader(read) : false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (seq != m_readSeq)
                return;
            m_readOk = ok;
            m_readPositions = std::move(read);
            m_readAnswered = true;
        }
        m_condition.notify_all();
    });
    std::unique_lock<std::mutex> lock(m_mutex);
    // The only way this wait ends without an answer is a stop.
    m_condition.wait(lock, [this] { return m_stopFlag.load() || m_readAnswered; });
    if (m_stopFlag)
        return ReadOutcome::Stopped;
    // A short answer counts as a failed read; nothing is read past its end.
    if (!m_readOk || m_readPositions.size() < size_t(kJoints))
        return ReadOutcome::Failed;
    positions = m_readPositions;
    return ReadOutcome::Ok;
}

void ActionTester::worker(uint64_t runId, Settings settings)
{
    const size_t n = settings.actions.size();
    size_t stepIndex = 0; // next action; 0 starts a cycle
    size_t i = 0;         // step within the cycle
    int completed = 0;
    // Stopping goes through the object's thread so that stop() emits its signals there; the worker
    // itself returns right after.
    const auto endTest = [this, runId] {
        post(runId, [this] { stop(); });
    };

    while (!m_stopFlag) {
        // Any fault a poll saw since this test started, even one that showed
        // for a single poll between two steps; not one of an earlier test.
        const int fault = m_faults.fault();
        if (fault != 0 || !m_connected.load()) {
            const QString &text = settings.texts.fault;
            postLog(runId, text.contains(QLatin1String("%1")) ? text.arg(fault) : text);
            endTest();
            return;
        }
        // A cycle begins whenever stepIndex wraps to 0. With n = 3 and repeatCount = 2, the first
        // pass sets m_loopCount to 1, the second pass sets it to 2, and the third pass finds 2 >=
        // 2 and ends the test after two cycles.
        if (stepIndex == 0) {
            if (m_loopCount.load() >= settings.repeatCount && !m_infiniteRepeat.load()) {
                postLog(runId, settings.texts.done);
                endTest();
                return;
            }
            ++m_loopCount;
        }
        // The check starts only in the second cycle. From then on, every step first compares the
        // pose reached by the previous step's target against the joints just read.
        if (m_loopCount.load() > 1 && settings.actionCheck) {
            std::vector<uint16_t> positions;
            switch (readPositions(runId, positions)) {
            case ReadOutcome::Stopped:
                return;
            case ReadOutcome::Failed:
                postLog(runId, QStringLiteral("位置读取失败"));
                endTest();
                return;
            case ReadOutcome::Ok:
                break;
            }
            const Action previous = targetPositions();
            for (int k = 0; k < kJoints && size_t(k) < previous.size(); ++k) {
                if (std::abs(int(previous[size_t(k)]) - int(positions[size_t(k)])) > kTolerance)
                    postLog(runId, QStringLiteral("轴%1动作执行未到位 !").arg(k + 1));
            }
        }

        // m_targets is replaced only after the check above has read the previous target.
        const Action &target = settings.actions[stepIndex];
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_targets = target;
        }
        if (!settings.texts.step.isEmpty())
            postLog(runId, settings.texts.step);
        QList<quint16> values;
        for (int k = 0; k < kJoints; ++k)
            values << (size_t(k) < target.size() ? target[size_t(k)] : quint16(0));
        post(runId, [this, values] { emit stepReady(values); });
        // stepIndex already points at the next action, while i still indexes the step just sent.
        // intervalsMs therefore needs at least n entries.
        if (++stepIndex >= n)
            stepIndex = 0;

        // The interval after this step; a stop request ends it at once.
        waitForStop(settings.intervalsMs[i]);

        if (++i == n) {
            ++completed;
            post(runId, [this, completed] { emit cycleCountChanged(completed); });
            i = 0;
        }
        waitForStop(settings.stepPauseMs);
    }
}
