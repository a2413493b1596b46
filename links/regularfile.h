#pragma once
// Reading a file that a user or another program may have replaced with
// something else: only a regular file is read, never more than a limit, and
// no open waits. A link to a device, a pipe or a huge file would otherwise
// hang the reader or exhaust its memory.
//
// A path may change between a look at it and the open that follows (a loop
// that swaps a file and a pipe wins that race often enough), so on POSIX
// systems the open itself never blocks (O_NONBLOCK: a pipe without a writer
// opens at once) and what was opened is checked, on the descriptor, before
// a byte is read. Elsewhere the path is looked at first and the opened file
// checked again. Every reader of a path that someone else can replace goes
// through here.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QString>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    Read,       // the whole file is in *bytes (openFile: the file is open in *file)
    Missing,    // nothing at the path
    NotRegular, // a folder, pipe, device or socket (links followed), or a link where none is taken
    TooLarge,   // larger than the limit: never read beyond it
    Failed,     // it did not open or a read failed
};

// Whether a link at the path itself is followed (a file chosen by the user)
// or refused as no regular file (a lock file, which is never a link).
enum class Links { Follow, Refuse };

namespace detail {

inline Outcome refuse(Outcome outcome, const QString &reason, QString *why)
{
    *why = reason;
    return outcome;
}

#ifdef Q_OS_UNIX
// A failure of the system's call (err is its errno).
inline Outcome failed(int err, QString *why, int *error)
{
    if (error)
        *error = err;
    return refuse(Outcome::Failed, QString::fromLocal8Bit(std::strerror(err)), why);
}
#endif

inline QString largerThan(qint64 limit)
{
    return QStringLiteral("larger than %1 bytes").arg(limit);
}

} // namespace detail

