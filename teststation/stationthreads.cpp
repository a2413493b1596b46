/*
 * Runs the station's worker threads and the waits they use. Every wait shares one mutex and one
 * condition variable. Run stop flags, the page-wide closing flag and update() changes are all set
 * under that mutex and followed by notify_all, so any waiter that rechecks its predicate under the
 * same lock sees them. Worker threads live in a list under a second mutex. Each worker carries a
 * shared done flag, set when its body returns, which lets start() reap finished threads and
 * isRunning() tell live ones apart. close() raises the closing flag, wakes every waiter, then
 * takes the whole list and joins it outside the lock.
 */
#include "teststation/stationthreads.h"

#include "links/timescale.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace {

// The nominal time is scaled, then capped at kLongestWaitMs so that now() plus the duration cannot
// overflow the steady clock; a very large nominal value waits one year at most.
std::chrono::steady_clock::time_point deadlineAfter(qint64 nominalMs)
{
    const qint64 ms = std::min(tavro::TimeScale::scaledMs(nominalMs), StationThreads::kLongestWaitMs);
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

} // namespace

StationThreads::~StationThreads()
{
    close();
}

StationThreads::RunHandle StationThreads::newRun(const RunHandle &parent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The id is incremented under m_mutex, so concurrent calls get distinct ids and the first run
    // gets 1; Run's constructor is private, so runs are made only here.
    return RunHandle(new Run(++m_lastRunId, parent));
}

void StationThreads::requestStop(const RunHandle &run)
{
    if (!run)
        return;
    {
        // Set under the shared lock: a waiter between its check and its
        // sleep cannot miss the request.
        std::lock_guard<std::mutex> lock(m_mutex);
        run->m_stop = true;
    }
    // Notified after the lock is released; each waiter wakes and rechecks its own predicate, so
    // waking all of them is harmless.
    m_condition.notify_all();
}

bool StationThreads::stopRequestedLocked(const Run *run) const
{
    // The caller must hold m_mutex; requestStop() and close() write under the same lock, so the
    // check cannot fall between a write and its notify.
    return m_closing.load() || (run && run->stopRequested());
}

bool StationThreads::stopped(const RunHandle &run) const
{
    return m_closing.load() || (run && run->stopRequested());
}

bool StationThreads::wait(qint64 nominalMs, const RunHandle &run) const
{
    const Run *r = run.get();
    std::unique_lock<std::mutex> lock(m_mutex);
    // With no time to wait, no sleep happens at all: the call only reports whether a stop is
    // already raised.
    if (nominalMs <= 0)
        return !stopRequestedLocked(r);
    // wait_until with a predicate rechecks on spurious wakeups and returns the predicate's value,
    // so true here means a stop ended the wait.
    const bool stop = m_condition.wait_until(lock, deadlineAfter(nominalMs), [&] { return stopRequestedLocked(r); });
    return !stop;
}

bool StationThreads::waitUntil(const std::function<bool()> &ready, qint64 nominalMs, const RunHandle &run) const
{
    const Run *r = run.get();
    const auto done = [&] { return stopRequestedLocked(r) || ready(); };
    std::unique_lock<std::mutex> lock(m_mutex);
    // A negative time waits without limit, ended only by a stop or by ready holding.
    if (nominalMs < 0)
        m_condition.wait(lock, done);
    else
        m_condition.wait_until(lock, deadlineAfter(nominalMs), done);
    // The result is recomputed rather than taken from the wait, so a timeout is told apart from
    // ready; a stop wins even when ready also holds.
    return !stopRequestedLocked(r) && ready();
}

void StationThreads::update(const std::function<void()> &change)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // change runs under the waiters' lock, so no waitUntil() can evaluate ready between this
        // write and the notify that follows.
        change();
    }
    m_condition.notify_all();
}

void StationThreads::reapFinished()
{
    std::lock_guard<std::mutex> lock(m_workersMutex);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done->load()) {
            // The body has returned; the join only waits for the thread's exit.
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

bool StationThreads::start(std::function<void()> body, const RunHandle &run)
{
    if (m_closing.load())
        return false;
    // Reaping before each start keeps the list from growing with finished threads.
    reapFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> lock(m_workersMutex);
    // The lambda holds its own copy of done, so the flag outlives the Worker entry even after that
    // entry is erased.
    m_workers.push_back(Worker{std::thread([body = std::move(body), done] {
                                   body();
                                   done->store(true);
                               }),
                               done, run ? run->id() : 0});
    return true;
}

bool StationThreads::isRunning(const RunHandle &run) const
{
    if (!run)
        return false;
    std::lock_guard<std::mutex> lock(m_workersMutex);
    for (const Worker &w : m_workers) {
        // Threads whose body has returned but have not yet been reaped do not count as running.
        if (w.runId == run->id() && !w.done->load())
            return true;
    }
    return false;
}

void StationThreads::join(const RunHandle &run)
{
    if (!run)
        return;
    std::list<Worker> ofRun;
    {
        std::lock_guard<std::mutex> lock(m_workersMutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            // next is taken first because splice moves the node into ofRun, which leaves it no
            // longer a valid step through m_workers.
            auto next = std::next(it);
            if (it->runId == run->id())
                ofRun.splice(ofRun.end(), m_workers, it);
            it = next;
        }
    }
    // Joined outside the lock: the other threads go on being counted and
    // reaped meanwhile.
    for (Worker &w : ofRun)
        w.thread.join();
}

void StationThreads::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_condition.notify_all();

    std::list<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(m_workersMutex);
        // Swapping under the lock empties the list; later start() calls are refused because
        // m_closing is already set.
        workers.swap(m_workers);
    }
    for (Worker &w : workers) {
        if (w.thread.joinable())
            w.thread.join();
    }
}

int StationThreads::threadCount() const
{
    std::lock_guard<std::mutex> lock(m_workersMutex);
    // This count includes threads that have finished their body but have not yet been reaped by
    // start().
    return int(m_workers.size());
}
