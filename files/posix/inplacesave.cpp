// Rewriting a file in place, where no new file can take its place: its old
// bytes wait in a copy on disk until the new ones are, so that neither a
// failed write nor the end of the program loses them.
#include "files/posix/savesteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using PosixFile::Fd;
using PosixFile::reason;

namespace SaveSteps {

namespace {

// What one pass of a copy moves through this process's memory when the
// kernel cannot copy for it, and asks of the kernel at a time when it can.
constexpr qint64 kCopyBlock = 1 << 20;
constexpr qint64 kKernelCopy = qint64(1) << 26;

// Errors of a way of copying that the file systems involved do not offer;
// the next way may still work.
bool notOffered(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY
        || error == EBADF;
}

bool writeAllAt(int fd, const char *data, qint64 size, off_t at)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
        at += n;
    }
    return true;
}

// Zeros where `to` must read as a hole of `from`: punched out where the file
// system can, else written.
int zero(int to, off_t from, off_t end)
{
    if (from >= end || ::fallocate(to, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, end - from) == 0)
        return 0;
    if (!notOffered(errno))
        return errno;
    const std::unique_ptr<char[]> zeros(new char[size_t(kCopyBlock)]());
    for (off_t at = from; at < end; at += std::min<off_t>(end - at, kCopyBlock))
        if (!writeAllAt(to, zeros.get(), std::min<off_t>(end - at, kCopyBlock), at))
            return errno;
    return 0;
}

// Makes `to` hold the bytes of `from`, `size` of them, at the same offsets:
// memory does not grow with the file. A reflink where the file system
// offers one (no bytes move), else a copy within the kernel, else a block at
// a time. Holes stay holes; `to` may hold other bytes before (a rewrite to
// undo), never more than the copy's own blocks. 0, or the errno that stopped it.
int copyBytes(int from, int to, off_t size)
{
    if (::ioctl(to, FICLONE, from) == 0)
        return ::ftruncate(to, size) == 0 ? 0 : errno;
    std::unique_ptr<char[]> block;
    bool inKernel = true;
    for (off_t at = 0; at < size;) {
        // A file system that keeps no holes says the whole file is data.
        off_t data = ::lseek(from, at, SEEK_DATA);
        if (data < 0)
            data = errno == ENXIO ? size : at;
        off_t end = data < size ? ::lseek(from, data, SEEK_HOLE) : size;
        if (end < 0 || end > size)
            end = size;
        if (const int why = zero(to, at, data))
            return why;
        while (data < end) {
            const off_t wanted = end - data;
            if (inKernel) {
                loff_t in = data;
                loff_t out = data;
                const ssize_t n
                    = ::copy_file_range(from, &in, to, &out, size_t(std::min<off_t>(wanted, kKernelCopy)), 0);
                if (n > 0) {
                    data += n;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && !notOffered(errno))
                    return errno;
                inKernel = false; // nothing copied, or not here: read() tells which
                continue;
            }
            if (!block)
                block.reset(new char[size_t(kCopyBlock)]);
            const ssize_t n = ::pread(from, block.get(), size_t(std::min<off_t>(wanted, kCopyBlock)), data);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                return EIO; // cut short under us
            if (!writeAllAt(to, block.get(), n, data))
                return errno;
            data += n;
        }
        at = end;
    }
    return ::ftruncate(to, size) == 0 ? 0 : errno;
}

// A copy of a file's old bytes, removed once they are no longer needed. It
// is written under a name of its own and takes its final one only once it
// is whole and synced, so that a crash never leaves a part of it that looks
// whole; it stays locked while its rewrite runs.
class OldCopy {
public:
    // Beside the file where its folder takes new files and lets them go
    // again; otherwise in the user's cache folder, then the temporary folder.
    // An empty file needs no copy. False when no place took it, with the
    // reason of the place that failed last, unless only its permissions stood
    // in the way of it where another place failed on its own (a full disk, say).
    bool keep(const Folder &besideFile, const QString &target, int file, off_t size, QString &why);
    // Writes the old bytes back over the file; 0, or the errno that stopped it.
    int restore(int file) const;
    void remove();
    // Gives the copy the name of one the user was told of; its path.
    QString keepForGood(const QString &target);
    QString path() const { return m_path; }

private:
    int keepIn(const Folder &folder, const QString &target, bool hidden, int file);
    QString m_path;
    Fd m_lock;
    off_t m_size = 0;
};

