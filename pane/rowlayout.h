#pragma once

#include "pane/rowstarts.h"
#include "text/textstore.h"

#include <QFont>
#include <QtGlobal>

#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class QPainter;
class QPaintDevice;
class QPointF;

// Widths of the 256 characters in one font, and where a line of them breaks
// into rows. Every character is one byte and the font is one for the whole
// text, so a 256-entry table answers every width question.
class Metrics {
public:
    // The pane's tab stops, in screen pixels.
    static constexpr qreal kPaneTabStop = 80;

    Metrics() = default;
    Metrics(const QFont &font, QPaintDevice *device, qreal tabStop);
    // Widths given outright, for work on rows that needs no font.
    Metrics(const std::array<qreal, 256> &advances, qreal lineHeight, qreal ascent, qreal tabStop);

    qreal advance(unsigned char byte) const { return m_advance[byte]; }
    // The advance most characters share (in a fixed-pitch font all but a few
    // controls and the tab); a line of those alone is measured by counting.
    qreal pitch() const { return m_advance['a']; }
    bool offPitch(unsigned char byte) const { return m_offPitch[byte]; }
    // The widest character, a tab counted as a whole tab stop.
    qreal maxAdvance() const { return m_max; }
    // The widest character other than a tab.
    qreal widest() const { return m_widest; }
    qreal lineHeight() const { return m_lineHeight; }
    qreal ascent() const { return m_ascent; }
    // Where the character after `x` starts, `c` standing at x (0 is the row's start).
    qreal next(qreal x, unsigned char c) const
    {
        return c == '\t' ? (std::floor(x / m_tabStop + 1e-9) + 1) * m_tabStop : x + m_advance[c];
    }
    // The x of each position of `row`, the first at `x`; size() + 1 values.
    std::vector<qreal> positions(std::string_view row, qreal x = 0) const;
    // Draws `row` with its left end at `origin` (baseline at origin.y() +
    // ascent), each run between tabs where `xs` (its positions) puts it.
    void drawRow(QPainter &painter, const QPointF &origin, std::string_view row, const std::vector<qreal> &xs) const;

private:
    std::array<qreal, 256> m_advance{};
    std::array<bool, 256> m_offPitch{};
    qreal m_max = 0;
    qreal m_widest = 0;
    qreal m_lineHeight = 0;
    qreal m_ascent = 0;
    qreal m_tabStop = 80;
};

// Where the rows of one line start (offsets into the line; the first is 0):
// breaks at the last space that fits, or anywhere in a word longer than a row.
// Spaces at a row's end hang past the edge rather than make a row of their own;
// those that indent a line are no place to break: a first word that does not
// fit after them is broken where the row ends.
std::vector<qsizetype> wrapLine(std::string_view line, const Metrics &metrics, qreal width);

// The same breaking a row at a time, from any row's start: where a row
// starts is all that decides the rows after it, so an edit is wrapped from
// its own row until a break falls where one fell before. Reads a store's
// line through a small window, never copying it whole.
class RowBreaker {
public:
    RowBreaker(std::string_view line, const Metrics &metrics, qreal width);
    RowBreaker(const TextStore &store, qsizetype lineStart, qsizetype lineEnd, const Metrics &metrics, qreal width);

    qsizetype length() const { return m_length; }
    struct Break {
        qsizetype next; // where the next row starts; length() after the last row
        qsizetype decidedAt; // the character that did not fit: the last one the row was decided by
    };
    Break rowFrom(qsizetype start);
    // Every row start from `start` (a row's start) to the line's end.
    std::vector<qsizetype> rowsFrom(qsizetype start);

private:
    // Brings [from, at least `at`] into the window.
    void fetch(qsizetype from, qsizetype at);
    // How many characters of the font's pitch a row holds, when a space is one of them.
    void countPitches();
    // The row from `start` when it is all of the font's pitch (its break found by counting), else nothing.
    std::optional<Break> evenRowFrom(qsizetype start);

