#pragma once

#include "files/filesystem.h"
#include "files/result.h"
#include "files/textfile.h"
#include "text/editlog.h"
#include "text/textstore.h"

#include <QString>

#include <string>
#include <string_view>

// The pane's text and its Undo history. Every change of the text comes
// through here and happens whole or not at all; what shows the text hears
// of each one through an Observer. It knows no widget.
class Document {
public:
    class Observer {
    public:
        // Before the text changes.
        virtual void aboutToChange() = 0;
        // After an edit, an undo or a redo: what it changed, the store as that
        // edit left it.
        virtual void changed(const EditLog::Change &change) noexcept = 0;
        // The whole text gave way to a new one, with no history.
        virtual void replaced(const TextStore &old) = 0;
        // An edit found the text already as it asked: nothing changed, and
        // the caret goes to `pos`, after it.
        virtual void unchanged(qsizetype pos) = 0;

    protected:
        ~Observer() = default;
    };

    explicit Document(Observer &observer) : m_observer(observer) { }
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    const TextStore &store() const { return m_store; }

    // A whole new text, with no history, saved with a new text's line break.
    void replaceWholeText(TextStore &&text);
    // Windows-1252 text files; on failure the text (or the file) is left as it was.
    // `stamp` gets what the file was once read or written. A save writes the
    // line break the text was loaded with.
    Status load(const QString &path, FileSystem::FileStamp *stamp);
    Status save(const QString &path, FileSystem::FileStamp *stamp) const;
    TextFile::LineEnd lineEnd() const { return m_lineEnd; }

    // How an edit goes into the history: not at all (and the history is
    // dropped, unless nothing changes), as a step of its own, joined to typing
    // just before, or (Erased: Backspace and Delete) joined to a run of the
    // same just before.
    enum class Step { Unrecorded, Recorded, Typed, Erased };
    // Every edit of the text comes here, or through undo(), redo() and
    // move(). It happens whole, or throws std::bad_alloc having changed
    // nothing. Refuses, saying why, an edit that would pass the most the text
    // may hold. `text`'s nodes join the store as they are (a copy of our own
    // text, shared, costs nothing more).
    Status apply(qsizetype start, qsizetype end, TextStore text, Step step);
    Status apply(qsizetype start, qsizetype end, std::string_view bytes, Step step)
    {
        return apply(start, end, TextStore::fromBytes(bytes), step);
    }
    // Inserts `text` unless it holds a character Windows-1252 lacks; the
    // refusal names it after `refused`.
    Status insert(qsizetype start, qsizetype end, const QString &text, Step step, const QString &refused);
    // [from, to) moved to `at` (a place in the text without it), as one Undo step.
    void move(qsizetype from, qsizetype to, qsizetype at);
    // Each either happens whole or throws std::bad_alloc having changed nothing.
    void undo();
    void redo();

    // Case-insensitive; the whole occurrence must lie in [start, start + length).
    // Returns its index or -1.
    qsizetype find(const QString &text, qsizetype start, qsizetype length) const;

private:
    // Whether [start, end) is already `text`.
    bool holds(qsizetype start, qsizetype end, const TextStore &text) const;
    void install(TextStore &&text, TextFile::LineEnd lineEnd);

    Observer &m_observer;
    TextStore m_store;
    EditLog m_log;
    TextFile::LineEnd m_lineEnd = TextFile::kNewTextLineEnd;
};
