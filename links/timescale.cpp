/*
 * Holds one process-wide atomic factor; scaledMs multiplies positive durations by it, and
 * setFactor replaces zero, negative or non-finite factors with 1.
 */
#include "links/timescale.h"

#include <atomic>
#include <cmath>

namespace tavro {
namespace {
std::atomic<double> g_factor{1.0};
}

qint64 TimeScale::scaledMs(qint64 ms)
{
    if (ms <= 0)
        return 0;
    const qint64 scaled = std::llround(double(ms) * g_factor.load());
    return scaled < 1 ? 1 : scaled;
}

double TimeScale::factor()
{
    return g_factor.load();
}

void TimeScale::setFactor(double factor)
{
    g_factor.store(factor > 0 && std::isfinite(factor) ? factor : 1.0);
}

} // namespace tavro
