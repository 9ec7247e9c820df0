#include "text/editlog.h"

#include "text/textstore.h"

#include <new>
#include <utility>

EditLog::Change EditLog::replace(TextStore &store, qsizetype pos, qsizetype length, std::string inserted)
{
    // What could be redone is dropped by the edit: first only if the edit
    // needs its room, since a failed edit keeps the history as it was.
    try {
        return record(store, pos, length, inserted);
    } catch (const std::bad_alloc &) {
        if (m_undone.empty())
            throw;
        m_undone.clear();
        return record(store, pos, length, inserted);
    }
}

EditLog::Change EditLog::record(TextStore &store, qsizetype pos, qsizetype length, const std::string &inserted)
{
    // Undone where it was made: a place the store would clamp would be
    // undone elsewhere (a length past the end is cut short, here as there).
    Q_ASSERT(pos >= 0 && pos <= store.size() && length >= 0);
    // Everything the edit needs is allocated before the text changes.
    Edit edit{pos, store.text(pos, length), inserted};
    TextStore::Reserve reserve = TextStore::reserveFor(edit.inserted);
    m_done.reserve(m_done.size() + 1);
    store.replace(pos, length, std::move(reserve));
    m_undone.clear();
    m_done.push_back(std::move(edit));
    m_last = Last::Other;
    const Edit &done = m_done.back();
    return {pos, done.removed, done.inserted};
}

EditLog::Change EditLog::type(TextStore &store, qsizetype pos, qsizetype length, std::string inserted)
{
    const bool joins = m_last == Last::Typing && length == 0 && !m_done.empty()
        && m_done.back().pos + qsizetype(m_done.back().inserted.size()) == pos;
    if (!joins) {
        const Change change = replace(store, pos, length, std::move(inserted));
        m_last = Last::Typing;
        return change;
    }
    // A join follows typing, which left nothing to redo.
    Q_ASSERT(m_undone.empty() && pos <= store.size());
    std::string &typed = m_done.back().inserted;
    const size_t before = typed.size();
    typed += inserted;
    try {
        store.insert(pos, inserted);
    } catch (...) {
        typed.resize(before);
        throw;
    }
    return {pos, {}, std::string_view(typed).substr(before)};
}

EditLog::Change EditLog::erase(TextStore &store, qsizetype pos, qsizetype length)
{
    Edit *last = m_last == Last::Erasing && !m_done.empty() ? &m_done.back() : nullptr;
    const bool backwards = last && pos + length == last->pos;
    const bool forwards = last && pos == last->pos;
    if (!backwards && !forwards) {
        const Change change = replace(store, pos, length, std::string());
        m_last = Last::Erasing;
        return change;
    }
    // A join follows erasing, which left nothing to redo.
    Q_ASSERT(m_undone.empty() && pos >= 0 && pos <= store.size() && length >= 0);
    const std::string removed = store.text(pos, length);
    std::string &all = last->removed;
    const size_t at = backwards ? 0 : all.size();
    all.insert(at, removed);
    try {
        store.remove(pos, length);
    } catch (...) {
        all.erase(at, removed.size());
        throw;
    }
    if (backwards)
        last->pos = pos;
    return {pos, std::string_view(all).substr(at, removed.size()), {}};
}

EditLog::Change EditLog::replaceWithPrevious(TextStore &store, qsizetype pos, qsizetype length, std::string inserted)
{
    const bool joins = !m_done.empty();
    const Change change = replace(store, pos, length, std::move(inserted));
    m_done.back().withPrevious = joins;
    return change;
}

void EditLog::move(TextStore &store, qsizetype from, qsizetype to, qsizetype at, const Changed &changed)
{
    Q_ASSERT(0 <= from && from <= to && to <= store.size() && 0 <= at && at <= store.size() - (to - from));
    std::string moved = store.text(from, to - from);
    // Both edits' room first: the move happens whole or not at all.
    TextStore::Reserve removal = TextStore::reserveFor({});
    TextStore::Reserve insertion = TextStore::reserveFor(moved);
    Edit out{from, moved, {}};
    Edit in{at, {}, std::move(moved), true};
    m_done.reserve(m_done.size() + 2);
    // Nothing below can fail; each edit is told as the store has just it.
    m_undone.clear();
    m_last = Last::Other;
    m_done.push_back(std::move(out));
    store.replace(from, to - from, std::move(removal));
    if (changed)
        changed({from, m_done.back().removed, {}});
    m_done.push_back(std::move(in));
    store.replace(at, 0, std::move(insertion));
    if (changed)
        changed({at, {}, m_done.back().inserted});
}

void EditLog::clear()
{
    m_done.clear();
    m_undone.clear();
    m_last = Last::Other;
}

void EditLog::undo(TextStore &store, const Changed &changed)
{
    if (m_done.empty())
        return;
    size_t first = m_done.size() - 1;
    while (first > 0 && m_done[first].withPrevious)
        --first;
    // Room for every edit of the step first: it is taken back whole or not at all.
    std::vector<TextStore::Reserve> reserves;
    reserves.reserve(m_done.size() - first);
    for (size_t i = m_done.size(); i-- > first;)
        reserves.push_back(TextStore::reserveFor(m_done[i].removed));
    m_undone.reserve(m_undone.size() + reserves.size());
    for (TextStore::Reserve &reserve : reserves) {
        Edit &edit = m_done.back();
        // What the edit put in lies where it put it: the log and the text agree.
        Q_ASSERT(edit.pos >= 0 && edit.pos + qsizetype(edit.inserted.size()) <= store.size());
        store.replace(edit.pos, qsizetype(edit.inserted.size()), std::move(reserve));
        m_undone.push_back(std::move(edit));
        m_done.pop_back();
        const Edit &undone = m_undone.back();
        if (changed)
            changed({undone.pos, undone.inserted, undone.removed});
    }
    m_last = Last::Other;
}

void EditLog::redo(TextStore &store, const Changed &changed)
{
    if (m_undone.empty())
        return;
    size_t last = m_undone.size() - 1; // the step's edits are m_undone[last..first], redone from the back
    size_t first = last;
    while (first > 0 && m_undone[first - 1].withPrevious)
        --first;
    std::vector<TextStore::Reserve> reserves;
    reserves.reserve(last - first + 1);
    for (size_t i = m_undone.size(); i-- > first;)
        reserves.push_back(TextStore::reserveFor(m_undone[i].inserted));
    m_done.reserve(m_done.size() + reserves.size());
    for (TextStore::Reserve &reserve : reserves) {
        Edit &edit = m_undone.back();
        Q_ASSERT(edit.pos >= 0 && edit.pos + qsizetype(edit.removed.size()) <= store.size());
        store.replace(edit.pos, qsizetype(edit.removed.size()), std::move(reserve));
        m_done.push_back(std::move(edit));
        m_undone.pop_back();
        const Edit &redone = m_done.back();
        if (changed)
            changed({redone.pos, redone.removed, redone.inserted});
    }
    m_last = Last::Other;
}
