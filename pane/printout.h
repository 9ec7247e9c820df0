#pragma once

#include "platform/printing.h"

class QColor;
class QFont;
class TextStore;

// `text` laid out over the printer's page area in `font` and `color` by the
// pane's rules (rows break at the edge at a word boundary, tabs at the
// pane's stops), on as many pages as it needs (one empty page for an empty
// text). The painter owns the text, so a job can paint it on a thread of its
// own while the editor goes on.
PagePainter printout(TextStore text, const QFont &font, const QColor &color);
