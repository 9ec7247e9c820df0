// The pane's view: rows and where things stand on screen, scrolling,
// painting only what is on screen, and the caret's blink.
#include "pane/richedit.h"
#include "pane/rowpainter.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace {
constexpr qreal kMargin = 4; // around the text, as a plain-text pane has it
constexpr int kBlinkFor = 10000; // ms after the last key or click
} // namespace

void RichEdit::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        m_layout.setMetrics(Metrics(font(), viewport(), Metrics::kPaneTabStop));
        relayout();
    }
}

// --- rows -------------------------------------------------------------------

void RichEdit::relayout()
{
    m_layout.relayout(viewport()->width() - 2 * kMargin);
    updateScrollBars();
    noteTop();
    viewport()->update();
    startSettling();
}

void RichEdit::edited(qsizetype start, std::string_view removed, std::string_view inserted) noexcept
{
    m_layout.edited(start, removed, inserted);
    viewport()->update();
    startSettling();
    try {
        updateScrollBars();
        noteTop();
    } catch (const std::bad_alloc &) {
        // Found again when the view is next drawn.
    }
}

qsizetype RichEdit::topRow() const
{
    if (m_topSettles == m_layout.settles())
        return verticalScrollBar()->value();
    // Where followTop() will put the bar.
    const qsizetype top = rowOfPosition(m_topPosition);
    return std::clamp<qsizetype>(top, 0, std::max<qsizetype>(0, rowCount() - visibleRows()));
}

void RichEdit::followTop()
{
    if (m_topSettles == m_layout.settles())
        return;
    const qsizetype top = rowOfPosition(m_topPosition);
    m_topSettles = m_layout.settles();
    updateScrollBars();
    verticalScrollBar()->setValue(int(top));
}

void RichEdit::noteTop()
{
    m_topPosition = row(verticalScrollBar()->value()).start;
    if (m_topSettles != m_layout.settles()) {
        m_topSettles = m_layout.settles();
        updateScrollBars();
    }
}

void RichEdit::settleView()
{
    settleNearTop();
    followTop();
}

void RichEdit::settleNearTop() const
{
    m_layout.settleNear(row(topRow()).start, visibleRows() + 1);
}

void RichEdit::startSettling()
{
    if (!m_layout.settledAll())
        m_settling.start(0, this);
}

QList<qsizetype> RichEdit::rowStarts() const
{
    QList<qsizetype> starts;
    for (qsizetype index = 0; index < rowCount(); ++index)
        starts << row(index).start;
    return starts;
}

std::pair<qsizetype, qsizetype> RichEdit::rowSpan(qsizetype pos) const
{
    const Row r = row(rowOfPosition(std::clamp<qsizetype>(pos, 0, m_store.size())));
    return {r.start, r.end};
}

qsizetype RichEdit::caretRow() const
{
    const qsizetype r = rowOfPosition(m_caret);
    if (m_caretAtRowEnd && r > 0) {
        const Row above = row(r - 1);
        if (!above.endsLine && above.end == m_caret)
            return r - 1;
    }
    return r;
}

qsizetype RichEdit::rowShowing(qsizetype pos) const
{
    return pos == m_caret ? caretRow() : rowOfPosition(pos);
}

RichEdit::Place RichEdit::placeInRow(const Row &r, qreal x) const
{
    qsizetype pos = r.start;
    if (r.even) { // the nearer edge of the character under x
        pos += std::clamp<qsizetype>(qsizetype(std::floor(x / metrics().pitch() + 0.5)), 0, r.end - r.start);
    } else {
        // The character under x, then whichever of its edges is nearer.
        qreal at = 0;
        std::tie(pos, at) = columnAt(r, x);
        if (pos < r.end && x >= (at + metrics().next(at, static_cast<unsigned char>(m_store.at(pos)))) / 2)
            ++pos;
    }
    // Past a wrapped row's end: the end of this row, not the next one's start.
    if (pos == r.end && !r.endsLine)
        return endOfRow(r);
    return {pos, false};
}

RichEdit::Place RichEdit::endOfRow(const Row &r) const
{
    if (r.endsLine || r.end == r.start)
        return {r.end, false};
    const char last = m_store.at(r.end - 1);
    if (last == ' ' || last == '\t')
        return {r.end - 1, false};
    return {r.end, true};
}

int RichEdit::visibleRows() const
{
    return std::max(1, int((viewport()->height() - kMargin) / std::max<qreal>(metrics().lineHeight(), 1)));
}

