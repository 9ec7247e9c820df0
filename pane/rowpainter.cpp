/*
 * Draws a row as runs split at tabs, tabs themselves never drawn; each run is decoded as code page
 * 1252 and starts at its first byte's x in `xs`.
 */
#include "pane/rowpainter.h"

#include "pane/metrics.h"
#include "platform/codepage.h"

#include <QPainter>
#include <QPointF>

void drawRow(QPainter &painter, const Metrics &metrics, const QPointF &origin, std::string_view row,
    const std::vector<qreal> &xs)
{
    size_t run = 0;
    for (size_t i = 0; i <= row.size(); ++i) {
        if (i == row.size() || row[i] == '\t') {
            // Leading or adjacent tabs leave empty runs, which are skipped.
            if (i > run)
                painter.drawText(QPointF(origin.x() + xs[run], origin.y() + metrics.ascent()),
                    Cp1252::decode(row.substr(run, i - run)));
            run = i + 1;
        }
    }
}
