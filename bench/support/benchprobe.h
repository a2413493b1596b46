#pragma once
// What the GUI benchmarks measure, and how they wait: CPU time, threads and
// resident memory of this process, the GUI thread's lateness on a precise
// 10 ms timer, its longest single event, and event loops that run for a
// while or until a condition holds.

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <vector>

namespace bench {

// CPU seconds of this process (user and system), and of the calling thread.
double cpuSeconds();
double threadCpuSeconds();
int threadCount();
// The threads of this process by name, sorted, comma separated.
QString threadNames();
// CPU seconds of this process's threads, by thread name (numbers at the end
// of a name dropped, so twelve station threads add up under one name).
std::map<QString, double> cpuByThread();
// "name 1.23 s, ..." for the threads that used CPU between two readings.
QString cpuByThreadSince(const std::map<QString, double> &before);
// Resident memory in KiB; -1 when unknown.
long residentKiB();

// Runs the event loop until the condition holds (checked every 20 ms) or
// the time is up; true when it holds.
bool waitFor(const std::function<bool()> &condition, int timeoutMs);
// Runs the event loop for `ms`, calling `every30s` every 30 s.
void runFor(qint64 ms, const std::function<void()> &every30s = {});

// The GUI thread's lateness on a precise 10 ms timer: how much later than
// 10 ms after the last tick each tick came.
class LatenessProbe : public QObject
{
public:
    LatenessProbe();
    void reset();
    // Percentile p (0 to 100) of the lateness of the ticks since the last
    // reset, in ms; 0 without ticks.
    double percentile(double p) const;
    double worst() const;
    int ticks() const { return int(m_late.size()); }
    int ticksLaterThan(double ms) const;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    std::vector<double> m_late;
};

// The application of a GUI benchmark: it times every event the GUI thread
// delivers, by the thread's own CPU time (what the tool itself makes the
// GUI thread wait for, apart from the machine's other load, which shows in
// the lateness), and can report when a widget has finished a paint.
class Application : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override;
    // Timing every event costs two system calls per event; off where only
    // wall and CPU totals of a burst of events are measured. On at first.
    void setEventTiming(bool on) { m_timing = on; }
    double longestMs() const { return m_longestMs; }
    QString longestWhat() const { return m_longestWhat; }
    void resetLongest();
    // Calls `then` once, after the window of `widget` (a top-level widget)
    // has handled its next expose event: the whole window is painted then.
    void afterNextExpose(QWidget *widget, std::function<void()> then);

private:
    bool m_timing = true;
    int m_depth = 0;
    double m_longestMs = 0;
    QString m_longestWhat;
    QWidget *m_exposed = nullptr;
    std::function<void()> m_afterExpose;
};

// One measured stretch of a benchmark.
struct Phase
{
    QString name;
    double wallS = 0;
    double cpuS = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double worstMs = 0;
    int ticks = 0;
    int ticksOver20 = 0;
    double longestEventMs = 0;
    QString longestEvent;
    int threads = 0;
    long residentKiB = 0;
    QString byThread;

    double cpuPercent() const { return wallS > 0 ? 100.0 * cpuS / wallS : 0; }
    // One line: CPU, lateness p50/p99/max, ticks over 20 ms, longest event,
    // threads and resident memory.
    QString line() const;
};

// Runs `work` and measures it: wall and CPU time, lateness (none without a
// probe), the longest GUI event, threads and memory at its end, CPU by thread.
Phase measure(Application &app, LatenessProbe *lateness, const QString &name, const std::function<void()> &work);

} // namespace bench
