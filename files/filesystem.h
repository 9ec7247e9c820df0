#pragma once

#include "files/contenthash.h"
#include "files/result.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <span>

// All that documents on disk need of the system. files/posix/ holds the
// POSIX version; a port to another system gives its own and changes nothing
// else.
namespace FileSystem {

// What a file was when the editor last read or wrote it: a write or a
// replacement by another program shows as a difference. Another program can
// set the modification time back, but not the change time; a change of that
// alone (a chmod, say) is told from a write by the hash of the bytes.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    qint64 changeSeconds = 0;
    qint64 changeNanoseconds = 0;
    // The bytes as read or written here, when they were all seen.
    bool hashed = false;
    quint64 hash = 0;
    bool operator==(const FileStamp &) const = default;
    bool valid() const { return size >= 0; }
    // Size and times alike; the hash is left aside.
    bool sameTimes(const FileStamp &other) const;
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
    // While a save of this program rewrites the file in place, the open
    // waits for it a few seconds, then fails; while it is open, such a save
    // waits for it in turn. `waiting` is called while it waits.
    static Result<ReadFile> open(const QString &path, const std::function<void()> &waiting = {});
    ReadFile(ReadFile &&other) noexcept;
    ReadFile &operator=(ReadFile &&other) noexcept;
    ReadFile(const ReadFile &) = delete;
    ReadFile &operator=(const ReadFile &) = delete;
    ~ReadFile();

    // Its size when it was opened.
    qint64 size() const { return m_size; }
    // Up to into.size() bytes from where the last read ended; 0 at the end.
    Result<qint64> read(std::span<char> into);
    // As read(), for a pass that only counts: what the file system keeps as
    // a hole (NUL bytes it never stored) is passed over, not read, and
    // `skipped` gets how many such bytes came before the ones read, also at
    // the end. The bytes are not hashed: stamp() holds no hash until rewind().
    Result<qint64> readData(std::span<char> into, qint64 &skipped);
    // Back to the first byte.
    Status rewind();
    // What the file is now, with the hash of the bytes read since it was
    // opened or rewound.
    FileStamp stamp() const;
    // What it was when it was opened.
    const FileStamp &openedAs() const { return m_opened; }
    // Bytes read since it was opened or rewound.
    qint64 bytesRead() const { return m_read; }

private:
    // The system's handle of the open file, each port's own.
    struct Handle;
    explicit ReadFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
    qint64 m_size = 0;
    FileStamp m_opened;
    qint64 m_read = 0;
    ContentHash m_hash;
    bool m_hashed = true;
};

// Writes a new file beside the old one and lets it take the old one's place
// only once every byte is on disk, keeping what the file was: its owner,
// mode, extended attributes and ACL, its links. Where a new file cannot take
// the old one's place (the folder forbids it, the file has other names, its
// owner or attributes cannot be carried over), the file is rewritten in
// place, with a copy of its old bytes kept on disk meanwhile, and written
// back as it was on a failure. Symbolic links stay: the file they lead to
// gets the text. What an earlier save of the same file, interrupted, left
// behind is removed first, unless it is a whole copy of old bytes; only
// files a save recorded as its own are ever removed.
// `written` gets what the file is after: also after a failure, once the file
// itself was written (its old bytes put back, say).
// Defined, for POSIX systems, in files/posix/filesave.cpp.
Status replaceKeepingWhatItWas(const QString &path, const ByteSource &source, FileStamp *written = nullptr);

// Whole copies of the file's old bytes that a rewrite in place left when it
// was interrupted, found under any of the file's names. They are named
// again each time until oldCopiesSeen() says the user has seen them.
QStringList oldCopies(const QString &path);
void oldCopiesSeen(const QString &path, const QStringList &copies);

// Whether the file's folder is held in memory, so that a restart empties it.
bool emptiedAtRestart(const QString &path);

// The file as it is now; an empty stamp when it cannot be looked at.
FileStamp stampOf(const QString &path);

// Whether the file is still what `stamp` says. Where only its change time
// moved, its bytes are read again and their hash decides.
bool unchangedSince(const QString &path, const FileStamp &stamp);

// Bytes of memory this process may still take before a hard limit stops it
// (a limit on its address space, or on the memory of its control group), or
// -1 where no such limit holds. Past a control group's limit the system ends
// the process rather than failing an allocation, so what may not fit is best
// refused before it is read. A snapshot: other processes of the group go on.
qint64 memoryRoom();

} // namespace FileSystem
