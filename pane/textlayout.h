#pragma once

#include "pane/linewidths.h"
#include "pane/metrics.h"
#include "pane/rowindex.h"
#include "text/textstore.h"

#include <utility>

// Where the text stands in the pane: its rows (one a line with word wrap
// off, as many as the width needs with it on) and the x of each character
// in its row. It knows the text and the font, not the widget: the view asks.
class TextLayout {
public:
    struct Row {
        qsizetype start; // position of its first character
        qsizetype end; // past its last character, before a break
        bool endsLine;
        bool even = false; // all of the font's pitch, known without a walk: places by arithmetic
    };

    explicit TextLayout(const TextStore &store) : m_store(store) { }

    const Metrics &metrics() const { return m_metrics; }
    void setMetrics(const Metrics &metrics) { m_metrics = metrics; }
    bool wordWrap() const { return m_wrap; }
    void setWordWrap(bool on) { m_wrap = on; }
    // The whole text laid out anew, rows breaking at `width` with word wrap on.
    // With word wrap on nothing is read yet: lines are settled as their rows
    // are asked for, and the rest by settleSome() while the user does
    // nothing. With it off every row is a line already; the lines' widths
    // are measured, the first MiB of them now and the rest by settleSome()
    // (the sideways scroll grows meanwhile).
    void relayout(qreal width);
    // Rows break at `width` from now on; with word wrap off nothing changes.
    void resize(qreal width);
    // Settles the lines within `lines` of the one holding `pos`: enough for
    // that many rows either side of it.
    void settleNear(qsizetype pos, qsizetype lines) const;
    // Settles the next stretch of unsettled lines, about `bytes` of text.
    // The stretches are spread over the whole text, so rows grow as much
    // above any place as below it while the rest waits.
    void settleSome(qsizetype bytes);
    bool settledAll() const { return m_wrap ? m_rows.settledAll() : !m_widthsStale && m_widths.measured(); }
    // Grows whenever lines are settled: rows after them may have moved.
    quint64 settles() const { return m_settles; }
    // The rows after `removed` at `start` became the `inserted` bytes there,
    // a text whose id was `insertedId` when it came in whole (else 0): rows
    // kept for it are put back. Never fails: short of memory, what it cannot
    // lay out waits to be laid out.
    void edited(qsizetype start, const TextStore &removed, qsizetype inserted, quint64 insertedId = 0) noexcept;
    // Keeps the rows of [start, start + length) for a copy of that text with
    // id `id`, should it come in again. A cache: nothing a caller can see changes.
    void keepRows(quint64 id, qsizetype start, qsizetype length) const noexcept;

    qsizetype rowCount() const;
    Row row(qsizetype index) const;
    qsizetype rowOfPosition(qsizetype pos) const;
    qreal xOf(const Row &r, qsizetype pos) const;
    // The position whose character in `r` spans `x` (from the row's start),
    // and where that character starts; the row's end past its last one. A
    // walk starts at `from` (a position of the row and its x) when given.
    std::pair<qsizetype, qreal> columnAt(const Row &r, qreal x, std::pair<qsizetype, qreal> from = {-1, 0}) const;
    // The widest line with word wrap off: how far the text reaches sideways.
    qreal widest() const { return m_widths.widest(); }

private:
    // Whether it could: short of memory, lines wait.
    bool settle(qsizetype first, qsizetype last) const;

    const TextStore &m_store;
    Metrics m_metrics;
    // With word wrap on. Settling lines fills in what was always their
    // layout, so it is done from const questions too.
    mutable RowIndex m_rows;
    mutable quint64 m_settles = 0;
    quint64 m_stretches = 0; // stretches settled by settleSome
    LineWidths m_widths; // with word wrap off
    bool m_widthsStale = false; // short of memory while measuring them: measured again while the user does nothing
    bool m_wrap = true;
};
