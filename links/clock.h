#pragma once
// The clock for long waits and watchdogs: a steady clock by default; tests
// install a clock they advance by hand. Never wall time.

#include <QtGlobal>
#include <atomic>

namespace tavro {

class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds of a steady clock; only differences are meaningful.
    virtual qint64 nowMs() const = 0;

    // The clock in use; never null.
    static Clock *instance();
    // Installs a clock (not owned); nullptr restores the steady clock.
    static void setInstance(Clock *clock);
};

// Installs a clock (not owned) for its lifetime and restores the previous
// one after; for tests.
class ScopedClock
{
public:
    explicit ScopedClock(Clock &clock) : m_previous(Clock::instance()) { Clock::setInstance(&clock); }
    ~ScopedClock() { Clock::setInstance(m_previous); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

private:
    Clock *m_previous;
};

// A clock that only moves when told to; for tests.
class ManualClock : public Clock
{
public:
    explicit ManualClock(qint64 startMs = 1000000) : m_now(startMs) {}
    qint64 nowMs() const override { return m_now.load(); }
    void advance(qint64 ms) { m_now += ms; }

private:
    std::atomic<qint64> m_now;
};

} // namespace tavro
