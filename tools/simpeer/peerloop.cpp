/*
 * Provides the CRC-16/XMODEM check used by the simulated peers and, on Linux only, a best-effort
 * raise of the calling thread's scheduling priority.
 */
#include "tools/simpeer/peerloop.h"

#include <array>
#include <cerrno>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace simpeer {

quint16 crc16Xmodem(const void *data, std::size_t length)
{
    // Built once on the first call: entry i is the CRC of byte i placed in the high half, so the
    // main loop needs one lookup per input byte.
    static const std::array<quint16, 256> table = [] {
        std::array<quint16, 256> t{};
        for (int i = 0; i < 256; ++i) {
            quint16 r = quint16(i << 8);
            for (int k = 0; k < 8; ++k)
                r = (r & 0x8000) ? quint16((r << 1) ^ 0x1021) : quint16(r << 1);
            t[std::size_t(i)] = r;
        }
        return t;
    }();
    const auto *p = static_cast<const quint8 *>(data);
    quint16 r = 0;
    for (std::size_t i = 0; i < length; ++i)
        r = quint16((r << 8) ^ table[((r >> 8) ^ p[i]) & 0xFF]);
    return r;
}

void raiseThreadPriority()
{
#ifdef Q_OS_LINUX
    // setpriority can fail without privilege; errno is put back so a refused request leaves no
    // trace for the caller.
    const int saved = errno;
    // Linux gives every thread a nice value of its own.
    [[maybe_unused]] const int r = ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), -10);
    errno = saved;
#endif
}

} // namespace simpeer
