// Saving a document so that no failure or crash costs the old bytes: they
// stay in the file until a new one takes its place, or, where the file must
// be rewritten in place, in a copy kept on disk until the rewrite is synced.
#include "files/posix/savesteps.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using FileSystem::FileStamp;
using PosixFile::Fd;
using PosixFile::reason;
using SaveSteps::cannotCreate;
using SaveSteps::Folder;

namespace {

constexpr const char *kAccessAcl = "system.posix_acl_access";
constexpr int kMaxLinkHops = 40; // as the kernel allows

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

// After the last write, which clears set-id bits and file capabilities.
bool carryOverAttributesAndMode(const QByteArray &from, const struct stat &old, int to)
{
    // A default ACL of the folder must not add to what the old file allowed.
    if (::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return false;
    if (!copyExtendedAttributes(from, to))
        return false;
    return ::fchmod(to, old.st_mode & 07777) == 0;
}

QString folderOf(const QString &path)
{
    return path.left(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 1));
}

QString realFolder(const QString &folder)
{
    char *real = ::realpath(PosixFile::encodeName(folder).constData(), nullptr);
    const QString result = real ? QFile::decodeName(real) : folder;
    std::free(real);
    return result;
}

// The file a save writes: symbolic links are followed, also to a file that
// does not exist yet, so the link stays and its target gets the text.
Result<QString> saveTarget(const QString &path)
{
    QString at = QFileInfo(path).absoluteFilePath();
    for (int hops = 0;; ++hops) {
        const QByteArray name = PosixFile::encodeName(at);
        struct stat st { };
        if (::lstat(name.constData(), &st) != 0) {
            const int why = errno;
            if (hops == 0)
                return at; // a new file; a missing folder is reported when it is made
            if (why != ENOENT)
                return Result<QString>::failure(cannotCreate(path, reason(why)));
            // A dangling link: its target is made where the link points.
            const QString folder = folderOf(at);
            if (!QFileInfo(realFolder(folder)).isDir())
                return Result<QString>::failure(cannotCreate(
                    path, QStringLiteral("The link leads to \"%1\", in a folder that does not exist").arg(at)));
            return realFolder(folder) + at.mid(folder.size());
        }
        if (!S_ISLNK(st.st_mode))
            return QFileInfo(at).canonicalFilePath();
        if (hops == kMaxLinkHops)
            return Result<QString>::failure(cannotCreate(path, reason(ELOOP)));
        QByteArray link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(name.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            return Result<QString>::failure(cannotCreate(path, reason(errno)));
        const QString next = QFile::decodeName(link.left(length));
        at = next.startsWith(QLatin1Char('/')) ? next : folderOf(at) + QLatin1Char('/') + next;
    }
}

enum class Replaced { Done, Failed, NotPossible };

// Writes a new file and renames it over the old one. NotPossible: the old
// file was not touched, and only an in-place rewrite can keep what it is.
// `leftover` names a new file that could not be removed again.
Replaced replaceAtomically(const QString &path, const QString &target, const Folder &folder, const struct stat *old,
    const FileSystem::ByteSource &source, FileStamp *written, QString &error, QString &leftover)
{
    const QString fileName = QFileInfo(target).fileName();
    QByteArray temp;
    // Only its owner may look at it until it is complete.
    const Fd fd(SaveSteps::createNamed(folder, target, "new", true, old ? 0600 : 0666, temp));
    if (!fd.valid()) {
        // The folder forbids new files, or names as long as ours.
        if (old && (errno == EACCES || errno == EPERM || errno == ENAMETOOLONG))
            return Replaced::NotPossible;
        error = cannotCreate(path, reason(errno));
        return Replaced::Failed;
    }
    const auto discard = [&](int why) {
        if (::unlinkat(folder.fd(), temp.constData(), 0) != 0) {
            ::ftruncate(fd.get(), 0); // no second copy of the text stays behind
            leftover = folder.path() + QLatin1Char('/') + QFile::decodeName(temp);
        } else {
            SaveSteps::forgetMade(fd.get());
        }
        if (why)
            error = cannotCreate(path, reason(why));
        return why ? Replaced::Failed : Replaced::NotPossible;
    };
    const QByteArray targetName = PosixFile::encodeName(target);
    // Changing the owner clears set-id bits, so it comes first; failing, it saves a useless write.
    if (old && ::fchown(fd.get(), old->st_uid, old->st_gid) != 0)
        return discard(0);
    ContentHash hash;
    if (const int why = SaveSteps::writeSource(fd.get(), source, hash))
        return discard(why);
    if (old && !carryOverAttributesAndMode(targetName, *old, fd.get()))
        return discard(0);
    if (const int why = SaveSteps::syncError(fd.get()))
        return discard(why);
    if (::renameat(folder.fd(), temp.constData(), folder.fd(), PosixFile::encodeName(fileName).constData()) != 0) {
        // Refused for the name (a mount point, a file or folder that forbids
        // replacing): the file itself may still take the text.
        const int why = errno;
        return old && (why == EPERM || why == EACCES || why == EBUSY) ? discard(0) : discard(why);
    }
    SaveSteps::forgetMade(fd.get()); // it is the file itself now
    // After the rename, which moves the change time.
    struct stat now { };
    if (written && ::fstat(fd.get(), &now) == 0) {
        *written = PosixFile::stampOf(now);
        written->hashed = true;
        written->hash = hash.value();
    }
    if (const int why = folder.sync()) {
        error = cannotCreate(path, reason(why));
        return Replaced::Failed;
    }
    return Replaced::Done;
}

} // namespace

namespace FileSystem {

Status replaceKeepingWhatItWas(const QString &path, const ByteSource &source, FileStamp *written)
{
    Result<QString> resolved = saveTarget(path);
    if (!resolved.ok())
        return Status::failure(resolved.error());
    const QString target = resolved.value();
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

    const Folder folder(folderOf(target));
    if (!folder.valid())
        return Status::failure(cannotCreate(path, reason(folder.error())));
    SaveSteps::removeLeftovers(target);
    // Another name would keep the old text if a new file took this one's
    // place; a folder that only grows would keep every new file made in it.
    if (exists && (old.st_nlink > 1 || folder.appendOnly()))
        return SaveSteps::rewriteInPlace(path, target, folder, source, written);
    if (!exists && folder.appendOnly()) {
        const Fd made(::openat(folder.fd(), PosixFile::encodeName(QFileInfo(target).fileName()).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!made.valid())
            return Status::failure(cannotCreate(path, reason(errno)));
        return SaveSteps::rewriteInPlace(path, target, folder, source, written);
    }
    QString error;
    QString leftover;
    switch (replaceAtomically(path, target, folder, exists ? &old : nullptr, source, written, error, leftover)) {
    case Replaced::Done:
        return success();
    case Replaced::Failed:
        break;
    case Replaced::NotPossible: {
        const Status rewritten = SaveSteps::rewriteInPlace(path, target, folder, source, written);
        if (rewritten.ok())
            return rewritten;
        error = rewritten.error();
        break;
    }
    }
    if (!leftover.isEmpty())
        error += QStringLiteral(". The emptied new file \"%1\" could not be removed").arg(leftover);
    return Status::failure(error);
}

QStringList oldCopies(const QString &path)
{
    Result<QString> target = saveTarget(path);
    return target.ok() ? SaveSteps::unseenOldCopies(target.value()) : QStringList();
}

void oldCopiesSeen(const QString &path, const QStringList &copies)
{
    Result<QString> target = saveTarget(path);
    if (target.ok())
        SaveSteps::oldCopiesSeen(target.value(), copies);
}

bool emptiedAtRestart(const QString &path)
{
    return SaveSteps::inMemoryFolder(path);
}

FileStamp stampOf(const QString &path)
{
    struct stat st { };
    return ::stat(PosixFile::encodeName(path).constData(), &st) == 0 ? PosixFile::stampOf(st) : FileStamp();
}

} // namespace FileSystem
