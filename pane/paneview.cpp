#include "pane/paneview.h"

#include "pane/rowpainter.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace {
constexpr qreal kMargin = 4; // around the text, as a plain-text pane has it
constexpr int kBlinkFor = 10000; // ms after the last key or click
constexpr int kSidewaysStep = 20; // px: an arrow's click; a wheel's notch is three
} // namespace

PaneView::PaneView(QAbstractScrollArea &area, const TextStore &store, const Selection &selection)
    : m_area(area), m_store(store), m_selection(selection)
{
}

void PaneView::takeFont()
{
    m_layout.setMetrics(Metrics(m_area.font(), m_area.viewport(), Metrics::kPaneTabStop));
    relayout();
}

void PaneView::setWordWrap(bool on)
{
    m_layout.setWordWrap(on);
    relayout();
}

// --- rows -------------------------------------------------------------------

void PaneView::relayout()
{
    m_layout.relayout(m_area.viewport()->width() - 2 * kMargin);
    updateScrollBars();
    noteTop();
    m_area.viewport()->update();
    startSettling();
}

void PaneView::edited(qsizetype start, const TextStore &removed, qsizetype inserted, quint64 insertedId) noexcept
{
    m_layout.edited(start, removed, inserted, insertedId);
    m_area.viewport()->update();
    startSettling();
    try {
        updateScrollBars();
        noteTop();
    } catch (const std::bad_alloc &) {
        // Found again when the view is next drawn.
    }
}

qsizetype PaneView::topRow() const
{
    if (m_topSettles == m_layout.settles())
        return m_area.verticalScrollBar()->value();
    // Where followTop() will put the bar.
    const qsizetype top = rowOfPosition(m_topPosition);
    return std::clamp<qsizetype>(top, 0, std::max<qsizetype>(0, rowCount() - visibleRows()));
}

void PaneView::followTop()
{
    if (m_topSettles == m_layout.settles())
        return;
    const qsizetype top = rowOfPosition(m_topPosition);
    m_topSettles = m_layout.settles();
    updateScrollBars();
    m_area.verticalScrollBar()->setValue(int(top));
}

void PaneView::noteTop()
{
    m_topPosition = row(m_area.verticalScrollBar()->value()).start;
    if (m_topSettles != m_layout.settles()) {
        m_topSettles = m_layout.settles();
        updateScrollBars();
    }
}

void PaneView::settleView()
{
    settleNearTop();
    followTop();
}

void PaneView::settleNearTop() const
{
    m_layout.settleNear(row(topRow()).start, visibleRows() + 1);
}

void PaneView::startSettling()
{
    if (!m_layout.settledAll())
        m_settling.start(0, this);
}

std::pair<qsizetype, qsizetype> PaneView::rowSpan(qsizetype pos) const
{
    const TextLayout::Row r = row(rowOfPosition(std::clamp<qsizetype>(pos, 0, m_store.size())));
    return {r.start, r.end};
}

qsizetype PaneView::caretRow() const
{
    Q_ASSERT(m_selection.caret() >= 0 && m_selection.caret() <= m_store.size());
    const qsizetype r = rowOfPosition(m_selection.caret());
    if (m_selection.atRowEnd() && r > 0) {
        const TextLayout::Row above = row(r - 1);
        if (!above.endsLine && above.end == m_selection.caret())
            return r - 1;
    }
    return r;
}

qsizetype PaneView::rowShowing(qsizetype pos) const
{
    return pos == m_selection.caret() ? caretRow() : rowOfPosition(pos);
}

PaneView::Place PaneView::placeInRow(const TextLayout::Row &r, qreal x) const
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

PaneView::Place PaneView::endOfRow(const TextLayout::Row &r) const
{
    if (r.endsLine || r.end == r.start)
        return {r.end, false};
    const char last = m_store.at(r.end - 1);
    if (last == ' ' || last == '\t')
        return {r.end - 1, false};
    return {r.end, true};
}

int PaneView::visibleRows() const
{
    return std::max(1, int((m_area.viewport()->height() - kMargin) / std::max<qreal>(metrics().lineHeight(), 1)));
}

void PaneView::updateScrollBars()
{
    const qsizetype rows = rowCount() + m_preeditRows;
    m_area.verticalScrollBar()->setRange(0, int(std::max<qsizetype>(0, rows - visibleRows())));
    m_area.verticalScrollBar()->setPageStep(visibleRows());
    m_area.verticalScrollBar()->setSingleStep(1);
    // Whole pixels of the text's width, as plain-text controls count it: the
    // margin takes the last fraction.
    const qreal sideways = m_layout.wordWrap()
        ? 0
        : std::floor(m_layout.widest() + m_preeditWidth + 2 * kMargin) - m_area.viewport()->width();
    m_area.horizontalScrollBar()->setRange(0, int(std::clamp<qreal>(sideways, 0, std::numeric_limits<int>::max())));
    m_area.horizontalScrollBar()->setPageStep(m_area.viewport()->width());
    // A few columns a step, whatever the font, as plain-text controls go.
    m_area.horizontalScrollBar()->setSingleStep(kSidewaysStep);
}

void PaneView::setPreeditReach(qsizetype rows, qreal width)
{
    if (rows == m_preeditRows && width == m_preeditWidth)
        return;
    m_preeditRows = rows;
    m_preeditWidth = width;
    updateScrollBars();
}

qreal PaneView::rowWidth() const
{
    return m_area.viewport()->width() - 2 * kMargin;
}

