#pragma once

#include "files/contenthash.h"
#include "files/filesystem.h"
#include "files/posix/posixfile.h"
#include "files/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The steps a save is made of, shared by its two ways: a new file renamed
// over the old one, and the old one rewritten in place.
namespace SaveSteps {

QString cannotCreate(const QString &path, const QString &why);

// Streams the source into fd, hashing what it writes; 0, or the errno of the failed write.
int writeSource(int fd, const FileSystem::ByteSource &source, ContentHash &written);
// 0, or the errno of a failed sync; file systems that cannot sync do not fail.
int syncError(int fd);

// A folder held open: new files are made and renamed by their short names
// within it, so the length of the whole path never matters, and it is
// synced once a name in it has changed.
class Folder {
public:
    explicit Folder(const QString &path);
    bool valid() const { return m_fd.valid(); }
    // Why it could not be opened.
    int error() const { return m_error; }
    int fd() const { return m_fd.get(); }
    // Open for listing and syncing, not only for names in it.
    bool readable() const { return m_readable; }
    const QString &path() const { return m_path; }
    // Names in it can be added but never removed or replaced (chattr +a).
    bool appendOnly() const { return m_appendOnly; }
    // 0, or the errno of a failed sync.
    int sync() const;

private:
    QString m_path;
    bool m_readable = false;
    PosixFile::Fd m_fd;
    bool m_appendOnly = false;
    int m_error = 0;
};

// The start of the names of the files a save of `fileName` makes, of one
// kind: "[.]doc.txt.velnote-KIND-".
QByteArray namePrefix(const QString &fileName, const QByteArray &kind, bool hidden);

// Creates a file in the folder with a short name of its own, the prefix and
// a random part: "[.]doc.txt.velnote-KIND-x1y2". It is locked (flock) for
// as long as it is open: so a later save tells a file whose writer is gone
// from one still being written. Returns the descriptor (with `name` set)
// or -1 with errno set.
int createNamed(
    const Folder &folder, const QString &fileName, const QByteArray &kind, bool hidden, mode_t mode, QByteArray &name);

// Files named with `prefix` in the folder whose writer is gone, each locked
// here (by the descriptor returned with it) and still under its name.
struct Abandoned {
    QByteArray name;
    int fd; // closed by the caller
};
QList<Abandoned> abandoned(const Folder &folder, const QByteArray &prefix);

// Where copies of old bytes go when the file's own folder takes none: the
// user's cache folder, then the temporary folder.
QStringList copyFolders();

// A save's own files that an earlier save of the same file, interrupted,
// left behind: its new file, and copies of old bytes never finished.
void removeLeftovers(const Folder &folder, const QString &fileName);

// The kind of name of a whole copy of the old bytes of `target`, and of one
// the user has been told of.
QByteArray oldCopyKind(const QString &target);
QByteArray keptCopyKind(const QString &target);

// Writes the file's own bytes over its old ones: see FileSystem::replaceKeepingWhatItWas.
Status rewriteInPlace(const QString &path, const QString &target, const Folder &folder,
    const FileSystem::ByteSource &source, FileSystem::FileStamp *written);

} // namespace SaveSteps
