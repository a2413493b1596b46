#include "links/portnames.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavro {
namespace {

QStringList systemPorts()
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names << info.portName();
    return names;
}

// A serial port that comes or goes adds or removes a node in /dev; listing
// its names costs a fraction of a scan. No probe where there is no /dev.
PortNames::Probe systemProbe()
{
    if (!QFileInfo(QStringLiteral("/dev")).isDir())
        return {};
    return PortNames::deviceProbe(QStringLiteral("/dev"));
}

struct Scanning
{
    std::mutex mutex; // guards every field below but `oneScan`
    std::condition_variable wake;
    QStringList extra;
    QStringList system;             // of the last scan
    QStringList probed;             // the probe's answer taken just before it
    bool scanned = false;           // `system` holds a scan of the current scanner
    quint64 scans = 0;              // ended
    quint64 scansBegun = 0;
    PortNames::Scanner scanner;     // empty: the system's serial ports
    PortNames::Probe probe = systemProbe();
    quint64 scannerEpoch = 0;       // bumped by every setScanner()
    int intervalMs = PortNames::kScanIntervalMs;
    bool rescanAsked = false;
    bool retimed = false;           // a new scanner: wait anew
    QThread *thread = nullptr;
    quint64 runningId = 0;          // the thread that may run; 0: none
    quint64 lastId = 0;
    bool postRoutineAdded = false;

    std::mutex oneScan; // held for the whole of a scan: scans never overlap

    ~Scanning() { stop(); }

    // One scan with the current scanner. With `onlyIfUnscanned`, nothing is
    // done when another caller has scanned meanwhile.
    void scan(bool onlyIfUnscanned)
    {
        const std::lock_guard<std::mutex> one(oneScan);
        PortNames::Scanner lister;
        PortNames::Probe prober;
        quint64 epoch = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (onlyIfUnscanned && scanned)
                return;
            lister = scanner;
            prober = probe;
            epoch = scannerEpoch;
            ++scansBegun;
        }
        // Probed first: a port that comes during the scan changes the next probe.
        const QStringList before = prober ? prober() : QStringList();
        const QStringList names = lister ? lister() : systemPorts();
        const std::lock_guard<std::mutex> lock(mutex);
        ++scans;
        // A scan of a scanner replaced meanwhile is not what anyone asks for.
        if (epoch == scannerEpoch) {
            system = names;
            probed = before;
            scanned = true;
        }
    }

    enum class Probed { Unchanged, Changed, NoProbe, Unscanned };

    // What the probe tells since the last scan of the current scanner.
    Probed probeNow()
    {
        PortNames::Probe prober;
        quint64 epoch = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!scanned)
                return Probed::Unscanned;
            if (!probe)
                return Probed::NoProbe;
            prober = probe;
            epoch = scannerEpoch;
        }
        const QStringList now = prober();
        const std::lock_guard<std::mutex> lock(mutex);
        if (epoch != scannerEpoch || !scanned)
            return Probed::Unscanned;
        return now == probed ? Probed::Unchanged : Probed::Changed;
    }

    void loop(quint64 id)
    {
        // A device's node may show before the system has it ready: a change
        // is scanned again at the next tick, and every minute brings a scan
        // whatever the probe says.
        constexpr auto kFullScanEvery = std::chrono::minutes(1);
        bool settling = false;
        auto lastScan = std::chrono::steady_clock::now();
        for (;;) {
            bool asked = false;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait_for(lock, std::chrono::milliseconds(intervalMs),
                              [&] { return runningId != id || rescanAsked || retimed; });
                if (runningId != id)
                    return;
                if (retimed) {
                    // A new scanner (also one set during the last scan): its
                    // interval from now on, nothing left to settle.
                    retimed = false;
                    settling = false;
                    if (!rescanAsked)
                        continue;
                }
                asked = rescanAsked;
                rescanAsked = false;
            }
            const Probed seen = asked ? Probed::NoProbe : probeNow();
            if (seen == Probed::Unchanged && !settling && std::chrono::steady_clock::now() - lastScan < kFullScanEvery)
                continue;
            settling = seen == Probed::Changed;
            // Nothing scanned yet: a reader may be making the first scan now.
            scan(seen == Probed::Unscanned);
            lastScan = std::chrono::steady_clock::now();
        }
    }

    // Caller holds `mutex`.
    void startLocked()
    {
        if (thread)
            return;
        const quint64 id = ++lastId;
        runningId = id;
        thread = QThread::create([this, id] { loop(id); });
        thread->setObjectName(QStringLiteral("tavro-ports"));
        thread->start(QThread::LowPriority);
        if (!postRoutineAdded && QCoreApplication::instance()) {
            postRoutineAdded = true;
            qAddPostRoutine(&PortNames::shutdown);
        }
    }

    void stop()
    {
        QThread *ending = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ending = thread;
            thread = nullptr;
            runningId = 0;
            postRoutineAdded = false;
        }
        wake.notify_all();
        if (ending) {
            ending->wait();
            delete ending;
        }
    }
};

