#pragma once

#include "platform/result.h"

class QColor;
class QFont;
class QString;
class QPrinter;
class QTextDocument;

// Lays the text out over the printer's whole page area, in `font`, on as
// many pages as it needs (one empty page for an empty text), as one job
// named `title`.
Status printDocument(
    const QTextDocument &text, const QFont &font, const QColor &color, const QString &title, QPrinter &printer);

// The same on the system's default printer, straight away, no dialog.
Status printOnDefaultPrinter(const QTextDocument &text, const QFont &font, const QColor &color, const QString &title);
