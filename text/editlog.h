#pragma once

#include <QtGlobal>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TextStore;

// What Undo takes back and Redo does again: the store's edits, in order.
// Typing right after typing joins the same step, as in any editor.
class EditLog {
public:
    struct Edit {
        qsizetype pos = 0;
        std::string removed;
        std::string inserted;
        bool withPrevious = false; // undone and redone together with the edit before it
    };

    // What one edit did to the store: views into the log, good until it changes.
    struct Change {
        qsizetype pos = 0;
        std::string_view removed;
        std::string_view inserted;
    };

    // Each edit returns what it did, the removed bytes read once, into the log.
    // Puts `inserted` in place of [pos, pos + length) and records it as one step.
    Change replace(TextStore &store, qsizetype pos, qsizetype length, std::string inserted);
    // Like replace, but joins the previous step when it was typing that ended at pos.
    Change type(TextStore &store, qsizetype pos, qsizetype length, std::string inserted);
    // Removes [pos, pos + length); a run of Backspaces or Deletes is one step.
    Change erase(TextStore &store, qsizetype pos, qsizetype length);
    // Like replace, but one step with the edit before: Undo takes both back.
    Change replaceWithPrevious(TextStore &store, qsizetype pos, qsizetype length, std::string inserted);
    void clear();

    bool canUndo() const { return !m_done.empty(); }
    bool canRedo() const { return !m_undone.empty(); }
    using Changed = std::function<void(const Change &)>;
    // A step may be several edits: each is handed to `changed` as it is made
    // (undo hands the inverses), so a caller can follow every one.
    void undo(TextStore &store, const Changed &changed = {});
    void redo(TextStore &store, const Changed &changed = {});

private:
    std::vector<Edit> m_done;
    std::vector<Edit> m_undone;
    enum class Last { Other, Typing, Erasing };
    Last m_last = Last::Other;
};