Scanning &scanning()
{
    static Scanning s;
    return s;
}

} // namespace

QStringList PortNames::available()
{
    Scanning &s = scanning();
    bool scanned = false;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        scanned = s.scanned;
    }
    if (!scanned)
        s.scan(true);

    const std::lock_guard<std::mutex> lock(s.mutex);
    s.startLocked();
    QStringList names = s.system;
    for (const QString &n : std::as_const(s.extra))
        if (!names.contains(n))
            names << n;
    return names;
}

void PortNames::addExtra(const QStringList &names)
{
    Scanning &s = scanning();
    const std::lock_guard<std::mutex> lock(s.mutex);
    for (const QString &n : names)
        if (!s.extra.contains(n))
            s.extra << n;
}

void PortNames::clearExtra()
{
    Scanning &s = scanning();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.extra.clear();
}

QStringList PortNames::extra()
{
    Scanning &s = scanning();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.extra;
}

quint64 PortNames::rescan()
{
    Scanning &s = scanning();
    quint64 ticket = 0;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.rescanAsked = true;
        // Scans never overlap and end in the order they began: once this many
        // have ended, one that began after this request is among them.
        ticket = s.scansBegun + 1;
    }
    s.wake.notify_all();
    return ticket;
}

PortNames::Probe PortNames::deviceProbe(const QString &folder)
{
    return [folder] {
        // Every kind of entry: a serial adapter's node is a character device,
        // which a plain listing (files, folders, links) leaves out. Only the
        // names are read; the kind comes with the name where the system gives
        // it, so no entry but a link is looked at.
        QStringList names;
        QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        while (it.hasNext())
            names << it.next();
        names.sort();
        return names;
    };
}

quint64 PortNames::scanCount()
{
    Scanning &s = scanning();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.scans;
}

void PortNames::setScanner(Scanner scanner, int intervalMs, Probe probe)
{
    Scanning &s = scanning();
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.probe = scanner ? std::move(probe) : systemProbe();
        s.scanner = std::move(scanner);
        s.probed.clear();
        ++s.scannerEpoch;
        s.scanned = false;
        s.system.clear();
        s.intervalMs = std::max(1, intervalMs);
        s.retimed = true;
        s.rescanAsked = false;
    }
    s.wake.notify_all();
    // A scan of the old scanner still under way ends before this returns:
    // whatever that scanner uses may go once it is replaced.
    const std::lock_guard<std::mutex> drained(s.oneScan);
}

void PortNames::shutdown()
{
    scanning().stop();
}

ScopedExtraPortNames::ScopedExtraPortNames(const QStringList &names)
    : m_previous(PortNames::extra())
{
    PortNames::addExtra(names);
}

ScopedExtraPortNames::~ScopedExtraPortNames()
{
    Scanning &s = scanning();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.extra = m_previous;
}

ScopedPortScanner::ScopedPortScanner(PortNames::Scanner scanner, int intervalMs, PortNames::Probe probe)
{
    PortNames::setScanner(std::move(scanner), intervalMs, std::move(probe));
}

ScopedPortScanner::~ScopedPortScanner()
{
    PortNames::setScanner({});
}

} // namespace tavro
