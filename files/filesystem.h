#pragma once

#include "files/result.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <span>

// All that documents on disk need of the system. files/posix/ holds the
// POSIX version; a port to another system gives its own and changes nothing
// else.
namespace FileSystem {

// What a file was when the editor last read or wrote it: a write or a
// replacement by another program shows as a difference.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    bool operator==(const FileStamp &) const = default;
};

// Takes the bytes to save, in order; false when they could not be written.
using ByteSink = std::function<bool(const char *data, qint64 size)>;
// Hands the whole content to the sink, a piece at a time; false when the sink refused one.
using ByteSource = std::function<bool(const ByteSink &sink)>;

// A regular file open for reading, closed when it goes. Failures give the
// system's own wording of why.
class ReadFile {
public:
    // Only regular files: a pipe or a device could block or never end.
    static Result<ReadFile> open(const QString &path);
    ReadFile(ReadFile &&other) noexcept;
    ReadFile &operator=(ReadFile &&other) noexcept;
    ReadFile(const ReadFile &) = delete;
    ReadFile &operator=(const ReadFile &) = delete;
    ~ReadFile();

    // Its size when it was opened.
    qint64 size() const { return m_size; }
    // Up to into.size() bytes from where the last read ended; 0 at the end.
    Result<qint64> read(std::span<char> into);
    // Back to the first byte.
    Status rewind();
    // What the file is now.
    FileStamp stamp() const;

private:
    ReadFile(int handle, qint64 size) : m_handle(handle), m_size(size) { }
    int m_handle = -1;
    qint64 m_size = 0;
};

// Writes a new file beside the old one and lets it take the old one's place
// only once every byte is on disk, keeping what the file was: its owner,
// mode, extended attributes and ACL, its links. Where a new file cannot take
// the old one's place (the folder forbids it, the file has other names, its
// owner or attributes cannot be carried over), the file is rewritten in
// place, with a copy of its old bytes kept on disk meanwhile, and written
// back as it was on a failure. Symbolic links stay: the file they lead to
// gets the text. `written` gets what the file is after.
Status replaceKeepingWhatItWas(const QString &path, const ByteSource &source, FileStamp *written = nullptr);

// The file as it is now; an empty stamp when it cannot be looked at.
FileStamp stampOf(const QString &path);

// Bytes of memory this process may still take before a hard limit stops it
// (a limit on its address space, or on the memory of its control group), or
// -1 where no such limit holds. Past a control group's limit the system ends
// the process rather than failing an allocation, so what may not fit is best
// refused before it is read. A snapshot: other processes of the group go on.
qint64 memoryRoom();

} // namespace FileSystem
