/*
 * Compares file stamps and decides whether a file still matches one, reading the file again only
 * when its change time alone has moved.
 */
#include "files/filesystem.h"

#include <string>

namespace FileSystem {

bool FileStamp::sameTimes(const FileStamp &other) const
{
    return device == other.device && inode == other.inode && size == other.size && seconds == other.seconds
        && nanoseconds == other.nanoseconds && changeSeconds == other.changeSeconds
        && changeNanoseconds == other.changeNanoseconds;
}

bool unchangedSince(const QString &path, const FileStamp &stamp)
{
    const FileStamp now = stampOf(path);
    // A file that cannot be looked at, or one with a different identity, size or modification
    // time, counts as changed without being read.
    if (!now.valid() || now.device != stamp.device || now.inode != stamp.inode || now.size != stamp.size
        || now.seconds != stamp.seconds || now.nanoseconds != stamp.nanoseconds)
        return false;
    if (now.sameTimes(stamp))
        return true;
    // Without a hash of the old bytes, a moved change time cannot be told from a write.
    if (!stamp.hashed)
        return false;
    Result<ReadFile> opened = ReadFile::open(path);
    if (!opened.ok())
        return false;
    ReadFile &file = opened.value();
    std::string block(size_t(1) << 20, '\0');
    for (;;) {
        Result<qint64> n = file.read(block);
        if (!n.ok())
            return false;
        if (n.value() == 0)
            break;
    }
    // Reading to the end fills the hash. The hashes decide only if the file did not move while it
    // was read and every byte of the old size was seen.
    const FileStamp read = file.stamp();
    return read.sameTimes(now) && file.bytesRead() == stamp.size && read.hash == stamp.hash;
}

} // namespace FileSystem
