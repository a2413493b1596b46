/*
 * A process-wide clock pointer, steady by default, swapped by setInstance and read by instance.
 */
#include "links/clock.h"

#include <chrono>

namespace tavro {
namespace {

class SteadyClock : public Clock
{
public:
    qint64 nowMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

SteadyClock g_steady;
std::atomic<Clock *> g_clock{&g_steady};

} // namespace

Clock *Clock::instance()
{
    return g_clock.load();
}

void Clock::setInstance(Clock *clock)
{
    // A null clock restores the steady default, so instance() never yields null.
    g_clock.store(clock ? clock : &g_steady);
}

} // namespace tavro
