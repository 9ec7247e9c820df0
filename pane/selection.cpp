/*
 * Sets both ends clamped to the text and clears all of the caret's kept state.
 */
#include "pane/selection.h"

#include <algorithm>

void Selection::set(qsizetype anchor, qsizetype caret, qsizetype size)
{
    m_anchor = std::clamp<qsizetype>(anchor, 0, size);
    m_caret = std::clamp<qsizetype>(caret, 0, size);
    m_caretAtRowEnd = false;
    m_suppressed = false;
    m_desiredX = -1;
}
