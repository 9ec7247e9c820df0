// The pane's keys, mouse and input methods.
#include "platform/cp1252.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "platform/richedit.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>

namespace {
// Treats a stored byte as a Windows-1252 character; the cast keeps bytes from 0x80 up from turning
// negative where char is signed.
bool isWordByte(char c)
{
    return Cp1252::isWordChar(static_cast<unsigned char>(c));
}
} // namespace

// Builds the key sequence from the event with pressedKeys() and looks it up in the list given to
// setReservedKeys(); an empty list reserves nothing.
bool RichEdit::isReserved(const QKeyEvent *e) const
{
    return m_reservedKeys.contains(pressedKeys(*e));
}

bool RichEdit::event(QEvent *e)
{
    // ShortcutOverride arrives before the KeyPress. Accepting it makes Qt deliver the key here as
    // a KeyPress instead of firing a shortcut, and ignoring it lets the shortcut fire. Returning
    // true in both cases keeps the base class from deciding.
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
        // Example: Shift+A has text "A" and only Shift held, so it counts as typing and wins;
        // Alt+F has text, but Alt is outside the allowed modifiers, so it is left to the menus
        // unless it is one of the standard editing keys.
        if (typing || key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste)
            || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo)
            || key->matches(QKeySequence::Redo)) {
            e->accept();
            return true;
        }
    }
    // Caught before the base class, which would otherwise use Tab to move the focus; Ctrl+Tab and
    // Alt+Tab still go on to it.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Tab
        && !(static_cast<QKeyEvent *>(e)->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        keyPressEvent(static_cast<QKeyEvent *>(e)); // Tab types a tab, it does not move the focus
        return true;
    }
    return QAbstractScrollArea::event(e);
}

// select() may change m_desiredX, so it is saved and restored; a run of Up or Down moves then
// keeps aiming at the first column. With keepAnchor the selection runs from the old anchor to
// `to`, otherwise both ends collapse there.
void RichEdit::moveCaret(qsizetype to, bool keepAnchor)
{
    const qreal desired = m_desiredX;
    select(keepAnchor ? m_anchor : to, to);
    m_desiredX = desired;
    ensureCursorVisible();
    if (keepAnchor)
        setPrimarySelection();
}

// Clamping lets callers pass caret - 1 or caret + 1 at the ends of the text: Backspace at 0 gives
// (-1, 0), which becomes (0, 0) and deletes nothing. Empty or reversed ranges do nothing.
void RichEdit::deleteRange(qsizetype start, qsizetype end)
{
    start = std::clamp<qsizetype>(start, 0, m_store.size());
    end = std::clamp<qsizetype>(end, 0, m_store.size());
    if (start < end)
        replaceRange(start, end, QString(), true);
}

// If any character cannot be encoded, the whole text is dropped with a beep, not just that
// character. Otherwise a '\r' becomes a line break, and the bytes replace the selection, or go in
// at the caret when nothing is selected.
void RichEdit::typeText(const QString &text)
{
    const Cp1252::Encoded encoded = Cp1252::encode(text, QString());
    if (!encoded.error.isEmpty()) {
        QApplication::beep(); // a character the text cannot hold: not a box per key press
        return;
    }
    std::string bytes = encoded.bytes;
    std::replace(bytes.begin(), bytes.end(), '\r', '\n');
    applyEdit(selStart(), selStart() + selLength(), bytes, Step::Typed);
}

// Walks back over the gap before the caret, stopping at a line break, then over the word before
// it. With "ab  cd" and the caret at 4 (before 'c'), the first loop stops at 2 and the second at
// 0.
qsizetype RichEdit::wordStart(qsizetype pos) const
{
    while (pos > 0 && !isWordByte(m_store.at(pos - 1)) && m_store.at(pos - 1) != '\n')
        --pos;
    while (pos > 0 && isWordByte(m_store.at(pos - 1)))
        --pos;
    return pos;
}

// Skips the rest of the current word, then the gap after it, stopping at a line break. With "ab
// cd" and the caret at 0, the first loop stops at 2 and the second at 4, the start of "cd".
qsizetype RichEdit::wordEnd(qsizetype pos) const
{
    const qsizetype size = m_store.size();
    while (pos < size && isWordByte(m_store.at(pos)))
        ++pos;
    while (pos < size && !isWordByte(m_store.at(pos)) && m_store.at(pos) != '\n')
        ++pos;
    return pos;
}

