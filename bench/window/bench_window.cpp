// The engineering window's own costs, each against a bare Qt window of the
// same size measured in the same run, alternating so that a change in the
// machine's load touches both alike:
// - start to login page: a process started as the tool starts (its look,
//   the login page shown) until the page is painted, wall and CPU; the
//   bare one shows an empty 800x600 window;
// - login to engineering window: the engineering account typed and the
//   button clicked, until the engineering window is painted, wall and CPU
//   of the process (the password check included); the bare one opens an
//   empty window of the engineering window's size;
// - the idle engineering window, nothing connected: CPU, GUI lateness on a
//   precise 10 ms timer, threads, memory, and the port scans made.
//
//   bench_window [--repeat N] [--idle-seconds S] [--only startup|login|idle]

#include "aging/agingtestmatrix.h"
#include "app/startup.h"
#include "bench/support/benchprobe.h"
#include "bench/support/printedprompts.h"
#include "engineering/calibrationwidget.h"
#include "links/portnames.h"
#include "shell/loginsettings.h"
#include "shell/loginwidget.h"
#include "shell/mainwidget.h"
#include "shell/prompts.h"
#include "shell/seams.h"
#include "shell/widget.h"
#include "teststation/debugwidget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using bench::runFor;
using bench::waitFor;

namespace {

QTextStream out(stdout);

struct Timing
{
    double wallMs = 0;
    double cpuMs = 0;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void report(const QString &what, const std::vector<Timing> &tool, const std::vector<Timing> &bare)
{
    std::vector<double> tw, tc, bw, bc;
    for (const Timing &t : tool) {
        tw.push_back(t.wallMs);
        tc.push_back(t.cpuMs);
    }
    for (const Timing &t : bare) {
        bw.push_back(t.wallMs);
        bc.push_back(t.cpuMs);
    }
    out << QStringLiteral("  %1: wall %2 ms (bare %3 ms, %4 x), CPU %5 ms (bare %6 ms, %7 x); medians of %8\n")
               .arg(what, -32)
               .arg(median(tw), 0, 'f', 1)
               .arg(median(bw), 0, 'f', 1)
               .arg(median(bw) > 0 ? median(tw) / median(bw) : 0, 0, 'f', 2)
               .arg(median(tc), 0, 'f', 1)
               .arg(median(bc), 0, 'f', 1)
               .arg(median(bc) > 0 ? median(tc) / median(bc) : 0, 0, 'f', 2)
               .arg(tool.size());
    out.flush();
}

// The child of "start to login page": shows the login page (or a bare
// window), prints "shown <CPU ms>" once it is painted and quits.
int child(int argc, char **argv, bool login)
{
    bench::Application app(argc, argv);
    app.setEventTiming(false);
    std::unique_ptr<QWidget> window;
    if (login) {
        startup::applyLook(app);
        window = std::make_unique<LoginWidget>();
    } else {
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
    }
    app.afterNextExpose(window.get(), [&] {
        std::printf("shown %.3f\n", bench::cpuSeconds() * 1e3);
        std::fflush(stdout);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    window->show();
    return app.exec();
}

Timing startChild(const QString &kind)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer wall;
    wall.start();
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), kind});
    Timing t;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        if (p.canReadLine()) {
            const QByteArray line = p.readLine().trimmed();
            if (line.startsWith("shown ")) {
                t.wallMs = double(wall.nsecsElapsed()) / 1e6;
                t.cpuMs = line.mid(6).toDouble();
                break;
            }
            continue;
        }
        if (!p.waitForReadyRead(30000))
            break;
    }
    p.waitForFinished(30000);
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--child")
            return child(argc, argv, QByteArray(argv[i + 1]) == "login");
    }

    bench::Application app(argc, argv);
    startup::applyLook(app);
    bench::PrintedPrompts prompts;
    Prompts::setInstance(&prompts);

    int repeat = 7;
    int idleSeconds = 60;
    QString only;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args.at(i) == "--repeat" && hasValue)
            repeat = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == "--idle-seconds" && hasValue)
            idleSeconds = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == "--only" && hasValue)
            only = args.at(++i);
    }

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    seams::setActionFolder(work.path());
    {
        QFile f(work.filePath(QStringLiteral("actions.json")));
        f.open(QIODevice::WriteOnly);
        f.write("[]");
    }
    const QString settings = work.filePath(QStringLiteral("login.ini"));
    const QString user = QStringLiteral("bench");
    const QString password = QStringLiteral("bench-password-1");
    if (!LoginSettings::provision(settings, user, password, QString())) {
        out << "could not provision the login settings\n";
        return 1;
    }
    ScopedLoginSettingsPath useSettings(settings);
    out << "engineering window bench (" << QGuiApplication::platformName() << ", " << repeat << " repetitions)\n";

    const auto runs = [&](const char *part) { return only.isEmpty() || only == QLatin1String(part); };
    app.setEventTiming(false); // on again for the idle window

    // ------------------------------------------------ start to login page
    if (runs("startup")) {
        std::vector<Timing> tool, bare;
        for (int i = 0; i < repeat; ++i) {
            bare.push_back(startChild(QStringLiteral("bare")));
            tool.push_back(startChild(QStringLiteral("login")));
        }
        report(QStringLiteral("start to login page"), tool, bare);
    }

    // ------------------------------------------------ login to engineering window
    const QSize windowSize = MainWidget().size();
    if (runs("login")) {
        std::vector<Timing> tool, bare;
        std::vector<double> guiOpened, guiPainted;
        for (int i = 0; i < repeat; ++i) {
            // The bare one: a click that opens an empty window of the same size.
            {
                QWidget page;
                page.resize(800, 600);
                auto *button = new QPushButton(QStringLiteral("login"), &page);
                std::unique_ptr<QWidget> opened;
                QObject::connect(button, &QPushButton::clicked, &page, [&] {
                    opened = std::make_unique<QWidget>();
                    opened->resize(windowSize);
                    opened->show();
                });
                bool shown = false;
                app.afterNextExpose(&page, [&] { shown = true; });
                page.show();
                waitFor([&] { return shown; }, 30000);
                Timing t;
                QElapsedTimer wall;
                const double cpu0 = bench::cpuSeconds();
                bool painted = false;
                wall.start();
                button->click();
                app.afterNextExpose(opened.get(), [&] {
                    t.wallMs = double(wall.nsecsElapsed()) / 1e6;
                    t.cpuMs = (bench::cpuSeconds() - cpu0) * 1e3;
                    painted = true;
                });
                waitFor([&] { return painted; }, 30000);
                bare.push_back(t);
                runFor(300);
            }
            {
                LoginWidget login;
                bool shown = false;
                app.afterNextExpose(&login, [&] { shown = true; });
                login.show();
                waitFor([&] { return shown; }, 30000);
                login.findChild<QLineEdit *>(QStringLiteral("accountEdit"))->setText(user);
                login.findChild<QLineEdit *>(QStringLiteral("pwdEdit"))->setText(password);
                Timing t;
                QElapsedTimer wall;
                double cpu0 = 0;
                bool painted = false;
                double gui0 = 0;
                QObject::connect(&login, &LoginWidget::windowOpened, &login, [&](QWidget *window) {
                    if (!qobject_cast<MainWidget *>(window))
                        out << "  the login opened the user window\n";
                    guiOpened.push_back((bench::threadCpuSeconds() - gui0) * 1e3);
                    const double opened = bench::threadCpuSeconds();
                    app.afterNextExpose(window, [&, opened] {
                        t.wallMs = double(wall.nsecsElapsed()) / 1e6;
                        t.cpuMs = (bench::cpuSeconds() - cpu0) * 1e3;
                        guiPainted.push_back((bench::threadCpuSeconds() - opened) * 1e3);
                        painted = true;
                    });
                });
                gui0 = bench::threadCpuSeconds();
                cpu0 = bench::cpuSeconds();
                wall.start();
                login.findChild<QPushButton *>(QStringLiteral("loginBtn"))->click();
                waitFor([&] { return painted; }, 60000);
                tool.push_back(t);
                // The window deletes itself once closed; that is over before
                // the next round.
                const QPointer<QWidget> window = login.openedWindow();
                if (window)
                    window->close();
                // Its deletion was posted from within an event's delivery
                // outside any event loop (the benchmark runs none of its
                // own): only this level sends it.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                waitFor([&] { return window.isNull(); }, 30000);
                if (window)
                    out << "  the engineering window was not deleted after its close\n";
                runFor(300);
            }
        }
        report(QStringLiteral("login to engineering window"), tool, bare);
        out << QStringLiteral("  of that, GUI thread CPU (medians, ms): click to window opened %1, then to painted %2\n")
                   .arg(median(guiOpened), 0, 'f', 1)
                   .arg(median(guiPainted), 0, 'f', 1);
    }

    // ------------------------------------------------ where the login's time goes
    // CPU time of the GUI thread, which the machine's other load barely
    // touches, for each step of the login alone.
    if (runs("login")) {
        std::vector<double> check, pages[4], build, paint, buildWallMs;
        const LoginSettings stored = LoginSettings::load(settings);
        const auto cpuMs = [](double since) { return (bench::threadCpuSeconds() - since) * 1e3; };
        for (int i = 0; i < repeat; ++i) {
            double t = bench::threadCpuSeconds();
            if (!stored.opensEngineering(user, password))
                out << "  the account did not match\n";
            check.push_back(cpuMs(t));
            // Each page alone, in the window's order.
            {
                QWidget holder;
                const std::function<QWidget *(QWidget *)> makers[4] = {
                    [](QWidget *p) { return new Widget(p); }, [](QWidget *p) { return new CalibrationWidget(p); },
                    [](QWidget *p) { return new DebugWidget(p); }, [](QWidget *p) { return new AgingTestMatrix(p); }};
                for (int n = 0; n < 4; ++n) {
                    t = bench::threadCpuSeconds();
                    makers[n](&holder);
                    pages[n].push_back(cpuMs(t));
                }
            }
            runFor(200);
            t = bench::threadCpuSeconds();
            QElapsedTimer buildWall;
            buildWall.start();
            auto window = std::make_unique<MainWidget>();
            build.push_back(cpuMs(t));
            buildWallMs.push_back(double(buildWall.nsecsElapsed()) / 1e6);
            bool painted = false;
            t = bench::threadCpuSeconds();
            app.afterNextExpose(window.get(), [&] {
                paint.push_back(cpuMs(t));
                painted = true;
            });
            window->show();
            waitFor([&] { return painted; }, 30000);
            window.reset();
            runFor(200);
        }
        out << QStringLiteral("  login split, GUI thread CPU (medians, ms): password check %1; pages alone: main %2, "
                              "calibration %3, hub %4, aging %5; engineering window built %6 (wall %8), shown and painted %7\n")
                   .arg(median(check), 0, 'f', 1)
                   .arg(median(pages[0]), 0, 'f', 1)
                   .arg(median(pages[1]), 0, 'f', 1)
                   .arg(median(pages[2]), 0, 'f', 1)
                   .arg(median(pages[3]), 0, 'f', 1)
                   .arg(median(build), 0, 'f', 1)
                   .arg(median(paint), 0, 'f', 1)
                   .arg(median(buildWallMs), 0, 'f', 1);
        out.flush();
    }

    // ------------------------------------------------ the idle window
    if (runs("idle")) {
        // First the CPU alone (no probe timer, no event timing: nothing of the
        // benchmark's own runs in the GUI thread), then the GUI lateness.
        std::unique_ptr<bench::LatenessProbe> lateness;
        std::vector<bench::Phase> quiet, probed;
        for (int round = 0; round < 2; ++round) {
            const bool tool = round == 1;
            const QString what = tool ? QStringLiteral("idle engineering window") : QStringLiteral("bare window");
            std::unique_ptr<QWidget> window;
            if (tool) {
                window = std::make_unique<MainWidget>();
            } else {
                window = std::make_unique<QWidget>();
                window->resize(windowSize);
            }
            window->show();
            runFor(3000); // settled after the first paints
            const quint64 scans = tavro::PortNames::scanCount();
            app.setEventTiming(false);
            lateness.reset();
            quiet.push_back(bench::measure(app, nullptr, QStringLiteral("%1, %2 s").arg(what).arg(idleSeconds),
                                           [&] { runFor(qint64(idleSeconds) * 1000); }));
            out << "  " << quiet.back().line() << "\n  by thread: " << quiet.back().byThread
                << "\n  port scans: " << tavro::PortNames::scanCount() - scans << "\n";
            app.setEventTiming(true);
            lateness = std::make_unique<bench::LatenessProbe>();
            probed.push_back(bench::measure(app, lateness.get(), QStringLiteral("%1 with the probe, 20 s").arg(what),
                                            [&] { runFor(20000); }));
            out << "  " << probed.back().line() << "\n";
            out.flush();
        }
        const double bareCpu = quiet.at(0).cpuPercent();
        out << QStringLiteral("  idle engineering window: CPU %1 % of one core (the bare window %2 %, the window's own "
                              "%3 %), %4 x the bare window's\n")
                   .arg(quiet.at(1).cpuPercent(), 0, 'f', 2)
                   .arg(bareCpu, 0, 'f', 2)
                   .arg(quiet.at(1).cpuPercent() - bareCpu, 0, 'f', 2)
                   .arg(bareCpu > 0 ? quiet.at(1).cpuPercent() / bareCpu : 0, 0, 'f', 1);
    }
    Prompts::setInstance(nullptr);
    return 0;
}
