#pragma once

#include "files/filesystem.h"
#include "files/posix/posixfile.h"
#include "files/result.h"

#include <QByteArray>
#include <QString>

// The steps a save is made of, shared by its two ways: a new file renamed
// over the old one, and the old one rewritten in place.
namespace SaveSteps {

QString cannotCreate(const QString &path, const QString &why);

// Streams the source into fd; 0, or the errno of the failed write.
int writeSource(int fd, const FileSystem::ByteSource &source);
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
    const QString &path() const { return m_path; }
    // Names in it can be added but never removed or replaced (chattr +a).
    bool appendOnly() const { return m_appendOnly; }
    // 0, or the errno of a failed sync.
    int sync() const;

private:
    QString m_path;
    bool m_readable = false; // set while m_fd is opened
    PosixFile::Fd m_fd;
    bool m_appendOnly = false;
    int m_error = 0;
};

// Creates a file in the folder with a short name of its own, made from the
// start of `fileName`, `kind` and a random part: "[.]doc.txt.velnote-KIND-x1y2".
// Returns the descriptor (with `name` set) or -1 with errno set.
int createNamed(
    const Folder &folder, const QString &fileName, const char *kind, bool hidden, mode_t mode, QByteArray &name);

// Writes the file's own bytes over its old ones: see FileSystem::replaceKeepingWhatItWas.
Status rewriteInPlace(const QString &path, const QString &target, const Folder &folder,
    const FileSystem::ByteSource &source, FileSystem::FileStamp *written);

} // namespace SaveSteps
