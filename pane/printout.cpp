/*
 * Prints text: each line is split into rows by wrapLine at the printer's page width, the rows are
 * drawn one below another, and a new page starts when the next row would pass the page's bottom.
 * printout() wraps this in a PagePainter that holds the text itself.
 */
#include "pane/printout.h"

#include "pane/rowbreaker.h"
#include "pane/rowpainter.h"
#include "platform/screenfont.h"
#include "text/textstore.h"

#include <QPainter>
#include <QPrinter>

#include <memory>

namespace {

void paintPages(const TextStore &text, const QFont &font, const QColor &color, QPainter &p, QPrinter &printer)
{
    QFont printFont = font;
    // A pixel size is taken as 1/kScreenDpi inch and turned into points (1/72 inch), so the print
    // keeps the screen's physical size.
    if (font.pixelSize() > 0)
        printFont.setPointSizeF(font.pixelSize() * 72.0 / kScreenDpi);
    p.setFont(printFont);
    p.setPen(color);
    // The tab stop is scaled from screen pixels to printer dots.
    const Metrics metrics(printFont, &printer, Metrics::kPaneTabStop * printer.resolution() / kScreenDpi);
    const qreal width = printer.width();
    const qreal height = printer.height();
    qreal y = 0;
    for (qsizetype line = 0; line < text.lineCount(); ++line) {
        const qsizetype start = text.lineStart(line);
        const qsizetype end = text.lineEnd(line);
        const std::string bytes = text.text(start, end - start);
        const std::vector<qsizetype> rows = wrapLine(bytes, metrics, width);
        for (size_t r = 0; r < rows.size(); ++r) {
            // With `y > 0`, the first row on a page is always drawn, so a row taller than the page
            // cannot start empty page after empty page.
            if (y + metrics.lineHeight() > height && y > 0) {
                printer.newPage();
                y = 0;
            }
            const qsizetype from = rows[r];
            const qsizetype to = r + 1 < rows.size() ? rows[r + 1] : qsizetype(bytes.size());
            const std::string_view row(bytes.data() + from, size_t(to - from));
            drawRow(p, metrics, QPointF(0, y), row, metrics.positions(row));
            y += metrics.lineHeight();
        }
    }
}

} // namespace

PagePainter printout(TextStore text, const QFont &font, const QColor &color)
{
    // A shared pointer lets copies of the painter share one text, and keeps it alive after this
    // call returns.
    auto shared = std::make_shared<const TextStore>(std::move(text));
    return [shared, font, color](QPainter &p, QPrinter &printer) { paintPages(*shared, font, color, p, printer); };
}
