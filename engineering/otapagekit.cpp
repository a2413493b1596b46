/*
 * Helpers shared by the upgrade pages: time stamps, bounded plain-text logging into a QTextEdit,
 * the version line, the start folder for dialogs, and picking and reading a firmware image.
 * chooseImage opens its dialog in the folder firmwareFolder picks and reads the file through
 * regularfile with a size limit. It turns each read outcome into either the image or a refusal
 * text for the log.
 */
#include "engineering/otapagekit.h"

#include "links/regularfile.h"
#include "shell/prompts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace otapage {

QString timeStamp()
{
    // Zero-padded fields with the year first, so stamps sort as text in time order, and no colons.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

void prepareLog(QTextEdit *log)
{
    // Once full, the document drops its oldest blocks first; appendLine adds one block per line.
    log->document()->setMaximumBlockCount(kMaxLogLines);
}

void appendLine(QTextEdit *log, const QString &line)
{
    QTextDocument *doc = log->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // No block break before the first line, so the log never opens with an empty line.
    if (!doc->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    // Moving the view's own cursor to the end scrolls the new line into sight; the cursor above is
    // a separate one.
    log->moveCursor(QTextCursor::End);
}

QString versionLine(const QString &softwareVersion, const QString &hardwareVersion, const QString &serialNumber)
{
    return timeStamp() + QStringLiteral("软件版本：") + softwareVersion + QStringLiteral(", 硬件版本：") + hardwareVersion
           + QStringLiteral(", 序列号：") + serialNumber;
}

QString firmwareFolder(const QString &wanted, const QString &desktop, const QString &home)
{
    // wanted is tried first, then desktop; an empty or missing entry is skipped. Example: wanted
    // gone and desktop present gives desktop.
    for (const QString &folder : {wanted, desktop})
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    // home is returned without a check.
    return home;
}

QString firmwareFolder(const QString &wanted)
{
    return firmwareFolder(wanted, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), QDir::homePath());
}

ImageChoice chooseImage(QWidget *parent, QString &folder, qint64 maxBytes)
{
    ImageChoice choice;
    folder = firmwareFolder(folder);
    const QString path = Prompts::instance().getOpenFileName(parent, QStringLiteral("获取升级文件"), folder,
                                                             QStringLiteral("bin File(*.bin)"));
    if (path.isEmpty()) {
        choice.refusal = QStringLiteral("未选择升级文件");
        return choice;
    }
    choice.path = path;
    // The folder follows the picked file even when that file is then refused, so the next dialog
    // opens there.
    folder = QFileInfo(path).absolutePath();

    // Only a regular file is opened: a pipe would block the page for good
    // and a device would be read without end. The packet count and index
    // are 16-bit fields, so a larger image can't be announced: it is refused
    // by the size the file system gives, before anything is read.
    QByteArray image;
    QString why;
    switch (regularfile::readFile(path, maxBytes, QIODevice::OpenMode(), &image, &why)) {
    case regularfile::Outcome::Read:
        // A readable empty file gives zero packets, so it is refused here rather than by the
        // procedure.
        if (image.isEmpty())
            choice.refusal = QStringLiteral("文件为空");
        else
            choice.image = image;
        break;
    case regularfile::Outcome::TooLarge:
        choice.refusal = QStringLiteral("文件过大");
        break;
    case regularfile::Outcome::NotRegular: {
        const QString reason = regularfile::notRegularReason(path);
        // The reason regularfile gives is appended when there is one, else a generic "not a
        // regular file" text.
        choice.refusal = QStringLiteral("打开文件失败: ") + (reason.isEmpty() ? QStringLiteral("不是普通文件") : reason);
        break;
    }
    case regularfile::Outcome::Missing:
    case regularfile::Outcome::Failed:
        choice.refusal = QStringLiteral("打开文件失败");
        break;
    }
    return choice;
}

} // namespace otapage
