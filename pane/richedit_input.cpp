// The pane's keys, mouse and input methods.
#include "files/textlimit.h"
#include "pane/richedit.h"
#include "pane/rowpainter.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/keys.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDrag>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextCharFormat>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {
using CharClass = Cp1252::CharClass;

CharClass classOf(char c)
{
    return Cp1252::charClass(static_cast<unsigned char>(c));
}
} // namespace

bool RichEdit::isReserved(const QKeyEvent *e) const
{
    return m_reservedKeys.contains(pressedKeys(*e));
}

bool RichEdit::event(QEvent *e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(e);
        if (isReserved(key)) {
            e->ignore(); // let the main menu's shortcut fire
            return true;
        }
        // Keys the pane handles itself win over other shortcuts, as in any
        // editor; Alt with a letter stays the menus' (their mnemonics).
        const bool typing = !key->text().isEmpty()
            && !(key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier));
        if (typing || key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste)
            || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo)
            || key->matches(QKeySequence::Redo)) {
            e->accept();
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Tab
        && !(static_cast<QKeyEvent *>(e)->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        keyPressEvent(static_cast<QKeyEvent *>(e)); // Tab types a tab, it does not move the focus
        return true;
    }
    return QAbstractScrollArea::event(e);
}

void RichEdit::moveCaret(Place to, bool keepAnchor)
{
    const qreal desired = m_desiredX;
    select(keepAnchor ? m_anchor : to.pos, to.pos);
    m_caretAtRowEnd = to.rowEnd;
    m_desiredX = desired;
    ensureCursorVisible();
    if (keepAnchor)
        setPrimarySelection();
}

void RichEdit::deleteRange(qsizetype start, qsizetype end, Step step)
{
    start = std::clamp<qsizetype>(start, 0, m_store.size());
    end = std::clamp<qsizetype>(end, 0, m_store.size());
    if (start < end)
        applyEdit(start, end, std::string(), step);
}

void RichEdit::typeText(const QString &text)
{
    if (!insertHoldable(selStart(), selStart() + selLength(), text, Step::Typed, QString()).ok())
        QApplication::beep(); // a character the text cannot hold: not a box per key press
}

// Word moves go as the platform's controls go: a run of word characters or
// of marks is a word, and blanks are only crossed, after a word going right
// and before one going left.
qsizetype RichEdit::previousWordStop(qsizetype pos) const
{
    // At a line's start the previous word is the line break itself.
    if (pos > 0 && m_store.at(pos - 1) == '\n')
        return pos - 1;
    const auto inLine = [&](qsizetype p) { return p > 0 && m_store.at(p - 1) != '\n'; };
    const auto before = [&](qsizetype p) { return classOf(m_store.at(p - 1)); };
    while (inLine(pos) && before(pos) == CharClass::Blank)
        --pos;
    if (inLine(pos)) {
        const CharClass run = before(pos);
        while (inLine(pos) && before(pos) == run)
            --pos;
    }
    return pos;
}

qsizetype RichEdit::nextWordStop(qsizetype pos) const
{
    const qsizetype size = m_store.size();
    if (pos < size && m_store.at(pos) == '\n')
        return pos + 1;
    const auto inLine = [&](qsizetype p) { return p < size && m_store.at(p) != '\n'; };
    const auto at = [&](qsizetype p) { return classOf(m_store.at(p)); };
    if (inLine(pos) && at(pos) != CharClass::Blank) {
        const CharClass run = at(pos);
        while (inLine(pos) && at(pos) == run)
            ++pos;
    }
    while (inLine(pos) && at(pos) == CharClass::Blank)
        ++pos;
    return pos;
}

