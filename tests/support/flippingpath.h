#pragma once
// A path that flips between a regular file and a named pipe for as long as
// it lives, as fast as a thread can exchange the two (one atomic rename), the
// way a hostile loop swaps them. A reader that looks at the path and then
// opens it loses that race often enough, and a blocking open of the pipe
// waits for a writer for good.
//
// So that such a reader fails its test instead of hanging it, a guard
// watches the reader's steps (step()): when none comes for kStallMs, the
// flipping stops, hung() turns true, and the guard keeps opening the pipe for
// writing, which releases every open that waits on it. The bound is only
// against a hang; no outcome depends on time.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class FlippingPath
{
public:
    static constexpr std::chrono::milliseconds kStallMs{60000};

    // Flips `path` with a pipe; the regular file is the one already at the
    // path, or a new one holding `content` when nothing is there.
    FlippingPath(const QString &path, const QByteArray &content)
        : m_path(QFile::encodeName(path)), m_spare(m_path + ".flip"), m_pipe(m_path + ".pipe")
    {
        if (!QFile::exists(path)) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
                return;
        }
        if (::mkfifo(m_spare.constData(), 0600) != 0 || ::link(m_spare.constData(), m_pipe.constData()) != 0)
            return;
        m_ok = true;
        m_flipper = std::thread([this] {
            while (!m_stop.load() && !m_hung.load()) {
                if (::renameat2(AT_FDCWD, m_path.constData(), AT_FDCWD, m_spare.constData(), RENAME_EXCHANGE) == 0)
                    m_flips.fetch_add(1);
            }
        });
        m_guard = std::thread([this] { guard(); });
    }
    ~FlippingPath()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop.store(true);
        }
        m_wake.notify_all();
        if (m_flipper.joinable())
            m_flipper.join();
        if (m_guard.joinable())
            m_guard.join();
        ::unlink(m_pipe.constData());
        ::unlink(m_spare.constData());
    }
    FlippingPath(const FlippingPath &) = delete;
    FlippingPath &operator=(const FlippingPath &) = delete;

    bool isValid() const { return m_ok; }
    // The reader finished one more look at the path.
    void step() { m_steps.fetch_add(1); }
    // A reader stopped making steps: it blocked (and was released).
    bool hung() const { return m_hung.load(); }
    // How often the path changed so far.
    long flips() const { return m_flips.load(); }

private:
    void guard()
    {
        long seen = m_steps.load();
        auto lastStep = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop.load()) {
            m_wake.wait_for(lock, m_hung.load() ? std::chrono::milliseconds(10) : std::chrono::milliseconds(500));
            if (m_hung.load()) {
                // Succeeds only while an open of the reading end waits; that
                // open then returns, and the reader sees an empty pipe.
                const int fd = ::open(m_pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            const long now = m_steps.load();
            if (now != seen) {
                seen = now;
                lastStep = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastStep > kStallMs) {
                m_hung.store(true);
            }
        }
    }

    QByteArray m_path;
    QByteArray m_spare;
    QByteArray m_pipe;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hung{false};
    std::atomic<long> m_steps{0};
    std::atomic<long> m_flips{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_flipper;
    std::thread m_guard;
};
