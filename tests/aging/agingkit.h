#pragma once
// Helpers of the aging tests: a worker on a station thread of its own with a
// probe that collects its signals in the test's thread, the current folder
// moved to a temporary one, log lines without their time, and the rows of a
// saved workbook.

#include "aging/communication.h"
#include "links/clock.h"
#include "workbook/xlsxdocument.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <vector>

namespace agingkit {

// The worker's signals as they arrive in the test's thread (queued, so
// every list is touched by this thread only).
class Probe : public QObject
{
public:
    QList<int> statuses;
    QStringList logs;
    QList<double> progress;
    QList<int> maxTemperatures;
    QList<std::vector<int8_t>> temperatures;
    QStringList temperatureSerials;
    QStringList serials;
    QList<QStringList> portLists;

    void watch(Communication *worker)
    {
        connect(worker, &Communication::send_device_status, this, [this](int s) { statuses << s; });
        connect(worker, &Communication::send_test_log, this, [this](const QString &l) { logs << l; });
        connect(worker, &Communication::send_prog_num, this, [this](double p) { progress << p; });
        connect(worker, &Communication::send_max_temp, this, [this](int t, int) { maxTemperatures << t; });
        connect(worker, &Communication::send_all_temp, this,
                [this](const std::vector<int8_t> &t, const QString &sn) {
                    temperatures << t;
                    temperatureSerials << sn;
                });
        connect(worker, &Communication::send_sn_signals, this, [this](const QString &s) { serials << s; });
        connect(worker, &Communication::send_port_nums, this, [this](const QStringList &p) { portLists << p; });
    }
};

// A generous bound for what a loaded machine may take seconds per station
// for (a suite may run many times slower than alone).
constexpr int kSlowMs = 120000;

// A worker on its own station thread, deleted as the thread ends, the way
// a station panel runs it.
class StationThread
{
public:
    StationThread()
    {
        worker = new Communication(nullptr);
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        probe.watch(worker);
        thread.start();
    }
    ~StationThread() { finish(); }

    // Ends the station thread (the worker is deleted with it).
    void finish()
    {
        if (thread.isRunning()) {
            thread.quit();
            thread.wait();
        }
    }

    // Runs a slot of the worker in the station thread.
    template <typename F>
    void call(F f)
    {
        QMetaObject::invokeMethod(worker, f, Qt::QueuedConnection);
    }
    // Runs the call in the station thread and waits until it has run; the
    // reports it sent have reached the probe when this returns.
    template <typename F>
    void callAndWait(F f)
    {
        QMetaObject::invokeMethod(worker, f, Qt::BlockingQueuedConnection);
        QCoreApplication::processEvents();
    }

    void connectTo(const QString &port, const QString &sn = QString())
    {
        call([w = worker, port, sn] { w->connect_serial_port(port, 460800, sn); });
    }
    // One poll tick, waited for until its report (temperatures, a port
    // list or a lost link) has reached the test; reports sent before the
    // tick arrive before it.
    bool pollOnce()
    {
        const int before = pollReports();
        call([w = worker] { w->timer_update(); });
        return QTest::qWaitFor([&] { return pollReports() > before; }, 20000);
    }
    int pollReports() const
    {
        return int(probe.temperatures.size() + probe.portLists.size()
                   + probe.statuses.count(AgingDeviceStatus::PortClosed)
                   + probe.statuses.count(AgingDeviceStatus::LinkLost));
    }
    // Polls until the worker reports these temperatures.
    bool pollUntilTemperatures(const std::vector<int8_t> &expected)
    {
        for (int i = 0; i < 200; ++i) {
            if (!pollOnce())
                return false;
            if (!probe.temperatures.isEmpty() && probe.temperatures.last() == expected)
                return true;
        }
        return false;
    }
    void step()
    {
        callAndWait([w = worker] { w->test_fun(); });
    }

    QThread thread;
    Communication *worker = nullptr;
    Probe probe;
};

// The current folder is a fresh temporary one for the helper's life.
class ScopedCurrentDir
{
public:
    ScopedCurrentDir() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    ~ScopedCurrentDir() { QDir::setCurrent(m_previous); }
    QString path() const { return m_dir.path(); }
    QString reportFolder() const { return m_dir.path() + QStringLiteral("/老化测试"); }
    QStringList reports() const
    {
        return QDir(reportFolder()).entryList({QStringLiteral("*.xlsx")}, QDir::Files, QDir::Name);
    }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Installs a clock that moves only when told to, for the helper's life.
struct ScopedManualClock
{
    tavro::ManualClock clock;
    tavro::ScopedClock installed{clock};
};

inline const QRegularExpression &timePrefix()
{
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d"));
    return re;
}

// The log lines with their leading time taken off; a line without one is
// kept whole behind "!" so that a comparison shows it.
inline QStringList withoutTime(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines)
        out << (timePrefix().match(l).hasMatch() ? l.mid(19) : QStringLiteral("!") + l);
    return out;
}

// The rows of a workbook as read back, each as its cells joined by "|" from
// column 1 to the last non-empty one; a time text in column 1 of rows 4 on
// reads "<time>".
inline QStringList workbookRows(const QString &path, int columns = 12)
{
    xlsx::Document doc(path);
    if (!doc.isLoaded())
        return {QStringLiteral("not loaded")};
    QStringList rows;
    const xlsx::CellRange used = doc.dimension();
    for (int r = 1; r <= used.lastRow; ++r) {
        QStringList cells;
        for (int c = 1; c <= columns; ++c)
            cells << doc.read(r, c);
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        if (r >= 4 && !cells.isEmpty() && timePrefix().match(cells.first()).hasMatch() && cells.first().size() == 19)
            cells.first() = QStringLiteral("<time>");
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

inline QVector<uint16_t> pose(uint16_t base, uint16_t step = 10)
{
    QVector<uint16_t> p;
    for (int j = 0; j < 10; ++j)
        p << uint16_t(base + j * step);
    return p;
}

inline QByteArray words(const QVector<uint16_t> &values)
{
    QByteArray b;
    for (uint16_t v : values)
        b.append(char(v & 0xFF)).append(char(v >> 8));
    return b;
}

inline AgingTestParameters parameters(const QList<QVector<uint16_t>> &actions, int intervalMs, int repeat,
                                      bool check = false, bool twoHours = false)
{
    AgingTestParameters p;
    p.actions = actions;
    p.intervals << intervalMs;
    p.repeatCount = repeat;
    p.actionCheck = check ? 2 : 0;
    p.twoHourMode = twoHours ? 2 : 0;
    QStringList names;
    for (int i = 0; i < 4; ++i)
        names << (i < actions.size() ? QStringLiteral("a%1").arg(i + 1) : QStringLiteral("None"));
    p.actionNames = names;
    return p;
}

} // namespace agingkit
