#include "files/posix/savesteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SaveSteps {

namespace {
// Enough of a name to tell whose file it is; file systems allow 255 bytes.
constexpr qsizetype kStemBytes = 40;

QByteArray stemOf(const QString &fileName)
{
    QByteArray stem;
    for (qsizetype at = 0; at < fileName.size();) {
        const qsizetype next = at + (fileName.at(at).isHighSurrogate() ? 2 : 1);
        const QByteArray more = QFile::encodeName(fileName.mid(at, next - at));
        if (stem.size() + more.size() > kStemBytes)
            break;
        stem += more;
        at = next;
    }
    return stem;
}

// Whether `name` in the folder is still the file open as `fd`.
bool stillNamed(const Folder &folder, const QByteArray &name, int fd)
{
    struct stat named { };
    struct stat open { };
    return ::fstatat(folder.fd(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0
        && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Copies of old bytes kept outside the file's folder carry a hash of its
// path: so they are told from those of files of the same name elsewhere.
QByteArray ofPath(const QString &target)
{
    ContentHash hash;
    const QByteArray name = PosixFile::encodeName(target);
    hash.add(name.constData(), name.size());
    return QByteArray::number(hash.value(), 36);
}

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
        written.add(data, size);
        if (PosixFile::writeAll(fd, data, size))
            return true;
        error = errno;
        return false;
    });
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

QByteArray namePrefix(const QString &fileName, const QByteArray &kind, bool hidden)
{
    return (hidden ? QByteArray(".") : QByteArray()) + stemOf(fileName) + ".velnote-" + kind + '-';
}

int createNamed(
    const Folder &folder, const QString &fileName, const QByteArray &kind, bool hidden, mode_t mode, QByteArray &name)
{
    const QByteArray prefix = namePrefix(fileName, kind, hidden);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        PosixFile::Fd fd(::openat(folder.fd(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!fd.valid() && errno != EEXIST)
            return -1;
        // A later save that found it unlocked may have removed it meanwhile.
        if (!fd.valid() || ::flock(fd.get(), LOCK_EX) != 0 || !stillNamed(folder, name, fd.get()))
            continue;
        const int made = fd.get();
        fd.release();
        return made;
    }
    errno = EEXIST;
    return -1;
}

QList<Abandoned> abandoned(const Folder &folder, const QByteArray &prefix)
{
    QList<Abandoned> found;
    const QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString &entry : names) {
        const QByteArray name = QFile::encodeName(entry);
        if (!name.startsWith(prefix))
            continue;
        struct stat st { };
        if (::fstatat(folder.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue; // never opened: a device could act on it
        PosixFile::Fd fd(::openat(folder.fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // Its writer holds the lock while it lives, and the kernel lets go of it when it ends.
        if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !stillNamed(folder, name, fd.get()))
            continue;
        found.append({name, fd.get()});
        fd.release();
    }
    return found;
}

QStringList copyFolders()
{
    QStringList folders;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        folders << cache + QStringLiteral("/velnote");
    folders << QDir::tempPath();
    return folders;
}

void removeLeftovers(const Folder &folder, const QString &fileName)
{
    const auto remove = [](const Folder &in, const QByteArray &prefix) {
        for (const Abandoned &left : abandoned(in, prefix)) {
            ::unlinkat(in.fd(), left.name.constData(), 0);
            ::close(left.fd);
        }
    };
    if (!folder.readable())
        return;
    remove(folder, namePrefix(fileName, "new", true));
    remove(folder, namePrefix(fileName, "partial", true));
    for (const QString &elsewhere : copyFolders())
        if (QFileInfo(elsewhere).isDir())
            remove(Folder(elsewhere), namePrefix(fileName, "partial", false));
}

QByteArray oldCopyKind(const QString &target)
{
    return "old-" + ofPath(target);
}

QByteArray keptCopyKind(const QString &target)
{
    return "kept-" + ofPath(target);
}

} // namespace SaveSteps
