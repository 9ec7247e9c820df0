/*
 * Finds the stops that caret moves and word or line selections use, reading single bytes around a
 * position and sorting them by the code page's character classes. Every search stays inside the
 * position's line, and a line break counts as a stop of its own.
 */
#include "pane/wordstops.h"

#include "platform/codepage.h"
#include "text/textstore.h"

#include <algorithm>

using Cp1252::charClass;
using CharClass = Cp1252::CharClass;

qsizetype previousWordStop(const TextStore &store, qsizetype pos)
{
    // At a line's start the previous word is the line break itself.
    if (pos > 0 && store.at(pos - 1) == '\n')
        return pos - 1;
    const auto inLine = [&](qsizetype p) { return p > 0 && store.at(p - 1) != '\n'; };
    const auto before = [&](qsizetype p) { return charClass(store.at(p - 1)); };
    // Blanks before pos are crossed first, then one run of the class before them.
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
    // On a break, the next stop is just after it.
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
    // On a break or at the text's end, the run ending just before is taken: e.g. in "foo bar\n"
    // pos 7 gives {4, 7}.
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
    // The end goes past the break, except on a last line without one, where it stops at the text's
    // size.
    return {store.lineStart(line), std::min(store.lineEnd(line) + 1, store.size())};
}
