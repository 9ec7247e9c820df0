#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <utility>

class TextStore;

// The caret and the selection: where they stand in the text, not where they
// are drawn. The anchor is the end that stays while the selection grows.
class Selection {
public:
    // A caret place. Where a line wraps, the end of one row and the start of
    // the next are the same position: `rowEnd` says the caret stands at the
    // end of the upper row.
    struct Place {
        qsizetype pos = 0;
        bool rowEnd = false;
    };

    qsizetype anchor() const { return m_anchor; }
    qsizetype caret() const { return m_caret; }
    qsizetype start() const { return std::min(m_anchor, m_caret); }
    qsizetype length() const { return std::abs(m_caret - m_anchor); }
    bool isEmpty() const { return m_anchor == m_caret; }
    // Both brought inside a text of `size`; the caret at no row's end, no x
    // kept for Up and Down, nothing suppressed.
    void set(qsizetype anchor, qsizetype caret, qsizetype size);

    bool atRowEnd() const { return m_caretAtRowEnd; }
    void setAtRowEnd(bool rowEnd) { m_caretAtRowEnd = rowEnd; }
    // The x that Up and Down keep to (from the row's start); -1 when none is kept.
    qreal desiredX() const { return m_desiredX; }
    void setDesiredX(qreal x) { m_desiredX = x; }
    // Nothing selected until the caret next moves, whatever length is asked for.
    bool suppressed() const { return m_suppressed; }
    void suppress() { m_suppressed = true; }

    // Mouse selection: the word or line first clicked stays selected while
    // the drag extends by whole words or lines.
    enum class Unit { Character, Word, Line };
    Unit unit() const { return m_unit; }
    void startUnits(Unit unit, std::pair<qsizetype, qsizetype> first)
    {
        m_unit = unit;
        m_firstUnit = first;
    }
    // The anchor and caret of a drag by words or lines that reached `at`.
    std::pair<qsizetype, qsizetype> unitsTo(const TextStore &store, qsizetype at) const;

private:
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    bool m_caretAtRowEnd = false;
    qreal m_desiredX = -1;
    bool m_suppressed = false;
    Unit m_unit = Unit::Character;
    std::pair<qsizetype, qsizetype> m_firstUnit;
};

// The words and lines the caret and the mouse move by.
// Word moves go as the platform's controls go: a run of word characters or
// of marks is a word, and blanks are only crossed, after a word going right
// and before one going left.
qsizetype previousWordStop(const TextStore &store, qsizetype pos);
qsizetype nextWordStop(const TextStore &store, qsizetype pos);
// The run of one class holding the character at `pos`, within its line; at
// a line's end, the run that ends there.
std::pair<qsizetype, qsizetype> wordAround(const TextStore &store, qsizetype pos);
// The line holding `pos`, its break included.
std::pair<qsizetype, qsizetype> lineAround(const TextStore &store, qsizetype pos);
