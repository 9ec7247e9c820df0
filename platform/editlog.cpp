#include "platform/editlog.h"

#include "platform/textstore.h"

#include <utility>

namespace {
EditLog::Edit apply(TextStore &store, qsizetype pos, const std::string &remove, const std::string &insert)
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
    m_lastWasTyping = false;
}

void EditLog::type(TextStore &store, qsizetype pos, qsizetype length, const std::string &inserted)
{
    const bool joins = m_lastWasTyping && length == 0 && !m_done.empty()
        && m_done.back().pos + qsizetype(m_done.back().inserted.size()) == pos;
    if (!joins) {
        replace(store, pos, length, inserted);
        m_lastWasTyping = true;
        return;
    }
    store.insert(pos, inserted);
    m_done.back().inserted += inserted;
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
    m_lastWasTyping = false;
}

EditLog::Edit EditLog::undo(TextStore &store)
{
    Edit inverse;
    bool more = !m_done.empty();
    while (more) {
        Edit edit = std::move(m_done.back());
        m_done.pop_back();
        inverse = apply(store, edit.pos, edit.inserted, edit.removed);
        more = edit.withPrevious && !m_done.empty();
        m_undone.push_back(std::move(edit));
    }
    m_lastWasTyping = false;
    return inverse;
}

EditLog::Edit EditLog::redo(TextStore &store)
{
    Edit applied;
    bool more = !m_undone.empty();
    while (more) {
        Edit edit = std::move(m_undone.back());
        m_undone.pop_back();
        applied = apply(store, edit.pos, edit.removed, edit.inserted);
        m_done.push_back(std::move(edit));
        more = !m_undone.empty() && m_undone.back().withPrevious;
    }
    m_lastWasTyping = false;
    return applied;
}
