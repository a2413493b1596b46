// Load of the aging page, the tool's heaviest: twelve stations against
// twelve simulated hands over pseudo-terminals. The hands run in a process
// of their own (tavro-simhand), so the CPU measured here is the tool's.
//
// Phases: connect every station; one short run on all of them at once
// (two actions, a few cycles at the product's own 1 s interval, with the
// position check); then the stations poll for --minutes (at least ten for
// the memory figure); then a long run on all of them for --run-minutes;
// then every run is stopped, every station disconnected and the page closed.
//
// Reported: CPU of this process per phase (percent of one core), the GUI
// thread's worst lateness on a 10 ms timer, the thread count before, during
// and after, and the resident memory sampled every 30 s.
//
//   bench_aging [--minutes M] [--run-minutes R] [--cycles C] [--stations N]

#include "aging/agingtest.h"
#include "aging/agingtestmatrix.h"
#include "aging/communication.h"
#include "links/portnames.h"
#include "shell/prompts.h"
#include "shell/seams.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

QTextStream out(stdout);

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Resident memory in KiB.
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

// The GUI thread's lateness on a 10 ms timer.
class LatenessProbe : public QObject
{
public:
    LatenessProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0) {
                const double late = double(now - m_last) / 1e6 - 10.0;
                m_worst = std::max(m_worst, late);
                ++m_ticks;
                if (late > 20.0)
                    ++m_over20;
            }
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    // Worst lateness (ms) and ticks later than 20 ms since the last reset.
    double worst() const { return m_worst; }
    int over20() const { return m_over20; }
    int ticks() const { return m_ticks; }
    void reset()
    {
        m_worst = 0;
        m_over20 = 0;
        m_ticks = 0;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    double m_worst = 0;
    int m_over20 = 0;
    int m_ticks = 0;
};

// Runs the event loop until the condition holds (checked every 20 ms) or
// the time is up.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    check.start(20);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

// Runs the event loop for `ms`, calling `every30s` every 30 s.
void runFor(qint64 ms, const std::function<void()> &every30s = {})
{
    QEventLoop loop;
    QTimer sample;
    if (every30s) {
        QObject::connect(&sample, &QTimer::timeout, &loop, every30s);
        sample.start(30000);
    }
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

// The threads of this process by name.
QString threadNames()
{
    QStringList names;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &t : tasks) {
        QFile f(QStringLiteral("/proc/self/task/%1/comm").arg(t));
        if (f.open(QIODevice::ReadOnly))
            names << QString::fromLocal8Bit(f.readAll()).trimmed();
    }
    names.sort();
    return names.join(QLatin1Char(','));
}

// CPU seconds of this process's threads, by thread name.
std::map<QString, double> cpuByThread()
{
    std::map<QString, double> out;
    const double tick = double(sysconf(_SC_CLK_TCK));
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &t : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(t));
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(t));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        name.remove(QRegularExpression(QStringLiteral("-\\d+$")));
        const QByteArray line = stat.readAll();
        // Fields after the ")" that closes the name: state is field 3, utime 14, stime 15.
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            out[name] += (f.at(11).toDouble() + f.at(12).toDouble()) / tick;
    }
    return out;
}

// The GUI thread's longest single event, by the thread's own CPU time:
// what the page itself makes the GUI thread wait for, apart from the
// machine's other load (which shows in the 10 ms timer's lateness).
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth++ > 0 || QThread::currentThread() != thread()) {
            const bool r = QApplication::notify(receiver, event);
            --m_depth;
            return r;
        }
        timespec a{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        const bool r = QApplication::notify(receiver, event);
        timespec b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        --m_depth;
        const double ms = double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
        if (ms > m_longestMs) {
            m_longestMs = ms;
            m_longestWhat = QStringLiteral("%1 to %2").arg(int(event->type())).arg(
                QString::fromLatin1(receiver->metaObject()->className()));
        }
        return r;
    }
    double longestMs() const { return m_longestMs; }
    QString longestWhat() const { return m_longestWhat; }
    void resetLongest()
    {
        m_longestMs = 0;
        m_longestWhat.clear();
    }

private:
    int m_depth = 0;
    double m_longestMs = 0;
    QString m_longestWhat;
};

// Every box is written to the output instead of waiting for a click.
class PrintedPrompts : public QtPrompts
{
public:
    int boxes = 0;
    QMessageBox::StandardButton warning(QWidget *, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        ++boxes;
        out << "  box: " << title << " / " << text << "\n";
        out.flush();
        return QMessageBox::Ok;
    }
};

struct Phase
{
    QString name;
    double wallS = 0;
    double cpuS = 0;
    double worstLateMs = 0;
    double longestEventMs = 0;
    QString longestEvent;
    int lateTicks = 0;
    int ticks = 0;
    int threads = 0;
};

