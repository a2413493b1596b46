// Load of the aging page, the tool's heaviest: twelve stations against
// twelve simulated hands over pseudo-terminals. The hands run in a process
// of their own (tavro-simhand), so the CPU measured here is the tool's.
//
// With --window the stations are those of the whole engineering window as
// the tool builds it (its look applied), shown on the aging page, with the
// main page and the hub connected to two more hands and polling, and the
// calibration page left disconnected (its port list refreshed by its poll).
//
// Phases: a bare window of the same size (the machine's own cost); connect
// every station; one short run on all of them at once (two actions, a few
// cycles at the product's own 1 s interval, with the position check); then
// the stations poll for --minutes (at least ten for the memory figure);
// then a long run is started on all of them (a phase of its own: the script
// starts all twelve at once) and runs for --run-minutes; then every run is
// stopped, every station disconnected and the page closed.
//
// Reported per phase: CPU of this process (percent of one core), the GUI
// thread's lateness on a precise 10 ms timer (p50, p99, max), its longest
// event, threads and resident memory; the memory sampled every 30 s.
//
//   bench_aging [--window] [--minutes M] [--run-minutes R] [--cycles C] [--stations N]

#include "aging/agingtest.h"
#include "aging/agingtestmatrix.h"
#include "app/startup.h"
#include "bench/support/benchprobe.h"
#include "bench/support/printedprompts.h"
#include "links/portnames.h"
#include "shell/mainwidget.h"
#include "shell/prompts.h"
#include "shell/seams.h"
#include "shell/widget.h"
#include "teststation/debugwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

using bench::runFor;
using bench::waitFor;

