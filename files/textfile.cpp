#include "files/textfile.h"

#include "files/textlimit.h"
#include "text/linebreaks.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>

namespace {

// What a load reads at a time, and a save hands the file system at a time.
constexpr qint64 kBlock = 1 << 20;

QString fullPath(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

QString cannotOpen(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(fullPath(path), reason);
}

// Every CR LF pair makes one character: a file of more than twice the limit
// cannot fit, one of at most the limit always does.
QString tooLargeBySize(qint64 bytes)
{
    if (TextLimit::fits((bytes + 1) / 2))
        return {};
    return TextLimit::refusal(QStringLiteral("The file is %1 bytes long").arg(bytes));
}

// Memory an open of a file of `bytes` takes at its peak: the text (folding
// line breaks only makes it shorter), and for the store's index, the rows the
// pane keeps and the first screen, an eighth more and a few megabytes.
qint64 roomToOpen(qint64 bytes)
{
    return bytes + bytes / 8 + (qint64(16) << 20);
}

QString holds(qint64 characters)
{
    return TextLimit::refusal(QStringLiteral("The file holds %1 characters").arg(characters));
}

// Characters the bytes make once line breaks are folded, counted as they come.
class FoldedLength {
public:
    void add(std::string_view bytes)
    {
        m_count += LineBreaks::foldedLength(bytes.data(), qsizetype(bytes.size()), m_pendingCr);
    }
    // NUL bytes not looked at: each one character, and no CR LF among them.
    void skip(qint64 nuls)
    {
        m_count += nuls;
        m_pendingCr = m_pendingCr && nuls == 0;
    }
    qint64 value() const { return m_count; }

private:
    qint64 m_count = 0;
    bool m_pendingCr = false;
};

// The file's first line break, seen in the bytes as they are read and
// before they are folded; a CR that ends one block waits for the next.
class FirstBreak {
public:
    void look(const char *data, qsizetype size)
    {
        if (m_found || size == 0)
            return;
        if (m_pendingCr) {
            settle(data[0] == '\n' ? TextFile::LineEnd::CrLf : TextFile::LineEnd::Cr);
            return;
        }
        const char *end = data + size;
        const char *at = LineBreaks::firstBreak(data, end);
        if (at == end)
            return;
        if (*at == '\n')
            settle(TextFile::LineEnd::Lf);
        else if (at + 1 < end)
            settle(at[1] == '\n' ? TextFile::LineEnd::CrLf : TextFile::LineEnd::Cr);
        else
            m_pendingCr = true;
    }
    TextFile::LineEnd value() const
    {
        if (m_pendingCr && !m_found)
            return TextFile::LineEnd::Cr; // the file's last byte
        return m_found ? m_lineEnd : TextFile::kNewTextLineEnd;
    }

private:
    void settle(TextFile::LineEnd lineEnd)
    {
        m_lineEnd = lineEnd;
        m_found = true;
    }
    TextFile::LineEnd m_lineEnd = TextFile::kNewTextLineEnd;
    bool m_found = false;
    bool m_pendingCr = false;
};

std::string_view breakBytes(TextFile::LineEnd lineEnd)
{
    switch (lineEnd) {
    case TextFile::LineEnd::Lf:
        return "\n";
    case TextFile::LineEnd::Cr:
        return "\r";
    case TextFile::LineEnd::CrLf:
        break;
    }
    return "\r\n";
}
} // namespace

namespace TextFile {

namespace {
// Reads to the end of the file into the store's memory, its line breaks
// folded there; stops at once when the text passes the limit.
Status readAll(FileSystem::ReadFile &file, const QString &path, ChunkWriter &into, qint64 &characters,
    const std::function<void()> &progress, FirstBreak *firstBreak = nullptr)
{
    for (;;) {
        const std::span<char> block = into.room(kBlock);
        Result<qint64> n = file.read(block);
        if (!n.ok())
            return Status::failure(cannotOpen(path, n.error()));
        if (n.value() == 0)
            return success();
        if (firstBreak)
            firstBreak->look(block.data(), qsizetype(n.value()));
        into.tookFileBytes(n.value());
        characters = into.size();
        if (!TextLimit::fits(characters))
            return Status::failure(cannotOpen(path, holds(characters))); // it grew since it was counted
        if (progress)
            progress();
    }
}

// What a file of more bytes than the text may hold makes, counted without
// keeping any of it. The block stays in the processor's cache between reads,
// and holes, all NUL bytes, count as they are without being read.
Status countAll(
    FileSystem::ReadFile &file, const QString &path, qint64 &characters, const std::function<void()> &progress)
{
    // On a page of its own: the system copies into a block that starts
    // inside a page several times slower (here 3 GB took 1.4 s, not 0.3 s).
    struct Block {
        alignas(4096) char bytes[256 << 10];
    };
    const auto block = std::make_unique<Block>();
    FoldedLength length;
    for (;;) {
        qint64 skipped = 0;
        Result<qint64> n = file.readData(block->bytes, skipped);
        if (!n.ok())
            return Status::failure(cannotOpen(path, n.error()));
        length.skip(skipped);
        length.add(std::string_view(block->bytes, size_t(n.value())));
        characters = length.value();
        if (progress)
            progress();
        if (n.value() == 0 && skipped == 0)
            return success();
    }
}
} // namespace

Result<TextStore> readStore(
    const QString &path, const std::function<void()> &progress, FileSystem::FileStamp *stamp, LineEnd *lineEnd)
{
    const auto failed = [&](const QString &reason) { return Result<TextStore>::failure(cannotOpen(path, reason)); };
    // The window keeps answering while another copy's save holds the file.
    Result<FileSystem::ReadFile> opened = FileSystem::ReadFile::open(path, progress);
    if (!opened.ok())
        return failed(opened.error());
    FileSystem::ReadFile &file = opened.value();
    if (const QString why = tooLargeBySize(file.size()); !why.isEmpty())
        return failed(why);
    // Under a hard limit, what cannot fit is refused before a byte is read:
    // past a control group's limit the system would end the process, and
    // every unsaved byte with it.
    if (const qint64 room = FileSystem::memoryRoom(); room >= 0 && room < roomToOpen(file.size()))
        throw std::bad_alloc();

    qint64 characters = 0;
    // More bytes than the text may hold: counted first, so that nothing is
    // kept of a file that does not fit, and the refusal gives its length.
    if (file.size() > TextLimit::maxCharacters()) {
        const Status counted = countAll(file, path, characters, progress);
        if (!counted.ok())
            return Result<TextStore>::failure(counted.error());
        if (!TextLimit::fits(characters))
            return failed(holds(characters));
        if (const Status back = file.rewind(); !back.ok())
            return failed(back.error());
    }
    // Read straight into the store's own memory, where the text then stays.
    ChunkWriter text(qsizetype(file.size()), TextStore::kChunkSize);
    FirstBreak firstBreak;
    const Status read = readAll(file, path, text, characters, progress, &firstBreak);
    if (!read.ok())
        return Result<TextStore>::failure(read.error());
    // Written meanwhile, the bytes read may be a mix the file never held.
    const FileSystem::FileStamp after = file.stamp();
    // Files the kernel makes up as they are read report no size.
    const bool sizeHolds = file.bytesRead() == after.size || (after.size == 0 && file.openedAs().size == 0);
    if (!after.sameTimes(file.openedAs()) || !sizeHolds)
        return failed(QStringLiteral("The file was changed by another program while it was read"));
    if (stamp)
        *stamp = after;
    if (lineEnd)
        *lineEnd = firstBreak.value();
    return TextStore::fromChunks(text.finish());
}

ByteSource fileSource(const TextStore &store, LineEnd lineEnd)
{
    return [&store, lineEnd](const ByteSink &sink) {
        const std::string_view lineBreak = breakBytes(lineEnd);
        std::string out;
        out.reserve(size_t(2 * kBlock));
        const auto flush = [&] {
            const bool ok = out.empty() || sink(out.data(), qint64(out.size()));
            out.clear();
            return ok;
        };
        const bool whole = store.forEachPiece(0, store.size(), [&](const char *data, qsizetype size) {
            if (lineEnd == LineEnd::Lf) {
                out.append(data, size_t(size)); // the store's own form
            } else {
                for (qsizetype at = 0; at < size;) {
                    const auto *lf = static_cast<const char *>(std::memchr(data + at, '\n', size_t(size - at)));
                    const qsizetype end = lf ? lf - data : size;
                    out.append(data + at, size_t(end - at));
                    if (lf)
                        out.append(lineBreak);
                    at = end + (lf ? 1 : 0);
                }
            }
            return qsizetype(out.size()) < kBlock || flush();
        });
        return whole && flush();
    };
}

} // namespace TextFile