bool RichEdit::handleStandardKey(QKeyEvent *e)
{
    const qsizetype size = m_store.size();
    const bool hasSelection = m_anchor != m_caret;
    const auto rowMove = [&](qsizetype rows, bool keep) {
        m_layout.settleNear(m_caret, std::abs(rows) + 1);
        const qsizetype current = caretRow();
        if (m_desiredX < 0)
            m_desiredX = xOf(row(current), m_caret);
        const qsizetype target = std::clamp<qsizetype>(current + rows, 0, rowCount() - 1);
        // At the first or last row the caret stays, or with Shift goes to the text's start or end.
        Place to = placeInRow(row(target), m_desiredX);
        if (target == current)
            to = keep ? Place{rows < 0 ? 0 : size} : Place{m_caret, m_caretAtRowEnd};
        moveCaret(to, keep);
    };
    // Left and Right without Shift end a selection at its edge.
    const auto charMove = [&](int step) -> Place {
        if (hasSelection && !e->matches(QKeySequence::SelectNextChar) && !e->matches(QKeySequence::SelectPreviousChar))
            return {step < 0 ? selStart() : selStart() + selLength(), false};
        return {std::clamp<qsizetype>(m_caret + step, 0, size), false};
    };
    struct Move {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey extend;
        std::function<Place()> to;
    };
    const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, [&] { return charMove(1); }},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, [&] { return charMove(-1); }},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, [&] { return Place{nextWordStop(m_caret)}; }},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
            [&] { return Place{previousWordStop(m_caret)}; }},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine,
            [&] { return Place{row(caretRow()).start}; }},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, [&] { return endOfRow(row(caretRow())); }},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, [] { return Place{0}; }},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, [&] { return Place{size}; }},
    };
    for (const Move &m : moves) {
        if (e->matches(m.move) || e->matches(m.extend)) {
            const bool extend = e->matches(m.extend);
            m_desiredX = -1;
            moveCaret(m.to(), extend);
            return true;
        }
    }
    if (e->matches(QKeySequence::MoveToNextLine) || e->matches(QKeySequence::SelectNextLine)) {
        rowMove(1, e->matches(QKeySequence::SelectNextLine));
        return true;
    }
    if (e->matches(QKeySequence::MoveToPreviousLine) || e->matches(QKeySequence::SelectPreviousLine)) {
        rowMove(-1, e->matches(QKeySequence::SelectPreviousLine));
        return true;
    }
    if (e->matches(QKeySequence::MoveToNextPage) || e->matches(QKeySequence::SelectNextPage)) {
        settleView(); // a page of rows, each where it will be drawn
        verticalScrollBar()->setValue(int(topRow() + visibleRows()));
        rowMove(visibleRows(), e->matches(QKeySequence::SelectNextPage));
        return true;
    }
    if (e->matches(QKeySequence::MoveToPreviousPage) || e->matches(QKeySequence::SelectPreviousPage)) {
        settleView(); // a page of rows, each where it will be drawn
        verticalScrollBar()->setValue(int(topRow() - visibleRows()));
        rowMove(-visibleRows(), e->matches(QKeySequence::SelectPreviousPage));
        return true;
    }
    if (e->matches(QKeySequence::Copy)) {
        copyToClipboard();
    } else if (e->matches(QKeySequence::Cut)) {
        cutToClipboard();
    } else if (e->matches(QKeySequence::Paste)) {
        runCommand([this] { raiseOnFailure(pasteFromClipboard()); });
    } else if (e->matches(QKeySequence::Undo)) {
        undo();
    } else if (e->matches(QKeySequence::Redo)) {
        redo();
    } else if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
        hasSelection ? clearSelection() : deleteRange(previousWordStop(m_caret), m_caret, Step::Erased);
    } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
        hasSelection ? clearSelection() : deleteRange(m_caret, nextWordStop(m_caret), Step::Erased);
    } else if (e->matches(QKeySequence::Delete)) {
        hasSelection ? clearSelection() : deleteRange(m_caret, m_caret + 1, Step::Erased);
    } else if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier)) {
        hasSelection ? clearSelection() : deleteRange(m_caret - 1, m_caret, Step::Erased);
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // A new line is a step of its own, as in the platform's controls.
        if (!insertHoldable(selStart(), selStart() + selLength(), QStringLiteral("\n"), Step::Recorded, {}).ok())
            QApplication::beep(); // past the most the text may hold
    } else {
        return false;
    }
    return true;
}

