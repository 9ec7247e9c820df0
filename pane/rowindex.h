#pragma once

#include "pane/metrics.h"
#include "pane/rowbreaker.h"
#include "text/textstore.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The rows of the whole text with word wrap on, for any number of lines.
//
// Lines are kept in spans: runs of whole lines of about kSpanBytes of text,
// or one line alone when it is longer. A span knows only how many lines and
// rows it holds; the spans sit in a balanced tree (a treap in one array)
// whose nodes sum both, so a row or a line is found, and a stretch of lines
// replaced, in O(log n), and memory grows with the text's size in spans,
// never with its lines or rows. Where a row lies within a span is found by
// wrapping the span's few kilobytes again when asked; a long line keeps the
// start of every kStride-th row, and is wrapped from the nearest of them.
//
// Spans may be unsettled: not yet wrapped in the current width. An
// unsettled span keeps the rows it had (one a line when never wrapped),
// spread evenly over its lines, so every row number stays consistent; its
// rows must be settled before they are used.
class RowIndex {
public:
    RowIndex();
    ~RowIndex();
    RowIndex(const RowIndex &) = delete;
    RowIndex &operator=(const RowIndex &) = delete;

#ifndef VELNOTE_SPAN_BYTES // the fuzz harness makes both small, to meet many spans and marks
#define VELNOTE_SPAN_BYTES 8192
#define VELNOTE_ROW_STRIDE 256
#endif
    static constexpr qsizetype kSpanBytes = VELNOTE_SPAN_BYTES;
    static constexpr qsizetype kStride = VELNOTE_ROW_STRIDE;

    // Every line unsettled, one row each, in rows `width` wide: nothing is
    // read, and nothing can fail. `bytes`, the text's size, makes room for
    // its spans and the copies kept of them at once, rather than moving
    // them all as they grow.
    void reset(const Metrics &metrics, qreal width, qsizetype lines, qsizetype bytes = 0) noexcept;
    // Rows `width` wide from now on. Rows no narrower than the lines of one
    // row reach keep each of those spans as it is.
    void resize(qreal width);
    const Metrics &metrics() const
    {
        return m_metrics;
    }

    bool settled(qsizetype line) const;
    bool settledAll() const;
    // The first unsettled line at or after `line`, else the first of all; -1 when every line is settled.
    qsizetype unsettledFrom(qsizetype line) const;
    // Settles lines [first, last): unsettled spans are cut where the
    // stretch starts and ends, and only its own lines wrapped; whether any
    // row changed. Throws only when out of memory: the spans settled before
    // then stay settled, and the rest, maybe cut, wait; the rows' counts
    // hold either way.
    bool settle(const TextStore &store, qsizetype first, qsizetype last);

    // Texts that left or came in whole, by their ids (TextStore::id()): the
    // rows of the whole lines of one that left are kept for it, and put back
    // when it comes again, rather than laid out anew. 0: none.
    struct Moved {
        quint64 out;
        quint64 in;
    };
    // Lines [first, first + removed) became [first, first + added); the
    // store holds the new text. Never fails: short of memory, the lines are
    // left unsettled.
    void linesChanged(
        const TextStore &store, qsizetype first, qsizetype removed, qsizetype added, Moved moved = {}) noexcept;
    // Keeps a copy of the rows of the whole lines among [first, last] for a
    // text of those lines (partial first and last) with id `id`, to be put
    // back should it come in. A cache: short of memory, nothing is kept.
    void keep(quint64 id, qsizetype first, qsizetype last) noexcept;
    // An edit inside one line: `removed` characters at `offset` became
    // `inserted`. A long line is wrapped again from the second mark before
    // the edit (a break decided by a character the edit moved may move
    // too), until a row starts where one started before.
    void lineEdited(
        const TextStore &store, qsizetype line, qsizetype offset, qsizetype removed, qsizetype inserted) noexcept;

    qsizetype lineCount() const;
    qsizetype rowCount() const;
    // The first row of `line`.
    qsizetype rowOfLine(const TextStore &store, qsizetype line) const;
    // The line a row belongs to, and which of its rows it is.
    std::pair<qsizetype, qsizetype> lineOfRow(const TextStore &store, qsizetype row) const;
    // Where the rows of a settled line start, as offsets into it: row `sub`
    // and the one after (the line's length after its last row).
    std::pair<qsizetype, qsizetype> rowBounds(const TextStore &store, qsizetype line, qsizetype sub) const;
    // The row of a settled line that holds `offset`.
    qsizetype rowAt(const TextStore &store, qsizetype line, qsizetype offset) const;
    // How many rows a settled line has.
    qsizetype rowsOf(const TextStore &store, qsizetype line) const;

    struct Mark {
        qsizetype row;
        qsizetype offset; // where that row starts in the line
    };
    // A node of the tree: one span of whole lines, with the sums of its subtree.
    struct Node;

private:
    using Ref = std::int32_t;
    static constexpr Ref kNone = -1;

