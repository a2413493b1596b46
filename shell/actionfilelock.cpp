#include "shell/actionfilelock.h"

#include "links/regularfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace actionfile {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The longest single wait for another save's lock before looking again.
constexpr std::chrono::milliseconds kRetryStep(100);

} // namespace

LibraryLock::LibraryLock(const QString &path, qint64 staleMs, qint64 maxBytes)
    : m_path(path), m_staleMs(staleMs), m_maxBytes(maxBytes)
{
}

LibraryLock::~LibraryLock()
{
    unlock();
}

LibraryLock::Attempt LibraryLock::refuse(const QString &path, const QString &fault, const QString &why)
{
    m_faultPath = path;
    m_fault = fault;
    m_why = path + QStringLiteral(": ") + why;
    return Attempt::Unusable;
}

#ifdef Q_OS_UNIX

namespace {

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// "无法创建（<the system's reason>）" and the like.
QString cannot(const char *what, const QString &why)
{
    return QStringLiteral("%1（%2）").arg(QString::fromUtf8(what), why);
}

// The lines of QLockFile's lock files: process id, program, host name,
// machine id and boot id.
QByteArray lockContent()
{
    const QString program =
        QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : QString();
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + program.toUtf8() + '\n'
           + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
           + QSysInfo::bootUniqueId() + '\n';
}

// Whether a lock with this content, last changed at `modifiedMs` (since the
// epoch), was left behind: its process is gone from this machine (or the
// machine has booted since), or it is older than `staleMs`, as QLockFile
// judges it.
bool leftBehind(const QByteArray &content, qint64 modifiedMs, qint64 staleMs)
{
    const QList<QByteArray> lines = content.split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).toLongLong(&ok);
    if (ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max()) {
        const QByteArray host = lines.value(2);
        const QByteArray machine = lines.value(3);
        const QByteArray boot = lines.value(4);
        bool thisMachine = host.isEmpty() || host == QSysInfo::machineHostName().toUtf8();
        if (!machine.isEmpty())
            thisMachine = machine == QSysInfo::machineUniqueId();
        if (thisMachine) {
            if (!boot.isEmpty() && boot != QSysInfo::bootUniqueId())
                return true;
            if (::kill(pid_t(pid), 0) == -1 && errno == ESRCH)
                return true;
        }
    }
    return qAbs(QDateTime::currentMSecsSinceEpoch() - modifiedMs) > staleMs;
}

qint64 modifiedMs(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return QDateTime::currentMSecsSinceEpoch();
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// The locks QLockFile holds on its file: flock() (this machine) and a POSIX
// record lock (file systems shared over a network).
void lockNatively(int fd)
{
    ::flock(fd, LOCK_EX | LOCK_NB);
    struct flock record {};
    record.l_type = F_WRLCK;
    record.l_whence = SEEK_SET;
    record.l_start = 0;
    record.l_len = 0;
    ::fcntl(fd, F_SETLK, &record);
}

// Whether no living process holds the lock file open on `fd` locked (after
// which this process holds it, until `fd` is closed). A file system without
// flock() leaves the judgement to the file's content.
bool nobodyHolds(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    return errno != EWOULDBLOCK;
}

// Whether `path` still names the file open on `fd` (nobody replaced it).
bool samePlace(int fd, const QString &path)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(nativePath(path).constData(), &named) == 0
           && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Removes `path` when it still names the file open in `file`, then closes it.
void removeOwn(QFile &file, const QString &path)
{
    if (file.isOpen() && samePlace(file.handle(), path))
        ::unlink(nativePath(path).constData());
    file.close();
}

// Why what is at a lock path is no lock file, in the user's words. A link
// never is one, even to a regular file.
QString notALock(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("不是普通文件（链接到 %1）").arg(info.symLinkTarget());
    const QString reason = regularfile::notRegularReason(path);
    return reason.isEmpty() ? QStringLiteral("不是普通文件") : reason;
}

} // namespace

LibraryLock::State LibraryLock::lock(std::chrono::milliseconds wait, const Pause &pause)
{
    unlock();
    m_faultPath.clear();
    m_fault.clear();
    m_why.clear();
    const SteadyClock::time_point deadline = SteadyClock::now() + wait;
    for (;;) {
        const Attempt attempt = this->attempt();
        if (attempt == Attempt::Locked)
            return State::Locked;
        if (attempt == Attempt::Unusable)
            return State::Unusable;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) {
            m_why = m_path + QStringLiteral(": held by another save for longer than %1 ms").arg(wait.count());
            return State::Busy;
        }
        // Something was removed or vanished: look again at once.
        if (attempt == Attempt::Again)
            continue;
        if (!pause(std::min(left, kRetryStep))) {
            m_why = m_path + QStringLiteral(": the save stopped waiting");
            return State::Stopped;
        }
    }
}