void RichEdit::keyPressEvent(QKeyEvent *e)
{
    // A reserved key that reached us anyway (its command disabled) does nothing here.
    if (isReserved(e)) {
        e->ignore();
        return;
    }
    restartBlink();
    bool handled = true;
    // Short of memory a key changes nothing, and says so.
    runCommand([&] {
        if (handleStandardKey(e))
            return;
        const QString text = e->text();
        if (!text.isEmpty() && (text.at(0) == QLatin1Char('\t') || text.at(0).isPrint() || text.at(0).unicode() >= 0xA0)
            && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            typeText(text);
            return;
        }
        handled = false;
    });
    if (!handled)
        e->ignore();
}

// --- mouse ------------------------------------------------------------------

std::pair<qsizetype, qsizetype> RichEdit::wordAround(qsizetype pos) const
{
    // The run of one class holding the character at `pos`, within its line;
    // at a line's end, the run that ends there.
    const qsizetype size = m_store.size();
    const auto inLine = [&](qsizetype p) { return p >= 0 && p < size && m_store.at(p) != '\n'; };
    if (!inLine(pos)) {
        if (!inLine(pos - 1))
            return {pos, pos};
        --pos;
    }
    const CharClass run = classOf(m_store.at(pos));
    qsizetype start = pos;
    qsizetype end = pos + 1;
    while (inLine(start - 1) && classOf(m_store.at(start - 1)) == run)
        --start;
    while (inLine(end) && classOf(m_store.at(end)) == run)
        ++end;
    return {start, end};
}

std::pair<qsizetype, qsizetype> RichEdit::lineAround(qsizetype pos) const
{
    const qsizetype line = m_store.lineOf(pos);
    return {m_store.lineStart(line), std::min(m_store.lineEnd(line) + 1, m_store.size())};
}

void RichEdit::startSelecting(Unit unit, std::pair<qsizetype, qsizetype> first)
{
    m_unit = unit;
    m_firstUnit = first;
    m_dragging = true;
    select(first.first, first.second);
}

void RichEdit::extendSelection(const QPointF &point)
{
    const Place place = placeAt(point);
    const qsizetype at = place.pos;
    const auto [firstStart, firstEnd] = m_firstUnit;
    if (m_unit == Unit::Character) {
        select(m_anchor, at);
        m_caretAtRowEnd = place.rowEnd;
    } else if (at >= firstStart && at <= firstEnd) {
        select(firstStart, firstEnd);
    } else if (m_unit == Unit::Line) {
        const auto [start, end] = lineAround(at);
        at > firstEnd ? select(firstStart, end) : select(firstEnd, start);
    } else {
        // The caret goes to the nearer end of the word under the pointer.
        const auto [start, end] = wordAround(at);
        const qsizetype to = at - start < end - at ? start : end;
        at > firstEnd ? select(firstStart, to) : select(firstEnd, to);
    }
}

bool RichEdit::onSelection(const QPointF &point) const
{
    if (m_anchor == m_caret)
        return false;
    // The character whose box holds the point, a selected break's box included.
    qsizetype at = positionAt(point);
    if (at > 0 && point.x() < characterRect(at).left())
        --at;
    return at >= selStart() && at < selStart() + selLength() && characterRect(at).contains(point);
}