QString actionJson(const QString &name, int base)
{
    QStringList fields{QStringLiteral("\"name\": \"%1\"").arg(name)};
    for (int j = 1; j <= 10; ++j)
        fields << QStringLiteral("\"pos_axis_%1\": %2").arg(j).arg(base + 10 * j);
    return "{" + fields.join(", ") + "}";
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    PrintedPrompts prompts;
    Prompts::setInstance(&prompts);

    double minutes = 10;
    double runMinutes = 3;
    int cycles = 3;
    int stations = AgingTestMatrix::kStations;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == "--minutes")
            minutes = args.at(i + 1).toDouble();
        else if (args.at(i) == "--run-minutes")
            runMinutes = args.at(i + 1).toDouble();
        else if (args.at(i) == "--cycles")
            cycles = args.at(i + 1).toInt();
        else if (args.at(i) == "--stations")
            stations = std::clamp(args.at(i + 1).toInt(), 1, AgingTestMatrix::kStations);
    }

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    seams::setActionFolder(work.path());
    {
        QFile f(work.filePath("actions.json"));
        f.open(QIODevice::WriteOnly);
        f.write(("[" + actionJson("a-open", 200) + "," + actionJson("b-close", 3000) + "]").toUtf8());
    }

    QProcess hands;
    hands.start(QStringLiteral(TAVRO_SIMHAND_PATH), {QString::number(stations)});
    QStringList ports;
    if (!waitFor(
            [&] {
                hands.waitForReadyRead(10);
                while (hands.canReadLine())
                    ports << QString::fromLocal8Bit(hands.readLine()).trimmed();
                return ports.size() >= stations;
            },
            30000)) {
        out << "simulated hands did not start\n";
        return 1;
    }
    tavro::PortNames::addExtra(ports);

    LatenessProbe lateness;
    std::vector<Phase> phases;
    auto measure = [&](const QString &name, const std::function<void()> &work) {
        lateness.reset();
        app.resetLongest();
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = cpuSeconds();
        const std::map<QString, double> threads0 = cpuByThread();
        work();
        const std::map<QString, double> threads1 = cpuByThread();
        QStringList byThread;
        for (const auto &[name, seconds] : threads1) {
            const auto before = threads0.find(name);
            const double used = seconds - (before == threads0.end() ? 0.0 : before->second);
            if (used > 0)
                byThread << QStringLiteral("%1 %2 s").arg(name).arg(used, 0, 'f', 2);
        }
        Phase p;
        p.name = name;
        p.wallS = double(wall.elapsed()) / 1000.0;
        p.cpuS = cpuSeconds() - cpu0;
        p.worstLateMs = lateness.worst();
        p.longestEventMs = app.longestMs();
        p.longestEvent = app.longestWhat();
        p.lateTicks = lateness.over20();
        p.ticks = lateness.ticks();
        p.threads = threadCount();
        phases.push_back(p);
        out << "  " << name << " by thread: " << byThread.join(", ") << "\n";
        out << QStringLiteral("  %1: %2 s, CPU %3 %, worst GUI lateness %4 ms\n")
                   .arg(name)
                   .arg(p.wallS, 0, 'f', 1)
                   .arg(100.0 * p.cpuS / p.wallS, 0, 'f', 2)
                   .arg(p.worstLateMs, 0, 'f', 1);
        out.flush();
    };

    // The same probe without the page: what the machine itself costs.
    measure("baseline without the page, 30 s", [&] { runFor(30000); });
    const int threadsBefore = threadCount();
    out << "  threads before by name: " << threadNames() << "\n";
    const long rssBefore = residentKiB();
    out << "aging page bench: " << stations << " stations, simulated hands in process " << hands.processId() << "\n";
    out << "  threads before: " << threadsBefore << ", resident " << rssBefore << " KiB\n";

    auto page = std::make_unique<AgingTestMatrix>();
    page->resize(1400, 900);
    page->show();
    auto field = [&](int n, const char *name) { return page->station(n)->findChild<QWidget *>(name); };
    auto button = [&](int n, const char *name) { return static_cast<QPushButton *>(field(n, name)); };

    bool ok = true;
    measure("connect", [&] {
        for (int n = 1; n <= stations; ++n) {
            auto *box = static_cast<QComboBox *>(field(n, "cBox_num"));
            ok = ok && waitFor([&] { return box->findText(ports.at(n - 1)) >= 0; }, 10000);
            box->setCurrentIndex(box->findText(ports.at(n - 1)));
            button(n, "pb_connect")->click();
        }
        for (int n = 1; n <= stations; ++n)
            ok = ok && waitFor([&] { return static_cast<QLabel *>(field(n, "label_staus"))->text() == "已连接"; }, 10000);
    });
    if (!ok) {
        out << "stations did not connect\n";
        return 1;
    }
    const int threadsDuring = threadCount();
    const QString namesDuring = threadNames();

    auto startAll = [&](int repeat) {
        for (int n = 1; n <= stations; ++n) {
            static_cast<QLineEdit *>(field(n, "le_sn"))->setText(QStringLiteral("BENCH-STATION-%1").arg(n, 5, 10, QChar('0')));
            static_cast<QComboBox *>(field(n, "cBox_action_1"))->setCurrentIndex(1);
            static_cast<QComboBox *>(field(n, "cBox_action_2"))->setCurrentIndex(2);
            static_cast<QLineEdit *>(field(n, "le_num"))->setText(QString::number(repeat));
            static_cast<QCheckBox *>(field(n, "checkBox"))->setChecked(true);
            button(n, "pb_start")->click();
        }
    };
    auto allEnded = [&] {
        for (int n = 1; n <= stations; ++n)
            if (!button(n, "pb_start")->isEnabled())
                return false;
        return true;
    };
    auto reports = [&] {
        return QDir(work.filePath("老化测试")).entryList({"*.xlsx"}, QDir::Files).size();
    };

    measure(QStringLiteral("short run (%1 cycles of 2 actions at 1 s)").arg(cycles), [&] {
        startAll(cycles);
        ok = waitFor(allEnded, 60000 + cycles * 4000) && waitFor([&] { return reports() == stations; }, 30000);
    });
    if (!ok) {
        out << "short run did not end with " << stations << " reports\n";
        return 1;
    }
    int unfinished = 0;
    for (int n = 1; n <= stations; ++n) {
        if (page->station(n)->findChild<QLabel *>("label_staus_3")->text() != QLatin1String("100%"))
            ++unfinished;
    }
    out << "  short run: " << reports() << " reports, " << unfinished << " stations short of 100%\n";

    std::vector<std::pair<double, long>> rss;
    QElapsedTimer sinceConnect;
    sinceConnect.start();
    rss.emplace_back(0.0, residentKiB());
    measure(QStringLiteral("polling, %1 min").arg(minutes), [&] {
        runFor(qint64(minutes * 60000), [&] { rss.emplace_back(sinceConnect.elapsed() / 60000.0, residentKiB()); });
    });
    measure(QStringLiteral("aging run with position check, %1 min").arg(runMinutes), [&] {
        startAll(1000000);
        runFor(qint64(runMinutes * 60000), [&] { rss.emplace_back(sinceConnect.elapsed() / 60000.0, residentKiB()); });
    });
    rss.emplace_back(sinceConnect.elapsed() / 60000.0, residentKiB());
    measure("stop, disconnect, close", [&] {
        for (int n = 1; n <= stations; ++n)
            button(n, "pb_stop")->click();
        waitFor(allEnded, 30000);
        for (int n = 1; n <= stations; ++n)
            button(n, "pb_disconnect")->click();
        waitFor([&] { return reports() == 2 * stations; }, 30000);
        page.reset();
        runFor(1000);
    });
    const int threadsAfter = threadCount();
    const QString namesAfter = threadNames();
    // Qt's own pool threads (image conversion while painting) end after 30 s idle.
    runFor(35000);
    const int threadsSettled = threadCount();

    out << "\nresults\n";
    out << QStringLiteral("  threads: before %1, during %2, after %3, 35 s later %4\n")
               .arg(threadsBefore)
               .arg(threadsDuring)
               .arg(threadsAfter)
               .arg(threadsSettled);
    out << "  threads during by name: " << namesDuring << "\n";
    out << "  threads after by name: " << namesAfter << "\n";
    out << "  threads 35 s later by name: " << threadNames() << "\n";
    for (const Phase &p : phases)
        out << QStringLiteral("  %1: CPU %2 % of one core, worst GUI lateness %3 ms (%4 of %5 ticks later than 20 ms), "
                              "longest GUI event %6 ms of CPU (%7)\n")
                   .arg(p.name, -44)
                   .arg(100.0 * p.cpuS / p.wallS, 5, 'f', 2)
                   .arg(p.worstLateMs, 5, 'f', 1)
                   .arg(p.lateTicks)
                   .arg(p.ticks)
                   .arg(p.longestEventMs, 0, 'f', 2)
                   .arg(p.longestEvent);
    out << "  resident memory (minutes since connect: KiB):";
    for (const auto &[m, kib] : rss)
        out << QStringLiteral(" %1:%2").arg(m, 0, 'f', 1).arg(kib);
    out << "\n  reports written: " << reports() << ", boxes shown: " << prompts.boxes << "\n";
    out.flush();

    hands.terminate();
    hands.waitForFinished(10000);
    Prompts::setInstance(nullptr);
    return 0;
}
