#pragma once

#include "pane/metrics.h"
#include "text/textstore.h"

#include <QtGlobal>

#include <array>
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

// What breaking rows `width` wide in one font takes, worked out once for
// every line broken in it.
struct RowRule {
    RowRule(const Metrics &metrics, qreal width);

    const Metrics *metrics;
    qreal width;
    // How many characters of the font's pitch a row holds, when a space is
    // one of them (a row of those alone is broken by counting); -1: none.
    qsizetype pitches = -1;
    // Every printable ASCII character is of the pitch: sixteen bytes at a
    // time are known to be by two compares.
    bool asciiEven = false;
    // Every advance and the tab stop are whole 64ths of a pixel, as the
    // font's metrics give them: sums of them are exact in any order, so a
    // row is measured in whole stretches as integers, and still agrees to
    // the last bit with a walk adding one character at a time.
    bool exact = false;
    qint64 room = 0; // the row's width in 64ths, rounded down
    qint64 tabStop = 0; // in 64ths, when exact
    std::array<qint64, 256> advance{}; // in 64ths, when exact
};

// The same breaking a row at a time, from any row's start: where a row
// starts is all that decides the rows after it, so an edit is wrapped from
// its own row until a break falls where one fell before. Reads a store's
// line through a small window, never copying it whole.
class RowBreaker {
public:
    // `even`: the caller knows every character of the line is of the font's
    // pitch, or a tab where the rule is exact: a row of them is decided by
    // arithmetic, from where its tabs fall.
    RowBreaker(std::string_view line, const RowRule &rule, bool even = false);
    RowBreaker(const TextStore &store, qsizetype lineStart, qsizetype lineEnd, const RowRule &rule);

    qsizetype length() const { return m_length; }
    struct Break {
        qsizetype next; // where the next row starts; length() after the last row
        qsizetype decidedAt; // the character that did not fit: the last one the row was decided by
    };
    Break rowFrom(qsizetype start);
    // Every row start from `start` (a row's start) to the line's end.
    std::vector<qsizetype> rowsFrom(qsizetype start);
    // How many rows from `start` (a row's start) to the line's end.
    qsizetype rowCountFrom(qsizetype start);
    // `row(at)` with the start of each row after the one at `start`, in
    // order, while it returns true.
    template<typename Row> void eachRowAfter(qsizetype start, Row &&row)
    {
        for (qsizetype at = rowFrom(start).next; at < m_length && row(at); at = rowFrom(at).next) { }
    }

private:
    // Brings [from, at least `at`] into the window.
    void fetch(qsizetype from, qsizetype at);
    // Hands `look(bytes, at, count)` the line's bytes from `at` on, a
    // window at a time, the row from `start` kept in the window with them,
    // until it returns where it stopped (before at + count); the line's
    // length when it never stops.
    template<typename Look> qsizetype seek(qsizetype start, qsizetype at, Look &&look);
    // The first character of the row from `start` that does not fit, found
    // by counting when the row is all of the font's pitch (else nothing).
    std::optional<qsizetype> evenDecision(qsizetype start);
    // The same, found by summing widths.
    qsizetype measuredDecision(qsizetype start);
    // The same for a line known to be even, from its tabs alone.
    qsizetype knownDecision(qsizetype start) const;
    // The row from `start` that the character at `decidedAt` does not fit in.
    Break breakBefore(qsizetype start, qsizetype decidedAt) const;
    char at(qsizetype offset) const { return m_window[offset - m_from]; }

    const TextStore *m_store = nullptr;
    qsizetype m_lineStart = 0;
    qsizetype m_length = 0;
    const RowRule *m_rule;
    std::string m_buffer;
    const char *m_window = nullptr; // the line's bytes [m_from, m_to)
    qsizetype m_from = 0;
    qsizetype m_to = 0;
    bool m_even = false;
};
