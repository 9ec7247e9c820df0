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

void TextChunk::insert(qsizetype pos, std::string_view bytes)
{
    moveToOwn(qsizetype(bytes.size()));
    m_own.insert(size_t(pos), bytes);
}

void TextChunk::erase(qsizetype pos, qsizetype length)
{
    if (!m_slab) {
        m_own.erase(size_t(pos), size_t(length));
        return;
    }
    Q_ASSERT(pos >= 0 && length >= 0 && pos + length <= m_size);
    std::memmove(m_at + pos, m_at + pos + length, size_t(m_size - pos - length));
    m_size -= length;
}

void TextChunk::cutInto(qsizetype pos, TextChunk &tail)
{
    if (m_slab) {
        Q_ASSERT(pos >= 0 && pos <= m_size);
        tail.m_own.clear();
        tail.m_slab = m_slab;
        tail.m_at = m_at + pos;
        tail.m_size = m_size - pos;
        m_size = pos;
        return;
    }
    Q_ASSERT(qsizetype(m_own.size()) <= kMaxOwnChunk);
    tail.m_slab.reset();
    tail.m_own.assign(m_own, size_t(pos)); // within its reserved room: no allocation
    m_own.resize(size_t(pos));
}

void TextChunk::reserveForCut()
{
    m_own.reserve(size_t(kMaxOwnChunk));
}

void TextChunk::moveToOwn(qsizetype extra)
{
    if (!m_slab)
        return;
    std::string own;
    own.reserve(size_t(m_size + extra));
    own.assign(m_at, size_t(m_size));
    m_own = std::move(own);
    m_slab.reset();
    m_at = nullptr;
    m_size = 0;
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
