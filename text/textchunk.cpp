#include "text/textchunk.h"

#include "text/linebreaks.h"
#include "text/pagememory.h"

#include <algorithm>
#include <cstring>

using PageMemory::kHugePage;
using PageMemory::kPage;
using PageMemory::roundUp;

namespace {
constexpr size_t kPopulateAhead = size_t(16) << 20;
} // namespace

Slab::Slab(qsizetype bytes)
{
    const size_t wanted = roundUp(size_t(std::max<qsizetype>(bytes, 1)), kPage);
    m_data = PageMemory::map(wanted, wanted >= kHugePage);
    m_mapped = wanted;
}

Slab::~Slab()
{
    PageMemory::unmap(m_data, m_mapped);
}

void Slab::populate(qsizetype upTo)
{
    if (upTo <= m_populated)
        return;
    // A stretch ahead at a time rather than a fault per page as the bytes
    // arrive; never the whole slab at once, so that of a tail left unused (a
    // text that folds shorter) at most one stretch is touched.
    const size_t end = std::min(m_mapped, roundUp(size_t(upTo) + kPopulateAhead, kHugePage));
    PageMemory::populate(m_data + m_populated, end - size_t(m_populated));
    m_populated = qsizetype(end);
}

void Slab::keepOnly(qsizetype used)
{
    // A page at least: the mapping itself goes only with the slab.
    const size_t keep = roundUp(size_t(std::max<qsizetype>(used, 1)), kPage);
    if (keep < m_mapped && PageMemory::unmap(m_data + keep, m_mapped - keep)) {
        m_mapped = keep;
        m_populated = std::min(m_populated, qsizetype(keep));
    }
}

TextChunk::TextChunk(std::string_view bytes)
{
    const auto size = qsizetype(bytes.size());
    std::shared_ptr<char[]> block = std::make_shared_for_overwrite<char[]>(size_t(std::max<qsizetype>(size, 1)));
    std::memcpy(block.get(), bytes.data(), bytes.size());
    m_at = block.get();
    m_size = size;
    m_keep = std::move(block);
}

TextChunk TextChunk::share() noexcept
{
    m_shared = true;
    TextChunk other;
    other.m_keep = m_keep;
    other.m_at = m_at;
    other.m_size = m_size;
    other.m_shared = true;
    return other;
}

void TextChunk::insert(qsizetype pos, std::string_view bytes)
{
    Q_ASSERT(pos >= 0 && pos <= m_size);
    const auto length = qsizetype(bytes.size());
    if (m_shared || length > m_room || m_keep.use_count() != 1)
        moveToOwn(length);
    std::memmove(m_at + pos + length, m_at + pos, size_t(m_size - pos));
    std::memcpy(m_at + pos, bytes.data(), bytes.size());
    m_size += length;
    m_room -= length;
}

void TextChunk::erase(qsizetype pos, qsizetype length)
{
    Q_ASSERT(pos >= 0 && length >= 0 && pos + length <= m_size);
    if (m_shared)
        moveToOwn(0);
    std::memmove(m_at + pos, m_at + pos + length, size_t(m_size - pos - length));
    m_size -= length;
    m_room += length;
}

void TextChunk::cutInto(qsizetype pos, TextChunk &tail) noexcept
{
    Q_ASSERT(pos >= 0 && pos <= m_size);
    tail.m_keep = m_keep;
    tail.m_at = m_at + pos;
    tail.m_size = m_size - pos;
    tail.m_room = m_room;
    tail.m_shared = m_shared;
    m_size = pos;
    m_room = 0; // what lay past it is the tail's
}

void TextChunk::moveToOwn(qsizetype extra)
{
    // Room to grow, as a string would have, up to what a chunk may hold.
    const qsizetype wanted = m_size + extra;
    const qsizetype capacity = std::max(wanted, std::min(2 * wanted, kMaxOwnChunk));
    std::shared_ptr<char[]> block = std::make_shared_for_overwrite<char[]>(size_t(std::max<qsizetype>(capacity, 1)));
    std::memcpy(block.get(), m_at, size_t(m_size));
    m_at = block.get();
    m_keep = std::move(block);
    m_room = capacity - m_size;
    m_shared = false;
}

ChunkWriter::ChunkWriter(qsizetype expected, qsizetype chunkSize)
    : m_expected(std::max<qsizetype>(expected, 0)), m_chunkSize(chunkSize)
{
}

std::span<char> ChunkWriter::room(qsizetype wanted)
{
    if (!m_slab || m_end == m_slab->capacity()) {
        carve(true);
        if (m_slab)
            m_slab->keepOnly(m_end);
        // One more byte than expected: the read that finds the end needs room
        // too. Past what was expected (a file that grew), a slab an eighth of
        // the text so far.
        m_slab = std::make_shared<Slab>(std::max({m_expected - m_size + 1, m_size / 8, qsizetype(kPage)}));
        m_carved = 0;
        m_end = 0;
    }
    const qsizetype room = std::min(wanted, m_slab->capacity() - m_end);
    m_slab->populate(m_end + room);
    return {m_slab->data() + m_end, size_t(room)};
}

void ChunkWriter::took(qsizetype count)
{
    Q_ASSERT(count >= 0 && m_end + count <= m_slab->capacity());
    m_end += count;
    m_size += count;
    carve(false);
}

void ChunkWriter::tookFileBytes(qsizetype count)
{
    if (count == 0)
        return;
    char *const base = m_slab->data() + m_end;
    char *write = base;
    // Folded where the bytes lie: the text only ever gets shorter.
    LineBreaks::fold(
        static_cast<const char *>(base), base + count, m_pendingCr,
        [&](const char *from, const char *stop) {
            if (write != from)
                std::memmove(write, from, size_t(stop - from));
            write += stop - from;
            return true;
        },
        [&] { *write++ = '\n'; });
    took(write - base);
}

void ChunkWriter::append(std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::span<char> into = room(qsizetype(bytes.size()));
        std::memcpy(into.data(), bytes.data(), into.size());
        took(qsizetype(into.size()));
        bytes.remove_prefix(into.size());
    }
}

std::vector<TextChunk> ChunkWriter::finish()
{
    carve(true);
    if (m_slab)
        m_slab->keepOnly(m_end);
    m_slab.reset();
    return std::move(m_chunks);
}

void ChunkWriter::carve(bool all)
{
    while (m_end - m_carved >= m_chunkSize || (all && m_end > m_carved)) {
        const qsizetype size = std::min(m_chunkSize, m_end - m_carved);
        m_chunks.emplace_back(m_slab, m_slab->data() + m_carved, size);
        m_carved += size;
    }
}
