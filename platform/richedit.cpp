/*
 * Implements a scrolling plain-text editor widget over a Windows-1252 byte store, with its own row
 * layout, painting, caret blink and undo history. Edits pass through insertHoldable, which encodes
 * the text and checks the length limit, into applyEdit. applyEdit records the change in the edit
 * log or drops the log, updates the layout through edited(), tells accessibility, and moves the
 * caret. Rows are either the store's lines (wrap off, with per-line widths kept for the sideways
 * scroll range) or wrapped rows from the row table. row(), rowOfPosition() and caretRow()
 * translate between positions and rows, and painting, hit testing and scrolling all go through
 * them.
 */
#include "platform/richedit.h"

#include "platform/cp1252.h"
#include "platform/keys.h"
#include "platform/richeditaccessible.h"
#include "platform/slowoperation.h"
#include "platform/textfile.h"
#include "platform/textlimit.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {
constexpr qreal kMargin = 4; // around the text, as a plain-text pane has it
constexpr int kBlinkFor = 10000; // ms after the last key or click

// Counts line breaks in a byte run. The counts for an edit's removed and inserted bytes decide how
// much of the row layout edited() redoes.
qsizetype breaks(std::string_view bytes)
{
    return std::count(bytes.begin(), bytes.end(), '\n');
}
} // namespace

RichEdit::RichEdit(QWidget *parent) : QAbstractScrollArea(parent)
{
    // A function-local static installs the accessibility factory once, on the first editor made,
    // however many are created.
    static const bool accessible = [] {
        QAccessible::installFactory(richEditAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The metrics come from the current font; changeEvent rebuilds them when the font changes.
    m_metrics = Metrics(font(), viewport(), Metrics::kPaneTabStop);
    relayout();
}

RichEdit::~RichEdit() = default;

QString RichEdit::text() const
{
    return Cp1252::decode(m_store.text());
}

void RichEdit::setText(const QString &text)
{
    takeText(TextStore::fromBytes(Cp1252::encodeLossy(text)));
}

void RichEdit::takeText(TextStore &&text)
{
    // The old store is kept until the announcement, so the accessibility event can report the
    // whole old text as removed.
    const TextStore old = std::exchange(m_store, std::move(text));
    // The history describes the old text, and its positions mean nothing in the new one.
    m_log.clear();
    relayout();
    announceEdit(this, 0, changedText(old), changedText(m_store));
    select(0, 0);
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

int RichEdit::selStart() const
{
    // Anchor and caret may lie in either order. For example, anchor 7 and caret 3 give start 3 and
    // length 4.
    return int(std::min(m_anchor, m_caret));
}

int RichEdit::selLength() const
{
    return int(std::abs(m_caret - m_anchor));
}

QString RichEdit::selText() const
{
    return Cp1252::decode(m_store.text(selStart(), selLength()));
}

void RichEdit::select(qsizetype anchor, qsizetype caret)
{
    // The old span is kept to tell, further down, whether the selection itself changed.
    const std::pair<qsizetype, qsizetype> was = std::minmax(m_anchor, m_caret);
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_store.size());
    m_caret = std::clamp<qsizetype>(caret, 0, m_store.size());
    // Any explicit placement forgets the caret's row-end side, a suppressed selection and the
    // column remembered for vertical moves.
    m_caretAtRowEnd = false;
    m_selectionSuppressed = false;
    m_desiredX = -1;
    restartBlink();
    viewport()->update();
    updateMicroFocus(Qt::ImCursorRectangle); // an input method's window follows the caret
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, int(m_caret));
        QAccessible::updateAccessibility(&moved);
        // A caret moving with nothing selected changes no selection.
        const std::pair<qsizetype, qsizetype> now = std::minmax(m_anchor, m_caret);
        // For example, a caret moving from 3 to 5 with nothing selected gives was (3,3) and now
        // (5,5). Both are empty, so no selection event is sent.
        if (now != was && (now.first != now.second || was.first != was.second)) {
            QAccessibleTextSelectionEvent selected(this, int(now.first), int(now.second));
            QAccessible::updateAccessibility(&selected);
        }
    }
}

