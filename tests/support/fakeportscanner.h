#pragma once
// A stand-in for the system's serial ports, for tavro::ScopedPortScanner: it
// answers `names` (changed with set()) and counts its calls; the deepest
// nesting of calls shows whether two scans ever overlapped. Its probe
// answers what setProbe() gave it and counts its calls.

#include "links/portnames.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

struct FakeSystemPorts
{
    std::atomic<int> calls{0};
    std::atomic<int> deepest{0};
    std::atomic<int> holdMs{0}; // how long each scan takes
    std::atomic<int> probes{0};

    tavro::PortNames::Scanner scanner()
    {
        return [this] {
            const int depth = ++m_inside;
            int seen = deepest.load();
            while (depth > seen && !deepest.compare_exchange_weak(seen, depth)) {
            }
            ++calls;
            if (holdMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(holdMs.load()));
            QStringList copy;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                copy = m_names;
            }
            --m_inside;
            return copy;
        };
    }
    void set(const QStringList &names)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_names = names;
    }
    tavro::PortNames::Probe probe()
    {
        return [this] {
            ++probes;
            const std::lock_guard<std::mutex> lock(m_mutex);
            return m_probe;
        };
    }
    void setProbe(const QStringList &answer)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_probe = answer;
    }

private:
    std::mutex m_mutex;
    QStringList m_names{QStringLiteral("ttyFAKE0"), QStringLiteral("ttyFAKE1")};
    QStringList m_probe{QStringLiteral("ttyFAKE0"), QStringLiteral("ttyFAKE1"), QStringLiteral("null")};
    std::atomic<int> m_inside{0};
};
