#pragma once

#include <QtGlobal>

class QAccessibleInterface;
class QObject;
class QString;
class TextStore;

// What a screen reader sees of the pane: its text, caret, selection and
// character places, and edits made through it. Once for the program.
void installRichEditAccessible();

// A stretch of a text that went out of the pane or came into it.
struct TextRange {
    const TextStore &text;
    qsizetype pos = 0;
    qsizetype length = 0;
};

// Tells screen readers that `removed` at `pos` gave way to `inserted`.
void announceEdit(QObject *pane, qsizetype pos, const TextRange &removed, const TextRange &inserted);
