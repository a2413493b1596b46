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

// Reads the whole file at `path` (following links) into *bytes when it is a
// regular file of at most `limit` bytes; `mode` adds to ReadOnly (Text). False
// with the reason in *why otherwise, *bytes then empty.
inline bool read(const QString &path, qint64 limit, QIODevice::OpenMode mode, QByteArray *bytes, QString *why)
{
    bytes->clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        *why = QStringLiteral("the file does not exist");
        return false;
    }
    if (!info.isFile()) {
        *why = QStringLiteral("not a regular file");
        return false;
    }
    if (info.size() > limit) {
        *why = QStringLiteral("larger than %1 bytes").arg(limit);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | mode)) {
        *why = file.errorString();
        return false;
    }
    // The path may have been replaced since it was looked at: what was
    // opened is checked again, and read in pieces up to the limit only
    // (QIODevice::read(n) would set aside all n bytes at once).
    if (file.isSequential()) {
        *why = QStringLiteral("not a regular file");
        return false;
    }
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), qMin(qint64(chunk.size()), limit + 1 - bytes->size()));
        if (n < 0) {
            bytes->clear();
            *why = file.errorString();
            return false;
        }
        if (n == 0)
            break;
        bytes->append(chunk.constData(), n);
        if (bytes->size() > limit) {
            bytes->clear();
            *why = QStringLiteral("larger than %1 bytes").arg(limit);
            return false;
        }
    }
    return true;
}

} // namespace regularfile
