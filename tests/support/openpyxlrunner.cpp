/*
 * Runs /usr/bin/python3 as a child process and waits for it synchronously. available checks that
 * openpyxl imports; run passes the script and its arguments and parses standard output as JSON.
 */
#include "tests/support/openpyxlrunner.h"

#include <QDebug>
#include <QJsonDocument>
#include <QProcess>

namespace openpyxl {

namespace {
const QString kPython = QStringLiteral("/usr/bin/python3");
}

bool available()
{
    QProcess p;
    p.start(kPython, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QJsonObject run(const QString &script, const QStringList &args)
{
    QProcess p;
    p.start(kPython, QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning() << "python failed:" << p.readAllStandardError();
        return QJsonObject();
    }
    // Output that is not a JSON object yields an empty object, the same as a failed run, but
    // without a warning.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace openpyxl
