#pragma once
// The worker threads of the test station's tests, owned by the station page.
//
// Every test sequence, watchdog and monitor of the station runs on a thread
// started here. The owner starts them (start()), and closes the whole set
// once, before anything its workers read is destroyed (close()): that raises
// one page-wide stop, wakes every wait of every worker at once and joins
// every thread. A thread whose body has returned is joined by the next
// start(), so handles never pile up and no thread is ever reused unjoined.
//
// Workers wait only through wait() and waitUntil(). Their durations are the
// product's nominal ones and pass through tavro::TimeScale, so tests run
// the slow paths in milliseconds. All waits share one lock and one
// condition: a page-wide stop, the stop of a run and a change made through
// update() all wake every waiter, and each waiter checks what concerns it.
//
// A run of a test has its own stop request (newRun(), requestStop()). A run
// is an object of its own, so a stop meant for a run that has ended can never
// reach the next run of the same test: that one holds a fresh request. The
// threads started for a run can be asked about and joined on their own
// (isRunning(), join()), for a test that keeps one worker at a time. A run
// may be made under another (newRun(parent)): a stop of the parent stops
// every run under it, so one stop reaches all the tests that share a thing
// (the hand link), while each keeps its own.
//
// Rules for a worker body:
//  - after every wait that returned false, return without emitting anything
//    further when closing() is true (the page is going away);
//  - never make a blocking call into the owner's thread: the owner may be
//    joining the worker. Report through queued signals or queued calls;
//  - read shared state only under that state's own lock, and hold no lock
//    across a wait.

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class StationThreads
{
public:
    // The stop request of one run of a test.
    class Run
    {
    public:
        // Distinct for every run made by the same StationThreads, counting from 1.
        uint64_t id() const { return m_id; }
        // Its own stop, or its parent's.
        bool stopRequested() const { return m_stop.load() || (m_parent && m_parent->stopRequested()); }

    private:
        friend class StationThreads;
        Run(uint64_t id, std::shared_ptr<const Run> parent) : m_id(id), m_parent(std::move(parent)) {}
        const uint64_t m_id;
        const std::shared_ptr<const Run> m_parent;
        std::atomic<bool> m_stop{false};
    };
    using RunHandle = std::shared_ptr<Run>;

    // The longest wait, in milliseconds after scaling; longer waits are cut
    // to it (a year: far beyond any test, well inside the steady clock).
    static constexpr qint64 kLongestWaitMs = 365LL * 24 * 3600 * 1000;

    StationThreads() = default;
    // Closes: no thread outlives this object.
    ~StationThreads();
    StationThreads(const StationThreads &) = delete;
    StationThreads &operator=(const StationThreads &) = delete;

    // A new run with its stop request clear; under `parent` when one is
    // given (a parent that is stopped already gives a stopped run).
    RunHandle newRun(const RunHandle &parent = {});
    // Asks the run to stop and wakes every wait; a null handle does nothing.
    void requestStop(const RunHandle &run);

    // Runs `body` on a new thread owned by this object, counted as a thread
    // of `run` when one is given; threads whose body has returned are joined
    // first. Called by the owner's thread. Refused (false, nothing started)
    // once close() has begun.
    bool start(std::function<void()> body, const RunHandle &run = {});
    // A thread started for `run` has not finished its body yet.
    bool isRunning(const RunHandle &run) const;
    // Joins the threads started for `run` (the owner's thread only). Blocks
    // for as long as their bodies still run: ask the run to stop first, and
    // mind waits that its stop does not cut short.
    void join(const RunHandle &run);

    // Waits `nominalMs` milliseconds of the product (scaled by
    // tavro::TimeScale; 0 or less does not wait) unless a stop comes first:
    // the page-wide one always, the run's when `run` is given. True when the
    // time ran out, false when a stop ended the wait (or was already there).
    bool wait(qint64 nominalMs, const RunHandle &run = {}) const;
    // Waits until `ready` holds, for `nominalMs` at most (negative: without a
    // time limit), ended by the same stops as wait(). `ready` runs under the
    // shared lock, so it must be quick and take no other lock that an
    // update() caller may hold. True when `ready` held, false on timeout or stop.
    bool waitUntil(const std::function<bool()> &ready, qint64 nominalMs, const RunHandle &run = {}) const;
    // Runs `change` under the shared lock, then wakes every wait, so that a
    // waitUntil() reading what `change` wrote cannot miss it.
    void update(const std::function<void()> &change);

    // The page-wide stop has been raised.
    bool closing() const { return m_closing.load(); }
    // The page-wide stop or the run's own has been raised.
    bool stopped(const RunHandle &run) const;

    // Raises the page-wide stop, wakes every wait and joins every thread.
    // Called by the owner's thread, never by one of the workers. Further
    // calls do nothing.
    void close();

    // Threads started and not yet joined.
    int threadCount() const;

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        uint64_t runId = 0; // 0: started for no run
    };

    bool stopRequestedLocked(const Run *run) const;
    void reapFinished();

    mutable std::mutex m_mutex; // the shared lock of every wait
    mutable std::condition_variable m_condition;
    std::atomic<bool> m_closing{false};
    uint64_t m_lastRunId = 0;   // under m_mutex

    mutable std::mutex m_workersMutex; // guards m_workers
    std::list<Worker> m_workers;
};