namespace {

QTextStream out(stdout);

QString actionJson(const QString &name, int base)
{
    QStringList fields{QStringLiteral("\"name\": \"%1\"").arg(name)};
    for (int j = 1; j <= 10; ++j)
        fields << QStringLiteral("\"pos_axis_%1\": %2").arg(j).arg(base + 10 * j);
    return "{" + fields.join(", ") + "}";
}

// The page's own child of that name: a sub-page may have one of the same
// name further down.
template<typename T>
T *ownChild(QWidget *page, const char *name)
{
    T *nearest = nullptr;
    int nearestDepth = 0;
    for (T *child : page->findChildren<T *>(QString::fromLatin1(name))) {
        int depth = 0;
        for (QObject *o = child; o && o != page; o = o->parent())
            ++depth;
        if (!nearest || depth < nearestDepth) {
            nearest = child;
            nearestDepth = depth;
        }
    }
    return nearest;
}

// Chooses `port` in the page's port box and connects; true once the page
// says the hand is online.
bool connectPage(QWidget *page, const QString &port)
{
    auto *box = ownChild<QComboBox>(page, "combo_serial_list");
    auto *state = ownChild<QLabel>(page, "label_connect_state");
    if (!box || !state || !waitFor([&] { return box->findText(port) >= 0; }, 10000)) {
        out << "  " << page->metaObject()->className() << ": " << port << " not listed\n";
        return false;
    }
    box->setCurrentIndex(box->findText(port));
    ownChild<QPushButton>(page, "btn_connect")->click();
    if (waitFor([&] { return state->text() == QStringLiteral("设备在线"); }, 10000))
        return true;
    out << "  " << page->metaObject()->className() << ": " << port << " says " << state->text() << "\n";
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::Application app(argc, argv);
    bench::PrintedPrompts prompts;
    Prompts::setInstance(&prompts);

    bool whole = false;
    double minutes = 10;
    double runMinutes = 3;
    int cycles = 3;
    int stations = AgingTestMatrix::kStations;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args.at(i) == "--window")
            whole = true;
        else if (args.at(i) == "--minutes" && hasValue)
            minutes = args.at(++i).toDouble();
        else if (args.at(i) == "--run-minutes" && hasValue)
            runMinutes = args.at(++i).toDouble();
        else if (args.at(i) == "--cycles" && hasValue)
            cycles = args.at(++i).toInt();
        else if (args.at(i) == "--stations" && hasValue)
            stations = std::clamp(args.at(++i).toInt(), 1, AgingTestMatrix::kStations);
    }
    if (whole)
        startup::applyLook(app);

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    seams::setActionFolder(work.path());
    {
        QFile f(work.filePath("actions.json"));
        f.open(QIODevice::WriteOnly);
        f.write(("[" + actionJson("a-open", 200) + "," + actionJson("b-close", 3000) + "]").toUtf8());
    }

    // The window's main page and hub take the last two hands.
    const int hands = whole ? stations + 2 : stations;
    QProcess handProcess;
    handProcess.start(QStringLiteral(TAVRO_SIMHAND_PATH), {QString::number(hands)});
    QStringList ports;
    if (!waitFor(
            [&] {
                handProcess.waitForReadyRead(10);
                while (handProcess.canReadLine())
                    ports << QString::fromLocal8Bit(handProcess.readLine()).trimmed();
                return ports.size() >= hands;
            },
            30000)) {
        out << "simulated hands did not start\n";
        return 1;
    }
    tavro::PortNames::addExtra(ports);

    bench::LatenessProbe lateness;
    std::vector<bench::Phase> phases;
    auto measure = [&](const QString &name, const std::function<void()> &work) {
        phases.push_back(bench::measure(app, &lateness, name, work));
        out << "  " << phases.back().line() << "\n  by thread: " << phases.back().byThread << "\n";
        out.flush();
    };

    // The same size as what is measured, empty: what the machine and Qt cost.
    const QSize size = whole ? MainWidget().size() : QSize(1400, 900);
    {
        QWidget bare;
        bare.resize(size);
        bare.show();
        measure(QStringLiteral("bare window %1x%2, 30 s").arg(size.width()).arg(size.height()),
                [&] { runFor(30000); });
    }
    const int threadsBefore = bench::threadCount();
    out << "  threads before by name: " << bench::threadNames() << "\n";
    out << (whole ? "engineering window" : "aging page") << " bench: " << stations
        << " stations, simulated hands in process " << handProcess.processId() << "\n";

    std::unique_ptr<QWidget> top;
    AgingTestMatrix *page = nullptr;
    if (whole) {
        auto window = std::make_unique<MainWidget>();
        page = window->findChild<AgingTestMatrix *>();
        top = std::move(window);
    } else {
        auto matrix = std::make_unique<AgingTestMatrix>();
        matrix->resize(size);
        page = matrix.get();
        top = std::move(matrix);
    }
    top->show();
    auto field = [&](int n, const char *name) { return page->station(n)->findChild<QWidget *>(name); };
    auto button = [&](int n, const char *name) { return static_cast<QPushButton *>(field(n, name)); };

    bool ok = true;
    if (whole) {
        measure("main page and hub connect", [&] {
            ok = connectPage(top->findChild<Widget *>(), ports.at(stations))
                 && connectPage(top->findChild<DebugWidget *>(), ports.at(stations + 1));
        });
        if (!ok) {
            out << "main page or hub did not connect\n";
            return 1;
        }
        // The aging page in front, as a user watching the stations has it.
        top->findChild<QPushButton *>(QStringLiteral("pushButton_4"))->click();
    }
    measure("stations connect", [&] {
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
    const int threadsDuring = bench::threadCount();
    const QString namesDuring = bench::threadNames();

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
    rss.emplace_back(0.0, bench::residentKiB());
    auto sampleMemory = [&] { rss.emplace_back(double(sinceConnect.elapsed()) / 60000.0, bench::residentKiB()); };
    measure(QStringLiteral("polling, %1 min").arg(minutes), [&] { runFor(qint64(minutes * 60000), sampleMemory); });
    // The twelve starts, all made in one go by this script (a user's clicks
    // come seconds apart), apart from the stations running.
    measure("long runs started", [&] {
        startAll(1000000);
        runFor(1000);
    });
    measure(QStringLiteral("aging run with position check, %1 min").arg(runMinutes),
            [&] { runFor(qint64(runMinutes * 60000), sampleMemory); });
    sampleMemory();
    measure("stop, disconnect, close", [&] {
        for (int n = 1; n <= stations; ++n)
            button(n, "pb_stop")->click();
        waitFor(allEnded, 30000);
        for (int n = 1; n <= stations; ++n)
            button(n, "pb_disconnect")->click();
        waitFor([&] { return reports() == 2 * stations; }, 30000);
        top.reset();
        runFor(1000);
    });
    const int threadsAfter = bench::threadCount();
    const QString namesAfter = bench::threadNames();
    // Qt's own pool threads (image conversion while painting) end after 30 s idle.
    runFor(35000);
    const int threadsSettled = bench::threadCount();

    out << "\nresults\n";
    out << QStringLiteral("  threads: before %1, during %2, after %3, 35 s later %4\n")
               .arg(threadsBefore)
               .arg(threadsDuring)
               .arg(threadsAfter)
               .arg(threadsSettled);
    out << "  threads during by name: " << namesDuring << "\n";
    out << "  threads after by name: " << namesAfter << "\n";
    out << "  threads 35 s later by name: " << bench::threadNames() << "\n";
    for (const bench::Phase &p : phases)
        out << "  " << p.line() << "\n";
    const bench::Phase &base = phases.front();
    for (const bench::Phase &p : phases) {
        if (&p != &base && base.cpuPercent() > 0)
            out << QStringLiteral("  %1: CPU %2 x the bare window's\n").arg(p.name, -40).arg(p.cpuPercent() / base.cpuPercent(), 0, 'f', 1);
    }
    out << "  resident memory (minutes since connect: KiB):";
    for (const auto &[m, kib] : rss)
        out << QStringLiteral(" %1:%2").arg(m, 0, 'f', 1).arg(kib);
    out << "\n  reports written: " << reports() << ", boxes shown: " << prompts.boxes
        << ", port scans: " << tavro::PortNames::scanCount() << "\n";
    out.flush();

    handProcess.terminate();
    handProcess.waitForFinished(10000);
    Prompts::setInstance(nullptr);
    return 0;
}
