// tavro-sim-launch [--canfd] [count]: starts `count` simulated hands
// (default 1, at most 64) and the test station's three instruments in this
// process, each on a pseudo-terminal (SimBench), makes their port names
// appear in the pages' port lists, prints them, plugs in a simulated CAN-FD
// adapter ("ZCAN_USBCANFD_200U", index 0) with the twelve-joint hand, and
// opens the login page with the look of the tool itself; with --canfd the
// login page of the CAN-FD windows instead, which the tool itself never
// opens. The pages read and write the tool's own action library (the one
// beside tavro-hand). Qt's own options (-platform ...) may come first.

#include "app/startup.h"
#include "canfd_user/k12_loginwidget.h"
#include "links/portnames.h"
#include "shell/actionfile.h"
#include "shell/loginwidget.h"
#include "shell/seams.h"
#include "tools/launcher/simbench.h"
#include "tools/simcan/simcanadapter.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const char kUsage[] =
    "usage: tavro-sim-launch [--canfd] [count 1-64]\n"
    "  Starts `count` simulated hands (default 1) and the test station's three\n"
    "  instruments on pseudo-terminals, prints their ports and opens the\n"
    "  tool's login page on them; --canfd opens the CAN-FD login page instead.\n"
    "  Needs a desktop session. Closing the window ends the hands.\n";

// Asked for help anywhere on the command line (Qt's own options may come
// first). Looked at before the application object exists, which without a
// display would end the program before it could answer.
bool asksForHelp(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (asksForHelp(argc, argv)) {
        QTextStream(stdout) << kUsage;
        return 0;
    }
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    // QApplication has taken its own options out of the arguments.
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool canFdLogin = !args.isEmpty() && args.first() == QStringLiteral("--canfd");
    if (canFdLogin)
        args.removeFirst();
    int count = 1;
    if (!args.isEmpty()) {
        bool ok = false;
        count = args.first().toInt(&ok);
        if (args.size() > 1 || !ok || count < 1 || count > 64) {
            err << kUsage;
            return 2;
        }
    }

    auto bench = std::make_unique<SimBench>(count);
    if (!bench->isValid()) {
        err << "cannot open a pseudo-terminal\n";
        return 1;
    }
    out << "simulated hands on:\n";
    for (int i = 0; i < bench->handCount(); ++i)
        out << "  " << bench->hand(i).portName() << "  hand " << (i + 1) << ", SN " << bench->hand(i).serialNumber()
            << '\n';
    out << "  (a built-in action, 内置动作, moves no simulated hand: the protocol does not say what the\n"
           "   actions are, so the hands answer it with a refusal)\n";
    const QStringList instruments = bench->instrumentPorts();
    out << "simulated instruments on (they measure the first hand):\n"
        << "  " << instruments.at(0) << "  laser displacement sensor (位移测试)\n"
        << "  " << instruments.at(1) << "  grip-force gauge (握力测试)\n"
        << "  " << instruments.at(2) << "  single-finger force gauge (单指力测试)\n";
    SimCanAdapter canAdapter;
    out << "simulated CAN-FD adapter: ZCAN_USBCANFD_200U, index 0\n"
        << "  (its twelve-joint hand reports no tactile values: the CAN-FD protocol carries none,\n"
           "   so the CAN-FD window's 压力矩阵 page stays at 0)\n";
    seams::setActionFolder(QStringLiteral(TAVRO_TOOL_FOLDER));
    out << "action library: " << actionfile::actionFilePath() << '\n';
    out << "reports and calibration workbooks go into: " << QDir::currentPath() << '\n';
    out.flush();

    startup::applyLook(app);
    int result = 0;
    if (canFdLogin) {
        K12_LoginWidget login;
        login.show();
        result = app.exec();
    } else {
        LoginWidget login;
        login.show();
        result = app.exec();
    }
    // The window the login opened deletes itself later; let it go now, so
    // its ports close before the hands behind them do.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // As the tool quits: a bounded wait for saves, and what was not saved told.
    if (!actionfile::finishActionSavesAtQuit()) {
        std::fflush(nullptr);
        std::_Exit(result);
    }
    bench.reset();
    return result;
}
