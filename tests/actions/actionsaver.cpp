// Another instance of the tool for the action file tests, run as a child
// process:
//
//   tavro-actionsaver save <folder> <prefix> <count>
//       saves the actions <prefix>_0 .. <prefix>_<count-1> one after the
//       other into the action file of <folder>; exits 0 when every save
//       said saved.
//   tavro-actionsaver hold <folder> [side]
//       takes the action file's lock (with "side": the side file that a
//       save holds while it takes a left lock over), prints "locked" and
//       holds it until a line (or the end) arrives on standard input.
//   tavro-actionsaver quit <folder> [<wait ms> [linger | held]]
//       starts one save as a page does, then quits as the tool does (waiting
//       for pending saves at most <wait ms>, the tool's own bound when not
//       given); prints each line the user would be told (nothing when it
//       saved) and exits 0 when nothing was told. With "linger" it stays, as
//       the tool does while the user reads the box, until a line arrives on
//       standard input, and prints "ended <SaveResult>" when the save's
//       thread ends, abandoned or not. With "held" the quit begins only once
//       the save has replaced the file, and finds its thread still running:
//       held in its report of the outcome until the process ends.

#include "shell/actionfile.h"
#include "shell/actionfilelock.h"
#include "shell/seams.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return 2;
    seams::setActionFolder(args.at(2));

    if (args.at(1) == QLatin1String("save") && args.size() == 5) {
        const int count = args.at(4).toInt();
        for (int i = 0; i < count; ++i) {
            const std::vector<uint16_t> positions(10, uint16_t(i));
            const QJsonObject action = actionfile::makeAction(QStringLiteral("%1_%2").arg(args.at(3)).arg(i), positions);
            if (actionfile::saveActionToFile(action) != actionfile::SaveResult::Saved)
                return 1;
        }
        return 0;
    }
    if (args.at(1) == QLatin1String("quit") && args.size() >= 3 && args.size() <= 5) {
        const int waitMs = args.size() >= 4 ? args.at(3).toInt() : actionfile::kQuitWaitMs;
        const bool linger = args.size() == 5 && args.at(4) == QLatin1String("linger");
        const bool held = args.size() == 5 && args.at(4) == QLatin1String("held");
        const QJsonObject action = actionfile::makeAction(QStringLiteral("quit"), std::vector<uint16_t>(10, 1));
        if (held) {
            auto reported = std::make_shared<std::promise<void>>();
            std::future<void> replaced = reported->get_future();
            actionfile::startActionSave(action, [reported](actionfile::SaveResult, const QString &) {
                reported->set_value();
                std::promise<void>().get_future().wait(); // never set: held until the process ends
            });
            replaced.wait();
        } else if (linger) {
            actionfile::startActionSave(action, [](actionfile::SaveResult result, const QString &) {
                std::printf("ended %d\n", int(result));
                std::fflush(stdout);
            });
        } else {
            actionfile::startToldActionSave(nullptr, action);
        }
        const actionfile::QuitReport report = actionfile::finishPendingActionSaves(waitMs);
        for (const QString &line : report.untold)
            std::puts(line.toUtf8().constData());
        std::fflush(stdout);
        if (linger) {
            std::string line;
            std::getline(std::cin, line);
        }
        const int code = report.untold.isEmpty() ? 0 : 1;
        if (!report.allEnded)
            std::_Exit(code);
        return code;
    }
    if (args.at(1) == QLatin1String("hold") && (args.size() == 3 || (args.size() == 4 && args.at(3) == "side"))) {
        const QString lockPath = actionfile::actionLockFilePath();
        actionfile::LibraryLock lock(args.size() == 4 ? actionfile::LibraryLock::sidePath(lockPath) : lockPath,
                                     actionfile::kStaleLockMs, actionfile::kMaxLockFileBytes);
        const auto pause = [](std::chrono::milliseconds step) {
            std::this_thread::sleep_for(step);
            return true;
        };
        if (lock.lock(std::chrono::milliseconds(actionfile::kLockWaitMs), pause) != actionfile::LibraryLock::State::Locked)
            return 1;
        std::puts("locked");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        return 0;
    }
    return 2;
}