    // The tree.
    Ref make(qsizetype lines, qsizetype rows, bool settled);
    void release(Ref tree) noexcept;
    void update(Ref n) noexcept;
    Ref merge(Ref a, Ref b) noexcept;
    // The first `lines` lines and the rest; `lines` must fall between spans.
    std::pair<Ref, Ref> split(Ref t, qsizetype lines) noexcept;
    // The span holding `line`, and the line and row it starts at.
    struct Found {
        Ref span = kNone;
        qsizetype line = 0;
        qsizetype row = 0;
    };
    Found spanOfLine(qsizetype line) const
    {
        return spanOf(line, false);
    }
    Found spanOfRow(qsizetype row) const
    {
        return spanOf(row, true);
    }
    Found spanOf(qsizetype key, bool byRow) const;
    // Whether a node's sums are its own counts and its children's (a check, O(1)).
    bool sumsHold(Ref n) const;
    // Makes `line` the first of a span, splitting the unsettled one it lies in.
    void cutAt(qsizetype line);
    // Rows of the first `lines` of an unsettled span of `total` lines and `rows` rows.
    static qsizetype spreadRows(qsizetype lines, qsizetype total, qsizetype rows);

    // Wrapping.
    struct Built {
        Ref tree = kNone;
        qsizetype rows = 0;
    };
    // Lines [first, first + count) wrapped into settled spans.
    Built wrap(const TextStore &store, qsizetype first, qsizetype count);
    // The row starts of one line, from `start` (a row's start) up to `limit` rows.
    std::vector<qsizetype> rowStarts(const TextStore &store, qsizetype line, qsizetype start, qsizetype limit) const;
    // How many rows `line` has, and its marks when it has more than kStride.
    qsizetype wrapLong(const TextStore &store, qsizetype line, std::vector<Mark> *marks) const;
    // The rows of each line of a settled span, summed from its start (cached).
    const std::vector<qsizetype> &rowsBefore(const TextStore &store, const Found &at) const;
    // Puts `middle`, the spans of an edit's lines, back between `before`
    // and `after` as one unsettled span of `lines` lines and `rows` rows:
    // what an edit does when it cannot do better.
    void unsettleEdited(Ref before, Ref middle, Ref after, qsizetype lines, qsizetype rows) noexcept;
    bool editLongLine(const TextStore &store, const Found &at, qsizetype line, qsizetype offset, qsizetype removed,
        qsizetype inserted);

    // Rows kept for a text that left (or was copied), by its id: the spans of
    // its whole lines from its line `skip` on (its line 0 is the part of a
    // line before it).
    struct Parked {
        quint64 id = 0;
        Ref tree = kNone;
        qsizetype skip = 0;
    };
    static constexpr size_t kMostParked = 3;
    void park(quint64 id, Ref tree, qsizetype skip) noexcept;
    // Room for `more` spans past the last, faulted in together: a page at a
    // time as each span is written costs more than the spans themselves.
    void roomFor(size_t more);
    Ref build(const std::vector<Ref> &spans, std::vector<Ref> &spine) noexcept;
    // Splits at the span boundary at or after (`up`) or at or before `lines`.
    std::pair<Ref, Ref> splitNear(Ref t, qsizetype lines, bool up) noexcept;
    // The middle of an edit (lines [from, from + lines) of the new text, the
    // text that came in starting on line `first`) with the rows kept for it
    // put back; kNone when there are none, or they do not fit.
    Ref putBack(const TextStore &store, qsizetype from, qsizetype lines, qsizetype first, qsizetype added, quint64 id);
    // Lines [first, first + count) of the text as spans: wrapped now when
    // they are few, else one unsettled span to be wrapped later.
    Ref laidOutOrWaiting(const TextStore &store, qsizetype first, qsizetype count);

    Metrics m_metrics;
    qreal m_width = 1;
    RowRule m_rule{m_metrics, m_width};
    std::vector<Node> m_nodes;
    Ref m_free = kNone; // released nodes, linked through their left
    Ref m_root = kNone;
    quint32 m_seed = 0x9E3779B9u;
    quint64 m_version = 0; // grows with every change: what the caches were made for
    std::vector<Parked> m_parked; // the latest last

    // The last span whose lines were wrapped again for a look-up.
    mutable quint64 m_cachedVersion = ~quint64(0);
    mutable Ref m_cachedSpan = kNone;
    mutable std::vector<qsizetype> m_cachedRows;
    // The last line whose row starts were made for a look-up, from a row on.
    mutable quint64 m_startsVersion = ~quint64(0);
    mutable qsizetype m_startsLine = -1;
    mutable qsizetype m_startsFirstRow = 0;
    mutable std::vector<qsizetype> m_starts;
};
