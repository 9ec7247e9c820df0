#pragma once

#include "text/textchunk.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The document's text as Windows-1252 bytes, '\n' the one line break.
//
// A balanced tree (a treap keyed by position) of chunks of at most a few
// kilobytes; each node keeps the byte and line-break counts of its subtree.
// A loaded text's chunks lie side by side in a few large slabs (textchunk.h).
// Chosen over a piece table because a file's bytes must be decoded anyway
// (CR LF and CR become '\n') and so are copied once, and because every
// question the editor asks (where does line n start, which line holds this
// position, what are these bytes) is a walk down one path: O(log n) plus the
// length of one chunk.
//
// Texts share their nodes and chunks: a copy of any stretch (for the
// clipboard, for Undo, for a printout) is O(log n) and copies no bytes, and
// an edit copies a node only where another text holds it (and the bytes of
// the one chunk it changes). So a removal hands the removed nodes on whole,
// and putting them back is a cut and a join, O(log n) however much they hold.
// Node counts are atomic: a text may be read, and dropped, on another thread
// while this one edits its own.
class TextStore {
public:
    struct Node;

    TextStore() = default;
    ~TextStore();
    TextStore(TextStore &&other) noexcept
        : m_root(std::exchange(other.m_root, nullptr)), m_id(std::exchange(other.m_id, 0))
    {
    }
    TextStore &operator=(TextStore &&other) noexcept;
    TextStore(const TextStore &) = delete;
    TextStore &operator=(const TextStore &) = delete;

    // What loads and large inserts are cut into.
    static constexpr qsizetype kChunkSize = 4096;

    // Text that is already in the store's form ('\n' breaks).
    static TextStore fromBytes(std::string_view bytes);
    // The chunks of a ChunkWriter, in order.
    static TextStore fromChunks(std::vector<TextChunk> chunks);
    // The same text, sharing every chunk: O(1).
    TextStore share() const;
    // [pos, pos + length) as a text of its own, sharing the chunks: O(log n).
    TextStore share(qsizetype pos, qsizetype length) const;
    // The same text in chunks of its own, side by side in one slab.
    TextStore copy() const;

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // Texts with the same id hold the same text: a share of a whole text
    // keeps its id, and every change gives a new one. An empty text is 0.
    quint64 id() const { return m_root ? m_id : 0; }
    // Line breaks plus one.
    qsizetype lineCount() const;

    // Every edit either happens whole or, when it throws (out of memory),
    // leaves the text as it was.
    void insert(qsizetype pos, std::string_view bytes);
    void remove(qsizetype pos, qsizetype length);
    // [pos, pos + length) becomes `bytes`.
    void replace(qsizetype pos, qsizetype length, std::string_view bytes);
    // [pos, pos + length) becomes `text`, whose nodes join this text as they
    // are; returns what was there, its nodes as they were: O(log n) however
    // long either is. On a throw, this text and `text` are as they were.
    TextStore swap(qsizetype pos, qsizetype length, TextStore &&text);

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
    explicit TextStore(Node *root);
    TextStore(Node *root, quint64 id) : m_root(root), m_id(id) { }
    // After a change.
    void renew();

    Node *m_root = nullptr; // one count of it is this text's
    quint64 m_id = 0;
};