void RichEdit::mousePressEvent(QMouseEvent *e)
{
    commitPreedit();
    const qsizetype at = positionAt(e->position());
    if (e->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        // Pastes the primary selection where it is clicked, as every X11 program does.
        // Text the file cannot hold beeps: no box for a click.
        const QString primary = QApplication::clipboard()->text(QClipboard::Selection);
        runCommand([&] {
            if (!primary.isEmpty() && !insertHoldable(at, at, primary, Step::Recorded, QString()).ok())
                QApplication::beep();
        });
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool quick = now - m_lastClickTime < QGuiApplication::styleHints()->mouseDoubleClickInterval();
    m_lastClickTime = now;
    const bool near
        = (e->position().toPoint() - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance();
    if (m_clicks == 2 && quick && near) {
        // A third click on the same spot selects the line.
        m_clicks = 3;
        startSelecting(Unit::Line, lineAround(at));
        setPrimarySelection();
        return;
    }
    m_clicks = 1;
    const bool extend = e->modifiers() & Qt::ShiftModifier;
    if (!extend && onSelection(e->position())) {
        m_mightDragOut = true;
        m_pressPoint = e->position().toPoint();
        return;
    }
    const Place place = placeAt(e->position());
    startSelecting(Unit::Character, {extend ? m_anchor : place.pos, place.pos});
    m_caretAtRowEnd = place.rowEnd;
}

void RichEdit::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_clicks = 2;
    m_lastClickTime = QDateTime::currentMSecsSinceEpoch();
    m_doubleClickPoint = e->position().toPoint();
    m_mightDragOut = false;
    startSelecting(Unit::Word, wordAround(characterAt(e->position())));
    setPrimarySelection();
}

void RichEdit::mouseMoveEvent(QMouseEvent *e)
{
    if (!(e->buttons() & Qt::LeftButton))
        return;
    if (m_mightDragOut) {
        if ((e->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
            dragSelectionOut();
        return;
    }
    if (!m_dragging)
        return;
    m_dragPoint = e->position().toPoint();
    extendSelection(e->position());
    if (viewport()->rect().contains(m_dragPoint))
        m_autoScroll.stop();
    else if (!m_autoScroll.isActive())
        m_autoScroll.start(50, this);
}

void RichEdit::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_mightDragOut) {
        // Pressed on the selection and let go without dragging: a plain click.
        const qsizetype at = positionAt(e->position());
        select(at, at);
    }
    if (m_dragging)
        setPrimarySelection();
    m_mightDragOut = false;
    m_dragging = false;
    m_autoScroll.stop();
}

// The primary selection as X11 has it: the last text selected, offered until
// a new one is made, as other programs keep theirs. Read from the pane only
// when asked, so selecting costs the same however much is selected; a copy
// is taken only when the text is about to change under it.
class RichEdit::PrimarySelection : public QMimeData {
public:
    PrimarySelection(const RichEdit *pane, qsizetype from, qsizetype to) : m_pane(pane) { offer(from, to); }
    void offer(qsizetype from, qsizetype to)
    {
        m_from = from;
        m_to = to;
        m_kept.reset();
    }
    void keepCopy()
    {
        if (!m_kept && m_pane)
            m_kept = m_pane->store().text(m_from, m_to - m_from);
    }
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &type) const override { return type == QLatin1String("text/plain"); }

protected:
    QVariant retrieveData(const QString &type, QMetaType) const override
    {
        if (type != QLatin1String("text/plain"))
            return {};
        if (m_kept)
            return Cp1252::decode(*m_kept);
        return m_pane ? Cp1252::decode(m_pane->store().text(m_from, m_to - m_from)) : QString();
    }

private:
    QPointer<const RichEdit> m_pane;
    qsizetype m_from = 0;
    qsizetype m_to = 0;
    std::optional<std::string> m_kept;
};

void RichEdit::setPrimarySelection()
{
    QClipboard *clipboard = QApplication::clipboard();
    if (m_anchor == m_caret || !clipboard->supportsSelection())
        return;
    const qsizetype from = selStart();
    const qsizetype to = from + selLength();
    if (m_primary && clipboard->ownsSelection()) {
        m_primary->offer(from, to); // still ours: other programs read it when they ask
        return;
    }
    m_primary = new PrimarySelection(this, from, to);
    clipboard->setMimeData(m_primary, QClipboard::Selection);
}

void RichEdit::keepPrimarySelection()
{
    if (m_primary)
        m_primary->keepCopy();
}

// --- drag and drop ----------------------------------------------------------

