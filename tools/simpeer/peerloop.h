#pragma once
// The thread and the timed output queue of a simulated peer, shared by the
// simulated hands and instruments.
//
// A peer derives from PeerLoop<Item>, where Item is what it sends: bytes on
// a pseudo-terminal, frames on a simulated CAN bus. Its thread waits in
// poll() on the peer's input descriptor (if it has one) and on a wake-up
// pipe, until input arrives, someone calls wake(), or the next queued item or
// tick falls due. Each turn of the thread
//   1. calls onTickLocked(now): what the peer produces by itself (a stream,
//      periodic reports) is queued there;
//   2. hands every item that is due to deliverLocked(), earliest first;
//   3. notifies m_changed, so that waiters on the peer's state look again;
// all with m_mutex held; then, without the lock, it polls and calls
// onReadable() when the input descriptor has data.
//
// m_mutex is the peer's one lock: derived classes guard their state with it.
// Contract: the derived constructor calls startLoop() once it is fully
// built, and the derived destructor calls stopLoop() first of all, so that
// no hook runs on a half-built or half-destroyed peer. stopLoop() wakes the
// thread at once and joins it; it is idempotent and is never called from the
// peer's own thread (no hook may call it).
//
// A peer that answers requests derives from RecordingPeerLoop instead: it
// adds the record of the requests that arrived, with the same accessors for
// every peer.

#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace simpeer {

using Clock = std::chrono::steady_clock;

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final
// XOR), the check of the hand's serial frames and of its firmware blocks.
quint16 crc16Xmodem(const void *data, std::size_t length);

// A simulated peer stands for a device of its own, which a busy host does
// not slow down: the calling thread asks to be scheduled ahead of ordinary
// threads. Best effort: where the system does not allow it, nothing changes.
void raiseThreadPriority();

// Items waiting to leave a peer, each with the time it falls due.
template<typename Item>
class TimedQueue
{
public:
    // Queued by due time: an item due earlier overtakes those due later (a
    // late answer is overtaken by a prompt one); items due at the same time
    // leave in the order they were queued.
    void push(Clock::time_point due, Item item)
    {
        auto at = std::find_if(m_items.begin(), m_items.end(),
                               [&](const Entry &e) { return e.due > due; });
        m_items.insert(at, Entry{due, std::move(item)});
    }
    // Queued behind everything already queued: it leaves at `due` or right
    // after the item before it, whichever is later (a byte stream is never
    // reordered).
    void append(Clock::time_point due, Item item)
    {
        if (!m_items.empty())
            due = std::max(due, m_items.back().due);
        m_items.push_back(Entry{due, std::move(item)});
    }

    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }
    void clear() { m_items.clear(); }
    // The earliest due time; the queue must not be empty.
    Clock::time_point nextDue() const { return m_items.front().due; }
    Item &front() { return m_items.front().item; }
    void pop() { m_items.pop_front(); }

    template<typename F>
    void forEach(F &&f) const
    {
        for (const Entry &e : m_items)
            f(e.item);
    }

private:
    struct Entry
    {
        Clock::time_point due;
        Item item;
    };
    std::deque<Entry> m_items;
};

template<typename Item>
class PeerLoop
{
public:
    PeerLoop(const PeerLoop &) = delete;
    PeerLoop &operator=(const PeerLoop &) = delete;

    virtual ~PeerLoop()
    {
        stopLoop();
        if (m_wakeRead >= 0)
            ::close(m_wakeRead);
        if (m_wakeWrite >= 0)
            ::close(m_wakeWrite);
    }

protected:
    enum class Delivery {
        Done,    // the item left (or was dropped for good)
        Blocked, // the line takes no more now: the item keeps what is left
                 // and the loop waits until the input descriptor is writable
    };

    PeerLoop()
    {
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            m_wakeRead = fds[0];
            m_wakeWrite = fds[1];
        }
    }

    // ---- hooks, called on the peer's thread
    // Hands one due item to its line; with m_mutex held.
    virtual Delivery deliverLocked(Item &item) = 0;
    // Queues what the peer produces by itself up to `now` and returns when it
    // wants its next turn (none: only input, wake() or the queue wake it).
    virtual std::optional<Clock::time_point> onTickLocked(Clock::time_point) { return std::nullopt; }
    // The input descriptor has data; called without m_mutex.
    virtual void onReadable() {}

    // ---- control
    bool wakeReady() const { return m_wakeRead >= 0; }
    bool loopRunning() const { return m_thread.joinable(); }
    void startLoop()
    {
        if (m_wakeRead < 0 || m_thread.joinable() || m_stop)
            return;
        m_thread = std::thread([this] { run(); });
    }
    void stopLoop()
    {
        m_stop = true;
        wake();
        if (m_thread.joinable())
            m_thread.join();
    }
    // Makes the thread take a turn now (after queueing, after a change of
    // what onTickLocked produces). Safe from any thread, with or without the lock.
    void wake()
    {
        if (m_wakeWrite >= 0) {
            const char c = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &c, 1);
        }
    }
    // The descriptor polled for input (-1: none); with m_mutex held. Taken
    // up at the next turn.
    void setInputFdLocked(int fd) { m_inputFd = fd; }

    // ---- the output queue, with m_mutex held; wake() afterwards when the
    // caller is not the peer's thread
    void queueLocked(Clock::time_point due, Item item) { m_output.push(due, std::move(item)); }
    void appendLocked(Clock::time_point due, Item item) { m_output.append(due, std::move(item)); }
    TimedQueue<Item> &outputLocked() { return m_output; }
    const TimedQueue<Item> &outputLocked() const { return m_output; }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;

