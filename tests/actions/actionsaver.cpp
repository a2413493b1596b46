// Another instance of the tool for the action file tests, run as a child
// process:
//
//   tavro-actionsaver save <folder> <prefix> <count>
//       saves the actions <prefix>_0 .. <prefix>_<count-1> one after the
//       other into the action file of <folder>; exits 0 when every save
//       said saved.
//   tavro-actionsaver hold <folder>
//       takes the action file's lock, prints "locked" and holds it until a
//       line (or the end) arrives on standard input.
//   tavro-actionsaver quit <folder>
//       starts one save as a page does, then quits as the tool does (waiting
//       for pending saves); prints what the user would be told of the save
//       (nothing when it saved) and exits 0 when it saved.

#include "shell/actionfile.h"
#include "shell/seams.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>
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
    if (args.at(1) == QLatin1String("quit") && args.size() == 3) {
        // Written on the save's thread, read once that thread is joined.
        actionfile::SaveResult result = actionfile::SaveResult::Saved;
        actionfile::startActionSave(actionfile::makeAction(QStringLiteral("quit"), std::vector<uint16_t>(10, 1)),
                                    [&result](actionfile::SaveResult r) { result = r; });
        actionfile::waitForPendingActionSaves();
        std::puts(actionfile::saveFailureText(result).toUtf8().constData());
        std::fflush(stdout);
        return result == actionfile::SaveResult::Saved ? 0 : 1;
    }
    if (args.at(1) == QLatin1String("hold") && args.size() == 3) {
        QLockFile lock(actionfile::actionLockFilePath());
        if (!lock.tryLock(0))
            return 1;
        std::puts("locked");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        return 0;
    }
    return 2;
}