void RichEdit::dragSelectionOut()
{
    m_mightDragOut = false;
    const qsizetype from = selStart();
    const qsizetype to = from + selLength();
    auto *data = new QMimeData;
    data->setText(selText());
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(data);
    m_droppedHere = false;
    QPointer<RichEdit> alive(this);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (!alive)
        return;
    // A drop here has done its own move; a move to elsewhere takes the text from here.
    if (action == Qt::MoveAction && !m_droppedHere)
        replaceRange(from, to, QString(), true);
    m_droppedHere = false;
}

Status RichEdit::dropSelection(qsizetype pos, bool copy)
{
    const qsizetype from = selStart();
    const qsizetype to = from + selLength();
    pos = std::clamp<qsizetype>(pos, 0, m_store.size());
    if (from == to || (pos > from && pos < to) || (!copy && (pos == from || pos == to))) {
        select(pos, pos);
        return success();
    }
    if (copy)
        return applyEdit(pos, pos, m_store.text(from, to - from), Step::Recorded);
    // One step that happens whole: the text is never only taken out.
    keepPrimarySelection();
    m_log.move(m_store, from, to, pos > to ? pos - (to - from) : pos,
        [this](const EditLog::Change &change) { showEdit(change); });
    return success();
}

void RichEdit::dragEnterEvent(QDragEnterEvent *e)
{
    if (e->mimeData()->hasText())
        e->acceptProposedAction();
}

void RichEdit::dragMoveEvent(QDragMoveEvent *e)
{
    if (!e->mimeData()->hasText())
        return;
    e->acceptProposedAction();
    const qsizetype at = positionAt(e->position());
    if (at != m_dropCaret) {
        m_dropCaret = at;
        viewport()->update();
    }
}

void RichEdit::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dropCaret = -1;
    viewport()->update();
}

void RichEdit::dropEvent(QDropEvent *e)
{
    m_dropCaret = -1;
    viewport()->update();
    const qsizetype at = positionAt(e->position());
    e->acceptProposedAction();
    if (e->source() == this) {
        // Our own selection: its text is already the file's, nothing to refuse.
        m_droppedHere = true;
        const bool copy = e->dropAction() == Qt::CopyAction;
        runCommand([&] { raiseOnFailure(dropSelection(at, copy)); });
        return;
    }
    const QString text = e->mimeData()->text();
    runCommand([&] { raiseOnFailure(dropText(text, at)); });
}

void RichEdit::paintDropCaret(QPainter &p) const
{
    if (m_dropCaret < 0)
        return;
    const QRectF at = characterRect(m_dropCaret);
    p.fillRect(QRectF(at.left(), at.top(), 1, at.height()), palette().color(QPalette::Text));
}

// --- input methods ----------------------------------------------------------

void RichEdit::inputMethodEvent(QInputMethodEvent *e)
{
    e->accept();
    runCommand([&] { takeInput(e); });
}

void RichEdit::takeInput(QInputMethodEvent *e)
{
    const bool replacing = e->replacementStart() != 0 || e->replacementLength() > 0;
    const bool committing = !e->commitString().isEmpty() || e->replacementLength() > 0;
    const bool startsComposing = !e->preeditString().isEmpty() && m_preedit.text.isEmpty();
    // Input replaces a selection as typing does; composing takes it away at once.
    if (m_anchor != m_caret && (startsComposing || replacing))
        deleteRange(selStart(), selStart() + selLength(), Step::Recorded);
    if (committing) {
        // A replaced range is relative to the caret, which keeps its place in the text around it.
        const qsizetype caret = m_caret;
        const qsizetype size = m_store.size();
        const qsizetype start = replacing ? std::clamp<qsizetype>(caret + e->replacementStart(), 0, size) : selStart();
        const qsizetype end
            = replacing ? std::clamp<qsizetype>(start + e->replacementLength(), start, size) : selStart() + selLength();
        if (!insertHoldable(start, end, e->commitString(), Step::Typed, QString()).ok()) {
            QApplication::beep(); // a character the text cannot hold: not a box per key press
        } else if (replacing && (caret < start || caret >= end)) {
            const qsizetype kept = caret < start ? caret : caret + m_store.size() - size;
            select(kept, kept);
        }
    }
    m_preedit = Preedit{e->preeditString(), int(e->preeditString().size()), true, {}};
    for (const QInputMethodEvent::Attribute &a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            m_preedit.cursor = std::clamp(a.start, 0, int(m_preedit.text.size()));
            m_preedit.cursorShown = a.length != 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            m_preedit.formats << a;
        }
    }
    if (!m_preedit.text.isEmpty())
        ensureCursorVisible();
    viewport()->update();
    updateMicroFocus(Qt::ImCursorRectangle);
}

