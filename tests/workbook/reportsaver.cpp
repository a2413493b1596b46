// Another instance of the tool for the workbook tests, run as a child
// process. Each mode prints "ready" once it is set up.
//
//   tavro-reportsaver save <report path> <writer> <count> rename|link|none
//       waits for a line on standard input, then saves <count> reports as
//       new files under <report path>, one after the other, report i
//       holding <writer> in A1 and i in B1; prints "saved <path>" or
//       "failed <why>" for each. With "link" the system refuses the
//       rename that never replaces (as some file systems do) for this
//       process; with "none" it refuses hard links as well (a FAT
//       stick). Exits 0 when every report said saved.
//   tavro-reportsaver plant <report path>
//       whenever a report's temporary file appears beside <report path>,
//       puts a link leading nowhere at the first of the report's names
//       ("<name>.xlsx", "<name>_2.xlsx", ...) that nothing has, and prints
//       "planted <path>"; ends when a line (or the end) arrives on standard
//       input.

#include "workbook/xlsxdocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
#define TAVRO_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define TAVRO_AUDIT_ARCH AUDIT_ARCH_AARCH64
#endif

// From here on renameat2() fails with ENOSYS in every thread of this
// process, as on a kernel or file system without it; with `links` too,
// link() and linkat() fail with EPERM, as on a file system without hard
// links (FAT). False when that could not be arranged.
bool refuseExclusiveMoves(bool links)
{
#if defined(__NR_renameat2) && defined(__NR_linkat) && defined(TAVRO_AUDIT_ARCH)
#ifdef __NR_link
    constexpr unsigned kLink = __NR_link;
#else
    constexpr unsigned kLink = __NR_linkat; // no separate link() here
#endif
    const unsigned linkCall = links ? kLink : __NR_renameat2;
    const unsigned linkatCall = links ? __NR_linkat : __NR_renameat2;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TAVRO_AUDIT_ARCH, 0, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, linkCall, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, linkatCall, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
        || syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0)
        return false;
    // Only a refused call fails on anything but the missing file.
    errno = 0;
    if (::renameat2(AT_FDCWD, "", AT_FDCWD, "", RENAME_NOREPLACE) == 0 || (errno != ENOSYS && errno != EINVAL))
        return false;
    errno = 0;
    return !links || (::link("", "") != 0 && errno == EPERM);
#else
    (void)links;
    return false;
#endif
}

void say(const QString &line)
{
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

int save(const QString &path, const QString &writer, int count)
{
    say(QStringLiteral("ready"));
    std::string go;
    std::getline(std::cin, go);
    bool allSaved = true;
    for (int i = 0; i < count; ++i) {
        xlsx::Document doc;
        doc.write(1, 1, writer);
        doc.write(1, 2, i);
        QString why;
        const QString saved = doc.saveAsNew(path, &why);
        allSaved = allSaved && !saved.isEmpty();
        say(saved.isEmpty() ? QStringLiteral("failed ") + why : QStringLiteral("saved ") + saved);
    }
    return allSaved ? 0 : 1;
}

int plant(const QString &path)
{
    const QFileInfo report(path);
    const QString stem = report.absolutePath() + QLatin1Char('/') + report.completeBaseName();
    const QByteArray temporaryPrefix = QFile::encodeName(report.fileName() + QStringLiteral(".tmp-"));
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, QFile::encodeName(report.absolutePath()).constData(), IN_CREATE) < 0)
        return 1;
    say(QStringLiteral("ready"));
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        pollfd fds[2] = {{watch, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t got = read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->len == 0 || std::strncmp(event->name, temporaryPrefix.constData(), size_t(temporaryPrefix.size())) != 0)
                    continue;
                for (int n = 1;; ++n) {
                    const QString name = n == 1 ? report.absoluteFilePath()
                                                : stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".xlsx");
                    if (::symlink(QFile::encodeName(stem + QStringLiteral(".nowhere")).constData(),
                                  QFile::encodeName(name).constData()) == 0) {
                        say(QStringLiteral("planted ") + name);
                        break;
                    }
                    if (errno != EEXIST)
                        return 1;
                }
            }
        } else if (fds[1].revents) {
            return 0;
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string how = argc == 6 && std::string(argv[1]) == "save" ? argv[5] : "";
    // Before anything starts a thread of its own.
    if ((how == "link" || how == "none") && !refuseExclusiveMoves(how == "none"))
        return 3;
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 6 && args.at(1) == QLatin1String("save"))
        return save(args.at(2), args.at(3), args.at(4).toInt());
    if (args.size() == 3 && args.at(1) == QLatin1String("plant"))
        return plant(args.at(2));
    return 2;
}
