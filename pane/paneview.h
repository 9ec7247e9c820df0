#pragma once

#include "pane/selection.h"
#include "pane/textlayout.h"

#include <QBasicTimer>
#include <QObject>

#include <utility>

class QAbstractScrollArea;
class QPainter;
class QRect;

// The pane's view: the text laid out in rows (TextLayout), the top row and
// the scroll bars, where things stand on screen, painting the rows on
// screen, the caret's blink, and laying out the rest of the text while the
// user does nothing. It reads the text and the selection; it changes
// neither.
class PaneView : public QObject {
public:
    using Place = Selection::Place;

    // `area` is the pane: its viewport, scroll bars, font, palette and focus.
    PaneView(QAbstractScrollArea &area, const TextStore &store, const Selection &selection);

    const TextLayout &layout() const { return m_layout; }
    const Metrics &metrics() const { return m_layout.metrics(); }
    // Measures the characters in the pane's font, and lays the text out again.
    void takeFont();
    void setWordWrap(bool on);

    // The whole text laid out anew for the pane's font, width and wrap.
    void relayout();
    // Rows and scroll ranges after `removed` at `start` became `inserted`.
    void edited(qsizetype start, const TextStore &removed, qsizetype inserted, quint64 insertedId) noexcept;
    // The viewport has a new size.
    void resized();
    // The user scrolled.
    void scrolled();

    qsizetype rowCount() const { return m_layout.rowCount(); }
    qsizetype rowOfPosition(qsizetype pos) const { return m_layout.rowOfPosition(pos); }
    TextLayout::Row row(qsizetype index) const
    {
        Q_ASSERT(index >= 0 && index < rowCount());
        return m_layout.row(index);
    }
    qreal xOf(const TextLayout::Row &r, qsizetype pos) const { return m_layout.xOf(r, pos); }
    std::pair<qsizetype, qreal> columnAt(
        const TextLayout::Row &r, qreal x, std::pair<qsizetype, qreal> from = {-1, 0}) const
    {
        return m_layout.columnAt(r, x, from);
    }
    // The row on screen holding `pos`.
    std::pair<qsizetype, qsizetype> rowSpan(qsizetype pos) const;
    // The row the caret is drawn on, and where keys move it from.
    qsizetype caretRow() const;
    Place placeInRow(const TextLayout::Row &r, qreal x) const;
    // Where End goes: before the space a wrapped row hangs past the edge.
    Place endOfRow(const TextLayout::Row &r) const;
    int visibleRows() const;

    // The row at the top of the view. Lines laid out since the view last
    // followed it may have moved it: it is found again by its position.
    qsizetype topRow() const;
    // Settles the rows on screen and a screen's worth either side, and
    // follows the top row.
    void settleView();
    // Scrolls the caret into view; with an input method's pre-edit, its
    // cursor: `rowsBelow` rows under the caret's row, `xAfter` right of the caret.
    void ensureCursorVisible(qsizetype rowsBelow = 0, qreal xAfter = 0);
    // How much more room the pre-edit takes: rows below the text's last one,
    // and width past the widest line. Both 0 without one.
    void setPreeditReach(qsizetype rows, qreal width);
    // The width rows break at with word wrap on.
    qreal rowWidth() const;

    QRectF characterRect(qsizetype pos) const;
    Place placeAt(const QPointF &point) const;
    // The caret position nearest the point.
    qsizetype positionAt(const QPointF &point) const;
    qsizetype characterAt(const QPointF &point) const;

    // Paints the rows `rect` (viewport places) covers; settleView() first.
    void paintRows(QPainter &p, const QRect &rect) const;

    // The caret shown at once, blinking again.
    void restartBlink();
    void stopBlink();

protected:
    void timerEvent(QTimerEvent *e) override;

private:
    // The row of `pos` as it is drawn: the caret's own when it stands there.
    qsizetype rowShowing(qsizetype pos) const;
    qsizetype rowAt(const QPointF &point) const;
    void updateScrollBars();
    // Puts the scroll bar at the top row once lines laid out moved it.
    void followTop();
    // Remembers where the view's top row starts, once it moved.
    void noteTop();
    // The rows settleView() settles, for a question: the bars left as they are.
    void settleNearTop() const;
    // Lays out the lines not yet laid out, a stretch at a time while the user does nothing.
    void startSettling();
    void settleSlice();
    void blink();

    QAbstractScrollArea &m_area;
    const TextStore &m_store;
    const Selection &m_selection;
    TextLayout m_layout{m_store};
    qsizetype m_topPosition = 0; // where the top row starts
    quint64 m_topSettles = 0; // the layout's settles() when the bar last followed it
    QBasicTimer m_settling;
    bool m_caretShown = true;
    QBasicTimer m_blink;
    int m_blinkedFor = 0; // ms since the last key or click
    qsizetype m_preeditRows = 0;
    qreal m_preeditWidth = 0;
};
