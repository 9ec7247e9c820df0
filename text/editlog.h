#pragma once

#include "text/textstore.h"

#include <QtGlobal>

#include <functional>
#include <string_view>
#include <vector>

// What Undo takes back and Redo does again: the store's edits, in order.
// Typing right after typing joins the same step, as in any editor.
//
// An edit keeps only what is not in the text: what it removed while it is
// done, what it put in once undone. Undo and Redo swap that with the text's
// stretch, moving nodes of the store's tree both ways, so neither copies the
// text however much an edit holds.
//
// Every call either does all it says or, when it throws (out of memory),
// leaves the store and the history as they were; the one exception: an
// edit that finds no room drops what could be redone, as it would have
// done anyway, and tries once more.
class EditLog {
public:
    // What one edit did to the store: `removed` left it at `pos`, and
    // `inserted` bytes lie at [pos, pos + inserted) now: a text whose id was
    // `insertedId` when it came whole (the id() of what an earlier edit
    // removed, when this puts it back), else 0.
    struct Change {
        qsizetype pos = 0;
        TextStore removed; // shares its nodes with the log
        qsizetype inserted = 0;
        quint64 insertedId = 0;
    };

    // Puts `inserted` in place of [pos, pos + length) and records it as one step.
    Change replace(TextStore &store, qsizetype pos, qsizetype length, TextStore inserted);
    Change replace(TextStore &store, qsizetype pos, qsizetype length, std::string_view inserted)
    {
        return replace(store, pos, length, TextStore::fromBytes(inserted));
    }
    // Like replace, but joins the previous step when it was typing that ended at pos.
    Change type(TextStore &store, qsizetype pos, qsizetype length, std::string_view inserted);
    // Removes [pos, pos + length); a run of Backspaces or Deletes is one step.
    Change erase(TextStore &store, qsizetype pos, qsizetype length);
    // Like replace, but one step with the edit before: Undo takes both back.
    // The program makes its two-edit steps with move(); the tests and the
    // fuzz harness make steps of any length with this, so that undo and redo
    // of long steps are tried. It needs the log's own steps, so it stays here.
    Change replaceWithPrevious(TextStore &store, qsizetype pos, qsizetype length, TextStore inserted);
    Change replaceWithPrevious(TextStore &store, qsizetype pos, qsizetype length, std::string_view inserted)
    {
        return replaceWithPrevious(store, pos, length, TextStore::fromBytes(inserted));
    }
    void clear();

    bool canUndo() const { return !m_done.empty(); }
    bool canRedo() const { return !m_undone.empty(); }
    // Each edit of a step is handed to `changed` as it is made (undo hands
    // the inverses) with the store as that edit left it, so a caller can
    // follow every one; `changed` must not throw.
    using Changed = std::function<void(const Change &)>;
    // [from, to) moved to `at` (a place in the text once they are gone): one step of two edits.
    void move(TextStore &store, qsizetype from, qsizetype to, qsizetype at, const Changed &changed = {});
    void undo(TextStore &store, const Changed &changed = {});
    void redo(TextStore &store, const Changed &changed = {});

private:
    struct Edit {
        qsizetype pos = 0;
        qsizetype length = 0; // of what lies at pos in the text, as the edit left it
        TextStore away; // what the edit took out of the text, or, once undone, what it put in
        bool withPrevious = false; // turned with the edit below it on its stack
    };

    Change record(TextStore &store, qsizetype pos, qsizetype length, TextStore &&inserted);
    // Undo and Redo alike: the step on top of `from` swaps its kept text with
    // the text's, last edit first, and goes onto `to`.
    void turn(TextStore &store, std::vector<Edit> &from, std::vector<Edit> &to, const Changed &changed);

    std::vector<Edit> m_done;
    std::vector<Edit> m_undone;
    enum class Last { Other, Typing, Erasing };
    Last m_last = Last::Other;
};
