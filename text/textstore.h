#pragma once

#include "text/textchunk.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The document's text as Windows-1252 bytes, '\n' the one line break.
//
// A balanced tree (a treap keyed by position) of chunks of at most a few
// kilobytes; each node keeps the byte and line-break counts of its subtree.
// A loaded text's chunks lie side by side in a few large slabs (textchunk.h);
// an edit that needs more room moves its chunk to memory of its own.
// Chosen over a piece table because a file's bytes must be decoded anyway
// (CR LF and CR become '\n') and so are copied once, and because every
// question the editor asks (where does line n start, which line holds this
// position, what are these bytes) is a walk down one path: O(log n) plus the
// length of one chunk. Edits inside a chunk with room change it in place;
// others split and merge subtrees, also O(log n).
class TextStore {
public:
    struct Node;

    TextStore();
    ~TextStore();
    TextStore(TextStore &&) noexcept;
    TextStore &operator=(TextStore &&) noexcept;
    TextStore(const TextStore &) = delete;
    TextStore &operator=(const TextStore &) = delete;

    // What loads and large inserts are cut into.
    static constexpr qsizetype kChunkSize = 4096;

    // Text that is already in the store's form ('\n' breaks).
    static TextStore fromBytes(std::string_view bytes);
    // The chunks of a ChunkWriter, in order.
    static TextStore fromChunks(std::vector<TextChunk> chunks);
    // A store of its own with the same text (for work that outlives an edit).
    TextStore copy() const;

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // Line breaks plus one.
    qsizetype lineCount() const;

    // Every edit either happens whole or, when it throws (out of memory),
    // leaves the text as it was.
    void insert(qsizetype pos, std::string_view bytes);
    void remove(qsizetype pos, qsizetype length);
    // [pos, pos + length) becomes `bytes`.
    void replace(qsizetype pos, qsizetype length, std::string_view bytes);

    // What an edit allocates, made before it changes anything: its new
    // chunks and the nodes its cuts need. An edit given one cannot fail, so
    // several can be made as one.
    class Reserve {
    public:
        Reserve();
        ~Reserve();
        Reserve(Reserve &&) noexcept;
        Reserve &operator=(Reserve &&) noexcept;

    private:
        friend class TextStore;
        std::unique_ptr<Node> fresh;
        std::unique_ptr<Node> spares[2];
    };
    static Reserve reserveFor(std::string_view bytes);
    void replace(qsizetype pos, qsizetype length, Reserve &&reserve) noexcept;

    char at(qsizetype pos) const;
    std::string text(qsizetype pos, qsizetype length) const;
    std::string text() const { return text(0, size()); }

    // The position where 0-based `line` starts; size() past the last line.
    qsizetype lineStart(qsizetype line) const;
    // Where `line` ends: the position of its break, or size() for the last line.
    qsizetype lineEnd(qsizetype line) const;
    // The 0-based line that holds `pos`.
    qsizetype lineOf(qsizetype pos) const;

    // Hands out [pos, pos + length) in order, a chunk at a time, without
    // copying; stops early (and returns false) when `visit` returns false.
    bool forEachPiece(
        qsizetype pos, qsizetype length, const std::function<bool(const char *data, qsizetype size)> &visit) const;

    // The first occurrence of `needle` lying wholly in [from, to), case
    // ignored the Windows-1252 way; -1 when there is none.
    qsizetype findCaseInsensitive(std::string_view needle, qsizetype from, qsizetype to) const;

private:
    std::unique_ptr<Node> m_root;
};
