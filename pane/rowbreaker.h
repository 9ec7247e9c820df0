#pragma once

#include "pane/metrics.h"
#include "text/textstore.h"

#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