int OldCopy::keepIn(const Folder &folder, const QString &target, bool hidden, int file)
{
    if (!folder.valid())
        return folder.error();
    const QString fileName = QFileInfo(target).fileName();
    QByteArray partial;
    Fd fd(createNamed(folder, target, "partial", hidden, 0600, partial));
    if (!fd.valid())
        return errno;
    int why = copyBytes(file, fd.get(), m_size);
    if (!why)
        why = syncError(fd.get());
    // Found by its final name only once it is whole, and so before the first new byte is written.
    const QByteArray name
        = namePrefix(fileName, oldCopyKind(target), hidden) + partial.mid(partial.lastIndexOf('-') + 1);
    if (!why && ::renameat2(folder.fd(), partial.constData(), folder.fd(), name.constData(), RENAME_NOREPLACE) != 0)
        why = errno == EINVAL && ::renameat(folder.fd(), partial.constData(), folder.fd(), name.constData()) == 0
            ? 0
            : errno;
    if (why) {
        if (::unlinkat(folder.fd(), partial.constData(), 0) == 0)
            forgetMade(fd.get());
        return why;
    }
    if ((why = folder.sync())) {
        if (::unlinkat(folder.fd(), name.constData(), 0) == 0)
            forgetMade(fd.get());
        return why;
    }
    m_path = QDir(folder.path()).filePath(QFile::decodeName(name));
    m_lock.reset(fd.get());
    fd.release();
    return 0;
}

bool OldCopy::keep(const Folder &besideFile, const QString &target, int file, off_t size, QString &why)
{
    m_size = size;
    if (size == 0)
        return true;
    const auto refused = [](int error) { return error == EACCES || error == EPERM || error == EROFS; };
    int error = 0;
    const auto tried = [&](int failed) {
        if (failed && (!error || !refused(failed) || refused(error)))
            error = failed;
        return failed == 0;
    };
    if (!besideFile.appendOnly() && tried(keepIn(besideFile, target, true, file)))
        return true;
    for (const QString &folder : copyFolders())
        if (QDir().mkpath(folder) && tried(keepIn(Folder(folder), target, false, file)))
            return true;
    why = reason(error ? error : EIO);
    return false;
}

int OldCopy::restore(int file) const
{
    if (m_path.isEmpty())
        return ::ftruncate(file, 0) == 0 ? 0 : errno;
    // Read through a descriptor of its own: the one kept may only write.
    const Fd copy(::open(PosixFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened { };
    struct stat kept { };
    if (!copy.valid())
        return errno;
    if (::fstat(copy.get(), &opened) != 0 || ::fstat(m_lock.get(), &kept) != 0)
        return errno;
    if (opened.st_dev != kept.st_dev || opened.st_ino != kept.st_ino)
        return ENOENT; // not ours any more
    return copyBytes(copy.get(), file, m_size);
}

void OldCopy::remove()
{
    if (!m_path.isEmpty() && ::unlink(PosixFile::encodeName(m_path).constData()) == 0)
        forgetMade(m_lock.get());
    m_path.clear();
    m_lock.reset();
}

QString OldCopy::keepForGood(const QString &target)
{
    const QString fileName = QFileInfo(target).fileName();
    const QString name = QFileInfo(m_path).fileName();
    const bool hidden = name.startsWith(QLatin1Char('.'));
    const QString kept
        = QFileInfo(m_path).dir().filePath(QFile::decodeName(namePrefix(fileName, keptCopyKind(target), hidden))
            + name.mid(name.lastIndexOf(QLatin1Char('-')) + 1));
    if (::rename(PosixFile::encodeName(m_path).constData(), PosixFile::encodeName(kept).constData()) == 0)
        m_path = kept;
    forgetMade(m_lock.get()); // the user is told of it, under whichever name it kept
    return m_path;
}

// Writing clears set-id bits; the owner may set them again (others cannot, nor need to).
void keepMode(int fd, const struct stat &before)
{
    struct stat now { };
    if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (before.st_mode & 07777))
        ::fchmod(fd, before.st_mode & 07777);
}

bool sameContent(const struct stat &one, const struct stat &other)
{
    return one.st_size == other.st_size && one.st_mtim.tv_sec == other.st_mtim.tv_sec
        && one.st_mtim.tv_nsec == other.st_mtim.tv_nsec && one.st_ctim.tv_sec == other.st_ctim.tv_sec
        && one.st_ctim.tv_nsec == other.st_ctim.tv_nsec;
}

} // namespace

