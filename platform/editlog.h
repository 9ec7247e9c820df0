#pragma once

#include <QtGlobal>

#include <string>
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

    // Puts `inserted` in place of [pos, pos + length) and records it as one step.
    void replace(TextStore &store, qsizetype pos, qsizetype length, const std::string &inserted);
    // Like replace, but joins the previous step when it was typing that ended at pos.
    void type(TextStore &store, qsizetype pos, qsizetype length, const std::string &inserted);
    // Removes [pos, pos + length); a run of Backspaces or Deletes is one step.
    void erase(TextStore &store, qsizetype pos, qsizetype length);
    // Like replace, but one step with the edit before: Undo takes both back.
    void replaceWithPrevious(TextStore &store, qsizetype pos, qsizetype length, const std::string &inserted);
    void clear();

    bool canUndo() const { return !m_done.empty(); }
    bool canRedo() const { return !m_undone.empty(); }
    // Each returns the edit it applied last (its inverse for undo), so a caller can place the caret.
    Edit undo(TextStore &store);
    Edit redo(TextStore &store);

private:
    std::vector<Edit> m_done;
    std::vector<Edit> m_undone;
    enum class Last { Other, Typing, Erasing };
    Last m_last = Last::Other;
};