void RichEdit::setSelStart(int start)
{
    // A negative start collapses the selection at the caret and marks it suppressed. The next
    // setSelLength then does nothing, until another select() clears the mark.
    if (start < 0) {
        select(m_caret, m_caret);
        m_selectionSuppressed = true;
        return;
    }
    select(start, start);
    ensureCursorVisible();
}

void RichEdit::setSelLength(int length)
{
    if (m_selectionSuppressed)
        return;
    const qsizetype start = selStart();
    // The length is floored at zero and the end is capped at the text's size. For example, start 8
    // with length 5 on a 10-byte text selects 8 to 10.
    select(start, std::min(start + std::max(length, 0), m_store.size()));
    ensureCursorVisible();
}

void RichEdit::selectAll()
{
    select(0, m_store.size());
    setPrimarySelection();
}

Status RichEdit::replaceRange(qsizetype start, qsizetype end, const QString &text, bool recorded)
{
    // An edit recorded beyond the text could never be undone.
    start = std::clamp<qsizetype>(start, 0, m_store.size());
    end = std::clamp<qsizetype>(end, 0, m_store.size());
    // The ends may come in reversed order, so they are ordered after clamping.
    const qsizetype from = std::min(start, end);
    const qsizetype to = std::max(start, end);
    // An empty range with no text is no edit at all, and history and selection stay as they were.
    if (from == to && text.isEmpty())
        return success();
    return insertHoldable(from, to, text, recorded ? Step::Recorded : Step::Unrecorded, QString());
}

void RichEdit::applyEdit(qsizetype start, qsizetype end, std::string bytes, Step step)
{
    // Replacing a range with the same bytes only moves the caret to the end of that range.
    if (holds(start, end, bytes)) {
        // Nothing changes, so the history stays as it was.
        select(start + qsizetype(bytes.size()), start + qsizetype(bytes.size()));
        ensureCursorVisible();
        return;
    }
    const qsizetype length = end - start;
    EditLog::Change change;
    std::string unrecorded;
    // Each step kind goes to its own edit-log entry. The log is handed the store to edit and
    // returns the bytes removed and inserted.
    if (step == Step::Typed) {
        change = m_log.type(m_store, start, length, std::move(bytes));
    } else if (step == Step::Erased) {
        change = m_log.erase(m_store, start, length);
    } else if (step == Step::Recorded) {
        change = m_log.replace(m_store, start, length, std::move(bytes));
    } else if (step == Step::WithPrevious) {
        change = m_log.replaceWithPrevious(m_store, start, length, std::move(bytes));
    } else {
        // Dropping the history keeps a later Undo from replaying stale
        // positions over text it never recorded.
        m_log.clear();
        // The removed bytes are copied before the removal, so the change can still report them.
        unrecorded = m_store.text(start, length);
        m_store.remove(start, length);
        m_store.insert(start, bytes);
        change = {start, unrecorded, bytes};
    }
    // The layout is brought up to date before the caret moves, because select and
    // ensureCursorVisible read rows.
    edited(start, change.removed, change.inserted);
    announceEdit(this, start, changedText(change.removed), changedText(change.inserted));
    // The caret lands after the inserted bytes. For example, start 4 with 3 bytes inserted puts it
    // at 7.
    const qsizetype after = start + qsizetype(change.inserted.size());
    select(after, after);
    ensureCursorVisible();
}

bool RichEdit::holds(qsizetype start, qsizetype end, std::string_view bytes) const
{
    // Different lengths rule out a match without reading the store.
    if (end - start != qsizetype(bytes.size()))
        return false;
    size_t at = 0;
    // The store is compared piece by piece, and `at` tracks the offset into bytes; a false from
    // the callback stops the walk at the first piece that differs.
    return m_store.forEachPiece(start, end - start, [&](const char *data, qsizetype size) {
        const bool same = bytes.substr(at, size_t(size)) == std::string_view(data, size_t(size));
        at += size_t(size);
        return same;
    });
}

