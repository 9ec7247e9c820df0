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

#include <array>

namespace {
bool isWordByte(char c)
{
    const QChar ch = Cp1252::toUnicode(static_cast<unsigned char>(c));
    return ch.isLetterOrNumber() || ch == QLatin1Char('_');
}

// How word moves see a character, as the platform's text controls do: a
// run of punctuation is a word of its own, white space lies between words.
enum class WordClass { Space, Separator, Letters };

WordClass wordClass(char c)
{
    static const auto table = [] {
        std::array<WordClass, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const QChar ch = Cp1252::toUnicode(static_cast<unsigned char>(b));
            t[size_t(b)] = ch.isSpace()                                          ? WordClass::Space
                : QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(ch) ? WordClass::Separator
                                                                                 : WordClass::Letters;
        }
        return t;
    }();
    return table[static_cast<unsigned char>(c)];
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
    const Cp1252::Encoded encoded = Cp1252::encode(text, QString());
    if (!encoded.error.isEmpty()) {
        QApplication::beep(); // a character the text cannot hold: not a box per key press
        return;
    }
    std::string bytes = encoded.bytes;
    std::replace(bytes.begin(), bytes.end(), '\r', '\n');
    applyEdit(selStart(), selStart() + selLength(), bytes, Step::Typed);
}

qsizetype RichEdit::previousWordStop(qsizetype pos) const
{
    // At a line's start the previous word is the line break itself.
    if (pos > 0 && m_store.at(pos - 1) == '\n')
        return pos - 1;
    const auto before
        = [&](qsizetype p) { return m_store.at(p - 1) == '\n' ? WordClass::Space : wordClass(m_store.at(p - 1)); };
    const auto inLine = [&](qsizetype p) { return p > 0 && m_store.at(p - 1) != '\n'; };
    while (inLine(pos) && before(pos) == WordClass::Space)
        --pos;
    if (inLine(pos)) {
        const WordClass run = before(pos);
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
    while (inLine(pos) && wordClass(m_store.at(pos)) == WordClass::Space)
        ++pos;
    if (inLine(pos)) {
        const WordClass run = wordClass(m_store.at(pos));
        while (inLine(pos) && wordClass(m_store.at(pos)) == run)
            ++pos;
    }
    while (inLine(pos) && wordClass(m_store.at(pos)) == WordClass::Space)
        ++pos;
    return pos;
}

bool RichEdit::handleStandardKey(QKeyEvent *e)
{
    const qsizetype size = m_store.size();
    const bool hasSelection = m_anchor != m_caret;
    const auto rowMove = [&](qsizetype rows, bool keep) {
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
        applyEdit(selStart(), selStart() + selLength(), "\n", Step::Recorded);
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
    if (handleStandardKey(e))
        return;
    const QString text = e->text();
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
    const Place place = placeAt(e->position());
    select(e->modifiers() & Qt::ShiftModifier ? m_anchor : place.pos, place.pos);
    m_caretAtRowEnd = place.rowEnd;
}

void RichEdit::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_clicks = 2;
    m_lastClickTime = QDateTime::currentMSecsSinceEpoch();
    const qsizetype at = positionAt(e->position());
    qsizetype start = at;
    qsizetype end = at;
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
    const Place place = placeAt(e->position());
    select(m_anchor, place.pos);
    m_caretAtRowEnd = place.rowEnd;
    if (viewport()->rect().contains(m_dragPoint))
        m_autoScroll.stop();
    else if (!m_autoScroll.isActive())
        m_autoScroll.start(50, this);
}

void RichEdit::mouseReleaseEvent(QMouseEvent *)
{
    if (m_dragging)
        setPrimarySelection();
    m_dragging = false;
    m_autoScroll.stop();
}

void RichEdit::setPrimarySelection()
{
    // Selecting sets the X11 primary selection.
    QClipboard *clipboard = QApplication::clipboard();
    if (m_anchor != m_caret && clipboard->supportsSelection())
        clipboard->setText(selText(), QClipboard::Selection);
}

// --- drops ------------------------------------------------------------------

void RichEdit::dragEnterEvent(QDragEnterEvent *e)
{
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
    runCommand([&] { raiseOnFailure(dropText(text, at)); });
}

// --- input methods ----------------------------------------------------------

void RichEdit::inputMethodEvent(QInputMethodEvent *e)
{
    if (!e->commitString().isEmpty())
        typeText(e->commitString());
    e->accept();
}

QVariant RichEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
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
