/*
 * Builds the report path, saves the document there, and turns either failure into the warning the
 * user sees. save() fills an Outcome that failure() and tell() then read.
 */
#include "shell/reportsave.h"

#include "shell/prompts.h"

namespace reportsave {

QString Outcome::failure() const
{
    if (saved())
        return QString();
    const QString what = folderFailed ? QStringLiteral("无法创建文件夹 ") : QStringLiteral("无法保存 ");
    return what + xlsx::failedPathText(failedPath, reason);
}

Outcome save(const xlsx::Document &doc, const QString &folder, const QString &serialNumber, const QDateTime &time)
{
    Outcome out;
    QString why;
    const QString path = xlsx::reportFilePath(folder, serialNumber, time, &why);
    // An empty path means the folder could not be made, so no save is tried and the folder is
    // named instead of a file.
    if (path.isEmpty()) {
        out.folderFailed = true;
        out.failedPath = xlsx::reportFolderPath(folder);
        out.reason = why;
        return out;
    }
    out.path = doc.saveAsNew(path, &why);
    if (out.path.isEmpty()) {
        out.failedPath = path;
        out.reason = why;
    }
    return out;
}

void tell(QWidget *parent, const QString &title, const Outcome &outcome, const QString &failed)
{
    if (outcome.saved())
        return;
    Prompts::instance().warning(parent, title, failed + QStringLiteral("：") + outcome.failure());
}

} // namespace reportsave