Status RichEdit::insertHoldable(qsizetype start, qsizetype end, const QString &text, Step step, const QString &refused)
{
    // Text with a character Windows-1252 lacks is refused whole, with `refused` put in front of
    // the reason, and nothing changes.
    Cp1252::Encoded encoded = Cp1252::encode(text, QStringLiteral("Windows-1252 text cannot hold"));
    if (!encoded.error.isEmpty())
        return Status::failure(refused + encoded.error);
    // The new length is the current size, minus the replaced span, plus the encoded bytes. For
    // example, a 100-byte text with 10 bytes replaced by 4 becomes 94.
    const qint64 length = m_store.size() - (end - start) + qsizetype(encoded.bytes.size());
    if (!TextLimit::fits(length))
        return Status::failure(
            refused + TextLimit::refusal(QStringLiteral("The text would be %1 characters long").arg(length)));
    applyEdit(start, end, std::move(encoded.bytes), step);
    return success();
}

Status RichEdit::replaceSelection(const QString &text)
{
    // As an unrecorded step, this edit clears the undo history instead of adding to it.
    return insertHoldable(selStart(), selStart() + selLength(), text, Step::Unrecorded, QString());
}

int RichEdit::findText(const QString &needle, int start, int length) const
{
    const Cp1252::Encoded bytes = Cp1252::encode(needle, QString());
    if (needle.isEmpty() || !bytes.error.isEmpty())
        return -1; // a character the text cannot hold is nowhere in it
    const qsizetype from = std::max(start, 0);
    // A negative start or length counts as zero, and the search covers from to from plus length.
    return int(m_store.findCaseInsensitive(bytes.bytes, from, from + std::max(length, 0)));
}

Status RichEdit::loadFromFile(const QString &path, PosixFile::FileStamp *stamp)
{
    // Read whole before it takes the old text's place: a failure part-way
    // leaves the text as it was.
    SlowOperation slow;
    Result<TextStore> loaded = TextFile::readStore(
        path, [&slow] { slow.tick(); }, stamp);
    if (!loaded.ok())
        return Status::failure(loaded.error());
    takeText(std::move(loaded.value()));
    return success();
}

Status RichEdit::saveToFile(const QString &path, PosixFile::FileStamp *stamp) const
{
    SlowOperation slow;
    const TextFile::ByteSource bytes = TextFile::crlfSource(m_store);
    // Each chunk the byte source yields ticks the slow operation and then goes to the sink. The
    // sink's answer is passed back to the source.
    return TextFile::writeSafely(
        path,
        [&](const TextFile::ByteSink &sink) {
            return bytes([&](const char *data, qint64 size) {
                slow.tick();
                return sink(data, size);
            });
        },
        stamp);
}

void RichEdit::undo()
{
    // Undo and redo replay through showStep, which updates the layout, accessibility and caret as
    // applyEdit does.
    if (m_log.canUndo())
        m_log.undo(m_store, [this](const EditLog::Change &change) { showStep(change); });
}

void RichEdit::redo()
{
    if (m_log.canRedo())
        m_log.redo(m_store, [this](const EditLog::Change &change) { showStep(change); });
}

void RichEdit::showStep(const EditLog::Change &edit)
{
    edited(edit.pos, edit.removed, edit.inserted);
    announceEdit(this, edit.pos, changedText(edit.removed), changedText(edit.inserted));
    const qsizetype after = edit.pos + qsizetype(edit.inserted.size());
    select(after, after);
    ensureCursorVisible();
}

void RichEdit::clearSelection()
{
    // Deleting the selection is a recorded step, so it can be undone.
    if (selLength() > 0)
        replaceRange(selStart(), selStart() + selLength(), QString(), true);
}

void RichEdit::copyToClipboard()
{
    // Plain text, exactly as selected.
    if (selLength() > 0)
        QApplication::clipboard()->setText(selText());
}

