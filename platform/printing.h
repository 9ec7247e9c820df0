#pragma once

#include "platform/result.h"

class QColor;
class QFont;
class QString;
class QPrinter;
class TextStore;

// Lays the text out over the printer's whole page area, in `font` and
// `color`, with the pane's rules (rows break at the edge at a word
// boundary, tabs at the pane's stops), on as many pages as it needs (one
// empty page for an empty text), as one job named `title`.
Status printDocument(
    const TextStore &text, const QFont &font, const QColor &color, const QString &title, QPrinter &printer);

// The same on the system's default printer, straight away, no dialog.
Status printOnDefaultPrinter(const TextStore &text, const QFont &font, const QColor &color, const QString &title);
