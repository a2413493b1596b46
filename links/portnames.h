#pragma once
// The one place pages get serial port names from: the system's ports
// followed by extra names that tests and the simulator launcher add
// (pseudo-terminals, which QSerialPortInfo never lists).
//
// Listing the system's ports is slow (tens of milliseconds of file and udev
// work), and every page and aging station asks about once a second while it
// is disconnected. So one scanning thread keeps the list and everyone reads
// its last one: available() never waits for a scan, except the very first
// one of the process (or the first after setScanner()), which the caller
// makes itself. Scans never overlap, whoever makes them. Extra names are not
// scanned: they show in available() as soon as they are added.
//
// The thread looks about once a second whether the ports may have changed,
// through a cheap probe (where the system has /dev: the names of all its
// entries, device nodes included, since a port that comes or goes adds or
// removes a node there), and scans when the
// probe changed, once more at the tick after (a new device may not be ready
// at once), at least once a minute, and at once when rescan() asks. Without
// a probe it scans at every tick.
//
// The scanning thread starts with the first available() and is joined when
// the application object goes (and at exit without one); it only stores its
// list under a lock and never calls into another thread.

#include <QString>
#include <QStringList>

#include <functional>

namespace tavro {

class PortNames
{
public:
    // Lists the system's port names; runs on the scanning thread.
    using Scanner = std::function<QStringList()>;
    // Answers something that changes whenever the ports may have changed.
    using Probe = std::function<QStringList()>;
    static constexpr int kScanIntervalMs = 1000;

    // The system's port names of the last scan, then the extra names not
    // already among them.
    static QStringList available();
    static void addExtra(const QStringList &names);
    static void clearExtra();
    // The extra names, in the order they were added.
    static QStringList extra();

    // Asks the scanning thread for a scan now; returns at once. Once
    // scanCount() reaches the number returned, available() holds the list of
    // a scan that began after this call.
    static quint64 rescan();
    // Scans made so far in this process, by any thread.
    static quint64 scanCount();
    // A probe that answers the names of every entry in `folder` (device
    // nodes, pipes and links included), sorted; the system's probe is the one
    // of /dev.
    static Probe deviceProbe(const QString &folder);
    // Replaces the system's list (tests): `scanner` lists the ports (empty:
    // the system's serial ports, with their probe), ticking every
    // `intervalMs`, scanning when `probe` tells of a change (no probe: at
    // every tick). The last list is forgotten, so the next available() scans
    // with the new scanner; a scan of the old one still under way is
    // discarded, and has ended when this returns.
    static void setScanner(Scanner scanner, int intervalMs = kScanIntervalMs, Probe probe = {});
    // Stops the scanning thread and waits for it; a later available()
    // starts it again. Called when the application object is destroyed.
    static void shutdown();
};

// Adds extra names for its lifetime; afterwards the extra names are those
// from before (tests).
class ScopedExtraPortNames
{
public:
    explicit ScopedExtraPortNames(const QStringList &names);
    ~ScopedExtraPortNames();
    ScopedExtraPortNames(const ScopedExtraPortNames &) = delete;
    ScopedExtraPortNames &operator=(const ScopedExtraPortNames &) = delete;

private:
    QStringList m_previous;
};

// Lists ports with `scanner` for its lifetime, then the system's ports again
// (tests).
class ScopedPortScanner
{
public:
    explicit ScopedPortScanner(PortNames::Scanner scanner, int intervalMs = PortNames::kScanIntervalMs,
                               PortNames::Probe probe = {});
    ~ScopedPortScanner();
    ScopedPortScanner(const ScopedPortScanner &) = delete;
    ScopedPortScanner &operator=(const ScopedPortScanner &) = delete;
};

} // namespace tavro
