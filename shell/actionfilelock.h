#pragma once
// The lock file that every save of the action library holds, in every
// instance of the tool, around its read-modify-write: the library's path
// with ".lock" appended. A lock left behind by a save that died is taken
// over; two saves that take one over at once are kept apart by a side file
// of its own (the lock's path with ".rmlock" appended), held while the left
// lock is removed.
//
// Anyone may put anything at these two paths, at any moment: a pipe, a link
// to a device, a folder, a huge file, or a file that is swapped for one of
// them while another instance holds the lock. A lock therefore never opens
// what it finds there except through the regular-file helper (no open
// waits, only a regular file of a lock's size is read, never through a
// link) and never creates anything where something already is; what is no
// lock is refused at once, with the path at fault and the reason. The only
// wait is for another save's lock, and it ends with the caller's wait.
//
// On POSIX systems the file is compatible with QLockFile's (the same lines,
// flock() and a POSIX record lock held while locked), so an instance built
// on QLockFile and this one keep out of each other's way; elsewhere this is
// QLockFile itself.

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QByteArray;
class QFile;
class QLockFile;

namespace actionfile {

class LibraryLock
{
public:
    enum class State {
        Locked,
        Busy,     // another save held the lock for the whole wait
        Unusable, // what is at the lock path or its side path is no lock, or none can be made there
        Stopped,  // the caller stopped waiting
    };
    // Waits at most the given time; returns false when the caller stops
    // waiting (the lock then gives up at once).
    using Pause = std::function<bool(std::chrono::milliseconds)>;

    // A lock at `path`; a lock older than `staleMs` counts as left behind
    // whoever holds it, and no lock file larger than `maxBytes` is read.
    LibraryLock(const QString &path, qint64 staleMs, qint64 maxBytes);
    ~LibraryLock();
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;

    // Takes the lock, waiting at most `wait` for another save's, in steps
    // through `pause`.
    State lock(std::chrono::milliseconds wait, const Pause &pause);
    // Releases the lock when it is held; the destructor does the same.
    void unlock();

    // After Unusable: the path at fault (the lock file or its side file) and
    // what is wrong with it, in the words the user is shown
    // ("不是普通文件（文件夹）", "不是普通文件（链接到 /dev/zero）", "过大", ...).
    QString faultPath() const { return m_faultPath; }
    QString fault() const { return m_fault; }
    // Why the lock was not taken, in English, for the debug output.
    QString why() const { return m_why; }

    static QString sidePath(const QString &lockPath) { return lockPath + QStringLiteral(".rmlock"); }

private:
    enum class Attempt { Locked, Held, Again, Unusable };
    Attempt attempt();
    Attempt takeOver(QFile &left);
    std::optional<Attempt> readLock(const QString &path, QFile *file, QByteArray *content);
    Attempt refuse(const QString &path, const QString &fault, const QString &why);

    QString m_path;
    qint64 m_staleMs;
    qint64 m_maxBytes;
    std::unique_ptr<QFile> m_file;          // the held lock (POSIX)
    std::unique_ptr<QLockFile> m_lockFile;  // the held lock (elsewhere)
    QString m_faultPath;
    QString m_fault;
    QString m_why;
};

} // namespace actionfile
