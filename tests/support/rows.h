#pragma once

#include <QList>
#include <QtGlobal>

class RichEdit;

// Where each row of the pane starts, top to bottom, read row by row through
// RichEdit::rowSpan(): every row is laid out on the way.
QList<qsizetype> rowStarts(const RichEdit &pane);