void RichEdit::commitPreedit()
{
    if (m_preedit.text.isEmpty())
        return;
    QGuiApplication::inputMethod()->commit();
    m_preedit = {};
    viewport()->update();
}

std::vector<RichEdit::PreeditPiece> RichEdit::preeditPieces() const
{
    // From the caret on; what passes the right edge goes on at the left of
    // the rows below, over them until it is committed. The rows stay as the
    // text lays them out, so nothing moves when composing starts or ends, and
    // the whole pre-edit is in view however long, with word wrap or without.
    const QFontMetricsF fm(font(), viewport());
    const QRectF caret = characterRect(m_caret);
    const qreal left = caret.left() - xOf(row(caretRow()), m_caret) + horizontalScrollBar()->value();
    const qreal right = viewport()->width() - left; // the same margin as on the left
    const QString &text = m_preedit.text;
    std::vector<PreeditPiece> pieces{{0, 0, QPointF(caret.left(), caret.top())}};
    for (int i = 0; i < text.size(); ++i) {
        PreeditPiece &last = pieces.back();
        const qreal width = fm.horizontalAdvance(text.mid(last.start, i + 1 - last.start));
        if (i > last.start && last.at.x() + width > right)
            pieces.push_back({i, i, QPointF(left, last.at.y() + caret.height())});
        else if (i == 0 && last.at.x() + width > right && last.at.x() > left)
            last.at = QPointF(left, last.at.y() + caret.height()); // not even one character fits after the caret
        pieces.back().end = i + 1;
    }
    return pieces;
}

QPointF RichEdit::preeditPoint(int index) const
{
    const QFontMetricsF fm(font(), viewport());
    const std::vector<PreeditPiece> pieces = preeditPieces();
    for (const PreeditPiece &piece : pieces) {
        if (index <= piece.end || &piece == &pieces.back())
            return piece.at + QPointF(fm.horizontalAdvance(m_preedit.text.mid(piece.start, index - piece.start)), 0);
    }
    return pieces.back().at;
}

void RichEdit::paintRowRestFrom(QPainter &p, qreal x, qreal top) const
{
    // Only as far as the right edge: a row may be a whole huge line.
    const Row r = row(caretRow());
    const qreal rowLeft = characterRect(m_caret).left() - xOf(r, m_caret);
    qreal at = x - rowLeft; // in the row's own places, which tab stops count from
    std::string rest;
    std::vector<qreal> xs;
    m_store.forEachPiece(m_caret, r.end - m_caret, [&](const char *data, qsizetype size) {
        for (qsizetype i = 0; i < size && rowLeft + at < viewport()->width(); ++i) {
            xs.push_back(at);
            rest.push_back(data[i]);
            at = metrics().next(at, static_cast<unsigned char>(data[i]));
        }
        return rowLeft + at < viewport()->width();
    });
    xs.push_back(at);
    p.setPen(palette().color(QPalette::Text));
    drawRow(p, metrics(), QPointF(rowLeft, top), rest, xs);
}

