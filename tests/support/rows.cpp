#include "support/rows.h"

#include "pane/richedit.h"
#include "text/textstore.h"

QList<qsizetype> rowStarts(const RichEdit &pane)
{
    // A row ends before its line's break, or where the next row of its line starts.
    const TextStore &text = pane.store();
    QList<qsizetype> starts;
    for (qsizetype pos = 0;;) {
        const auto [start, end] = pane.rowSpan(pos);
        starts << start;
        if (end >= text.size())
            return starts;
        pos = text.at(end) == '\n' ? end + 1 : end;
    }
}
