/*
 * Wraps raw POSIX descriptor calls used by reads and saves. Fd owns one descriptor and closes it
 * when destroyed or reset. stampOf copies the stat fields into a FileStamp. writeAll and readAll
 * loop over calls of at most 1 MiB each and retry on EINTR. lock polls a non-blocking flock with
 * growing pauses until a deadline.
 */
#include "files/posix/posixfile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace PosixFile {

namespace {
// The most one read() or write() is asked for.
constexpr qint64 kPerCall = 1 << 20;
} // namespace

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Fd::reset(int fd)
{
    // Any held descriptor is closed first, so reset() with no argument just closes.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

FileSystem::FileStamp stampOf(const struct stat &st)
{
    FileSystem::FileStamp stamp;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.seconds = qint64(st.st_mtim.tv_sec);
    stamp.nanoseconds = qint64(st.st_mtim.tv_nsec);
    stamp.changeSeconds = qint64(st.st_ctim.tv_sec);
    stamp.changeNanoseconds = qint64(st.st_ctim.tv_nsec);
    return stamp;
}

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encodeName(const QString &path)
{
    return QFile::encodeName(path);
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min(size, kPerCall)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write that takes no bytes makes no progress, so it is reported as ENOSPC instead of
        // looping forever.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool readAll(int fd, QByteArray &into)
{
    for (;;) {
        const qsizetype at = into.size();
        // Grows by a full 1 MiB before each read, then trims back to what arrived. For a 300-byte
        // file the size goes 0, then 1048576, then 300; next 1048876, then back to 300 when read
        // returns 0.
        into.resize(at + kPerCall);
        const ssize_t n = ::read(fd, into.data() + at, size_t(kPerCall));
        if (n < 0) {
            into.resize(at);
            if (errno == EINTR)
                continue;
            return false;
        }
        into.resize(at + n);
        if (n == 0)
            return true;
    }
}

Locked lock(int fd, int operation, int waitMs, const std::function<void()> &waiting)
{
    using Clock = std::chrono::steady_clock;
    // Polled rather than blocking, so that the wait has an end.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(waitMs);
    // Pauses double from 5 ms up to a cap of 50 ms: 5, 10, 20, 40, 50, 50 and so on.
    for (auto pause = std::chrono::milliseconds(5);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return Locked::Yes;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return Locked::NotKept;
        // The deadline is checked only after a failed attempt, so a waitMs of 0 still tries once.
        if (Clock::now() >= until)
            return Locked::Busy;
        if (waiting)
            waiting();
        std::this_thread::sleep_for(pause);
    }
}

} // namespace PosixFile
