#pragma once

#include "files/filesystem.h"
#include "files/result.h"
#include "text/textstore.h"

#include <QString>

#include <functional>

// Documents on disk: Windows-1252, one byte per character.
namespace TextFile {

using FileSystem::ByteSink;
using FileSystem::ByteSource;

// The line break a document is written with. A file keeps the one it came
// with, read from its first break (so a file of mixed breaks is written with
// that one throughout); a text that never came from a file, and a file with
// no break, get CR LF.
enum class LineEnd { CrLf, Lf, Cr };
constexpr LineEnd kNewTextLineEnd = LineEnd::CrLf;

// Only regular files are read: a pipe or a device could block or never end.
// The file as the editor's store, read once: LF, CR and CR LF each become one
// break, every other byte stays itself.
// `progress` is called after each block read, also while a file of more
// bytes than the text may hold is first counted, and while the open waits
// for another copy's save to let go of the file. A file is refused when it
// makes more characters than the text may hold, CR LF counting as one.
// A file that changed while it was read is refused. `stamp` gets what the
// file was when it had been read. Throws std::bad_alloc when memory runs out,
// and before a byte is read when a hard limit leaves less room than the text
// would take. `lineEnd` gets the break the file is to be written with.
Result<TextStore> readStore(const QString &path, const std::function<void()> &progress = {},
    FileSystem::FileStamp *stamp = nullptr, LineEnd *lineEnd = nullptr);
// The store's bytes with each break written as `lineEnd`, handed out in
// pieces: no copy of the whole text. The store must outlive the source.
ByteSource fileSource(const TextStore &store, LineEnd lineEnd);

} // namespace TextFile
