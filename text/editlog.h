#pragma once

#include <QtGlobal>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TextStore;

// What Undo takes back and Redo does again: the store's edits, in order.
// Typing right after typing joins the same step, as in any editor.
//
// Every call either does all it says or, when it throws (out of memory),
// leaves the store and the history as they were; the one exception: an
// edit that finds no room drops what could be redone, as it would have
// done anyway, and tries once more.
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
    // The program makes its two-edit steps with move(); the tests and the
    // fuzz harness make steps of any length with this, so that undo and redo
    // of long steps are tried. It needs the log's own steps, so it stays here.
    Change replaceWithPrevious(TextStore &store, qsizetype pos, qsizetype length, std::string inserted);
    void clear();

    bool canUndo() const { return !m_done.empty(); }
    bool canRedo() const { return !m_undone.empty(); }
    // Each edit of a step is handed to `changed` as it is made (undo hands
    // the inverses), so a caller can follow every one; `changed` must not throw.
    using Changed = std::function<void(const Change &)>;
    // [from, to) moved to `at` (a place in the text once they are gone): one step of two edits.
    void move(TextStore &store, qsizetype from, qsizetype to, qsizetype at, const Changed &changed = {});
    void undo(TextStore &store, const Changed &changed = {});
    void redo(TextStore &store, const Changed &changed = {});

private:
    Change record(TextStore &store, qsizetype pos, qsizetype length, const std::string &inserted);

    std::vector<Edit> m_done;
    std::vector<Edit> m_undone;
    enum class Last { Other, Typing, Erasing };
    Last m_last = Last::Other;
};