    const TextStore *m_store = nullptr;
    qsizetype m_lineStart = 0;
    qsizetype m_length = 0;
    const Metrics *m_metrics;
    qreal m_width;
    std::string m_buffer;
    const char *m_window = nullptr; // the line's bytes [m_from, m_to)
    qsizetype m_from = 0;
    qsizetype m_to = 0;
    qsizetype m_pitches = -1; // characters of the font's pitch that fit in a row; -1: none counted
};

// Rows of the whole text with word wrap on. A line whose bytes cannot reach
// the edge (length × widest character) is one row without being looked at,
// so only long lines are ever wrapped; they are kept, in line order, with
// the running count of the extra rows they add.
//
// Lines may be left unsettled: not yet looked at in the current width. Such
// a line counts the rows it had before (one if it was never wrapped), so
// every row number stays consistent, but its rows must be settled before
// they are used: only the rows asked for need the text read.
class RowMap {
public:
    // Every line unsettled, in rows `width` wide: nothing is read yet.
    void reset(const Metrics &metrics, qreal width, qsizetype lines);
    // Looks at every line once (a scan for long lines, no layout).
    void rebuild(const TextStore &store, const Metrics &metrics, qreal width);
    // The same text in rows `width` wide, nothing read: rows no narrower than
    // the lines of one row reach keep each of them as it is, so only the long
    // lines are unsettled; a narrower row unsettles every line.
    void resize(const TextStore &store, qreal width);
    bool settled(qsizetype line) const;
    bool settledAll() const { return m_unsettled.empty(); }
    // The first unsettled line; only when some is.
    qsizetype firstUnsettled() const { return m_unsettled.front().first; }
    // Settles lines [first, last) in one pass; whether any row changed.
    bool settle(const TextStore &store, qsizetype first, qsizetype last);
    // Lines [first, first + removed) became [first, first + added): only those are looked at again.
    void linesChanged(const TextStore &store, qsizetype first, qsizetype removed, qsizetype added);
    // An edit inside one line (no break added or removed): `removed`
    // characters at `offset` became `inserted`. Rows are wrapped again from
    // the edit's row until a break falls where one fell before.
    void lineEdited(const TextStore &store, qsizetype line, qsizetype offset, qsizetype removed, qsizetype inserted);

    qsizetype rowCount(const TextStore &store) const;
    // The first row of `line`.
    qsizetype rowOfLine(qsizetype line) const;
    // The line a row belongs to, and which of its rows it is.
    std::pair<qsizetype, qsizetype> lineOfRow(qsizetype row) const;
    // Row starts within `line`; null for a line of one row.
    const RowStarts *rowStarts(qsizetype line) const;

private:
    struct LongLine {
        qsizetype line;
        RowStarts starts;
        qsizetype extraBefore; // extra rows of the long lines before this one
    };
    // How far a line of `length` characters can reach at most.
    qreal reachOf(qsizetype length, bool hasTab) const
    {
        return qreal(length) * (hasTab ? m_metrics.maxAdvance() : m_metrics.widest());
    }
    // Whether a line of `length` characters may reach the edge.
    bool mayBeLong(qsizetype length, bool hasTab) const { return reachOf(length, hasTab) > m_width; }
    // The row starts of `line`; {0} for a line of one row.
    std::vector<qsizetype> wrap(const TextStore &store, qsizetype line);
    void look(const TextStore &store, qsizetype line, std::vector<LongLine> &into);
    // Wraps those of lines [first, first + count) that reach the edge, in one pass over their bytes.
    void wrapLines(const TextStore &store, qsizetype first, qsizetype count, std::vector<LongLine> &into);
    void recount();
    // Lines [first, last) unsettled as well.
    void unsettle(qsizetype first, qsizetype last);
    // The first long line at or after `line`.
    std::vector<LongLine>::iterator longAtOrAfter(qsizetype line);
    std::vector<LongLine>::const_iterator longAtOrAfter(qsizetype line) const;

    Metrics m_metrics;
    qreal m_width = 0;
    // How far the lines of one row reach at most: narrower rows down to this
    // keep every one of them as it is.
    qreal m_reach = 0;
    std::vector<LongLine> m_long;
    // Unsettled lines: [first, last) ranges in order, apart.
    using Lines = std::pair<qsizetype, qsizetype>;
    std::vector<Lines> m_unsettled;
};