void RichEdit::updateScrollBars()
{
    const qsizetype rows = rowCount();
    verticalScrollBar()->setRange(0, int(std::max<qsizetype>(0, rows - visibleRows())));
    verticalScrollBar()->setPageStep(visibleRows());
    verticalScrollBar()->setSingleStep(1);
    const qreal sideways = m_layout.wordWrap() ? 0 : std::ceil(m_layout.widest() + 2 * kMargin - viewport()->width());
    horizontalScrollBar()->setRange(0, int(std::clamp<qreal>(sideways, 0, std::numeric_limits<int>::max())));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(int(std::ceil(metrics().maxAdvance())));
}

void RichEdit::ensureCursorVisible()
{
    m_layout.settleNear(m_caret, visibleRows() + 1);
    const qsizetype r = caretRow();
    followTop();
    const qsizetype top = topRow();
    QScrollBar *v = verticalScrollBar();
    if (r < top)
        v->setValue(int(r));
    else if (r >= top + visibleRows())
        v->setValue(int(r - visibleRows() + 1));
    if (!m_layout.wordWrap()) {
        const qreal x = xOf(row(r), m_caret);
        QScrollBar *h = horizontalScrollBar();
        const qreal room = viewport()->width() - 2 * kMargin;
        if (x < h->value())
            h->setValue(int(x));
        else if (x > h->value() + room)
            h->setValue(int(std::ceil(x - room)));
    }
}

QRectF RichEdit::characterRect(qsizetype pos) const
{
    settleNearTop(); // every row between the top and pos counted as drawn
    const qsizetype r = rowShowing(pos);
    const Row rw = row(r);
    const qreal x = xOf(rw, pos);
    const qreal width = pos < m_store.size() && m_store.at(pos) != '\n'
        ? metrics().next(x, static_cast<unsigned char>(m_store.at(pos))) - x
        : metrics().advance(' ');
    const qreal y = kMargin + qreal(r - topRow()) * metrics().lineHeight();
    return QRectF(kMargin + x - horizontalScrollBar()->value(), y, width, metrics().lineHeight());
}

qsizetype RichEdit::rowAt(const QPointF &point) const
{
    settleNearTop();
    return std::clamp<qsizetype>(
        topRow() + qsizetype(std::floor((point.y() - kMargin) / metrics().lineHeight())), 0, rowCount() - 1);
}

RichEdit::Place RichEdit::placeAt(const QPointF &point) const
{
    return placeInRow(row(rowAt(point)), point.x() - kMargin + horizontalScrollBar()->value());
}

qsizetype RichEdit::characterAt(const QPointF &point) const
{
    const Row r = row(rowAt(point));
    const qsizetype at = columnAt(r, point.x() - kMargin + horizontalScrollBar()->value()).first;
    // Past a wrapped row's end lies its own last character, not the next row's first.
    return at == r.end && !r.endsLine && at > r.start ? at - 1 : at;
}

qsizetype RichEdit::positionAt(const QPointF &point) const
{
    return placeAt(point).pos;
}

void RichEdit::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    try {
        resized();
    } catch (const std::bad_alloc &) {
    }
}

void RichEdit::resized()
{
    const qsizetype topPosition = row(topRow()).start;
    m_layout.resize(viewport()->width() - 2 * kMargin);
    const qsizetype top = rowOfPosition(topPosition);
    updateScrollBars(); // with word wrap off the lines' widths stay as they were
    viewport()->update();
    verticalScrollBar()->setValue(int(top));
    noteTop();
    settleView();
    startSettling();
}

void RichEdit::scrollContentsBy(int, int)
{
    noteTop();
    viewport()->update();
}

// --- painting ---------------------------------------------------------------

void RichEdit::paintEvent(QPaintEvent *event)
{
    try {
        settleView(); // painting only reads the rows
        paintRows(event);
    } catch (const std::bad_alloc &) {
        // Short of memory the rows wait to be drawn; the text is untouched.
    }
}