void RichEdit::paintPreedit(QPainter &p) const
{
    if (m_preedit.text.isEmpty())
        return;
    // Not part of the text until committed: drawn at the caret, and the rest
    // of the caret's row drawn again after it, pushed aside.
    const QFontMetricsF fm(font(), viewport());
    const QRectF caret = characterRect(m_caret);
    const QColor ink = palette().color(QPalette::Text);
    const QString &text = m_preedit.text;
    const std::vector<PreeditPiece> pieces = preeditPieces();
    for (const PreeditPiece &piece : pieces)
        p.fillRect(QRectF(piece.at.x(), piece.at.y(), viewport()->width() - piece.at.x(), caret.height()),
            palette().brush(QPalette::Base));
    const QPointF end = preeditPoint(int(text.size()));
    paintRowRestFrom(p, end.x(), end.y());

    // Each part in its own format; without any, the whole pre-edit is underlined.
    struct Part {
        int start;
        int length;
        QTextCharFormat format;
    };
    QList<Part> parts;
    for (const QInputMethodEvent::Attribute &a : m_preedit.formats) {
        const int start = std::clamp(a.start, 0, int(text.size()));
        parts << Part{start, std::clamp(a.length, 0, int(text.size()) - start), a.value.value<QTextCharFormat>()};
    }
    if (parts.isEmpty()) {
        QTextCharFormat underlined;
        underlined.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        parts << Part{0, int(text.size()), underlined};
    }
    p.save();
    for (const PreeditPiece &piece : pieces) {
        const QString shown = text.mid(piece.start, piece.end - piece.start);
        const QPointF baseline(piece.at.x(), piece.at.y() + metrics().ascent());
        const auto xOfIndex = [&](int i) {
            return piece.at.x() + fm.horizontalAdvance(shown.left(std::clamp(i - piece.start, 0, int(shown.size()))));
        };
        p.setPen(ink);
        p.drawText(baseline, shown);
        for (const Part &part : parts) {
            const QRectF band(xOfIndex(part.start), piece.at.y(),
                xOfIndex(part.start + part.length) - xOfIndex(part.start), caret.height());
            if (band.width() <= 0)
                continue;
            if (part.format.background().style() != Qt::NoBrush)
                p.fillRect(band, part.format.background());
            if (part.format.foreground().style() != Qt::NoBrush || part.format.background().style() != Qt::NoBrush) {
                p.setPen(part.format.foreground().style() != Qt::NoBrush ? part.format.foreground().color() : ink);
                p.save();
                p.setClipRect(band);
                p.drawText(baseline, shown);
                p.restore();
            }
            if (part.format.underlineStyle() != QTextCharFormat::NoUnderline || part.format.fontUnderline()) {
                const QColor line = part.format.underlineColor().isValid() ? part.format.underlineColor() : ink;
                const qreal y = baseline.y() + std::max<qreal>(1, fm.underlinePos());
                p.fillRect(QRectF(band.left(), y, band.width(), std::max<qreal>(1, fm.lineWidth())), line);
            }
        }
    }
    if (m_preedit.cursorShown && hasFocus()) {
        const QPointF at = preeditPoint(m_preedit.cursor);
        p.fillRect(QRectF(at.x(), at.y(), 1, caret.height()), ink);
    }
    p.restore();
}

QVariant RichEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const qsizetype line = m_store.lineOf(m_caret);
    const qsizetype lineStart = m_store.lineStart(line);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        // At the pre-edit's own cursor, so the candidate window sits by it.
        const QRectF caret = characterRect(m_caret);
        const QPointF at = m_preedit.text.isEmpty() ? caret.topLeft() : preeditPoint(m_preedit.cursor);
        // In the pane's own places, as for any widget: the viewport sits inside its frame.
        return QRectF(at.x(), at.y(), 1, caret.height()).translated(viewport()->pos()).toAlignedRect();
    }
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(m_caret - lineStart);
    case Qt::ImAnchorPosition:
        return int(std::clamp(m_anchor - lineStart, qsizetype(0), m_caret - lineStart + selLength()));
    case Qt::ImSurroundingText: {
        const qsizetype end = m_store.lineEnd(line);
        return Cp1252::decode(m_store.text(lineStart, end - lineStart));
    }
    case Qt::ImCurrentSelection:
        return selText();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
