#pragma once

#include <QtGlobal>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Memory for a large text: one anonymous mapping, on huge pages where the
// system allows, faulted in a stretch at a time ahead of the bytes. On this
// kind of machine a page first touched costs more than copying its bytes, and
// a text read into small allocations touches every one of them fresh. Given
// back whole when the last chunk carved from it goes.
class Slab {
public:
    explicit Slab(qsizetype bytes);
    ~Slab();
    Slab(const Slab &) = delete;
    Slab &operator=(const Slab &) = delete;

    char *data() const { return m_data; }
    qsizetype capacity() const { return qsizetype(m_mapped); }
    // Faults in the pages up to `upTo` and some way beyond, if not yet.
    void populate(qsizetype upTo);
    // Gives back the pages past the first `used` bytes.
    void keepOnly(qsizetype used);

private:
    char *m_data = nullptr;
    size_t m_mapped = 0;
    qsizetype m_populated = 0;
};

// One chunk's bytes: a stretch of a slab, or a block of its own on the heap.
// Texts share chunks (a copy on the clipboard, what Undo keeps, a printout):
// bytes another chunk may read are never written again, so a chunk changes
// in place only bytes it alone holds, and grows in place only into a block
// no other chunk holds.
class TextChunk {
public:
    // The most bytes a chunk of its own holds: edits that would pass it make new chunks.
    static constexpr qsizetype kMaxOwnChunk = 8192;

    TextChunk() = default;
    // A block of its own with a copy of `bytes`.
    explicit TextChunk(std::string_view bytes);
    TextChunk(std::shared_ptr<Slab> slab, char *at, qsizetype size) : m_keep(std::move(slab)), m_at(at), m_size(size)
    {
        Q_ASSERT(m_keep && size >= 0 && at >= slab_()->data() && at + size <= slab_()->data() + slab_()->capacity());
    }

    const char *data() const { return m_at; }
    qsizetype size() const { return m_size; }

    // A chunk with the same bytes; from now on neither writes them.
    TextChunk share() noexcept;
    // Each leaves the chunk as it was when it throws.
    void insert(qsizetype pos, std::string_view bytes);
    void erase(qsizetype pos, qsizetype length);
    // Keeps [0, pos) and makes `tail` the rest, both in the memory they lie
    // in: nothing is copied or allocated.
    void cutInto(qsizetype pos, TextChunk &tail) noexcept;

private:
    const Slab *slab_() const { return static_cast<const Slab *>(m_keep.get()); }
    // Into a block of its own with room for `extra` more bytes.
    void moveToOwn(qsizetype extra);

    std::shared_ptr<void> m_keep; // the slab or block the bytes lie in
    char *m_at = nullptr;
    qsizetype m_size = 0;
    qsizetype m_room = 0; // bytes past the end it may grow into, while it alone holds its block
    bool m_shared = false; // another chunk may read these bytes
};

// Builds a text's chunks in slabs: bytes are put straight where they stay
// (read there, or copied there), file line breaks folded in place.
class ChunkWriter {
public:
    // `expected`: about how many bytes will come, so that one slab holds them.
    explicit ChunkWriter(qsizetype expected, qsizetype chunkSize);

    // Where the next bytes go: at least one byte, at most `wanted`; then
    // took() says how many went there.
    std::span<char> room(qsizetype wanted);
    // The `count` bytes put at room() join the text as they are.
    void took(qsizetype count);
    // As took(), with LF, CR and CR LF each made one '\n', even when a CR LF
    // pair is split between two calls.
    void tookFileBytes(qsizetype count);
    void append(std::string_view bytes);

    // Bytes of text so far.
    qsizetype size() const { return m_size; }
    // Every chunk, in order; the writer is spent.
    std::vector<TextChunk> finish();

private:
    void carve(bool all);

    qsizetype m_expected;
    qsizetype m_chunkSize;
    std::shared_ptr<Slab> m_slab;
    qsizetype m_carved = 0; // in the slab: where the next chunk starts
    qsizetype m_end = 0; // in the slab: where the text so far ends
    qsizetype m_size = 0;
    bool m_pendingCr = false;
    std::vector<TextChunk> m_chunks;
};
