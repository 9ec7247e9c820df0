#pragma once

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
