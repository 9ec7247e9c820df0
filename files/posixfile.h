#pragma once

#include <QByteArray>
#include <QString>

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

private:
    int m_fd;
};

// What a file was when the editor last read or wrote it: a write or a
// replacement by another program shows as a difference.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    static FileStamp of(const struct stat &st);
    bool operator==(const FileStamp &) const = default;
};

// The system's wording for an errno value.
QString reason(int error);
QByteArray encodeName(const QString &path);

// Writes every byte, retrying short writes; false with errno set.
bool writeAll(int fd, const char *data, qint64 size);
// Reads to the end of the file; false with errno set.
bool readAll(int fd, QByteArray &into);

} // namespace PosixFile
