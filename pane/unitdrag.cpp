#include "pane/unitdrag.h"

#include "pane/wordstops.h"

std::pair<qsizetype, qsizetype> UnitDrag::unitsTo(const TextStore &store, qsizetype at) const
{
    const auto [firstStart, firstEnd] = m_firstUnit;
    if (at >= firstStart && at <= firstEnd)
        return {firstStart, firstEnd};
    if (m_unit == Unit::Line) {
        const auto [start, end] = lineAround(store, at);
        return at > firstEnd ? std::pair{firstStart, end} : std::pair{firstEnd, start};
    }
    // The caret goes to the nearer end of the word under the pointer.
    const auto [start, end] = wordAround(store, at);
    const qsizetype to = at - start < end - at ? start : end;
    return at > firstEnd ? std::pair{firstStart, to} : std::pair{firstEnd, to};
}
