#pragma once

#include "files/filesystem.h"

#include <QByteArray>
#include <QString>

#include <functional>

struct stat;

// Small helpers over POSIX file descriptors, shared by reads and saves.
namespace PosixFile {

// Closes the descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) { }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd();
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes what it held and holds `fd` instead.
    void reset(int fd = -1);
    // Lets go of the descriptor without closing it.
    void release() { m_fd = -1; }

private:
    int m_fd;
};

// What the file described by `st` is, as a stamp.
FileSystem::FileStamp stampOf(const struct stat &st);

// The system's wording for an errno value.
QString reason(int error);
QByteArray encodeName(const QString &path);

// Writes every byte, retrying short writes; false with errno set.
bool writeAll(int fd, const char *data, qint64 size);
// Reads to the end of the file; false with errno set.
bool readAll(int fd, QByteArray &into);

// How long a save or an open waits for another that holds the file: long
// enough for a reader or a short save to end.
constexpr int kLockWaitMs = 10000;

enum class Locked { Yes, Busy, NotKept };
// An advisory lock (flock) on the file, LOCK_SH or LOCK_EX, held until the
// descriptor is closed, waiting up to `waitMs` while another holds it, and
// calling `waiting` (when given) each time it looks again.
// NotKept: the file system keeps no locks (NFS without its lock service),
// for no one, so there is nothing to wait for.
Locked lock(int fd, int operation, int waitMs = kLockWaitMs, const std::function<void()> &waiting = {});

} // namespace PosixFile
