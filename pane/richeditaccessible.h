#pragma once

#include <QtGlobal>

#include <functional>
#include <string>
#include <string_view>

class QAccessibleInterface;
class QObject;
class QString;
class TextStore;

// What a screen reader sees of the pane: its text, caret, selection and
// character places, and edits made through it. Once for the program.
void installRichEditAccessible();

// Text that went out of the pane or came into it, read a piece at a time.
struct ChangedText {
    qsizetype length = 0;
    std::function<std::string(qsizetype from, qsizetype length)> read;
};
ChangedText changedText(std::string_view bytes);
ChangedText changedText(const TextStore &store);

// Tells screen readers that `removed` at `pos` gave way to `inserted`.
void announceEdit(QObject *pane, qsizetype pos, const ChangedText &removed, const ChangedText &inserted);
