#include "shell/filesave.h"

#include "shell/prompts.h"

#include <QFileInfo>
#include <QSaveFile>

namespace filesave {

Result save(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode, QString *why)
{
    // Only a regular file is replaced: the replacement of a device, a pipe
    // or a folder (followed through links) would put a file in its place.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile()) {
        if (why)
            *why = QStringLiteral("not a regular file");
        return Result::CannotOpen;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | mode)) {
        if (why)
            *why = file.errorString();
        return Result::CannotOpen;
    }
    // QSaveFile::commit() does not see an error of the final flush of its
    // buffer (a full disk, a size limit), so the flush is checked here. The
    // cause is taken before cancelling, which replaces it with its own.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (why)
            *why = file.errorString();
        file.cancelWriting();
        return Result::CannotWrite;
    }
    if (!file.commit()) {
        if (why)
            *why = file.errorString();
        return Result::CannotWrite;
    }
    return Result::Saved;
}

void saveLogAs(QWidget *parent, const QString &text)
{
    const QString path = Prompts::instance().getSaveFileName(parent, QStringLiteral("保存文件"), QString(),
                                                             QStringLiteral("文本文件 (*.txt)"));
    if (path.isEmpty())
        return;
    if (save(path, text.toUtf8(), QIODevice::Text) == Result::Saved)
        Prompts::instance().information(parent, QStringLiteral("成功"), QStringLiteral("文件保存成功！"));
    else
        Prompts::instance().warning(parent, QStringLiteral("错误"), QStringLiteral("无法保存文件！"));
}

} // namespace filesave