// Opens what is at `path` for reading (`mode` adds to ReadOnly, e.g. Text)
// and leaves it open in *file only when what was opened is a regular file of
// at most `limit` bytes. The open never waits, whatever is at the path or
// comes there meanwhile. Anything that is plainly no regular file is refused
// before it is opened (opening a device may do something of its own), and
// what the open found is checked again. Otherwise *file stays closed and
// *why says why (in English, for the debug output); for Failed, *error
// (when given) receives the system's error number (0 when it gave none).
inline Outcome openFile(const QString &path, qint64 limit, QIODevice::OpenMode mode, Links links, QFile *file,
                        QString *why, int *error = nullptr)
{
    if (error)
        *error = 0;
    const QFileInfo info(path);
    if (links == Links::Refuse && info.isSymLink())
        return detail::refuse(Outcome::NotRegular, QStringLiteral("a symbolic link"), why);
    if (!info.exists())
        return detail::refuse(Outcome::Missing, QStringLiteral("the file does not exist"), why);
    if (!info.isFile())
        return detail::refuse(Outcome::NotRegular, QStringLiteral("not a regular file"), why);
#ifdef Q_OS_UNIX
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do
        fd = ::open(native.constData(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT)
            return detail::refuse(Outcome::Missing, QStringLiteral("the file does not exist"), why);
        if (e == ELOOP && links == Links::Refuse)
            return detail::refuse(Outcome::NotRegular, QStringLiteral("a symbolic link"), why);
        if (e == ENXIO) // a socket
            return detail::refuse(Outcome::NotRegular, QStringLiteral("not a regular file"), why);
        return detail::failed(e, why, error);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return detail::failed(e, why, error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return detail::refuse(Outcome::NotRegular, QStringLiteral("not a regular file"), why);
    }
    if (st.st_size > limit) {
        ::close(fd);
        return detail::refuse(Outcome::TooLarge, detail::largerThan(limit), why);
    }
    // A regular file reads alike with or without O_NONBLOCK; what follows
    // sees an ordinary descriptor.
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    file->setFileName(path);
    if (!file->open(fd, QIODevice::ReadOnly | mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return detail::refuse(Outcome::Failed, file->errorString(), why);
    }
#else
    file->setFileName(path);
    if (!file->open(QIODevice::ReadOnly | mode))
        return detail::refuse(Outcome::Failed, file->errorString(), why);
    // The path may have been replaced since it was looked at.
    if (file->isSequential()) {
        file->close();
        return detail::refuse(Outcome::NotRegular, QStringLiteral("not a regular file"), why);
    }
    if (file->size() > limit) {
        file->close();
        return detail::refuse(Outcome::TooLarge, detail::largerThan(limit), why);
    }
#endif
    return Outcome::Read;
}

// Reads a file that openFile() opened, from where it stands to its end, into
// *bytes: in pieces and never beyond `limit` (QIODevice::read(n) would set
// aside all n bytes at once, and the file may grow while it is read).
inline Outcome readOpened(QFile *file, qint64 limit, QByteArray *bytes, QString *why)
{
    bytes->clear();
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file->read(chunk.data(), qMin(qint64(chunk.size()), limit + 1 - bytes->size()));
        if (n < 0) {
            bytes->clear();
            return detail::refuse(Outcome::Failed, file->errorString(), why);
        }
        if (n == 0)
            return Outcome::Read;
        bytes->append(chunk.constData(), n);
        if (bytes->size() > limit) {
            bytes->clear();
            return detail::refuse(Outcome::TooLarge, detail::largerThan(limit), why);
        }
    }
}

// Reads the whole file at `path` (following links) into *bytes when it is a
// regular file of at most `limit` bytes; `mode` adds to ReadOnly (Text).
// Otherwise *bytes is empty and *why says why (in English, for the debug
// output), with *error as openFile() gives it.
inline Outcome readFile(const QString &path, qint64 limit, QIODevice::OpenMode mode, QByteArray *bytes, QString *why,
                        int *error = nullptr)
{
    bytes->clear();
    QFile file;
    const Outcome opened = openFile(path, limit, mode, Links::Follow, &file, why, error);
    if (opened != Outcome::Read)
        return opened;
    return readOpened(&file, limit, bytes, why);
}

// Why the file at `path` was not read, in the words the user is shown beside
// its path: "文件不存在", notRegularReason()'s words, "文件超过16 MB读取上限"
// (the limit given), "没有读取权限", or else what the system said (`why`).
// `outcome`, `why` and `error` as readFile() gave them. Empty for a file
// that was read.
inline QString refusalReason(Outcome outcome, const QString &path, qint64 limit, int error, const QString &why)
{
    switch (outcome) {
    case Outcome::Read:
        return QString();
    case Outcome::Missing:
        return QStringLiteral("文件不存在");
    case Outcome::NotRegular: {
        // What is there may have changed since the open looked at it.
        const QString reason = notRegularReason(path);
        return reason.isEmpty() ? QStringLiteral("不是普通文件") : reason;
    }
    case Outcome::TooLarge:
        return QStringLiteral("文件超过%1读取上限")
            .arg(QLocale::c().formattedDataSize(limit, 0, QLocale::DataSizeTraditionalFormat));
    case Outcome::Failed:
        break;
    }
#ifdef Q_OS_UNIX
    if (error == EACCES || error == EPERM)
        return QStringLiteral("没有读取权限");
#else
    Q_UNUSED(error);
#endif
    return why;
}

// readFile() for callers that need only whether the file was read.
inline bool read(const QString &path, qint64 limit, QIODevice::OpenMode mode, QByteArray *bytes, QString *why)
{
    return readFile(path, limit, mode, bytes, why) == Outcome::Read;
}

enum class Creation {
    Created, // a new, empty regular file is open for reading and writing in *file
    Exists,  // something (anything: a file, a folder, a pipe, a link) is at the path
    Failed,  // no such folder, no right to create, ...
};

// Makes a new regular file at `path` and opens it, only when nothing at all
// is there: nothing that is there is ever opened or followed, so this never
// waits either. The reason of a failure goes to *why.
inline Creation createFile(const QString &path, QFile *file, QString *why)
{
    file->setFileName(path);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int e = errno;
        *why = QString::fromLocal8Bit(std::strerror(e));
        return e == EEXIST ? Creation::Exists : Creation::Failed;
    }
    if (!file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        *why = file->errorString();
        ::close(fd);
        ::unlink(native.constData());
        return Creation::Failed;
    }
    return Creation::Created;
#else
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        *why = QStringLiteral("the file exists");
        return Creation::Exists;
    }
    if (!file->open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
        *why = file->errorString();
        return QFileInfo(path).exists() ? Creation::Exists : Creation::Failed;
    }
    return Creation::Created;
#endif
}

} // namespace regularfile
