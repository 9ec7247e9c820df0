/*
 * Records edits on two stacks, done and undone, and applies them to a TextStore. replace makes
 * each edit its own step. type and erase grow the last step while m_last says the previous call
 * was of their kind, and other calls reset m_last. Every new edit clears the redo stack, and undo
 * and redo move edits linked by withPrevious together.
 */
#include "platform/editlog.h"

#include "platform/textstore.h"

#include <utility>

namespace {
// Removes remove.size() bytes at pos, then inserts; undo calls it with an edit's two texts
// swapped.
EditLog::Change apply(TextStore &store, qsizetype pos, std::string_view remove, std::string_view insert)
{
    store.remove(pos, qsizetype(remove.size()));
    store.insert(pos, insert);
    return {pos, remove, insert};
}
} // namespace

void EditLog::replace(TextStore &store, qsizetype pos, qsizetype length, const std::string &inserted)
{
    Edit edit{pos, store.text(pos, length), inserted};
    apply(store, pos, edit.removed, edit.inserted);
    m_done.push_back(std::move(edit));
    m_undone.clear();
    m_last = Last::Other;
}

void EditLog::type(TextStore &store, qsizetype pos, qsizetype length, const std::string &inserted)
{
    // Joins only a pure insert at the end of the last typed text: "ab" typed at 10 ends at 12, so
    // "c" typed at 12 makes the step "abc".
    const bool joins = m_last == Last::Typing && length == 0 && !m_done.empty()
        && m_done.back().pos + qsizetype(m_done.back().inserted.size()) == pos;
    if (!joins) {
        replace(store, pos, length, inserted);
        m_last = Last::Typing;
        return;
    }
    store.insert(pos, inserted);
    m_done.back().inserted += inserted;
    m_undone.clear();
}

void EditLog::erase(TextStore &store, qsizetype pos, qsizetype length)
{
    Edit *last = m_last == Last::Erasing && !m_done.empty() ? &m_done.back() : nullptr;
    // Backspace removes just before the last erase's pos (erasing [9,10) after one at 10) and
    // prepends; Delete removes at that same pos and appends.
    const bool backwards = last && pos + length == last->pos;
    const bool forwards = last && pos == last->pos;
    if (!backwards && !forwards) {
        replace(store, pos, length, std::string());
        m_last = Last::Erasing;
        return;
    }
    std::string removed = store.text(pos, length);
    store.remove(pos, length);
    if (backwards) {
        last->pos = pos;
        last->removed.insert(0, removed);
    } else {
        last->removed += removed;
    }
    m_undone.clear();
}

void EditLog::replaceWithPrevious(TextStore &store, qsizetype pos, qsizetype length, const std::string &inserted)
{
    const bool joins = !m_done.empty();
    replace(store, pos, length, inserted);
    m_done.back().withPrevious = joins;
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
        // Undo leaves a linked edit beneath its partner here, so the next edit's own flag decides
        // whether redo goes on.
        more = !m_undone.empty() && m_undone.back().withPrevious;
    }
    m_last = Last::Other;
}
