#include "engineering/otapagekit.h"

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
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

void prepareLog(QTextEdit *log)
{
    log->document()->setMaximumBlockCount(kMaxLogLines);
}

void appendLine(QTextEdit *log, const QString &line)
{
    QTextDocument *doc = log->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    if (!doc->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    log->moveCursor(QTextCursor::End);
}

QString versionLine(const QString &softwareVersion, const QString &hardwareVersion, const QString &serialNumber)
{
    return timeStamp() + QStringLiteral("软件版本：") + softwareVersion + QStringLiteral(", 硬件版本：") + hardwareVersion
           + QStringLiteral(", 序列号：") + serialNumber;
}

QString firmwareFolder(const QString &wanted, const QString &desktop, const QString &home)
{
    for (const QString &folder : {wanted, desktop})
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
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
    folder = QFileInfo(path).absolutePath();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        choice.refusal = QStringLiteral("打开文件失败");
        return choice;
    }
    // The packet count and index are 16-bit fields: a larger image can't be
    // announced, so it is refused before anything is sent (and, for a file
    // that tells its size, before anything is read). A file that doesn't is
    // read in chunks up to one byte past the limit.
    QByteArray image;
    bool tooLarge = false;
    if (!file.isSequential()) {
        tooLarge = file.size() > maxBytes;
        if (!tooLarge)
            image = file.readAll();
    } else {
        while (!tooLarge) {
            const QByteArray chunk = file.read(64 * 1024);
            if (chunk.isEmpty())
                break;
            image += chunk;
            tooLarge = image.size() > maxBytes;
        }
    }
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (tooLarge)
        choice.refusal = QStringLiteral("文件过大");
    else if (readFailed)
        choice.refusal = QStringLiteral("打开文件失败");
    else if (image.isEmpty())
        choice.refusal = QStringLiteral("文件为空");
    else
        choice.image = image;
    return choice;
}

} // namespace otapage
