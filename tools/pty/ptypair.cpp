#include "tools/pty/ptypair.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

static void makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

// Whether a QSerialPort holds (or left) the lock file of a port, in the
// folders where Qt puts them: the first existing, writable one of these.
static bool serialPortLockExists(const QString &slaveName)
{
    QString file = slaveName;
    if (file.startsWith(QLatin1String("/dev/")))
        file.remove(0, 5);
    file.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QStringList folders{QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                              QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
                              QDir::tempPath()};
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        if (info.isDir() && info.isWritable())
            return QFileInfo::exists(folder + QStringLiteral("/LCK..") + file);
    }
    return false;
}

// Opens a new pty master; -1 on failure. `name` receives the slave's path.
static int openMaster(QString &name)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0)
        return -1;
    char path[128] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, path, sizeof path) != 0) {
        ::close(master);
        return -1;
    }
    name = QString::fromLocal8Bit(path);
    return master;
}

PtyPair::PtyPair()
{
    // Ptys whose names are locked stay open while the next is taken, so the
    // kernel hands out another number; they are closed afterwards.
    std::vector<int> locked;
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString name;
        const int master = openMaster(name);
        if (master < 0)
            break;
        if (serialPortLockExists(name)) {
            locked.push_back(master);
            continue;
        }
        m_master = master;
        m_slaveName = name;
        break;
    }
    for (int fd : locked)
        ::close(fd);
    if (m_master < 0)
        return;
    const QByteArray name = m_slaveName.toLocal8Bit();
    m_keptSlave = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_keptSlave >= 0)
        makeRaw(m_keptSlave);
    makeRaw(m_master);
}

PtyPair::~PtyPair()
{
    closeMaster();
}

void PtyPair::closeMaster()
{
    if (m_keptSlave >= 0)
        ::close(m_keptSlave);
    m_keptSlave = -1;
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

bool PtyPair::writeMaster(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0 && m_master >= 0) {
        const ssize_t n = ::write(m_master, p, size_t(left));
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd pfd{m_master, POLLOUT, 0};
        ::poll(&pfd, 1, 50);
    }
    return left == 0;
}

QByteArray PtyPair::readMaster(int timeoutMs)
{
    QByteArray out;
    if (m_master < 0)
        return out;
    pollfd pfd{m_master, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0 || !(pfd.revents & POLLIN))
        return out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, qsizetype(n));
    }
    return out;
}

QByteArray PtyPair::readMasterAtLeast(int count, int timeoutMs)
{
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray out;
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        if (left <= 0)
            break;
        out += readMaster(int(left));
    }
    return out;
}

int PtyPair::unreadOnSlave() const
{
    // The kept slave shares the terminal's input queue with the port under test.
    // A write to the master only queues the bytes in the pty; the kernel moves
    // them to the slave's input queue later, from a worker of its own, and
    // FIONREAD counts only that input queue. Under load the bytes can sit in
    // between for milliseconds, so a bare FIONREAD reads 0 while the port has
    // not seen them yet. Polling the slave first makes the kernel finish that
    // move: once the count is 0 after it, the port has read every byte.
    if (m_keptSlave < 0)
        return 0;
    pollfd probe{m_keptSlave, POLLIN, 0};
    ::poll(&probe, 1, 0);
    int n = 0;
    if (::ioctl(m_keptSlave, FIONREAD, &n) != 0)
        return 0;
    return n;
}
