#pragma once
// The one time scale of long procedures (firmware upgrades, aging runs,
// station tests). Such a procedure writes its delays and timeouts in the
// product's own durations and passes each through TimeScale::scaled(); the
// product runs at factor 1, tests shrink the factor so that retry and timeout
// paths take milliseconds. Only durations of procedures go through here: the
// poll periods of pages and the 100 ms reply wait of the controller do not.

#include <QtGlobal>
#include <chrono>

namespace tavro {

class TimeScale
{
public:
    // The duration to wait for a nominal one of `ms` milliseconds: ms times
    // the factor, rounded, never below 1 ms for a positive nominal duration
    // (so a scaled wait still yields), 0 for zero or negative ones.
    static qint64 scaledMs(qint64 ms);
    static std::chrono::milliseconds scaled(qint64 ms) { return std::chrono::milliseconds(scaledMs(ms)); }

    static double factor();
    // Sets the factor (thread-safe); values that are not positive restore 1.
    static void setFactor(double factor);
};

// Sets the factor for its lifetime and restores the previous one after.
class ScopedTimeScale
{
public:
    explicit ScopedTimeScale(double factor) : m_previous(TimeScale::factor()) { TimeScale::setFactor(factor); }
    ~ScopedTimeScale() { TimeScale::setFactor(m_previous); }
    ScopedTimeScale(const ScopedTimeScale &) = delete;
    ScopedTimeScale &operator=(const ScopedTimeScale &) = delete;

private:
    double m_previous;
};

} // namespace tavro
