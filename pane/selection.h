#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>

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

private:
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    bool m_caretAtRowEnd = false;
    qreal m_desiredX = -1;
    bool m_suppressed = false;
};
