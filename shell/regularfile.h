#pragma once
// Reading a file that a user or another program may have replaced with
// something else: only a regular file is opened, and never more than a
// limit is read. A link to a device, a pipe or a huge file would otherwise
// hang the reader or exhaust its memory.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace regularfile {

// Why what is at `path` is no regular file, in the words the user is shown:
// "不是普通文件（文件夹）", "不是普通文件（链接到 <target>）" or "不是普通文件"
// (a pipe, a device, a socket). Empty when it is a regular file (links
// followed) and when there is nothing at all (not even a dangling link).
// Looks at the entry only; nothing is opened.
inline QString notRegularReason(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile() || (!info.exists() && !info.isSymLink()))
        return QString();
    if (info.isSymLink())
        return QStringLiteral("不是普通文件（链接到 %1）").arg(info.symLinkTarget());
    if (info.isDir())
        return QStringLiteral("不是普通文件（文件夹）");
    return QStringLiteral("不是普通文件");
}

enum class Outcome {
    Read,       // the whole file is in *bytes
    Missing,    // nothing at the path
    NotRegular, // a folder, pipe, device or socket (links followed): never opened
    TooLarge,   // larger than the limit: never read beyond it
    Failed,     // it did not open or a read failed
};

// Reads the whole file at `path` (following links) into *bytes when it is a
// regular file of at most `limit` bytes; `mode` adds to ReadOnly (Text). The
// size is taken from the file system before anything is read. Otherwise
// *bytes is empty and *why says why (in English, for the debug output).
inline Outcome readFile(const QString &path, qint64 limit, QIODevice::OpenMode mode, QByteArray *bytes, QString *why)
{
    bytes->clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        *why = QStringLiteral("the file does not exist");
        return Outcome::Missing;
    }
    if (!info.isFile()) {
        *why = QStringLiteral("not a regular file");
        return Outcome::NotRegular;
    }
    if (info.size() > limit) {
        *why = QStringLiteral("larger than %1 bytes").arg(limit);
        return Outcome::TooLarge;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | mode)) {
        *why = file.errorString();
        return Outcome::Failed;
    }
    // The path may have been replaced since it was looked at: what was
    // opened is checked again, and read in pieces up to the limit only
    // (QIODevice::read(n) would set aside all n bytes at once).
    if (file.isSequential()) {
        *why = QStringLiteral("not a regular file");
        return Outcome::NotRegular;
    }
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), qMin(qint64(chunk.size()), limit + 1 - bytes->size()));
        if (n < 0) {
            bytes->clear();
            *why = file.errorString();
            return Outcome::Failed;
        }
        if (n == 0)
            break;
        bytes->append(chunk.constData(), n);
        if (bytes->size() > limit) {
            bytes->clear();
            *why = QStringLiteral("larger than %1 bytes").arg(limit);
            return Outcome::TooLarge;
        }
    }
    return Outcome::Read;
}

// readFile() for callers that need only whether the file was read.
inline bool read(const QString &path, qint64 limit, QIODevice::OpenMode mode, QByteArray *bytes, QString *why)
{
    return readFile(path, limit, mode, bytes, why) == Outcome::Read;
}

} // namespace regularfile
