// Rewriting a file in place, where no new file can take its place: its old
// bytes wait in a copy on disk until the new ones are, so that neither a
// failed write nor the end of the program loses them.
#include "files/posix/savesteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using PosixFile::Fd;
using PosixFile::reason;

namespace SaveSteps {

namespace {

// A copy of a file's old bytes, removed once they are no longer needed.
class OldCopy {
public:
    // Beside the file where its folder takes new files and lets them go
    // again; otherwise in the user's cache folder, then the temporary folder.
    // Empty bytes need no copy. False, with the last reason, when no place took it.
    bool keep(const Folder &besideFile, const QString &fileName, const QByteArray &bytes, QString &why);
    void remove();
    QString path() const { return m_path; }

private:
    bool keepIn(const Folder &folder, const QString &fileName, bool hidden, const QByteArray &bytes, int &why);
    QString m_path;
};

bool OldCopy::keepIn(const Folder &folder, const QString &fileName, bool hidden, const QByteArray &bytes, int &why)
{
    if (!folder.valid()) {
        why = folder.error();
        return false;
    }
    QByteArray name;
    const Fd fd(createNamed(folder, fileName, "old", hidden, 0600, name));
    if (!fd.valid()) {
        why = errno;
        return false;
    }
    // On disk, and findable by its name, before the first new byte is written.
    if (!PosixFile::writeAll(fd.get(), bytes.constData(), bytes.size()) || (why = syncError(fd.get()))
        || (why = folder.sync())) {
        why = why ? why : errno;
        ::unlinkat(folder.fd(), name.constData(), 0);
        return false;
    }
    m_path = QDir(folder.path()).filePath(QFile::decodeName(name));
    return true;
}

bool OldCopy::keep(const Folder &besideFile, const QString &fileName, const QByteArray &bytes, QString &why)
{
    if (bytes.isEmpty())
        return true;
    int error = EPERM;
    if (!besideFile.appendOnly() && keepIn(besideFile, fileName, true, bytes, error))
        return true;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty() && QDir().mkpath(cache + QStringLiteral("/velnote"))
        && keepIn(Folder(cache + QStringLiteral("/velnote")), fileName, false, bytes, error))
        return true;
    if (keepIn(Folder(QDir::tempPath()), fileName, false, bytes, error))
        return true;
    why = reason(error);
    return false;
}

void OldCopy::remove()
{
    if (!m_path.isEmpty())
        ::unlink(PosixFile::encodeName(m_path).constData());
    m_path.clear();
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
    if (kept && !copy.keep(folder, QFileInfo(target).fileName(), old, noCopy))
        return Status::failure(
            cannotCreate(path, QStringLiteral("No copy of its old content could be kept meanwhile: ") + noCopy));

    int why = writeSource(out, source);
    if (!why) {
        const off_t end = ::lseek(out, 0, SEEK_CUR);
        why = end < 0 || ::ftruncate(out, end) != 0 ? errno : syncError(out);
    }
    keepMode(out, before);
    if (!why) {
        struct stat now { };
        if (written && ::fstat(out, &now) == 0)
            *written = PosixFile::stampOf(now);
        copy.remove();
        return success();
    }
    const bool restored = kept && ::lseek(out, 0, SEEK_SET) == 0
        && PosixFile::writeAll(out, old.constData(), old.size()) && ::ftruncate(out, old.size()) == 0
        && syncError(out) == 0;
    keepMode(out, before);
    if (restored)
        copy.remove();
    QString outcome = restored ? QStringLiteral(". The file's old content was restored")
                               : QStringLiteral(". The file may be damaged: its old content could not be written back");
    if (!restored && !copy.path().isEmpty())
        outcome += QStringLiteral(", and is kept in \"%1\"").arg(copy.path());
    return Status::failure(cannotCreate(path, reason(why) + outcome));
}

} // namespace SaveSteps
