#include "files/filesystem.h"
#include "files/posix/posixfile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace FileSystem {

struct ReadFile::Handle {
    PosixFile::Fd fd;
};

ReadFile::ReadFile(std::unique_ptr<Handle> handle) : m_handle(std::move(handle))
{
}
ReadFile::ReadFile(ReadFile &&) noexcept = default;
ReadFile &ReadFile::operator=(ReadFile &&) noexcept = default;
ReadFile::~ReadFile() = default;

Result<ReadFile> ReadFile::open(const QString &path, const std::function<void()> &waiting)
{
    const auto failed = [](const QString &why) { return Result<ReadFile>::failure(why); };
    const QByteArray name = PosixFile::encodeName(path);
    // Looked at before it is opened: opening a pipe with no writer never returns.
    struct stat st { };
    if (::stat(name.constData(), &st) != 0)
        return failed(PosixFile::reason(errno));
    if (S_ISDIR(st.st_mode))
        return failed(PosixFile::reason(EISDIR));
    if (!S_ISREG(st.st_mode))
        return failed(QStringLiteral("Not a regular file"));
    // Non-blocking, and looked at again, in case something else took its place meanwhile.
    auto handle = std::make_unique<Handle>();
    handle->fd.reset(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const int fd = handle->fd.get();
    if (fd < 0)
        return failed(PosixFile::reason(errno));
    ReadFile file(std::move(handle));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return failed(QStringLiteral("Not a regular file"));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A save of ours rewriting the file in place holds it alone until it is
    // whole again: read meanwhile, it would be a mix no file ever held, and
    // one that times do not tell. Held while it is read, so no such save
    // begins meanwhile.
    if (PosixFile::lock(fd, LOCK_SH, PosixFile::kLockWaitMs, waiting) == PosixFile::Locked::Busy)
        return failed(QStringLiteral("Another program is writing the file"));
    // Stated again once it is ours: the wait may have seen it written.
    if (::fstat(fd, &st) != 0)
        return failed(PosixFile::reason(errno));
    file.m_size = qint64(st.st_size);
    file.m_opened = PosixFile::stampOf(st);
    return file;
}

Result<qint64> ReadFile::read(std::span<char> into)
{
    for (;;) {
        const ssize_t n = ::read(m_handle->fd.get(), into.data(), into.size());
        if (n >= 0) {
            // While the bytes are still in the processor's cache.
            m_hash.add(into.data(), n);
            m_read += n;
            return qint64(n);
        }
        if (errno != EINTR)
            return Result<qint64>::failure(PosixFile::reason(errno));
    }
}

Result<qint64> ReadFile::readData(std::span<char> into, qint64 &skipped)
{
    m_hashed = false;
    skipped = 0;
    const int fd = m_handle->fd.get();
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    // Where the file system cannot tell holes (EINVAL), all of it is data.
    const off_t data = at < 0 ? -1 : ::lseek(fd, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) {
        // Nothing but a hole from here to the end.
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0)
            return Result<qint64>::failure(PosixFile::reason(errno));
        skipped = qint64(std::max(end, at) - at);
        m_read += skipped;
        return qint64(0);
    }
    if (data > at) {
        skipped = qint64(data - at);
        m_read += skipped;
    }
    for (;;) {
        const ssize_t n = ::read(fd, into.data(), into.size());
        if (n >= 0) {
            m_read += n;
            return qint64(n);
        }
        if (errno != EINTR)
            return Result<qint64>::failure(PosixFile::reason(errno));
    }
}

Status ReadFile::rewind()
{
    if (::lseek(m_handle->fd.get(), 0, SEEK_SET) != 0)
        return Status::failure(PosixFile::reason(errno));
    m_read = 0;
    m_hash = ContentHash();
    m_hashed = true;
    return success();
}

FileStamp ReadFile::stamp() const
{
    struct stat st { };
    if (::fstat(m_handle->fd.get(), &st) != 0)
        return FileStamp();
    FileStamp stamp = PosixFile::stampOf(st);
    stamp.hashed = m_hashed;
    stamp.hash = m_hash.value();
    return stamp;
}

} // namespace FileSystem