void RichEdit::cutToClipboard()
{
    if (selLength() == 0)
        return;
    // The text is copied before it is removed, since clearSelection would leave nothing to copy.
    copyToClipboard();
    clearSelection();
}

Status RichEdit::pasteFromClipboard()
{
    const QString text = QApplication::clipboard()->text();
    // An empty clipboard leaves the text and the selection as they were.
    if (text.isEmpty())
        return success();
    // One paste, one Undo step.
    return insertHoldable(
        selStart(), selStart() + selLength(), text, Step::Recorded, QStringLiteral("Nothing was pasted. "));
}

Status RichEdit::dropText(const QString &text, qsizetype pos)
{
    // A drop inserts at pos and leaves the selection's text in place.
    return insertHoldable(pos, pos, text, Step::Recorded, QStringLiteral("Nothing was dropped. "));
}

void RichEdit::setWordWrap(bool on)
{
    m_wrap = on;
    // Wrap switches between the row table and the line widths, and relayout builds whichever one
    // is now in use.
    relayout();
    // The pane is made anew: the caret starts at the top, nothing selected.
    setSelStart(0);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void RichEdit::setFontColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

void RichEdit::setFontPixelHeight(int pixels)
{
    QFont f = font();
    f.setPixelSize(pixels);
    // setFont raises a FontChange, which changeEvent turns into new metrics and a relayout.
    setFont(f);
}

void RichEdit::setFontStyle(bool bold, bool italic, bool underline, bool strikeOut)
{
    QFont f = font();
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    f.setStrikeOut(strikeOut);
    setFont(f);
}

void RichEdit::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        m_metrics = Metrics(font(), viewport(), Metrics::kPaneTabStop);
        relayout();
    }
}

// --- rows -------------------------------------------------------------------

void RichEdit::relayout()
{
    // Wrapped rows are laid out to the viewport width less the margin on both sides.
    if (m_wrap)
        m_rows.rebuild(m_store, m_metrics, viewport()->width() - 2 * kMargin);
    else
        m_widths.rebuild(m_store, m_metrics);
    updateScrollBars();
    viewport()->update();
}

void RichEdit::edited(qsizetype start, std::string_view removed, std::string_view inserted)
{
    // The line is looked up in the store after the edit; start lies in that line both before and
    // after the change.
    const qsizetype firstLine = m_store.lineOf(start);
    const qsizetype removedLines = breaks(removed);
    const qsizetype addedLines = breaks(inserted);
    // An edit inside one line that removes and adds no breaks redoes only that line's rows, from
    // the offset. Otherwise the edited line and the lines the breaks spanned are replaced; for
    // example, removing one break and adding none turns two old lines into one.
    if (m_wrap && removedLines == 0 && addedLines == 0) {
        m_rows.lineEdited(m_store, firstLine, start - m_store.lineStart(firstLine), qsizetype(removed.size()),
            qsizetype(inserted.size()));
    } else if (m_wrap) {
        m_rows.linesChanged(m_store, firstLine, removedLines + 1, addedLines + 1);
    } else {
        m_widths.edited(m_store, start, removed, inserted);
    }
    updateScrollBars();
    viewport()->update();
}

QList<qsizetype> RichEdit::rowStarts() const
{
    QList<qsizetype> starts;
    for (qsizetype index = 0; index < rowCount(); ++index)
        starts << row(index).start;
    return starts;
}

qsizetype RichEdit::rowCount() const
{
    return m_wrap ? m_rows.rowCount(m_store) : m_store.lineCount();
}