// Returns true when it used the key. Returning false leaves text entry to keyPressEvent. Movement
// keys are tried first, then line and page moves, then editing commands.
bool RichEdit::handleStandardKey(QKeyEvent *e)
{
    const qsizetype size = m_store.size();
    const bool hasSelection = m_anchor != m_caret;
    // Works on display rows. A negative m_desiredX means no remembered column, so it is taken from
    // the caret's x. Moving past the first row goes to 0 and past the last to the end of the text:
    // on row 0, Up gives current + rows = -1, so to = 0.
    const auto rowMove = [&](qsizetype rows, bool keep) {
        const qsizetype current = rowOfPosition(m_caret);
        if (m_desiredX < 0)
            m_desiredX = xOf(row(current), m_caret);
        const qsizetype target = std::clamp<qsizetype>(current + rows, 0, rowCount() - 1);
        qsizetype to = positionInRow(row(target), m_desiredX);
        if (current + rows < 0)
            to = 0;
        else if (current + rows >= rowCount())
            to = size;
        moveCaret(to, keep);
    };
    // Pairs each plain move with its Shift variant and the place the caret goes.
    struct Move {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey extend;
        std::function<qsizetype()> to;
    };
    const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, [&] { return std::min(m_caret + 1, size); }},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
            [&] { return std::max<qsizetype>(m_caret - 1, 0); }},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, [&] { return wordEnd(m_caret); }},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, [&] { return wordStart(m_caret); }},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine,
            [&] { return row(rowOfPosition(m_caret)).start; }},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, [&] { return row(rowOfPosition(m_caret)).end; }},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, [] { return qsizetype(0); }},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, [&] { return size; }},
    };
    for (const Move &m : moves) {
        if (e->matches(m.move) || e->matches(m.extend)) {
            const bool extend = e->matches(m.extend);
            // Sideways and line-end moves forget the remembered column, so the next Up or Down
            // starts from the new caret's x.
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
    // Page keys scroll the view by visibleRows() and then move the caret by the same number of
    // rows, so it stays near its place on screen.
    if (e->matches(QKeySequence::MoveToNextPage) || e->matches(QKeySequence::SelectNextPage)) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + visibleRows());
        rowMove(visibleRows(), e->matches(QKeySequence::SelectNextPage));
        return true;
    }
    if (e->matches(QKeySequence::MoveToPreviousPage) || e->matches(QKeySequence::SelectPreviousPage)) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() - visibleRows());
        rowMove(-visibleRows(), e->matches(QKeySequence::SelectPreviousPage));
        return true;
    }
    if (e->matches(QKeySequence::Copy)) {
        copyToClipboard();
    } else if (e->matches(QKeySequence::Cut)) {
        cutToClipboard();
    } else if (e->matches(QKeySequence::Paste)) {
        // Unlike copy and cut, pasting runs under runCommand, which receives its failure through
        // raiseOnFailure().
        runCommand([this] { raiseOnFailure(pasteFromClipboard()); });
    } else if (e->matches(QKeySequence::Undo)) {
        undo();
    } else if (e->matches(QKeySequence::Redo)) {
        redo();
    } else if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
        // With a selection, these delete keys call clearSelection() instead of deleting a word or
        // character.
        hasSelection ? clearSelection() : deleteRange(wordStart(m_caret), m_caret);
    } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
        hasSelection ? clearSelection() : deleteRange(m_caret, wordEnd(m_caret));
    } else if (e->matches(QKeySequence::Delete)) {
        hasSelection ? clearSelection() : deleteRange(m_caret, m_caret + 1);
    } else if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier)) {
        hasSelection ? clearSelection() : deleteRange(m_caret - 1, m_caret);
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        typeText(QStringLiteral("\n"));
    } else {
        return false;
    }
    return true;
}

void RichEdit::keyPressEvent(QKeyEvent *e)
{
    // A reserved key that reached us anyway (its command disabled) does nothing here.
    if (isReserved(e)) {
        // Ignoring passes the key on to the parent widget.
        e->ignore();
        return;
    }
    restartBlink();
    if (handleStandardKey(e))
        return;
    const QString text = e->text();
    // Only a tab, a printable character or one from U+00A0 up is typed, and only without Ctrl, Alt
    // or Meta held; other control characters are ignored.
    if (!text.isEmpty() && (text.at(0) == QLatin1Char('\t') || text.at(0).isPrint() || text.at(0).unicode() >= 0xA0)
        && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        typeText(text);
        return;
    }
    e->ignore();
}

// --- mouse ------------------------------------------------------------------

