#pragma once

class QString;
class RichEdit;

// Selects the next occurrence of `text` after the editor's selection (case
// ignored, no wrap). Returns whether anything is selected afterwards.
bool selectNextOccurrence(RichEdit *editor, const QString &text);