// Opens the lock file someone made at `path` (the lock or its side file) and
// reads it into *content, leaving it open in *file. Nothing when it was read;
// otherwise what the attempt does: look again when it has gone meanwhile, or
// refuse what is no lock.
std::optional<LibraryLock::Attempt> LibraryLock::readLock(const QString &path, QFile *file, QByteArray *content)
{
    QString why;
    switch (regularfile::openFile(path, m_maxBytes, QIODevice::OpenMode(), regularfile::Links::Refuse, file, &why)) {
    case regularfile::Outcome::Read:
        break;
    case regularfile::Outcome::Missing:
        return Attempt::Again;
    case regularfile::Outcome::NotRegular:
        return refuse(path, notALock(path), why);
    case regularfile::Outcome::TooLarge:
        return refuse(path, QStringLiteral("过大"), why);
    case regularfile::Outcome::Failed:
        return refuse(path, cannot("无法读取", why), why);
    }
    switch (regularfile::readOpened(file, m_maxBytes, content, &why)) {
    case regularfile::Outcome::Read:
        return std::nullopt;
    case regularfile::Outcome::TooLarge:
        return refuse(path, QStringLiteral("过大"), why);
    default:
        return refuse(path, cannot("无法读取", why), why);
    }
}

LibraryLock::Attempt LibraryLock::attempt()
{
    auto created = std::make_unique<QFile>();
    QString why;
    switch (regularfile::createFile(m_path, created.get(), &why)) {
    case regularfile::Creation::Created: {
        lockNatively(created->handle());
        const QByteArray content = lockContent();
        if (created->write(content) != content.size() || !created->flush()) {
            why = created->errorString();
            removeOwn(*created, m_path);
            return refuse(m_path, cannot("无法写入", why), why);
        }
        m_file = std::move(created);
        return Attempt::Locked;
    }
    case regularfile::Creation::Failed:
        return refuse(m_path, cannot("无法创建", why), why);
    case regularfile::Creation::Exists:
        break;
    }

    // Something is at the path. Only a regular file of a lock's size is a
    // lock, and only a lock is waited for or taken over.
    QFile existing;
    QByteArray content;
    if (const std::optional<Attempt> otherwise = readLock(m_path, &existing, &content))
        return *otherwise; // released meanwhile, or no lock
    if (!leftBehind(content, modifiedMs(existing.handle()), m_staleMs) || !nobodyHolds(existing.handle()))
        return Attempt::Held;
    if (!samePlace(existing.handle(), m_path))
        return Attempt::Again;
    return takeOver(existing);
}

// Removes the lock left behind that is open in `left` (and held by this
// process) while holding the side file, as QLockFile does.
LibraryLock::Attempt LibraryLock::takeOver(QFile &left)
{
    const QString side = sidePath(m_path);
    QFile sideFile;
    QString why;
    switch (regularfile::createFile(side, &sideFile, &why)) {
    case regularfile::Creation::Created:
        break;
    case regularfile::Creation::Failed:
        return refuse(side, cannot("无法创建", why), why);
    case regularfile::Creation::Exists: {
        // Another save is taking the lock over, or one died doing so.
        QFile other;
        QByteArray content;
        if (const std::optional<Attempt> otherwise = readLock(side, &other, &content))
            return *otherwise;
        if (leftBehind(content, modifiedMs(other.handle()), m_staleMs) && nobodyHolds(other.handle())
            && samePlace(other.handle(), side)) {
            ::unlink(nativePath(side).constData());
            return Attempt::Again;
        }
        return Attempt::Held;
    }
    }
    lockNatively(sideFile.handle());
    const QByteArray content = lockContent();
    sideFile.write(content);
    sideFile.flush();
    if (samePlace(left.handle(), m_path))
        ::unlink(nativePath(m_path).constData());
    removeOwn(sideFile, side);
    return Attempt::Again;
}

void LibraryLock::unlock()
{
    // Removed while still held, so no other save can take the file over
    // between the release and the removal.
    if (m_file)
        removeOwn(*m_file, m_path);
    m_file.reset();
}

#else // not Q_OS_UNIX

LibraryLock::State LibraryLock::lock(std::chrono::milliseconds wait, const Pause &pause)
{
    unlock();
    m_faultPath.clear();
    m_fault.clear();
    m_why.clear();
    auto lockFile = std::make_unique<QLockFile>(m_path);
    lockFile->setStaleLockTime(int(m_staleMs));
    const SteadyClock::time_point deadline = SteadyClock::now() + wait;
    for (;;) {
        if (lockFile->tryLock(0)) {
            m_lockFile = std::move(lockFile);
            return State::Locked;
        }
        if (lockFile->error() != QLockFile::LockFailedError) {
            refuse(m_path, QStringLiteral("无法创建"), QStringLiteral("it could not be created"));
            return State::Unusable;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) {
            m_why = m_path + QStringLiteral(": held by another save for longer than %1 ms").arg(wait.count());
            return State::Busy;
        }
        if (!pause(std::min(left, kRetryStep))) {
            m_why = m_path + QStringLiteral(": the save stopped waiting");
            return State::Stopped;
        }
    }
}

void LibraryLock::unlock()
{
    m_lockFile.reset();
}

#endif

} // namespace actionfile
