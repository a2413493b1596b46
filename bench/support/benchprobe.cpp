/*
 * Reads how this Linux process behaves for the GUI benchmarks: process CPU from getrusage, the
 * calling thread's CPU clock, thread names and per-thread CPU from /proc/self/task, and resident
 * memory from /proc/self/status. LatenessProbe records how late each tick of a precise 10 ms timer
 * comes. Application wraps event delivery to time the outermost events on its own thread and to
 * run a one-shot callback after a chosen window's expose. measure resets both of these, runs the
 * work, then collects every reading into a Phase. waitFor and runFor spin local event loops, so
 * timers and exposes keep being delivered while a benchmark waits.
 */
#include "bench/support/benchprobe.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace bench {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Seconds and microseconds are summed separately; for example, 1 s 600,000 µs of user time
    // plus 700,000 µs of system time gives 1 + 1.3 = 2.3 s.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int threadCount()
{
    // Each thread has its own directory under /proc/self/task, so this counts the threads alive at
    // that moment.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QString threadNames()
{
    QStringList names;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &t : tasks) {
        QFile f(QStringLiteral("/proc/self/task/%1/comm").arg(t));
        if (f.open(QIODevice::ReadOnly))
            names << QString::fromLocal8Bit(f.readAll()).trimmed();
    }
    // Sorting makes the same set of threads produce the same string, whatever order /proc lists
    // them in.
    names.sort();
    return names.join(QLatin1Char(','));
}

std::map<QString, double> cpuByThread()
{
    std::map<QString, double> out;
    // The stat times are in clock ticks; for example, 250 ticks at 100 ticks a second is 2.5 s.
    const double tick = double(sysconf(_SC_CLK_TCK));
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &t : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(t));
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(t));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        // Strips a trailing "-<digits>", so "station-3" and "station-11" are summed under
        // "station".
        name.remove(QRegularExpression(QStringLiteral("-\\d+$")));
        const QByteArray line = stat.readAll();
        // Fields after the ")" that closes the name: state is field 3, utime 14, stime 15.
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Index 0 is field 3, so utime is index 11 and stime index 12. A line too short to hold
        // them adds nothing.
        if (f.size() > 12)
            out[name] += (f.at(11).toDouble() + f.at(12).toDouble()) / tick;
    }
    return out;
}

QString cpuByThreadSince(const std::map<QString, double> &before)
{
    QStringList parts;
    for (const auto &[name, seconds] : cpuByThread()) {
        const auto was = before.find(name);
        // A thread that has started since the first reading counts from zero. A name whose total
        // shrank because threads ended gives a negative value, which is skipped.
        const double used = seconds - (was == before.end() ? 0.0 : was->second);
        if (used > 0)
            parts << QStringLiteral("%1 %2 s").arg(name).arg(used, 0, 'f', 2);
    }
    return parts.join(QStringLiteral(", "));
}

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    // A condition that already holds returns at once, without running any events.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    check.start(20);
    // The timeout is tied to the loop, so after an early quit its pending timeout goes away with
    // the loop. The final check still counts a condition that became true right at the timeout.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

void runFor(qint64 ms, const std::function<void()> &every30s)
{
    QEventLoop loop;
    QTimer sample;
    // Without a callback, no sampling timer runs at all; runs shorter than 30 s never call it.
    if (every30s) {
        QObject::connect(&sample, &QTimer::timeout, &loop, every30s);
        sample.start(30000);
    }
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

// ---------------------------------------------------------------- lateness

LatenessProbe::LatenessProbe()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(10);
    // Lateness is the gap between ticks minus 10 ms, floored at 0: a 13.4 ms gap gives 3.4 ms, and
    // a 9.8 ms gap gives 0. The first tick only records its time.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        if (m_last >= 0)
            m_late.push_back(std::max(0.0, double(now - m_last) / 1e6 - 10.0));
        m_last = now;
    });
    m_clock.start();
    m_timer.start();
}

void LatenessProbe::reset()
{
    // Only the samples are cleared; m_last is kept, so the first tick after a reset still measures
    // its gap from the tick before it.
    m_late.clear();
}

double LatenessProbe::percentile(double p) const
{
    if (m_late.empty())
        return 0;
    std::vector<double> sorted = m_late;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank.
    const double rank = std::ceil(std::clamp(p, 0.0, 100.0) / 100.0 * double(sorted.size()));
    return sorted[size_t(std::clamp(rank - 1, 0.0, double(sorted.size() - 1)))];
}

