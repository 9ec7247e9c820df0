/*
 * Searches from the selection's end to the end of the text and selects the length of `text` at the
 * offset found. An empty selection afterwards means no match.
 */
#include "dialogs/search.h"

#include "pane/richedit.h"

bool selectNextOccurrence(RichEdit *editor, const QString &text)
{
    const int start = editor->selStart();
    const int length = editor->selLength();
    const int total = int(editor->textLength());
    const int found = editor->findText(text, start + length, total);
    editor->setSelStart(found);
    editor->setSelLength(int(text.size()));
    return !editor->selText().isEmpty();
}
