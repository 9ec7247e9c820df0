#include "text/editlog.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {
// Room for `more` edits: made before the text changes, so that recording
// cannot fail once it has. Grows by half again at least, not by `more`.
template<typename T> void makeRoom(std::vector<T> &edits, size_t more)
{
    if (edits.capacity() - edits.size() < more)
        edits.reserve(std::max(edits.size() + more, edits.size() + edits.size() / 2));
}
} // namespace

EditLog::Change EditLog::replace(TextStore &store, qsizetype pos, qsizetype length, TextStore inserted)
{
    // What could be redone is dropped by the edit: first only if the edit
    // needs its room, since a failed edit keeps the history as it was.
    try {
        return record(store, pos, length, std::move(inserted));
    } catch (const std::bad_alloc &) {
        if (m_undone.empty())
            throw;
        m_undone.clear();
        return record(store, pos, length, std::move(inserted));
    }
}

EditLog::Change EditLog::record(TextStore &store, qsizetype pos, qsizetype length, TextStore &&inserted)
{
    // Undone where it was made: a place the store would clamp would be
    // undone elsewhere (a length past the end is cut short, here as there).
    Q_ASSERT(pos >= 0 && pos <= store.size() && length >= 0);
    makeRoom(m_done, 1);
    const qsizetype added = inserted.size();
    const quint64 id = inserted.id();
    // `inserted` is taken only once the store has changed.
    TextStore removed = store.swap(pos, length, std::move(inserted));
    m_undone.clear();
    m_done.push_back({pos, added, std::move(removed), false});
    m_last = Last::Other;
    return {pos, m_done.back().away.share(), added, id};
}

EditLog::Change EditLog::type(TextStore &store, qsizetype pos, qsizetype length, std::string_view inserted)
{
    const bool joins
        = m_last == Last::Typing && length == 0 && !m_done.empty() && m_done.back().pos + m_done.back().length == pos;
    if (!joins) {
        Change change = replace(store, pos, length, TextStore::fromBytes(inserted));
        m_last = Last::Typing;
        return change;
    }
    // A join follows typing, which left nothing to redo.
    Q_ASSERT(m_undone.empty() && pos <= store.size());
    store.insert(pos, inserted);
    m_done.back().length += qsizetype(inserted.size());
    return {pos, TextStore(), qsizetype(inserted.size())};
}

EditLog::Change EditLog::erase(TextStore &store, qsizetype pos, qsizetype length)
{
    Edit *last = m_last == Last::Erasing && !m_done.empty() ? &m_done.back() : nullptr;
    const bool backwards = last && pos + length == last->pos;
    const bool forwards = last && pos == last->pos;
    if (!backwards && !forwards) {
        Change change = replace(store, pos, length, TextStore());
        m_last = Last::Erasing;
        return change;
    }
    // A join follows erasing, which left nothing to redo and put nothing in.
    Q_ASSERT(m_undone.empty() && last->length == 0 && pos >= 0 && pos <= store.size() && length >= 0);
    TextStore gone = store.share(pos, length);
    TextStore kept = last->away.share();
    kept.swap(backwards ? 0 : kept.size(), 0, gone.share());
    store.remove(pos, length);
    last->away = std::move(kept);
    if (backwards)
        last->pos = pos;
    return {pos, std::move(gone), 0};
}

EditLog::Change EditLog::replaceWithPrevious(TextStore &store, qsizetype pos, qsizetype length, TextStore inserted)
{
    const bool joins = !m_done.empty();
    Change change = replace(store, pos, length, std::move(inserted));
    m_done.back().withPrevious = joins;
    return change;
}

void EditLog::move(TextStore &store, qsizetype from, qsizetype to, qsizetype at, const Changed &changed)
{
    Q_ASSERT(0 <= from && from <= to && to <= store.size() && 0 <= at && at <= store.size() - (to - from));
    makeRoom(m_done, 2);
    // Both edits are made on a hold of their own first: the move happens whole
    // or not at all. The moved nodes end up both in the text and in the log.
    TextStore work = store.share();
    TextStore moved = work.swap(from, to - from, TextStore());
    TextStore between = work.share();
    work.swap(at, 0, moved.share());
    // Nothing below can fail; each edit is told as the store has just it.
    m_undone.clear();
    m_last = Last::Other;
    m_done.push_back({from, 0, std::move(moved), false});
    store = std::move(between);
    if (changed)
        changed({from, m_done.back().away.share(), 0});
    const quint64 id = m_done.back().away.id();
    m_done.push_back({at, to - from, TextStore(), true});
    store = std::move(work);
    if (changed)
        changed({at, TextStore(), to - from, id});
}

void EditLog::clear()
{
    m_done.clear();
    m_undone.clear();
    m_last = Last::Other;
}

void EditLog::undo(TextStore &store, const Changed &changed)
{
    turn(store, m_done, m_undone, changed);
}

void EditLog::redo(TextStore &store, const Changed &changed)
{
    turn(store, m_undone, m_done, changed);
}

void EditLog::turn(TextStore &store, std::vector<Edit> &from, std::vector<Edit> &to, const Changed &changed)
{
    if (from.empty())
        return;
    size_t first = from.size() - 1;
    while (first > 0 && from[first].withPrevious)
        --first;
    const size_t count = from.size() - first;
    makeRoom(to, count);
    // Every edit of the step is made on a hold of its own first, and the
    // store as each leaves it kept: the step is turned whole or not at all.
    std::vector<TextStore> out;
    std::vector<TextStore> states;
    std::vector<quint64> ids; // of what each edit puts back
    out.reserve(count);
    states.reserve(count);
    ids.reserve(count);
    TextStore work = store.share();
    for (size_t i = 0; i < count; ++i) {
        const Edit &edit = from[from.size() - 1 - i];
        // What the edit left lies where it left it: the log and the text agree.
        Q_ASSERT(edit.pos >= 0 && edit.pos + edit.length <= work.size());
        ids.push_back(edit.away.id());
        out.push_back(work.swap(edit.pos, edit.length, edit.away.share()));
        states.push_back(work.share());
    }
    // Nothing below can fail; each edit is told as the store has just it.
    for (size_t i = 0; i < count; ++i) {
        Edit edit = std::move(from.back());
        from.pop_back();
        edit.length = edit.away.size();
        edit.away = std::move(out[i]);
        edit.withPrevious = i > 0;
        store = std::move(states[i]);
        to.push_back(std::move(edit));
        if (changed)
            changed({to.back().pos, to.back().away.share(), to.back().length, ids[i]});
    }
    m_last = Last::Other;
}
