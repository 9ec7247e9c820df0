/*
 * Carries out the small steps of a save: building error text, streaming a byte source into a
 * descriptor while hashing it, and syncing a descriptor. Folder opens its path read-only for
 * listing and syncing, or with O_PATH alone when that fails. It reads the append-only flag only
 * when the folder is readable.
 */
#include "files/posix/savesteps.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SaveSteps {

namespace {
// A folder we may not list can still take new names; it just cannot be synced.
int openFolder(const QByteArray &name, bool &readable)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    readable = fd >= 0;
    return readable ? fd : ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}
} // namespace

QString cannotCreate(const QString &path, const QString &why)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(QFileInfo(path).absoluteFilePath(), why);
}

int writeSource(int fd, const FileSystem::ByteSource &source, ContentHash &written)
{
    int error = 0;
    const bool done = source([&](const char *data, qint64 size) {
        // Hashed before the write, so the bytes of a failed write are counted too.
        written.add(data, size);
        if (PosixFile::writeAll(fd, data, size))
            return true;
        error = errno;
        return false;
    });
    // A source that stops without any write failing still yields EIO, so a failure never reads as
    // 0.
    return done ? 0 : (error ? error : EIO);
}

int syncError(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
}

Folder::Folder(const QString &path) : m_path(path)
{
    m_fd.reset(openFolder(PosixFile::encodeName(path), m_readable));
    m_error = m_fd.valid() ? 0 : errno;
    int flags = 0;
    m_appendOnly = m_readable && ::ioctl(m_fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
}

int Folder::sync() const
{
    return m_readable ? syncError(m_fd.get()) : 0;
}

} // namespace SaveSteps