private:
    void run()
    {
        raiseThreadPriority();
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            const auto now = Clock::now();
            std::optional<Clock::time_point> wakeAt = onTickLocked(now);
            bool blocked = false;
            while (!m_stop && !m_output.empty() && m_output.nextDue() <= now) {
                if (deliverLocked(m_output.front()) == Delivery::Blocked) {
                    blocked = true;
                    break;
                }
                m_output.pop();
            }
            if (!m_output.empty() && !blocked)
                wakeAt = wakeAt ? std::min(*wakeAt, m_output.nextDue()) : m_output.nextDue();
            m_changed.notify_all();
            if (m_stop)
                break;

            int timeoutMs = -1;
            if (wakeAt) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - Clock::now());
                timeoutMs = int(std::clamp<long long>(left.count(), 0, 24 * 3600 * 1000));
            }
            const int input = m_inputFd;
            // A blocked line with no descriptor to wait on is tried again soon.
            if (blocked && input < 0)
                timeoutMs = 1;
            pollfd fds[2] = {{m_wakeRead, POLLIN, 0},
                             {input, short(POLLIN | (blocked ? POLLOUT : 0)), 0}};
            lock.unlock();
            const int ready = ::poll(fds, input >= 0 ? 2 : 1, timeoutMs);
            if (ready > 0 && (fds[0].revents & POLLIN)) {
                char buf[256];
                while (::read(m_wakeRead, buf, sizeof buf) > 0) {
                }
            }
            if (ready > 0 && input >= 0) {
                if (fds[1].revents & POLLIN) {
                    onReadable();
                } else if (fds[1].revents & (POLLHUP | POLLERR)) {
                    // Nobody holds the other end: pause instead of spinning,
                    // but wake at once on a stop.
                    pollfd w{m_wakeRead, POLLIN, 0};
                    ::poll(&w, 1, 10);
                }
            }
            lock.lock();
        }
        m_changed.notify_all();
    }

    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    int m_inputFd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    TimedQueue<Item> m_output;
};

// A peer loop that records the requests it receives. Request is the peer's
// record of one request; Command names its command byte. The record keeps
// the newest kRequestLogLimit requests, so a peer left running for days keeps
// a bounded memory; counts and the last request of a command describe what
// the record holds. All public members are thread-safe.
constexpr int kRequestLogLimit = 100000;

template<typename Item, typename Request, quint8 Request::*Command>
class RecordingPeerLoop : public PeerLoop<Item>
{
public:
    QList<Request> requests() const
    {
        std::lock_guard<std::mutex> lock(this->m_mutex);
        return QList<Request>(m_log.begin(), m_log.end());
    }
    QList<Request> requests(quint8 command) const
    {
        std::lock_guard<std::mutex> lock(this->m_mutex);
        QList<Request> out;
        if (m_count[command] == 0)
            return out;
        for (const Request &r : m_log)
            if (r.*Command == command)
                out.append(r);
        return out;
    }
    int requestCount(quint8 command) const
    {
        std::lock_guard<std::mutex> lock(this->m_mutex);
        return m_count[command];
    }
    std::optional<Request> lastRequest(quint8 command) const
    {
        std::lock_guard<std::mutex> lock(this->m_mutex);
        return m_last[command];
    }
    // Forgets every request recorded so far (and what the peer keeps beside
    // them: see clearRecordsLocked).
    void clearRequests()
    {
        std::lock_guard<std::mutex> lock(this->m_mutex);
        m_log.clear();
        m_count.fill(0);
        m_last.fill(std::nullopt);
        clearRecordsLocked();
    }
    // True once at least `count` requests of the command are recorded
    // (since the last clearRequests), false after timeoutMs.
    bool waitForRequest(quint8 command, int timeoutMs, int count = 1) const
    {
        std::unique_lock<std::mutex> lock(this->m_mutex);
        return this->m_changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                                        [&] { return m_count[command] >= count; });
    }

protected:
    RecordingPeerLoop() = default;

    // Records a request and wakes the waiters; with m_mutex held. Beyond the
    // limit the oldest request goes.
    void recordRequestLocked(const Request &request)
    {
        const quint8 command = request.*Command;
        m_log.push_back(request);
        ++m_count[command];
        m_last[command] = request;
        if (m_log.size() > std::size_t(kRequestLogLimit)) {
            const quint8 oldest = m_log.front().*Command;
            m_log.pop_front();
            // The newest request of a command goes last of all its kind.
            if (--m_count[oldest] == 0)
                m_last[oldest].reset();
        }
        this->m_changed.notify_all();
    }
    // What clearRequests also forgets, beside the requests; with m_mutex held.
    virtual void clearRecordsLocked() {}

private:
    std::deque<Request> m_log;
    std::array<int, 256> m_count{};
    std::array<std::optional<Request>, 256> m_last{};
};

} // namespace simpeer
