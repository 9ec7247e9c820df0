#pragma once

#include "pane/linewidths.h"
#include "pane/rowlayout.h"
#include "text/textstore.h"

#include <string_view>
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
    void relayout(qreal width);
    // Rows break at `width` from now on; with word wrap off nothing changes.
    void resize(qreal width);
    // The rows after `removed` at `start` became `inserted`.
    void edited(qsizetype start, std::string_view removed, std::string_view inserted);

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
    const TextStore &m_store;
    Metrics m_metrics;
    RowMap m_rows; // with word wrap on
    LineWidths m_widths; // with word wrap off
    bool m_wrap = true;
};
