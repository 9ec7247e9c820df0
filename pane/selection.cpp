#include "pane/selection.h"

#include "platform/codepage.h"
#include "text/textstore.h"

using Cp1252::charClass;
using CharClass = Cp1252::CharClass;

void Selection::set(qsizetype anchor, qsizetype caret, qsizetype size)
{
    m_anchor = std::clamp<qsizetype>(anchor, 0, size);
    m_caret = std::clamp<qsizetype>(caret, 0, size);
    m_caretAtRowEnd = false;
    m_suppressed = false;
    m_desiredX = -1;
}

std::pair<qsizetype, qsizetype> Selection::unitsTo(const TextStore &store, qsizetype at) const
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

qsizetype previousWordStop(const TextStore &store, qsizetype pos)
{
    // At a line's start the previous word is the line break itself.
    if (pos > 0 && store.at(pos - 1) == '\n')
        return pos - 1;
    const auto inLine = [&](qsizetype p) { return p > 0 && store.at(p - 1) != '\n'; };
    const auto before = [&](qsizetype p) { return charClass(store.at(p - 1)); };
    while (inLine(pos) && before(pos) == CharClass::Blank)
        --pos;
    if (inLine(pos)) {
        const CharClass run = before(pos);
        while (inLine(pos) && before(pos) == run)
            --pos;
    }
    return pos;
}

qsizetype nextWordStop(const TextStore &store, qsizetype pos)
{
    const qsizetype size = store.size();
    if (pos < size && store.at(pos) == '\n')
        return pos + 1;
    const auto inLine = [&](qsizetype p) { return p < size && store.at(p) != '\n'; };
    const auto at = [&](qsizetype p) { return charClass(store.at(p)); };
    if (inLine(pos) && at(pos) != CharClass::Blank) {
        const CharClass run = at(pos);
        while (inLine(pos) && at(pos) == run)
            ++pos;
    }
    while (inLine(pos) && at(pos) == CharClass::Blank)
        ++pos;
    return pos;
}

std::pair<qsizetype, qsizetype> wordAround(const TextStore &store, qsizetype pos)
{
    const qsizetype size = store.size();
    const auto inLine = [&](qsizetype p) { return p >= 0 && p < size && store.at(p) != '\n'; };
    if (!inLine(pos)) {
        if (!inLine(pos - 1))
            return {pos, pos};
        --pos;
    }
    const CharClass run = charClass(store.at(pos));
    qsizetype start = pos;
    qsizetype end = pos + 1;
    while (inLine(start - 1) && charClass(store.at(start - 1)) == run)
        --start;
    while (inLine(end) && charClass(store.at(end)) == run)
        ++end;
    return {start, end};
}

std::pair<qsizetype, qsizetype> lineAround(const TextStore &store, qsizetype pos)
{
    const qsizetype line = store.lineOf(pos);
    return {store.lineStart(line), std::min(store.lineEnd(line) + 1, store.size())};
}