void RichEdit::mousePressEvent(QMouseEvent *e)
{
    // A middle click inserts at the clicked position without moving the caret there first, and
    // only where the clipboard has a primary selection.
    const qsizetype at = positionAt(e->position());
    if (e->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        // Pastes the primary selection where it is clicked, as every X11 program does.
        // Text the file cannot hold beeps: no box for a click.
        const QString primary = QApplication::clipboard()->text(QClipboard::Selection);
        if (!primary.isEmpty() && !insertHoldable(at, at, primary, Step::Recorded, QString()).ok())
            QApplication::beep();
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    // A third click counts only when the previous press was a double-click (m_clicks == 2) and it
    // comes within the double-click interval.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool quick = now - m_lastClickTime < QGuiApplication::styleHints()->mouseDoubleClickInterval();
    m_lastClickTime = now;
    if (m_clicks == 2 && quick) {
        // A third click selects the line.
        m_clicks = 3;
        const qsizetype line = m_store.lineOf(at);
        const qsizetype end = std::min(m_store.lineEnd(line) + 1, m_store.size());
        select(m_store.lineStart(line), end);
        setPrimarySelection();
        return;
    }
    m_clicks = 1;
    m_dragging = true;
    // Shift+click keeps the old anchor, so it extends the selection.
    select(e->modifiers() & Qt::ShiftModifier ? m_anchor : at, at);
}

void RichEdit::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Recording the count and the time lets the next press count as a third click.
    m_clicks = 2;
    m_lastClickTime = QDateTime::currentMSecsSinceEpoch();
    const qsizetype at = positionAt(e->position());
    qsizetype start = at;
    qsizetype end = at;
    // Selects the run of word bytes around the click. Between two non-word bytes, start equals end
    // and nothing is selected.
    while (start > 0 && isWordByte(m_store.at(start - 1)))
        --start;
    while (end < m_store.size() && isWordByte(m_store.at(end)))
        ++end;
    select(start, end);
    setPrimarySelection();
}

void RichEdit::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_dragging || !(e->buttons() & Qt::LeftButton))
        return;
    m_dragPoint = e->position().toPoint();
    select(m_anchor, positionAt(e->position()));
    // Outside the viewport, a 50 ms timer starts for the drag; moving back inside stops it.
    if (viewport()->rect().contains(m_dragPoint))
        m_autoScroll.stop();
    else if (!m_autoScroll.isActive())
        m_autoScroll.start(50, this);
}

void RichEdit::mouseReleaseEvent(QMouseEvent *)
{
    // The primary selection is published once, at the end of a drag, not on each move.
    if (m_dragging)
        setPrimarySelection();
    m_dragging = false;
    m_autoScroll.stop();
}

void RichEdit::setPrimarySelection()
{
    // Selecting sets the X11 primary selection.
    QClipboard *clipboard = QApplication::clipboard();
    // An empty selection leaves the primary selection as it was, so a plain click does not clear
    // it.
    if (m_anchor != m_caret && clipboard->supportsSelection())
        clipboard->setText(selText(), QClipboard::Selection);
}

// --- drops ------------------------------------------------------------------

void RichEdit::dragEnterEvent(QDragEnterEvent *e)
{
    // Entering and moving both accept only text, or the drop is not offered.
    if (e->mimeData()->hasText())
        e->acceptProposedAction();
}

void RichEdit::dragMoveEvent(QDragMoveEvent *e)
{
    if (e->mimeData()->hasText())
        e->acceptProposedAction();
}

void RichEdit::dropEvent(QDropEvent *e)
{
    const QString text = e->mimeData()->text();
    const qsizetype at = positionAt(e->position());
    e->acceptProposedAction();
    // The drop's text and position are read first; dropText() reports its failure through
    // runCommand.
    runCommand([&] { raiseOnFailure(dropText(text, at)); });
}

// --- input methods ----------------------------------------------------------

void RichEdit::inputMethodEvent(QInputMethodEvent *e)
{
    // Only committed text is typed; preedit text is not shown in the pane.
    if (!e->commitString().isEmpty())
        typeText(e->commitString());
    e->accept();
}

QVariant RichEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Answers are relative to the caret's line in the text, not its display row.
    const qsizetype line = m_store.lineOf(m_caret);
    const qsizetype lineStart = m_store.lineStart(line);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return characterRect(m_caret).toRect();
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(m_caret - lineStart);
    case Qt::ImAnchorPosition:
        // Example: a line starts at 10 and the caret is at 14 with the anchor at 3, on the line
        // before. 3 - 10 = -7 is clamped to 0, the line's start.
        return int(std::clamp(m_anchor - lineStart, qsizetype(0), m_caret - lineStart + selLength()));
    case Qt::ImSurroundingText: {
        const qsizetype end = m_store.lineEnd(line);
        // The surrounding text is the caret's line without its break, decoded from Windows-1252.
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
