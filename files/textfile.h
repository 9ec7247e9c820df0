#pragma once

#include "files/posixfile.h"
#include "files/result.h"
#include "text/textstore.h"

#include <QString>

#include <functional>

// Documents on disk: Windows-1252, one byte per character, CR LF line breaks.
namespace TextFile {

// Takes the bytes to save, in order; false when they could not be written.
using ByteSink = std::function<bool(const char *data, qint64 size)>;
// Hands the whole content to the sink, a piece at a time; false when the sink refused one.
using ByteSource = std::function<bool(const ByteSink &sink)>;

// Only regular files are read: a pipe or a device could block or never end.
// The file as the editor's store, read once: LF, CR and CR LF each become one
// break, every other byte stays itself.
// `progress` is called after each block read. A file is refused when it
// makes more characters than the text may hold, CR LF counting as one.
// `stamp` gets what the file was when it had been read.
Result<TextStore> readStore(
    const QString &path, const std::function<void()> &progress = {}, PosixFile::FileStamp *stamp = nullptr);
// The store's bytes with each break written as CR LF, handed out in pieces:
// no copy of the whole text. The store must outlive the source.
ByteSource crlfSource(const TextStore &store);

// Writes a new file beside the old one and lets it take the old one's place
// only once every byte is on disk, keeping what the file was: its owner, mode, extended attributes and ACL, its links.
// Where a new file cannot take the old one's place (the folder forbids it,
// the file has other names, its owner or attributes cannot be carried over),
// the file is rewritten in place, with a copy of its old bytes kept on disk
// meanwhile, and written back as it was on a failure. Symbolic links stay:
// the file they lead to gets the text. `written` gets what the file is after.
Status writeSafely(const QString &path, const ByteSource &source, PosixFile::FileStamp *written = nullptr);

// The file as it is now; an empty stamp when it cannot be looked at.
PosixFile::FileStamp stampOf(const QString &path);

} // namespace TextFile