RichEdit::Row RichEdit::row(qsizetype index) const
{
    // With wrap off, the row index equals the line index and each row is its whole line.
    qsizetype line = index;
    qsizetype sub = 0;
    if (m_wrap)
        std::tie(line, sub) = m_rows.lineOfRow(index);
    const qsizetype lineStart = m_store.lineStart(line);
    const qsizetype lineEnd = m_store.lineEnd(line);
    const RowStarts *starts = m_wrap ? m_rows.rowStarts(line) : nullptr;
    // A line with no row-table entry is a single row. Even spacing is reported only when wrap is
    // off.
    if (!starts)
        return {lineStart, lineEnd, true, !m_wrap && m_widths.evenlySpaced(line)};
    // The last sub-row ends at the line end and so ends the line; any other sub-row ends where the
    // next one starts. For example, starts {0,20,40} with sub 1 give offsets 20 to 40 from the
    // line start.
    const bool last = sub + 1 >= starts->size();
    return {lineStart + (*starts)[sub], last ? lineEnd : lineStart + (*starts)[sub + 1], last};
}

std::pair<qsizetype, qsizetype> RichEdit::rowSpan(qsizetype pos) const
{
    const Row r = row(rowOfPosition(std::clamp<qsizetype>(pos, 0, m_store.size())));
    return {r.start, r.end};
}

qsizetype RichEdit::rowOfPosition(qsizetype pos) const
{
    const qsizetype line = m_store.lineOf(pos);
    if (!m_wrap)
        return line;
    const RowStarts *starts = m_rows.rowStarts(line);
    // Without a row table, a line is a single row.
    const qsizetype sub = starts ? starts->rowOf(pos - m_store.lineStart(line)) : 0;
    return m_rows.rowOfLine(line) + sub;
}