Status rewriteInPlace(const QString &path, const QString &target, const Folder &folder,
    const FileSystem::ByteSource &source, FileSystem::FileStamp *written)
{
    const QByteArray name = PosixFile::encodeName(target);
    // Read and write, to keep the old bytes; a file we may only write goes without that net.
    const Fd readWrite(::open(name.constData(), O_RDWR | O_CLOEXEC));
    const Fd writeOnly(readWrite.valid() ? -1 : ::open(name.constData(), O_WRONLY | O_CLOEXEC));
    const int out = readWrite.valid() ? readWrite.get() : writeOnly.get();
    if (out < 0)
        return Status::failure(cannotCreate(path, reason(errno)));
    struct stat seen { };
    ::fstat(out, &seen);
    // Two saves rewriting the file at once would leave a mix of both texts,
    // and an open meanwhile would read one: the file is this save's alone
    // until it is whole again. Where the file system keeps no locks, for no
    // one, the save goes on without.
    if (PosixFile::lock(out, LOCK_EX) == PosixFile::Locked::Busy)
        return Status::failure(cannotCreate(path, QStringLiteral("Another program is reading or writing the file")));
    struct stat before { };
    ::fstat(out, &before);
    // Written over by the save waited for: the user is asked again, not overruled.
    if (!sameContent(seen, before))
        return Status::failure(cannotCreate(
            path, QStringLiteral("The file was changed by another program while this save waited for it")));
    OldCopy copy;
    QString noCopy;
    const bool kept = readWrite.valid();
    if (kept && !copy.keep(folder, target, out, before.st_size, noCopy))
        return Status::failure(
            cannotCreate(path, QStringLiteral("No copy of its old content could be kept meanwhile: ") + noCopy));
    // Looking for its holes moved the offset.
    if (::lseek(out, 0, SEEK_SET) != 0)
        return Status::failure(cannotCreate(path, reason(errno)));

    ContentHash hash;
    int why = writeSource(out, source, hash);
    if (!why) {
        const off_t end = ::lseek(out, 0, SEEK_CUR);
        why = end < 0 || ::ftruncate(out, end) != 0 ? errno : syncError(out);
    }
    keepMode(out, before);
    // What the file is after, for every way this ends: it was written here.
    const auto stamp = [&](const ContentHash *bytes) {
        struct stat now { };
        if (written && ::fstat(out, &now) == 0) {
            *written = PosixFile::stampOf(now);
            written->hashed = bytes != nullptr;
            written->hash = bytes ? bytes->value() : 0;
        }
    };
    if (!why) {
        stamp(&hash);
        copy.remove();
        return success();
    }
    const bool restored = kept && copy.restore(out) == 0 && syncError(out) == 0;
    keepMode(out, before);
    // The old bytes went back without passing through here: no hash of them.
    stamp(nullptr);
    if (restored)
        copy.remove();
    QString outcome = restored ? QStringLiteral(". The file's old content was restored")
                               : QStringLiteral(". The file may be damaged: its old content could not be written back");
    // Told of here, the copy is not told of again when the file is next opened.
    if (!restored && !copy.path().isEmpty())
        outcome += QStringLiteral(", and is kept in \"%1\"").arg(copy.keepForGood(target));
    return Status::failure(cannotCreate(path, reason(why) + outcome));
}

} // namespace SaveSteps
