#pragma once
// A regular file at a path that this process may not open for reading (the
// open fails with EACCES), for tests of what a reader tells about it.
//
// A file without read permission serves, except for root, to whom no file
// mode is an obstacle. For root the path becomes a link to a write-only
// kernel setting instead: the kernel checks the mode of those for root too.

#ifdef __unix__

#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

namespace detail {

// Whether opening `path` for reading is refused for want of permission.
inline bool readRefused(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EACCES;
}

} // namespace detail

// Makes the unreadable file at `path` (nothing may be there yet). False,
// with nothing left at the path, when neither way works here; *skip then
// says why, for QSKIP.
inline bool makeUnreadableFile(const QString &path, QString *skip)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("[]") != 2) {
            *skip = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
    }
    if (QFile::setPermissions(path, QFileDevice::WriteOwner) && detail::readRefused(path))
        return true;
    QFile::remove(path);
    const QString setting = QStringLiteral("/proc/sys/vm/compact_memory");
    if (QFile::link(setting, path) && detail::readRefused(path))
        return true;
    QFile::remove(path);
    *skip = QStringLiteral("running as root, and no write-only kernel setting (%1) to link to").arg(setting);
    return false;
}

} // namespace testsupport

#endif