qsizetype RichEdit::caretRow() const
{
    const qsizetype r = rowOfPosition(m_caret);
    // The end of a wrapped row and the start of the next row are the same position. The flag keeps
    // the caret at the end of the row above, when that row really ends there and does not end its
    // line.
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

qreal RichEdit::xOf(const Row &r, qsizetype pos) const
{
    // On evenly spaced rows x is a multiplication; on other rows it is built character by
    // character through the metrics.
    if (r.even)
        return qreal(pos - r.start) * m_metrics.pitch();
    qreal x = 0;
    m_store.forEachPiece(r.start, pos - r.start, [&](const char *data, qsizetype size) {
        for (qsizetype i = 0; i < size; ++i)
            x = m_metrics.next(x, static_cast<unsigned char>(data[i]));
        return true;
    });
    return x;
}

RichEdit::Place RichEdit::placeInRow(const Row &r, qreal x) const
{
    qsizetype pos = r.start;
    if (r.even) { // the nearer edge of the character under x
        // For example, pitch 8 and x 13 give 13/8 + 0.5 = 2.125, floored to 2, so the position is
        // start+2, clamped to the row's length.
        pos += std::clamp<qsizetype>(qsizetype(std::floor(x / m_metrics.pitch() + 0.5)), 0, r.end - r.start);
    } else {
        qreal at = 0;
        m_store.forEachPiece(r.start, r.end - r.start, [&](const char *data, qsizetype size) {
            for (qsizetype i = 0; i < size; ++i) {
                const qreal next = m_metrics.next(at, static_cast<unsigned char>(data[i]));
                // An x before a character's midpoint places the position before that character.
                if (x < (at + next) / 2)
                    return false;
                at = next;
                ++pos;
            }
            return true;
        });
    }
    // Past a wrapped row's end: the end of this row, not the next one's start.
    if (pos == r.end && !r.endsLine)
        return endOfRow(r);
    return {pos, false};
}

RichEdit::Place RichEdit::endOfRow(const Row &r) const
{
    // A row that ends its line, or an empty row, ends at its end without the row-end flag. A
    // wrapped row ending in a space or tab puts the caret before that blank, still on this row.
    // Any other wrapped row puts it at the end, with the flag, so that caretRow keeps it on this
    // row.
    if (r.endsLine || r.end == r.start)
        return {r.end, false};
    const char last = m_store.at(r.end - 1);
    if (last == ' ' || last == '\t')
        return {r.end - 1, false};
    return {r.end, true};
}

std::pair<qsizetype, qreal> RichEdit::columnAt(const Row &r, qreal x, std::pair<qsizetype, qreal> from) const
{
    // Gives the character covering x and its left edge, unlike placeInRow, which takes the nearer
    // edge. For example, pitch 8 and x 13 give column 1 at 8.
    if (r.even) {
        const qsizetype column
            = std::clamp<qsizetype>(qsizetype(std::floor(x / m_metrics.pitch())), 0, r.end - r.start);
        return {r.start + column, qreal(column) * m_metrics.pitch()};
    }
    // A starting point at or after the row start resumes the walk from there, so the second call
    // in paintEvent does not rescan from the row start.
    auto [pos, at] = from.first >= r.start ? from : std::pair<qsizetype, qreal>(r.start, 0);
    m_store.forEachPiece(pos, r.end - pos, [&](const char *data, qsizetype size) {
        for (qsizetype i = 0; i < size; ++i) {
            const qreal next = m_metrics.next(at, static_cast<unsigned char>(data[i]));
            if (next > x)
                return false;
            at = next;
            ++pos;
        }
        return true;
    });
    return {pos, at};
}

int RichEdit::visibleRows() const
{
    // At least one row, with the line height floored at 1 so the division never divides by zero.
    return std::max(1, int((viewport()->height() - kMargin) / std::max<qreal>(m_metrics.lineHeight(), 1)));
}

void RichEdit::updateScrollBars()
{
    const qsizetype rows = rowCount();
    // The vertical range counts rows, and its maximum keeps the last page full. For example, 50
    // rows with 20 visible give 0 to 30.
    verticalScrollBar()->setRange(0, int(std::max<qsizetype>(0, rows - visibleRows())));
    verticalScrollBar()->setPageStep(visibleRows());
    verticalScrollBar()->setSingleStep(1);
    // With wrap on, nothing scrolls sideways. With wrap off, the range is how far the widest line
    // plus both margins passes the viewport width, clamped to the int range.
    const qreal sideways = m_wrap ? 0 : std::ceil(m_widths.widest() + 2 * kMargin - viewport()->width());
    horizontalScrollBar()->setRange(0, int(std::clamp<qreal>(sideways, 0, std::numeric_limits<int>::max())));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(int(std::ceil(m_metrics.maxAdvance())));
}

void RichEdit::ensureCursorVisible()
{
    const qsizetype r = caretRow();
    QScrollBar *v = verticalScrollBar();
    // Scrolls as little as it can: up to put the caret's row at the top, or down to put it at the
    // bottom.
    if (r < v->value())
        v->setValue(int(r));
    else if (r >= v->value() + visibleRows())
        v->setValue(int(r - visibleRows() + 1));
    // The view follows the caret sideways only without wrap, since wrapped rows fit the pane.
    if (!m_wrap) {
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
    const qsizetype r = rowShowing(pos);
    const Row rw = row(r);
    const qreal x = xOf(rw, pos);
    // Uses the width of the character at pos, or a space's width for a line break or the text end,
    // so a caret there still has a box.
    const qreal width = pos < m_store.size() && m_store.at(pos) != '\n'
        ? m_metrics.next(x, static_cast<unsigned char>(m_store.at(pos))) - x
        : m_metrics.advance(' ');
    const qreal y = kMargin + qreal(r - verticalScrollBar()->value()) * m_metrics.lineHeight();
    return QRectF(kMargin + x - horizontalScrollBar()->value(), y, width, m_metrics.lineHeight());
}

RichEdit::Place RichEdit::placeAt(const QPointF &point) const
{
    // Points above or below the rows map to the first or last row.
    const qsizetype r = std::clamp<qsizetype>(
        verticalScrollBar()->value() + qsizetype(std::floor((point.y() - kMargin) / m_metrics.lineHeight())), 0,
        rowCount() - 1);
    return placeInRow(row(r), point.x() - kMargin + horizontalScrollBar()->value());
}

qsizetype RichEdit::positionAt(const QPointF &point) const
{
    return placeAt(point).pos;
}

void RichEdit::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    // The first shown position is taken before the rows are rewrapped, and the scroll is then set
    // back to the row that now holds it.
    const qsizetype topPosition = row(verticalScrollBar()->value()).start;
    if (m_wrap)
        m_rows.resize(m_store, viewport()->width() - 2 * kMargin);
    updateScrollBars(); // with word wrap off the lines' widths stay as they were
    viewport()->update();
    verticalScrollBar()->setValue(int(rowOfPosition(topPosition)));
}

void RichEdit::scrollContentsBy(int, int)
{
    viewport()->update();
}

// --- painting ---------------------------------------------------------------

void RichEdit::paintEvent(QPaintEvent *event)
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
    const qreal height = m_metrics.lineHeight();
    const qsizetype rows = rowCount();
    // Only the rows the repaint asks for (a blinking caret asks for one).
    const qsizetype skipped = std::max<qsizetype>(0, qsizetype(std::floor((event->rect().top() - kMargin) / height)));
    const qreal bottom = std::min<qreal>(viewport()->height(), event->rect().bottom() + 1);
    qreal y = kMargin + qreal(skipped) * height;
    const qsizetype caretIndex = caretRow();
    for (qsizetype index = verticalScrollBar()->value() + skipped; index < rows && y < bottom; ++index, y += height) {
        const Row r = row(index);
        // Only the columns in view (and a character either side, for glyphs that
        // reach past their advance): a line may be far longer than the pane is wide.
        const auto [from, fromX] = columnAt(r, viewLeft - m_metrics.widest());
        // The +1 takes in the character that straddles the right edge.
        const qsizetype to = std::min(columnAt(r, viewRight + m_metrics.widest(), {from, fromX}).first + 1, r.end);
        const std::string bytes = m_store.text(from, to - from);
        const std::vector<qreal> xs = m_metrics.positions(bytes, fromX);
        // xs holds an x for each position from `from` onward, so a position is clamped into
        // from..to before it is looked up.
        const auto xAt = [&](qsizetype pos) { return xs[size_t(std::clamp(pos, from, to) - from)]; };
        p.setPen(ink);
        m_metrics.drawRow(p, QPointF(left, y), bytes, xs);

        const qsizetype a = std::max(selFrom, r.start);
        const qsizetype b = std::min(selTo, r.end);
        // A line break inside the selection is shown as a space-wide band after the line's last
        // character.
        const bool breakSelected = r.endsLine && selFrom <= r.end && selTo > r.end;
        if (a < b || breakSelected) {
            const qreal x1 = xAt(a < b ? a : r.end);
            const qreal x2 = xAt(a < b ? b : r.end) + (breakSelected ? m_metrics.advance(' ') : 0);
            const QRectF band(left + x1, y, x2 - x1, height);
            p.fillRect(band, highlight);
            // The row is drawn again, clipped to the band, so only the selected glyphs are
            // repainted in the highlighted colour.
            p.save();
            p.setClipRect(band);
            p.setPen(highlightedInk);
            m_metrics.drawRow(p, QPointF(left, y), bytes, xs);
            p.restore();
        }

        // The caret is drawn only when it lies within the columns that were painted.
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
    // The caret toggles every half flash time. A flash time of zero, or no focus, means no
    // blinking and a shown caret.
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
        // Once kBlinkFor is reached, the caret is forced shown and the timer stops. For example, a
        // flash time of 1000 ms toggles every 500 ms, 20 times.
        m_caretShown = !m_caretShown || m_blinkedFor >= kBlinkFor;
        if (m_blinkedFor >= kBlinkFor)
            m_blink.stop();
        // Only the caret's box, widened by 2 pixels on each side, is repainted.
        viewport()->update(characterRect(m_caret).toAlignedRect().adjusted(-2, 0, 2, 0));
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
        // After the scroll, the selection is extended to the same drag point, which now lies over
        // other text.
        extendSelection(at);
        return;
    }
    // Any other timer goes to the base class.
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
    // With no popup menu set, a context-menu request shows nothing.
    if (m_popupMenu)
        m_popupMenu->exec(e->globalPos());
}
