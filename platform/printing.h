#pragma once

#include "platform/result.h"

#include <memory>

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

// The system's default printer, ready for a job; fails when none is set.
Result<std::unique_ptr<QPrinter>> defaultPrinter();
