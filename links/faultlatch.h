#pragma once
// The fault a running test stops on. A page's poll refreshes the hand's fault
// code every tick, while a tester looks at it only at its step boundaries; a
// fault that shows for a single poll between two steps would slip through.
// The latch keeps the first non-zero code the poll saw since the test began.
//
// see() and rearm() run in the owner's thread (the poll's); fault() may be
// read from any thread (the tester's worker).

#include <atomic>

namespace tavro {

class FaultLatch
{
public:
    // A poll saw `code` (the hand's fault word; 0 for no fault).
    void see(int code)
    {
        m_current.store(code);
        int none = 0;
        if (code != 0)
            m_latched.compare_exchange_strong(none, code);
    }

    // A test starts: faults that have gone are forgotten, so an old fault no
    // longer blocks every later test; one the hand still reports stays.
    void rearm() { m_latched.store(m_current.load()); }

    // The code to stop on: the first non-zero code seen since rearm(), or 0.
    int fault() const { return m_latched.load(); }

    // The code the latest poll saw.
    int current() const { return m_current.load(); }

private:
    std::atomic<int> m_current{0};
    std::atomic<int> m_latched{0};
};

} // namespace tavro
