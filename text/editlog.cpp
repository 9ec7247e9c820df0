#include "text/editlog.h"

#include "text/textstore.h"

#include <utility>

namespace {
EditLog::Change apply(TextStore &store, qsizetype pos, std::string_view remove, std::string_view insert)
{
    store.remove(pos, qsizetype(remove.size()));
    store.insert(pos, insert);
    return {pos, remove, insert};
}
} // namespace

EditLog::Change EditLog::replace(TextStore &store, qsizetype pos, qsizetype length, std::string inserted)
{
    // What could be redone goes first: a big edit then needs room for its own copy only.
    m_undone.clear();
    m_done.push_back({pos, store.text(pos, length), std::move(inserted)});
    m_last = Last::Other;
    const Edit &edit = m_done.back();
    return apply(store, pos, edit.removed, edit.inserted);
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
    store.insert(pos, inserted);
    std::string &typed = m_done.back().inserted;
    typed += inserted;
    m_undone.clear();
    return {pos, {}, std::string_view(typed).substr(typed.size() - inserted.size())};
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
    m_undone.clear();
    const std::string removed = store.text(pos, length);
    store.remove(pos, length);
    if (backwards) {
        last->pos = pos;
        last->removed.insert(0, removed);
        return {pos, std::string_view(last->removed).substr(0, size_t(length)), {}};
    }
    last->removed += removed;
    return {pos, std::string_view(last->removed).substr(last->removed.size() - size_t(length)), {}};
}

EditLog::Change EditLog::replaceWithPrevious(TextStore &store, qsizetype pos, qsizetype length, std::string inserted)
{
    const bool joins = !m_done.empty();
    const Change change = replace(store, pos, length, std::move(inserted));
    m_done.back().withPrevious = joins;
    return change;
}

void EditLog::clear()
{
    m_done.clear();
    m_undone.clear();
    m_last = Last::Other;
}

void EditLog::undo(TextStore &store, const Changed &changed)
{
    bool more = !m_done.empty();
    while (more) {
        Edit edit = std::move(m_done.back());
        m_done.pop_back();
        more = edit.withPrevious && !m_done.empty();
        m_undone.push_back(std::move(edit));
        const Edit &undone = m_undone.back();
        const Change change = apply(store, undone.pos, undone.inserted, undone.removed);
        if (changed)
            changed(change);
    }
    m_last = Last::Other;
}

void EditLog::redo(TextStore &store, const Changed &changed)
{
    bool more = !m_undone.empty();
    while (more) {
        Edit edit = std::move(m_undone.back());
        m_undone.pop_back();
        m_done.push_back(std::move(edit));
        const Edit &redone = m_done.back();
        const Change change = apply(store, redone.pos, redone.removed, redone.inserted);
        if (changed)
            changed(change);
        more = !m_undone.empty() && m_undone.back().withPrevious;
    }
    m_last = Last::Other;
}
