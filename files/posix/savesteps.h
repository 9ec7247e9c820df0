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

// Creates a file for a save of `target` in the folder, with a short name of
// its own, the prefix and a random token: "[.]doc.txt.velnote-KIND-x1y2".
// It is recorded, with its device and inode and this process, so that a
// later save or open finds it again, under any name of the target, and
// removes it once this process is gone; a "partial" copy of old bytes is
// found as well under its "old" and "kept" names of the same token. It is
// locked (flock) as long as it is open where the system has locks. Returns
// the descriptor (with `name` set) or -1 with errno set.
int createNamed(
    const Folder &folder, const QString &target, const QByteArray &kind, bool hidden, mode_t mode, QByteArray &name);

// The made file open as `fd` is no longer ours to look after: removed, or
// become the saved file itself.
void forgetMade(int fd);

// Where copies of old bytes go when the file's own folder takes none: the
// user's cache folder, the user's state folder, then the temporary folder;
// a folder held in memory, which a restart empties, comes last.
QStringList copyFolders();

// Whether the folder of `path` is held in memory: emptied at a restart.
bool inMemoryFolder(const QString &path);

// What interrupted saves of `target` made and the record proves ours, their
// makers gone: new files and copies of old bytes never finished. Whole
// copies stay until the user has seen them.
void removeLeftovers(const QString &target);

// Whole copies of old bytes of `target` that interrupted rewrites left, not
// yet seen by the user; and their passing to the user once seen.
QStringList unseenOldCopies(const QString &target);
void oldCopiesSeen(const QString &target, const QStringList &copies);

// The kind of name of a whole copy of the old bytes of `target`, and of one
// the user has been told of.
QByteArray oldCopyKind(const QString &target);
QByteArray keptCopyKind(const QString &target);

// Writes the file's own bytes over its old ones: see FileSystem::replaceKeepingWhatItWas.
Status rewriteInPlace(const QString &path, const QString &target, const Folder &folder,
    const FileSystem::ByteSource &source, FileSystem::FileStamp *written);

} // namespace SaveSteps