void RichEdit::paintRows(QPaintEvent *event) const
{
    QPainter p(viewport());
    p.setFont(font());
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor ink = palette().color(group, QPalette::Text);
    const QBrush highlight = palette().brush(group, QPalette::Highlight);
    const QColor highlightedInk = palette().color(group, QPalette::HighlightedText);
    const qsizetype selFrom = selStart();
    const qsizetype selTo = selFrom + selLength();
    const qreal left = kMargin - horizontalScrollBar()->value();
    const qreal viewLeft = -left;
    const qreal viewRight = viewLeft + viewport()->width();
    const qreal height = metrics().lineHeight();
    const qsizetype rows = rowCount();
    // Only the rows the repaint asks for (a blinking caret asks for one).
    const qsizetype skipped = std::max<qsizetype>(0, qsizetype(std::floor((event->rect().top() - kMargin) / height)));
    const qreal bottom = std::min<qreal>(viewport()->height(), event->rect().bottom() + 1);
    qreal y = kMargin + qreal(skipped) * height;
    const qsizetype caretIndex = caretRow();
    for (qsizetype index = topRow() + skipped; index < rows && y < bottom; ++index, y += height) {
        const Row r = row(index);
        // Only the columns in view (and a character either side, for glyphs that
        // reach past their advance): a line may be far longer than the pane is wide.
        const auto [from, fromX] = columnAt(r, viewLeft - metrics().widest());
        const qsizetype to = std::min(columnAt(r, viewRight + metrics().widest(), {from, fromX}).first + 1, r.end);
        const std::string bytes = m_store.text(from, to - from);
        const std::vector<qreal> xs = metrics().positions(bytes, fromX);
        const auto xAt = [&](qsizetype pos) { return xs[size_t(std::clamp(pos, from, to) - from)]; };
        p.setPen(ink);
        drawRow(p, metrics(), QPointF(left, y), bytes, xs);

        const qsizetype a = std::max(selFrom, r.start);
        const qsizetype b = std::min(selTo, r.end);
        const bool breakSelected = r.endsLine && selFrom <= r.end && selTo > r.end;
        if (a < b || breakSelected) {
            const qreal x1 = xAt(a < b ? a : r.end);
            const qreal x2 = xAt(a < b ? b : r.end) + (breakSelected ? metrics().advance(' ') : 0);
            const QRectF band(left + x1, y, x2 - x1, height);
            p.fillRect(band, highlight);
            p.save();
            p.setClipRect(band);
            p.setPen(highlightedInk);
            drawRow(p, metrics(), QPointF(left, y), bytes, xs);
            p.restore();
        }

        if (index == caretIndex && m_caret >= from && m_caret <= to && hasFocus() && m_caretShown)
            p.fillRect(QRectF(left + xAt(m_caret), y, 1, height), ink);
    }
    paintDropCaret(p);
    paintPreedit(p);
}

// --- caret blink ------------------------------------------------------------

void RichEdit::restartBlink()
{
    m_caretShown = true;
    m_blinkedFor = 0;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void RichEdit::timerEvent(QTimerEvent *e)
{
    if (e->timerId() == m_blink.timerId()) {
        // Left alone for a while the caret stops blinking, shown, as desktops
        // do: an idle editor should not wake the machine.
        m_blinkedFor += QGuiApplication::styleHints()->cursorFlashTime() / 2;
        m_caretShown = !m_caretShown || m_blinkedFor >= kBlinkFor;
        if (m_blinkedFor >= kBlinkFor)
            m_blink.stop();
        viewport()->update(characterRect(m_caret).toAlignedRect().adjusted(-2, 0, 2, 0));
        return;
    }
    if (e->timerId() == m_settling.timerId()) {
        // A slice at a time, so keys and paints wait for one slice at most.
        constexpr qsizetype kStretch = 1 << 20;
        constexpr qint64 kSliceMs = 8;
        QElapsedTimer slice;
        slice.start();
        try {
            while (!m_layout.settledAll() && slice.elapsed() < kSliceMs)
                m_layout.settleSome(kStretch);
            followTop(); // the rows above the view may have grown or shrunk
            updateScrollBars();
        } catch (const std::bad_alloc &) {
            // Tried again on the next slice.
        }
        if (m_layout.settledAll())
            m_settling.stop();
        return;
    }
    if (e->timerId() == m_autoScroll.timerId()) {
        // Dragging past an edge scrolls on, selecting as it goes.
        const QPoint at = m_dragPoint;
        if (at.y() < 0)
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (at.y() > viewport()->height())
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        if (at.x() < 0)
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (at.x() > viewport()->width())
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        extendSelection(at);
        return;
    }
    QAbstractScrollArea::timerEvent(e);
}

void RichEdit::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    restartBlink();
    viewport()->update();
}

void RichEdit::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    m_blink.stop();
    viewport()->update();
}

void RichEdit::contextMenuEvent(QContextMenuEvent *e)
{
    if (m_popupMenu)
        m_popupMenu->exec(e->globalPos());
}
