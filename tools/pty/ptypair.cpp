#include "tools/pty/ptypair.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

static void makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

PtyPair::PtyPair()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0)
        return;
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    char name[128] = {};
    if (ptsname_r(m_master, name, sizeof name) != 0) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    m_slaveName = QString::fromLocal8Bit(name);
    m_keptSlave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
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
