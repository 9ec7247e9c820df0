#include "files/filesystem.h"
#include "files/posix/posixfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace FileSystem {

Result<ReadFile> ReadFile::open(const QString &path)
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
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(PosixFile::reason(errno));
    ReadFile file(fd, 0);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return failed(QStringLiteral("Not a regular file"));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.m_size = qint64(st.st_size);
    return file;
}

ReadFile::ReadFile(ReadFile &&other) noexcept : m_handle(std::exchange(other.m_handle, -1)), m_size(other.m_size)
{
}

ReadFile &ReadFile::operator=(ReadFile &&other) noexcept
{
    std::swap(m_handle, other.m_handle);
    m_size = other.m_size;
    return *this;
}

ReadFile::~ReadFile()
{
    if (m_handle >= 0)
        ::close(m_handle);
}

Result<qint64> ReadFile::read(std::span<char> into)
{
    for (;;) {
        const ssize_t n = ::read(m_handle, into.data(), into.size());
        if (n >= 0)
            return qint64(n);
        if (errno != EINTR)
            return Result<qint64>::failure(PosixFile::reason(errno));
    }
}

Status ReadFile::rewind()
{
    return ::lseek(m_handle, 0, SEEK_SET) == 0 ? success() : Status::failure(PosixFile::reason(errno));
}

FileStamp ReadFile::stamp() const
{
    struct stat st { };
    return ::fstat(m_handle, &st) == 0 ? PosixFile::stampOf(st) : FileStamp();
}

} // namespace FileSystem