double LatenessProbe::worst() const
{
    return m_late.empty() ? 0 : *std::max_element(m_late.begin(), m_late.end());
}

int LatenessProbe::ticksLaterThan(double ms) const
{
    return int(std::count_if(m_late.begin(), m_late.end(), [ms](double late) { return late > ms; }));
}

// ---------------------------------------------------------------- application

bool Application::notify(QObject *receiver, QEvent *event)
{
    // The depth is counted even with timing off. Only an outermost delivery on the application's
    // thread is timed, so events sent from inside another event's delivery are included in the
    // enclosing time and not counted twice.
    const bool outermost = m_depth++ == 0 && m_timing && QThread::currentThread() == thread();
    const double before = outermost ? threadCpuSeconds() : 0;
    const bool r = QApplication::notify(receiver, event);
    --m_depth;
    if (outermost) {
        const double ms = (threadCpuSeconds() - before) * 1e3;
        if (ms > m_longestMs) {
            m_longestMs = ms;
            // Records the event type as its number together with the receiver's class name.
            m_longestWhat = QStringLiteral("%1 to %2").arg(int(event->type())).arg(
                QString::fromLatin1(receiver->metaObject()->className()));
        }
    }
    // Expose events go to the QWindow, so the receiver is compared with the widget's window
    // handle. The callback is moved out and cleared before it runs, so it can arm a new callback
    // without that one being wiped.
    if (m_afterExpose && event->type() == QEvent::Expose && m_exposed && receiver == m_exposed->windowHandle()) {
        const std::function<void()> then = std::move(m_afterExpose);
        m_afterExpose = nullptr;
        m_exposed = nullptr;
        then();
    }
    return r;
}

void Application::resetLongest()
{
    m_longestMs = 0;
    m_longestWhat.clear();
}

void Application::afterNextExpose(QWidget *widget, std::function<void()> then)
{
    // Only one callback can be pending; a second call before the expose replaces the first.
    m_exposed = widget;
    m_afterExpose = std::move(then);
}

// ---------------------------------------------------------------- phases

QString Phase::line() const
{
    // A negative field width left-aligns the name in 40 columns.
    QString text = QStringLiteral("%1: CPU %2 % of one core").arg(name, -40).arg(cpuPercent(), 0, 'f', 2);
    // The lateness figures are shown only when a probe recorded ticks.
    if (ticks > 0) {
        text += QStringLiteral("; GUI lateness p50 %1 ms, p99 %2 ms, max %3 ms (%4 of %5 ticks over 20 ms)")
                    .arg(p50Ms, 0, 'f', 2)
                    .arg(p99Ms, 0, 'f', 2)
                    .arg(worstMs, 0, 'f', 1)
                    .arg(ticksOver20)
                    .arg(ticks);
    }
    if (!longestEvent.isEmpty())
        text += QStringLiteral("; longest GUI event %1 ms of CPU (%2)").arg(longestEventMs, 0, 'f', 2).arg(longestEvent);
    return text + QStringLiteral("; %1 threads, resident %2 MiB").arg(threads).arg(double(residentKiB) / 1024.0, 0, 'f', 1);
}

Phase measure(Application &app, LatenessProbe *lateness, const QString &name, const std::function<void()> &work)
{
    // Resetting the probe and the longest event first makes them cover only this work.
    if (lateness)
        lateness->reset();
    app.resetLongest();
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuSeconds();
    // A per-thread snapshot is taken before the work, and cpuByThreadSince subtracts it
    // afterwards.
    const std::map<QString, double> threads0 = cpuByThread();
    work();
    Phase p;
    p.name = name;
    p.wallS = double(wall.nsecsElapsed()) / 1e9;
    // This is the CPU of the whole process, so cpuPercent can exceed 100: 3 s of CPU over 2 s of
    // wall time gives 150 %.
    p.cpuS = cpuSeconds() - cpu0;
    if (lateness) {
        p.p50Ms = lateness->percentile(50);
        p.p99Ms = lateness->percentile(99);
        p.worstMs = lateness->worst();
        p.ticks = lateness->ticks();
        p.ticksOver20 = lateness->ticksLaterThan(20);
    }
    p.longestEventMs = app.longestMs();
    p.longestEvent = app.longestWhat();
    // Threads and memory are read after the work ends; they are not peaks.
    p.threads = threadCount();
    p.residentKiB = residentKiB();
    p.byThread = cpuByThreadSince(threads0);
    return p;
}

} // namespace bench
