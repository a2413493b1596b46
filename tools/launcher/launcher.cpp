// tavro-sim-launch [--canfd] [count]: starts `count` simulated hands
// (default 1, at most 64) in this process, each on a pseudo-terminal, makes
// their port names appear in the pages' port lists, prints them, plugs in a
// simulated CAN-FD adapter ("ZCAN_USBCANFD_200U", index 0) with the
// twelve-joint hand, and opens the login page with the look of the tool
// itself; with --canfd the login page of the CAN-FD windows instead, which
// the tool itself never opens. Qt's own options (-platform ...) may come
// first.

#include "app/startup.h"
#include "canfd_user/k12_loginwidget.h"
#include "links/portnames.h"
#include "shell/actionfile.h"
#include "shell/loginwidget.h"
#include "tools/simcan/simcanadapter.h"
#include "tools/simhand/simhand.h"

#include <QApplication>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <vector>

int main(int argc, char *argv[])
{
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
            err << "usage: tavro-sim-launch [--canfd] [count 1-64]\n";
            return 2;
        }
    }

    std::vector<std::unique_ptr<SimHand>> hands;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        hands.push_back(std::make_unique<SimHand>());
        hands.back()->setMoveRate(SimHand::kLifelikeMoveRate);
        if (!hands.back()->isValid()) {
            err << "cannot open a pseudo-terminal\n";
            return 1;
        }
        names << hands.back()->portName();
    }
    tavro::PortNames::addExtra(names);
    out << "simulated hands on:\n";
    for (const QString &name : std::as_const(names))
        out << "  " << name << '\n';
    SimCanAdapter canAdapter;
    out << "simulated CAN-FD adapter: ZCAN_USBCANFD_200U, index 0\n";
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
    actionfile::waitForPendingActionSaves();
    hands.clear();
    return result;
}
