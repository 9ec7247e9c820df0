// Saving a document without ever leaving a damaged or changed-in-kind file.
#include "platform/posixfile.h"
#include "platform/textfile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using PosixFile::Fd;
using PosixFile::reason;

namespace {

constexpr const char *kAccessAcl = "system.posix_acl_access";

QString cannotCreate(const QString &path, const QString &why)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(QFileInfo(path).absoluteFilePath(), why);
}

// Streams the source into fd; 0, or the errno of the failed write.
int writeSource(int fd, const TextFile::ByteSource &source)
{
    int error = 0;
    const bool done = source([&](const char *data, qint64 size) {
        if (PosixFile::writeAll(fd, data, size))
            return true;
        error = errno;
        return false;
    });
    return done ? 0 : (error ? error : EIO);
}

int syncError(int fd)
{
    // Some file systems cannot sync; that is no failure of the save.
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
}

// The old file's extended attributes, its ACL among them, onto the new one.
bool copyExtendedAttributes(const QByteArray &from, int to)
{
    ssize_t size = ::listxattr(from.constData(), nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP; // none to carry
    std::vector<char> names(size_t(size) + 1);
    size = ::listxattr(from.constData(), names.data(), names.size());
    if (size < 0)
        return false;
    std::vector<char> value;
    for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names.data() + at)) + 1) {
        const char *name = names.data() + at;
        const ssize_t length = ::getxattr(from.constData(), name, nullptr, 0);
        if (length < 0)
            return false;
        value.resize(size_t(length) + 1);
        const ssize_t got = ::getxattr(from.constData(), name, value.data(), value.size());
        if (got < 0 || ::fsetxattr(to, name, value.data(), size_t(got), 0) != 0)
            return false;
    }
    return true;
}

// Makes the new file what the old one was; false where that is not allowed.
bool carryOver(const QByteArray &from, const struct stat &old, int to)
{
    if (::fchown(to, old.st_uid, old.st_gid) != 0)
        return false;
    // A default ACL of the folder must not add to what the old file allowed.
    if (::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return false;
    if (!copyExtendedAttributes(from, to))
        return false;
    return ::fchmod(to, old.st_mode & 07777) == 0; // after chown, which clears set-id bits
}

// A new file beside the target, named so nobody takes it for a document.
int createSibling(const QString &target, QByteArray &name)
{
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = PosixFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName().left(200)
            + QStringLiteral(".velnote-") + QString::number(QRandomGenerator::global()->generate(), 36));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

enum class Replaced { Done, Failed, NotPossible };

// Writes a new file and renames it over the old one. NotPossible: nothing
// was touched, and only an in-place rewrite can keep what the file is.
Replaced replaceAtomically(const QString &path, const QString &target, const struct stat *old,
    const TextFile::ByteSource &source, QString &error)
{
    QByteArray temp;
    const Fd fd(createSibling(target, temp));
    if (!fd.valid()) {
        if (old && (errno == EACCES || errno == EPERM))
            return Replaced::NotPossible;
        error = cannotCreate(path, reason(errno));
        return Replaced::Failed;
    }
    const auto discard = [&](int why) {
        ::unlink(temp.constData());
        if (why)
            error = cannotCreate(path, reason(why));
        return why ? Replaced::Failed : Replaced::NotPossible;
    };
    if (old && !carryOver(PosixFile::encodeName(target), *old, fd.get()))
        return discard(0);
    if (const int why = writeSource(fd.get(), source))
        return discard(why);
    if (const int why = syncError(fd.get()))
        return discard(why);
    if (::rename(temp.constData(), PosixFile::encodeName(target).constData()) != 0)
        return discard(errno);
    return Replaced::Done;
}

// Overwrites the file itself; on a failure, puts its old bytes back.
Status rewriteInPlace(const QString &path, const QString &target, const TextFile::ByteSource &source)
{
    const QByteArray name = PosixFile::encodeName(target);
    // Read and write, to keep the old bytes; a file we may only write goes without that net.
    const Fd readWrite(::open(name.constData(), O_RDWR | O_CLOEXEC));
    const Fd writeOnly(readWrite.valid() ? -1 : ::open(name.constData(), O_WRONLY | O_CLOEXEC));
    const int out = readWrite.valid() ? readWrite.get() : writeOnly.get();
    if (out < 0)
        return Status::failure(cannotCreate(path, reason(errno)));
    QByteArray old;
    const bool kept = readWrite.valid() && PosixFile::readAll(out, old) && ::lseek(out, 0, SEEK_SET) == 0;

    int why = writeSource(out, source);
    if (!why) {
        const off_t end = ::lseek(out, 0, SEEK_CUR);
        why = end < 0 || ::ftruncate(out, end) != 0 ? errno : syncError(out);
    }
    if (!why)
        return success();
    const bool restored = kept && ::lseek(out, 0, SEEK_SET) == 0
        && PosixFile::writeAll(out, old.constData(), old.size()) && ::ftruncate(out, old.size()) == 0
        && syncError(out) == 0;
    return Status::failure(cannotCreate(path,
        reason(why)
            + (restored ? QStringLiteral(". The file's old content was restored")
                        : QStringLiteral(". The file may be damaged: its old content could not be written back"))));
}

} // namespace

namespace TextFile {

Status writeSafely(const QString &path, const ByteSource &source)
{
    // A symbolic link stays a link: its target gets the text.
    const QFileInfo info(path);
    const QString target = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QByteArray name = PosixFile::encodeName(target);
    struct stat old { };
    const bool exists = ::stat(name.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return Status::failure(cannotCreate(path, reason(EISDIR)));
    // A device or a pipe must never be swapped for a regular file.
    if (exists && !S_ISREG(old.st_mode))
        return Status::failure(cannotCreate(path, QStringLiteral("Not a regular file")));
    // Renaming a new file over a read-only one would succeed: refuse as a direct write would.
    if (exists && ::access(name.constData(), W_OK) != 0)
        return Status::failure(cannotCreate(path, reason(errno)));

    // Another name would keep the old text if a new file took this one's place.
    if (exists && old.st_nlink > 1)
        return rewriteInPlace(path, target, source);
    QString error;
    switch (replaceAtomically(path, target, exists ? &old : nullptr, source, error)) {
    case Replaced::Done:
        return success();
    case Replaced::Failed:
        return Status::failure(error);
    case Replaced::NotPossible:
        break;
    }
    return rewriteInPlace(path, target, source);
}

} // namespace TextFile
