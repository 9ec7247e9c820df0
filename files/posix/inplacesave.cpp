// Rewriting a file in place, where no new file can take its place: its old
// bytes wait in a copy on disk until the new ones are, so that neither a
// failed write nor the end of the program loses them.
#include "files/posix/savesteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using PosixFile::Fd;
using PosixFile::reason;

namespace SaveSteps {

namespace {

// A copy of a file's old bytes, removed once they are no longer needed. It
// is written under a name of its own and takes its final one only once it
// is whole and synced, so that a crash never leaves a part of it that looks
// whole; it stays locked while its rewrite runs.
class OldCopy {
public:
    // Beside the file where its folder takes new files and lets them go
    // again; otherwise in the user's cache folder, then the temporary folder.
    // Empty bytes need no copy. False when no place took it, with the reason
    // of the place that failed last, unless only its permissions stood in the
    // way of it where another place failed on its own (a full disk, say).
    bool keep(const Folder &besideFile, const QString &target, const QByteArray &bytes, QString &why);
    void remove();
    // Gives the copy the name of one the user was told of; its path.
    QString keepForGood(const QString &target);
    QString path() const { return m_path; }

private:
    int keepIn(const Folder &folder, const QString &target, bool hidden, const QByteArray &bytes);
    QString m_path;
    Fd m_lock;
};

int OldCopy::keepIn(const Folder &folder, const QString &target, bool hidden, const QByteArray &bytes)
{
    if (!folder.valid())
        return folder.error();
    const QString fileName = QFileInfo(target).fileName();
    QByteArray partial;
    Fd fd(createNamed(folder, target, "partial", hidden, 0600, partial));
    if (!fd.valid())
        return errno;
    int why = 0;
    if (!PosixFile::writeAll(fd.get(), bytes.constData(), bytes.size()))
        why = errno;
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

bool OldCopy::keep(const Folder &besideFile, const QString &target, const QByteArray &bytes, QString &why)
{
    if (bytes.isEmpty())
        return true;
    const auto refused = [](int error) { return error == EACCES || error == EPERM || error == EROFS; };
    int error = 0;
    const auto tried = [&](int failed) {
        if (failed && (!error || !refused(failed) || refused(error)))
            error = failed;
        return failed == 0;
    };
    if (!besideFile.appendOnly() && tried(keepIn(besideFile, target, true, bytes)))
        return true;
    for (const QString &folder : copyFolders())
        if (QDir().mkpath(folder) && tried(keepIn(Folder(folder), target, false, bytes)))
            return true;
    why = reason(error ? error : EIO);
    return false;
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
    struct stat before { };
    ::fstat(out, &before);
    QByteArray old;
    const bool kept = readWrite.valid() && PosixFile::readAll(out, old) && ::lseek(out, 0, SEEK_SET) == 0;
    OldCopy copy;
    QString noCopy;
    if (kept && !copy.keep(folder, target, old, noCopy))
        return Status::failure(
            cannotCreate(path, QStringLiteral("No copy of its old content could be kept meanwhile: ") + noCopy));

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
    const bool restored = kept && ::lseek(out, 0, SEEK_SET) == 0
        && PosixFile::writeAll(out, old.constData(), old.size()) && ::ftruncate(out, old.size()) == 0
        && syncError(out) == 0;
    keepMode(out, before);
    ContentHash oldHash;
    oldHash.add(old.constData(), old.size());
    stamp(restored ? &oldHash : nullptr);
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
