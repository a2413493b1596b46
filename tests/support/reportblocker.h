#pragma once
// An obstacle to saving a report into its folder, for tests of what the
// user is told when a report can't be written. Three kinds, each failing
// the save for its own reason:
//  - a file in the folder's place: the folder can't be created;
//  - a folder without write permission: the workbook can't be created in it
//    (no obstacle for root, to whom no file mode is one: such a test skips);
//  - a full medium: the workbook's own write fails, for root as well. A limit
//    on the size of the files this process writes stands for it, held only
//    around the save (ScopedFullMedium), since it fails the test's own
//    writes too.

#ifdef __unix__

#include "tests/support/filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QMetaType>
#include <QString>

#include <optional>

namespace testsupport {

enum class Blocker { FileInFolderPlace, FolderLocked, FullMedium };

// What block() made of the folder.
enum class Blocked {
    Holds,              // a save into the folder fails for the kind's reason
    WritableAllTheSame, // a folder without write permission is not an obstacle here: skip with kWritableAllTheSame
    NotSetUp,           // the file or the folder could not be made: the test's own fault
};

inline constexpr char kWritableAllTheSame[] =
    "running as root: a folder without write permission is writable all the same";

// Sets the obstacle of `kind` up at `folder`, where nothing may be yet. For
// a full medium the folder is made, and the obstacle holds only while a
// ScopedFullMedium lives. unblock() lets the test's folder be removed again.
inline Blocked block(const QString &folder, Blocker kind)
{
    if (kind == Blocker::FileInFolderPlace) {
        QFile file(folder);
        return file.open(QIODevice::WriteOnly) ? Blocked::Holds : Blocked::NotSetUp;
    }
    if (!QDir().mkpath(folder))
        return Blocked::NotSetUp;
    if (kind == Blocker::FolderLocked) {
        if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner))
            return Blocked::NotSetUp;
        QFile probe(folder + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            return Blocked::WritableAllTheSame;
        }
    }
    return Blocked::Holds;
}

// Gives a folder blocked by block() its write permission back; harmless for
// the other kinds and for a path that is no folder.
inline void unblock(const QString &folder)
{
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Why a save fails for `kind`, in the words the workbook layer gives the user.
inline QString reasonOf(Blocker kind)
{
    switch (kind) {
    case Blocker::FileInFolderPlace:
        return QStringLiteral("已有同名文件");
    case Blocker::FolderLocked:
        return QStringLiteral("没有写入权限");
    case Blocker::FullMedium:
        break;
    }
    return QStringLiteral("文件超出大小限制");
}

// While it lives, the medium is full if `kind` is FullMedium: every file this
// process writes is limited to a few bytes. For the other kinds it does
// nothing. ok() is false when the limit could not be set.
class ScopedFullMedium
{
public:
    explicit ScopedFullMedium(Blocker kind)
    {
        if (kind == Blocker::FullMedium)
            m_limit.emplace(16);
    }

    bool ok() const { return !m_limit || m_limit->ok(); }

private:
    std::optional<FileSizeLimit> m_limit;
};

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::Blocker)

#endif
