#pragma once
// A named pipe that holds a few bytes for a reader: the test keeps it open
// for reading and writing, so a reader's open does not block, and whatever a
// reader took is missing from remaining(). Shows that a pipe chosen as a
// file was refused without being read.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class PrimedFifo
{
public:
    PrimedFifo(const QString &path, const QByteArray &bytes)
    {
        const QByteArray name = QFile::encodeName(path);
        if (::mkfifo(name.constData(), 0600) != 0)
            return;
        m_fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        m_ok = m_fd >= 0 && ::write(m_fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    }
    ~PrimedFifo()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PrimedFifo(const PrimedFifo &) = delete;
    PrimedFifo &operator=(const PrimedFifo &) = delete;

    bool isValid() const { return m_ok; }
    // Takes what is still in the pipe.
    QByteArray remaining()
    {
        QByteArray out;
        char buffer[4096];
        ssize_t n = 0;
        while (m_fd >= 0 && (n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            out.append(buffer, qsizetype(n));
        return out;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};