void PaneView::ensureCursorVisible(qsizetype rowsBelow, qreal xAfter)
{
    m_layout.settleNear(m_selection.caret(), visibleRows() + 1);
    const qsizetype r = caretRow() + rowsBelow;
    followTop();
    const qsizetype top = topRow();
    QScrollBar *v = m_area.verticalScrollBar();
    if (r < top)
        v->setValue(int(r));
    else if (r >= top + visibleRows())
        v->setValue(int(r - visibleRows() + 1));
    if (!m_layout.wordWrap()) {
        // A caret out of sight sideways comes to the middle, so the text on
        // both sides of it shows; one in sight stays where it is.
        const qreal x = kMargin + xOf(row(caretRow()), m_selection.caret()) + xAfter;
        QScrollBar *h = m_area.horizontalScrollBar();
        const int shown = int(std::round(x)) - h->value();
        if (shown < 0 || shown >= m_area.viewport()->width())
            h->setValue(int(std::round(x)) - m_area.viewport()->width() / 2);
    }
}

QRectF PaneView::characterRect(qsizetype pos) const
{
    settleNearTop(); // every row between the top and pos counted as drawn
    const qsizetype r = rowShowing(pos);
    const TextLayout::Row rw = row(r);
    const qreal x = xOf(rw, pos);
    const qreal width = pos < m_store.size() && m_store.at(pos) != '\n'
        ? metrics().next(x, static_cast<unsigned char>(m_store.at(pos))) - x
        : metrics().advance(' ');
    const qreal y = kMargin + qreal(r - topRow()) * metrics().lineHeight();
    return QRectF(kMargin + x - m_area.horizontalScrollBar()->value(), y, width, metrics().lineHeight());
}

qsizetype PaneView::rowAt(const QPointF &point) const
{
    settleNearTop();
    return std::clamp<qsizetype>(
        topRow() + qsizetype(std::floor((point.y() - kMargin) / metrics().lineHeight())), 0, rowCount() - 1);
}

PaneView::Place PaneView::placeAt(const QPointF &point) const
{
    return placeInRow(row(rowAt(point)), point.x() - kMargin + m_area.horizontalScrollBar()->value());
}

qsizetype PaneView::characterAt(const QPointF &point) const
{
    const TextLayout::Row r = row(rowAt(point));
    const qsizetype at = columnAt(r, point.x() - kMargin + m_area.horizontalScrollBar()->value()).first;
    // Past a wrapped row's end lies its own last character, not the next row's first.
    return at == r.end && !r.endsLine && at > r.start ? at - 1 : at;
}

qsizetype PaneView::positionAt(const QPointF &point) const
{
    return placeAt(point).pos;
}

void PaneView::resized()
{
    const qsizetype topPosition = row(topRow()).start;
    m_layout.resize(m_area.viewport()->width() - 2 * kMargin);
    const qsizetype top = rowOfPosition(topPosition);
    updateScrollBars(); // with word wrap off the lines' widths stay as they were
    m_area.viewport()->update();
    m_area.verticalScrollBar()->setValue(int(top));
    noteTop();
    settleView();
    startSettling();
}

void PaneView::scrolled()
{
    noteTop();
    m_area.viewport()->update();
}

// --- painting ---------------------------------------------------------------

void PaneView::paintRows(QPainter &p, const QRect &rect) const
{
    const QPalette::ColorGroup group = m_area.hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor ink = m_area.palette().color(group, QPalette::Text);
    const QBrush highlight = m_area.palette().brush(group, QPalette::Highlight);
    const QColor highlightedInk = m_area.palette().color(group, QPalette::HighlightedText);
    const qsizetype selFrom = m_selection.start();
    const qsizetype selTo = selFrom + m_selection.length();
    Q_ASSERT(selFrom >= 0 && selTo <= m_store.size());
    const qreal left = kMargin - m_area.horizontalScrollBar()->value();
    const qreal viewLeft = -left;
    const qreal viewRight = viewLeft + m_area.viewport()->width();
    const qreal height = metrics().lineHeight();
    const qsizetype rows = rowCount();
    // Only the rows the repaint asks for (a blinking caret asks for one).
    const qsizetype skipped = std::max<qsizetype>(0, qsizetype(std::floor((rect.top() - kMargin) / height)));
    const qreal bottom = std::min<qreal>(m_area.viewport()->height(), rect.bottom() + 1);
    qreal y = kMargin + qreal(skipped) * height;
    const qsizetype caretIndex = caretRow();
    for (qsizetype index = topRow() + skipped; index < rows && y < bottom; ++index, y += height) {
        const TextLayout::Row r = row(index);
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

        if (index == caretIndex && m_selection.caret() >= from && m_selection.caret() <= to && m_area.hasFocus()
            && m_caretShown)
            p.fillRect(QRectF(left + xAt(m_selection.caret()), y, 1, height), ink);
    }
}

// --- caret blink ------------------------------------------------------------

void PaneView::restartBlink()
{
    m_caretShown = true;
    m_blinkedFor = 0;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (m_area.hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void PaneView::stopBlink()
{
    m_blink.stop();
}

void PaneView::timerEvent(QTimerEvent *e)
{
    if (e->timerId() == m_blink.timerId())
        blink();
    else if (e->timerId() == m_settling.timerId())
        settleSlice();
    else
        QObject::timerEvent(e);
}

void PaneView::blink()
{
    // Left alone for a while the caret stops blinking, shown, as desktops
    // do: an idle editor should not wake the machine.
    m_blinkedFor += QGuiApplication::styleHints()->cursorFlashTime() / 2;
    m_caretShown = !m_caretShown || m_blinkedFor >= kBlinkFor;
    if (m_blinkedFor >= kBlinkFor)
        m_blink.stop();
    m_area.viewport()->update(characterRect(m_selection.caret()).toAlignedRect().adjusted(-2, 0, 2, 0));
}

void PaneView::settleSlice()
{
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
}
