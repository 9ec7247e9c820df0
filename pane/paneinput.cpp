/*
 * Turns key, mouse, drag-and-drop and input-method events into caret moves, selections and edits
 * of the Document. Selecting and the clipboard go through the Host, and row geometry comes from
 * the PaneView. Keys reach takesEvent first, which settles shortcut overrides and the Tab key,
 * then keyPress, which tries handleStandardKey before plain typing. Mouse handlers share the click
 * count, drag flags and an auto-scroll timer, and a drag out and a drop back in share
 * m_droppedHere. Pre-edit text from an input method lives only in m_preedit: compose() breaks it
 * into rows with the text around it, paintOver draws it over the rows, and inputMethodQuery
 * answers relative to the caret's line.
 */
#include "pane/paneinput.h"

#include "pane/paneview.h"
#include "pane/rowpainter.h"
#include "pane/wordstops.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/keys.h"

#include <QAbstractScrollArea>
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
#include <QTimerEvent>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

PaneInput::PaneInput(Host &host, QAbstractScrollArea &area, Document &document, Selection &selection, PaneView &view)
    : m_host(host), m_area(area), m_document(document), m_selection(selection), m_view(view)
{
}

QString PaneInput::selectedText() const
{
    // The selected bytes are decoded from code page 1252; start and length are narrowed to int for
    // the decoder.
    return Cp1252::decode(store(), int(m_selection.start()), int(m_selection.length()));
}

bool PaneInput::isReserved(const QKeyEvent *e) const
{
    // Compares the event's key combination with the set of keys kept for the main menu's
    // shortcuts.
    return m_reservedKeys.contains(pressedKeys(*e));
}

bool PaneInput::takesEvent(QEvent *e)
{
    // True means the event is settled here. For a ShortcutOverride, accepting it makes the key
    // arrive as a KeyPress for the pane, and ignoring it lets a shortcut with that key fire
    // instead.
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
        // Typing means text with no modifier beyond Shift, Keypad or group switch: Shift+A is
        // typing, while Ctrl+A and Alt+A are not and go through the standard-key checks or on to
        // the menus.
        if (typing || key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste)
            || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo)
            || key->matches(QKeySequence::Redo)) {
            e->accept();
            return true;
        }
    }
    // Only Ctrl and Alt are masked out, so Shift+Tab also goes to keyPress here.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Tab
        && !(static_cast<QKeyEvent *>(e)->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        keyPress(static_cast<QKeyEvent *>(e)); // Tab types a tab, it does not move the focus
        return true;
    }
    return false;
}

void PaneInput::moveCaret(Place to, bool keepAnchor)
{
    // The desired x is read before select and put back after it, so a run of Up and Down presses
    // keeps its column whatever select does to it; callers that want it forgotten set it to -1
    // first.
    const qreal desired = m_selection.desiredX();
    m_host.select(keepAnchor ? m_selection.anchor() : to.pos, to.pos);
    m_selection.setAtRowEnd(to.rowEnd);
    m_selection.setDesiredX(desired);
    m_view.ensureCursorVisible();
    // The primary selection is refreshed only when a move extends the selection, not on every
    // plain caret move.
    if (keepAnchor)
        m_host.setPrimarySelection();
}

void PaneInput::deleteRange(qsizetype start, qsizetype end, Step step)
{
    // Both ends are clamped to [0, size], so callers may pass caret - 1 at the start or caret + 1
    // at the end: Backspace at 0 gives [0, 0] and nothing is applied. A reversed or empty range
    // also does nothing.
    start = std::clamp<qsizetype>(start, 0, store().size());
    end = std::clamp<qsizetype>(end, 0, store().size());
    if (start < end)
        m_document.apply(start, end, std::string(), step);
}

void PaneInput::typeText(const QString &text)
{
    // The text replaces the selection [start, start + length), which with no selection is a plain
    // insert at the caret.
    if (!m_document
             .insert(m_selection.start(), m_selection.start() + m_selection.length(), text, Step::Typed, QString())
             .ok())
        QApplication::beep(); // a character the text cannot hold: not a box per key press
}

bool PaneInput::handleStandardKey(QKeyEvent *e)
{
    // Returns true when the key was one of those handled here, whether or not it changed anything;
    // false lets keyPress try it as typed text.
    const qsizetype size = store().size();
    const bool hasSelection = m_selection.anchor() != m_selection.caret();
    const auto rowMove = [&](qsizetype rows, bool keep) {
        // The layout is settled for |rows| + 1 rows around the caret so the caret's row and the
        // target row are where they will be drawn before either is read.
        m_view.layout().settleNear(m_selection.caret(), std::abs(rows) + 1);
        const qsizetype current = m_view.caretRow();
        // A negative desired x means none yet: the first vertical move takes it from the caret's x
        // in its row, and later moves reuse it so the caret keeps its column across short rows.
        if (m_selection.desiredX() < 0)
            m_selection.setDesiredX(m_view.xOf(m_view.row(current), m_selection.caret()));
        const qsizetype target = std::clamp<qsizetype>(current + rows, 0, m_view.rowCount() - 1);
        // At the first or last row the caret stays, or with Shift goes to the text's start or end.
        Place to = m_view.placeInRow(m_view.row(target), m_selection.desiredX());
        if (target == current)
            to = keep ? Place{rows < 0 ? 0 : size} : Place{m_selection.caret(), m_selection.atRowEnd()};
        moveCaret(to, keep);
    };
    // Left and Right without Shift end a selection at its edge.
    const auto charMove = [&](int step) -> Place {
        // With Shift the move goes from the caret whether or not there is a selection; without it
        // and with a selection, Left lands on the selection's start and Right on its end.
        if (hasSelection && !e->matches(QKeySequence::SelectNextChar) && !e->matches(QKeySequence::SelectPreviousChar))
            return {step < 0 ? m_selection.start() : m_selection.start() + m_selection.length(), false};
        return {std::clamp<qsizetype>(m_selection.caret() + step, 0, size), false};
    };
    // Pairs a plain move key with its selecting form and the place both go to, so one loop serves
    // all eight moves.
    struct Move {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey extend;
        std::function<Place()> to;
    };
    const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, [&] { return charMove(1); }},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, [&] { return charMove(-1); }},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord,
            [&] { return Place{nextWordStop(store(), m_selection.caret())}; }},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
            [&] { return Place{previousWordStop(store(), m_selection.caret())}; }},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine,
            [&] { return Place{m_view.row(m_view.caretRow()).start}; }},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine,
            [&] { return m_view.endOfRow(m_view.row(m_view.caretRow())); }},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, [] { return Place{0}; }},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, [&] { return Place{size}; }},
    };
    // The first entry whose plain or selecting key matches wins; the desired x is cleared because
    // only Up, Down and the page keys keep a column.
    for (const Move &m : moves) {
        if (e->matches(m.move) || e->matches(m.extend)) {
            const bool extend = e->matches(m.extend);
            m_selection.setDesiredX(-1);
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
        // The scroll bar is moved a page before the caret moves a page, so the view and the caret
        // move together; the slider clamps the value at the ends of its range.
        m_view.settleView(); // a page of rows, each where it will be drawn
        m_area.verticalScrollBar()->setValue(int(m_view.topRow() + m_view.visibleRows()));
        rowMove(m_view.visibleRows(), e->matches(QKeySequence::SelectNextPage));
        return true;
    }
    if (e->matches(QKeySequence::MoveToPreviousPage) || e->matches(QKeySequence::SelectPreviousPage)) {
        m_view.settleView(); // a page of rows, each where it will be drawn
        m_area.verticalScrollBar()->setValue(int(m_view.topRow() - m_view.visibleRows()));
        rowMove(-m_view.visibleRows(), e->matches(QKeySequence::SelectPreviousPage));
        return true;
    }
    // Each branch below counts as handled even when it changes nothing, such as Delete at the
    // text's end.
    if (e->matches(QKeySequence::Copy)) {
        m_host.copyToClipboard();
    } else if (e->matches(QKeySequence::Cut)) {
        m_host.cutToClipboard();
    } else if (e->matches(QKeySequence::Paste)) {
        runCommand([this] { raiseOnFailure(m_host.pasteFromClipboard()); });
    } else if (e->matches(QKeySequence::Undo)) {
        m_document.undo();
    } else if (e->matches(QKeySequence::Redo)) {
        m_document.redo();
    } else if (e->matches(QKeySequence::SelectAll)) {
        m_host.selectAll();
    } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
        // With a selection, every delete key removes the selection; without one, it removes from
        // the previous word stop up to the caret.
        hasSelection ? m_host.deleteSelection()
                     : deleteRange(previousWordStop(store(), m_selection.caret()), m_selection.caret(), Step::Erased);
    } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
        hasSelection ? m_host.deleteSelection()
                     : deleteRange(m_selection.caret(), nextWordStop(store(), m_selection.caret()), Step::Erased);
    } else if (e->matches(QKeySequence::Delete)) {
        // Without a selection this removes the one byte after the caret, clamped so it does
        // nothing at the end.
        hasSelection ? m_host.deleteSelection()
                     : deleteRange(m_selection.caret(), m_selection.caret() + 1, Step::Erased);
    } else if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier)) {
        // Reached only when no standard key above matched, and only with no modifier beyond Shift:
        // Ctrl+Backspace is handled earlier as DeleteStartOfWord on platforms that bind it, and
        // falls through otherwise.
        hasSelection ? m_host.deleteSelection()
                     : deleteRange(m_selection.caret() - 1, m_selection.caret(), Step::Erased);
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // A new line is a step of its own, as in the platform's controls.
        if (!m_document
                 .insert(m_selection.start(), m_selection.start() + m_selection.length(), QStringLiteral("\n"),
                     Step::Recorded, {})
                 .ok())
            QApplication::beep(); // past the most the text may hold
    } else {
        // Not a handled key: keyPress goes on to try the event's text as typing.
        return false;
    }
    return true;
}

void PaneInput::keyPress(QKeyEvent *e)
{
    // A reserved key that reached us anyway (its command disabled) does nothing here.
    if (isReserved(e)) {
        // Ignoring the event lets it travel on to the parent instead of being typed.
        e->ignore();
        return;
    }
    // The caret blink restarts on every key that is not reserved, so the caret stays visible while
    // keys are pressed.
    m_view.restartBlink();
    bool handled = true;
    // Short of memory a key changes nothing, and says so.
    runCommand([&] {
        if (handleStandardKey(e))
            return;
        const QString text = e->text();
        // A tab, a printable character, or anything from U+00A0 up (the non-breaking space
        // included) types, as long as Ctrl, Alt and Meta are all up; other keys leave handled
        // false and the event is ignored below.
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

void PaneInput::startSelecting(Unit unit, std::pair<qsizetype, qsizetype> first)
{
    // The unit and first range are kept for later drags, where first.first is the anchor and
    // first.second the caret.
    m_units.start(unit, first);
    m_dragging = true;
    m_host.select(first.first, first.second);
}

void PaneInput::extendSelection(const QPointF &point)
{
    const Place place = m_view.placeAt(point);
    // Character drags keep the anchor and move the caret, keeping whether the caret sits at a
    // wrapped row's end; word and line drags get both ends from m_units so the selection always
    // covers whole units from the first one to the point.
    if (m_units.unit() == Unit::Character) {
        m_host.select(m_selection.anchor(), place.pos);
        m_selection.setAtRowEnd(place.rowEnd);
    } else {
        const auto [anchor, caret] = m_units.unitsTo(store(), place.pos);
        m_host.select(anchor, caret);
    }
}

bool PaneInput::onSelection(const QPointF &point) const
{
    // An empty selection holds no character, so no press can start a drag-out.
    if (m_selection.anchor() == m_selection.caret())
        return false;
    // The character whose box holds the point, a selected break's box included.
    qsizetype at = m_view.positionAt(point);
    // positionAt may answer the boundary after the character under the point; when the point lies
    // left of that boundary's box the character is the one before it. The box test below then
    // excludes points past a row's end.
    if (at > 0 && point.x() < m_view.characterRect(at).left())
        --at;
    return at >= m_selection.start() && at < m_selection.start() + m_selection.length()
        && m_view.characterRect(at).contains(point);
}

void PaneInput::mousePress(QMouseEvent *e)
{
    // A pending composition is committed first, so the click works on the text with it in.
    commitPreedit();
    const qsizetype at = m_view.positionAt(e->position());
    // The middle-button paste goes where the click is, not at the caret, and leaves the selection
    // as it was.
    if (e->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        // Pastes the primary selection where it is clicked, as every X11 program does.
        // Text the file cannot hold beeps: no box for a click.
        const QString primary = QApplication::clipboard()->text(QClipboard::Selection);
        runCommand([&] {
            if (!primary.isEmpty() && !m_document.insert(at, at, primary, Step::Recorded, QString()).ok())
                QApplication::beep();
        });
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A third click counts only within the double-click interval of the last click and within the
    // drag distance of the double-click point; m_lastClickTime and m_doubleClickPoint are set by
    // mouseDoubleClick.
    const bool quick = now - m_lastClickTime < QGuiApplication::styleHints()->mouseDoubleClickInterval();
    m_lastClickTime = now;
    const bool near
        = (e->position().toPoint() - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance();
    if (m_clicks == 2 && quick && near) {
        // A third click on the same spot selects the line.
        m_clicks = 3;
        startSelecting(Unit::Line, lineAround(store(), at));
        m_host.setPrimarySelection();
        return;
    }
    m_clicks = 1;
    const bool extend = e->modifiers() & Qt::ShiftModifier;
    // A press on the selection waits: moving far enough drags the selection out, and a release
    // without moving collapses it to a caret there.
    if (!extend && onSelection(e->position())) {
        m_mightDragOut = true;
        m_pressPoint = e->position().toPoint();
        return;
    }
    const Place place = m_view.placeAt(e->position());
    if (extend && m_units.unit() != Unit::Character) {
        // After a double or triple click, Shift+click extends by words or lines.
        const auto [anchor, caret] = m_units.unitsTo(store(), place.pos);
        m_dragging = true;
        m_host.select(anchor, caret);
    } else {
        // Shift keeps the old anchor, so Shift+click extends by characters from it; otherwise the
        // anchor and caret both start at the point.
        startSelecting(Unit::Character, {extend ? m_selection.anchor() : place.pos, place.pos});
        m_selection.setAtRowEnd(place.rowEnd);
    }
    m_view.ensureCursorVisible();
}

void PaneInput::mouseDoubleClick(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // The click count, time and point set here are what mousePress checks to turn the next press
    // into a triple click.
    m_clicks = 2;
    m_lastClickTime = QDateTime::currentMSecsSinceEpoch();
    m_doubleClickPoint = e->position().toPoint();
    // Any drag-out the first press started is called off, so the double click selects a word
    // instead.
    m_mightDragOut = false;
    // The character under the point picks the word, not the nearest boundary between two
    // characters.
    startSelecting(Unit::Word, wordAround(store(), m_view.characterAt(e->position())));
    m_host.setPrimarySelection();
}

void PaneInput::mouseMove(QMouseEvent *e)
{
    if (!(e->buttons() & Qt::LeftButton))
        return;
    if (m_mightDragOut) {
        // The selection is dragged out only once the pointer has moved the platform's drag
        // distance from the press; before that, moves do nothing.
        if ((e->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
            dragSelectionOut();
        return;
    }
    if (!m_dragging)
        return;
    m_dragPoint = e->position().toPoint();
    extendSelection(e->position());
    // The auto-scroll timer runs every 50 ms while the pointer is outside the viewport and stops
    // once it comes back in.
    if (m_area.viewport()->rect().contains(m_dragPoint))
        m_autoScroll.stop();
    else if (!m_autoScroll.isActive())
        m_autoScroll.start(50, this);
}

void PaneInput::timerEvent(QTimerEvent *e)
{
    // Timers other than auto-scroll go on to QObject's handler.
    if (e->timerId() != m_autoScroll.timerId()) {
        QObject::timerEvent(e);
        return;
    }
    // Dragging past an edge scrolls on, selecting as it goes.
    const QPoint at = m_dragPoint;
    // One single step per tick, on each axis where the point lies past an edge; a point inside on
    // both axes scrolls nothing.
    if (at.y() < 0)
        m_area.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (at.y() > m_area.viewport()->height())
        m_area.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (at.x() < 0)
        m_area.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (at.x() > m_area.viewport()->width())
        m_area.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The selection is extended to the same point again, because the text under it moved with the
    // scroll.
    extendSelection(at);
}

void PaneInput::mouseRelease(QMouseEvent *e)
{
    // A press on the selection that never became a drag is a plain click: the caret goes to the
    // release point.
    if (m_mightDragOut) {
        // Pressed on the selection and let go without dragging: a plain click.
        const qsizetype at = m_view.positionAt(e->position());
        m_host.select(at, at);
        m_view.ensureCursorVisible();
    }
    // The primary selection is set once, at the end of a drag, not at every move.
    if (m_dragging)
        m_host.setPrimarySelection();
    m_mightDragOut = false;
    m_dragging = false;
    m_autoScroll.stop();
}

// --- drag and drop ----------------------------------------------------------

void PaneInput::dragSelectionOut()
{
    // Cleared first so moves during the drag's own event loop cannot start another drag.
    m_mightDragOut = false;
    // The range is taken before exec, because a drop back into this pane runs while exec is still
    // going.
    const qsizetype from = m_selection.start();
    const qsizetype to = from + m_selection.length();
    auto *data = new QMimeData;
    data->setText(selectedText());
    QPointer<QDrag> drag = new QDrag(&m_area);
    drag->setMimeData(data);
    m_droppedHere = false;
    // exec runs its own event loop, during which the pane may be destroyed; nothing of it is
    // touched afterwards if so.
    QPointer<QAbstractScrollArea> alive(&m_area);
    // Both copy and move are offered, with move as the default action.
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (!alive)
        return;
    // A drop here has done its own move; a move to elsewhere takes the text from here.
    if (action == Qt::MoveAction && !m_droppedHere)
        deleteRange(from, to, Step::Recorded);
    // Reset so the next drag starts with no drop-here recorded.
    m_droppedHere = false;
}

void PaneInput::dragEnter(QDragEnterEvent *e)
{
    // Only drags that carry text are taken.
    if (e->mimeData()->hasText())
        e->acceptProposedAction();
}

void PaneInput::dragMove(QDragMoveEvent *e)
{
    if (!e->mimeData()->hasText())
        return;
    e->acceptProposedAction();
    const qsizetype at = m_view.positionAt(e->position());
    // The viewport is repainted only when the drop caret moves to another position, not on every
    // move event.
    if (at != m_dropCaret) {
        m_dropCaret = at;
        m_area.viewport()->update();
    }
}

void PaneInput::dragLeave(QDragLeaveEvent *)
{
    // A negative drop caret hides it.
    m_dropCaret = -1;
    m_area.viewport()->update();
}

void PaneInput::drop(QDropEvent *e)
{
    m_dropCaret = -1;
    m_area.viewport()->update();
    const qsizetype at = m_view.positionAt(e->position());
    e->acceptProposedAction();
    // A drop of this pane's own drag sets m_droppedHere so dragSelectionOut does not delete the
    // source again; whether it copies or moves follows the drop's action.
    if (e->source() == &m_area) {
        // Our own selection: its text is already the file's, nothing to refuse.
        m_droppedHere = true;
        const bool copy = e->dropAction() == Qt::CopyAction;
        runCommand([&] { raiseOnFailure(m_host.dropSelection(at, copy)); });
        return;
    }
    const QString text = e->mimeData()->text();
    // Text from elsewhere is inserted at the drop position, and a failure is raised inside
    // runCommand.
    runCommand([&] { raiseOnFailure(m_host.dropText(text, at)); });
}

void PaneInput::paintOver(QPainter &p) const
{
    // The pre-edit is painted last, so it lies over the drop caret.
    paintDropCaret(p);
    paintPreedit(p);
}

void PaneInput::paintDropCaret(QPainter &p) const
{
    // A negative drop caret means no drag is over the pane.
    if (m_dropCaret < 0)
        return;
    const QRectF at = m_view.characterRect(m_dropCaret);
    // A one-pixel line in the text colour at the left edge of the drop position's box.
    p.fillRect(QRectF(at.left(), at.top(), 1, at.height()), m_area.palette().color(QPalette::Text));
}

// --- input methods ----------------------------------------------------------

void PaneInput::inputMethod(QInputMethodEvent *e)
{
    // The event is accepted before any change, so failure inside runCommand does not send it
    // elsewhere.
    e->accept();
    runCommand([&] { takeInput(e); });
}

void PaneInput::takeInput(QInputMethodEvent *e)
{
    // Replacing means the input method names a range around the caret; committing means there is
    // text to put in, or a range to replace even with nothing.
    const bool replacing = e->replacementStart() != 0 || e->replacementLength() > 0;
    const bool committing = !e->commitString().isEmpty() || e->replacementLength() > 0;
    const bool startsComposing = !e->preeditString().isEmpty() && m_preedit.text.isEmpty();
    // Input replaces a selection as typing does; composing takes it away at once.
    if (m_selection.anchor() != m_selection.caret() && (startsComposing || replacing))
        deleteRange(m_selection.start(), m_selection.start() + m_selection.length(), Step::Recorded);
    // A selection goes away before a composition starts or a range is replaced; plain commits
    // replace it through the insert below instead.
    if (committing) {
        // A replaced range is relative to the caret, which keeps its place in the text around it.
        const qsizetype caret = m_selection.caret();
        const qsizetype size = store().size();
        // The replacement range is relative to the caret and clamped to the text: caret 10,
        // replacementStart -2, length 2 gives [8, 10).
        const qsizetype start
            = replacing ? std::clamp<qsizetype>(caret + e->replacementStart(), 0, size) : m_selection.start();
        const qsizetype end = replacing ? std::clamp<qsizetype>(start + e->replacementLength(), start, size)
                                        : m_selection.start() + m_selection.length();
        if (!m_document.insert(start, end, e->commitString(), Step::Typed, QString()).ok()) {
            QApplication::beep(); // a character the text cannot hold: not a box per key press
        } else if (replacing && (caret < start || caret >= end)) {
            const qsizetype kept = caret < start ? caret : caret + store().size() - size;
            m_host.select(kept, kept);
        }
    }
    // The pre-edit's cursor defaults to the end of its text and is shown until a Cursor attribute
    // says otherwise.
    m_preedit = Preedit{e->preeditString(), int(e->preeditString().size()), true, {}};
    for (const QInputMethodEvent::Attribute &a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            // The attribute's start is clamped into the pre-edit, and a zero length hides the
            // cursor.
            m_preedit.cursor = std::clamp(a.start, 0, int(m_preedit.text.size()));
            m_preedit.cursorShown = a.length != 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            m_preedit.formats << a;
        }
    }
    // The pane scrolls to the pre-edit before the repaint, and the Host hears the pre-edit moved.
    showPreedit();
    m_area.viewport()->update();
    m_host.preeditMoved();
}

void PaneInput::commitPreedit()
{
    // With no composition there is nothing to commit, and the input method is not asked.
    if (m_preedit.text.isEmpty())
        return;
    QGuiApplication::inputMethod()->commit();
    // The pre-edit is cleared and the extra room made for it is handed back to the view.
    m_preedit = {};
    m_view.setPreeditReach(0, 0);
    m_area.viewport()->update();
}

PaneInput::Composed PaneInput::compose() const
{
    Composed composed;
    const QString &text = m_preedit.text;
    const qsizetype caret = m_selection.caret();
    const qsizetype caretRow = m_view.caretRow();
    const TextLayout::Row first = m_view.row(caretRow);
    // Without word wrap the pre-edit stays on the caret's row as one run at the caret's x, and the
    // text resumes at the next row.
    if (!m_view.layout().wordWrap()) {
        composed.rows.push_back({{true, 0, text.size(), m_view.xOf(first, caret)}});
        composed.next = caretRow + 1;
        return composed;
    }
    // Each of the pre-edit's characters measured where it stands in it.
    const QFontMetricsF fm(m_area.font(), m_area.viewport());
    // preX[i] is the width of the pre-edit's first i characters measured as one string, so a
    // character's width is the difference of two prefixes and takes kerning into account.
    std::vector<qreal> preX(size_t(text.size()) + 1);
    for (int i = 1; i <= text.size(); ++i)
        preX[size_t(i)] = fm.horizontalAdvance(text.left(i));
    // The line from the caret's row on, the pre-edit in it: [0, before) is
    // text from the row's start, then the pre-edit, then the line's rest.
    const Metrics &metrics = m_view.metrics();
    const qsizetype lineStart = store().lineStart(store().lineOf(caret));
    const qsizetype lineEnd = store().lineEnd(store().lineOf(caret));
    // Virtual positions: [0, before) is text from the row's start to the caret, [before, after)
    // the pre-edit, then the line's rest. With the row at 100, the caret at 104 and a pre-edit of
    // two characters, before is 4, after is 6, and position 6 maps back to text 104.
    const qsizetype before = caret - first.start;
    const qsizetype after = before + text.size();
    const qsizetype length = after + lineEnd - caret;
    const auto textAt = [&](qsizetype v) { return first.start + v - (v >= after ? text.size() : 0); };
    const auto isPreedit = [&](qsizetype v) { return v >= before && v < after; };
    // Where the character after `x` starts.
    const auto next = [&](qsizetype v, qreal x) {
        return isPreedit(v) ? x + preX[size_t(v - before + 1)] - preX[size_t(v - before)]
                            : metrics.next(x, static_cast<unsigned char>(store().at(textAt(v))));
    };
    const auto blank = [&](qsizetype v) {
        return isPreedit(v) ? text.at(v - before) == QLatin1Char(' ') : store().at(textAt(v)) == ' ';
    };
    const auto tab = [&](qsizetype v) { return !isPreedit(v) && store().at(textAt(v)) == '\t'; };
    // Broken as every row is: at the last blank that fits, blanks hanging past
    // the edge, those that indent the line no place to break, and a word
    // longer than a row where the row ends.
    const qreal width = m_view.rowWidth();
    const qsizetype most = m_view.visibleRows() + 1;
    // The loop makes at least one row, which is an empty line's one row.
    for (qsizetype start = 0; start < length || composed.rows.empty();) {
        qsizetype lastBreak = -1;
        // Only the line's first row can have an indent, and only when the caret's row starts the
        // line; its leading blanks and tabs are never break points.
        bool indent = start == 0 && first.start == lineStart;
        qreal x = 0;
        qsizetype end = length;
        for (qsizetype v = start; v < length; ++v) {
            if (blank(v) || tab(v)) {
                x = next(v, x);
                indent = indent && !tab(v);
                if (!indent)
                    lastBreak = v + 1;
                continue;
            }
            indent = false;
            const qreal reach = next(v, x);
            // The first character of a row always goes in, even when it is too wide, so every row
            // moves start on and the loop ends.
            if (reach <= width || v == start) {
                x = reach;
                continue;
            }
            // A row ends after the last blank that fits, or with no break point before the
            // character that does not fit.
            end = lastBreak > start ? lastBreak : v;
            break;
        }
        // The row's runs, each from where the one before it ends.
        std::vector<Composed::Run> runs;
        x = 0;
        for (qsizetype v = start; v < end;) {
            const bool pre = isPreedit(v);
            // Runs are split at before and after, so each run is wholly text or wholly pre-edit,
            // with its x from the row's start.
            const qsizetype runEnd = pre ? std::min(end, after) : (v < before ? std::min(end, before) : end);
            runs.push_back(pre ? Composed::Run{true, v - before, runEnd - before, x}
                               : Composed::Run{false, textAt(v), textAt(v) + runEnd - v, x});
            for (; v < runEnd; ++v)
                x = next(v, x);
        }
        if (runs.empty()) // an empty line's one row, or the caret at a row's start
            runs.push_back({false, first.start, first.start, 0});
        composed.rows.push_back(std::move(runs));
        start = end;
        // Once past the pre-edit, composing stops at the line's end, with next the row after the
        // line's last, or where a composed row starts at a text row's start, with next that row.
        if (start >= after) {
            // Past the pre-edit: once a row starts where one of the text's
            // does, the text's rows follow as they are.
            const qsizetype at = textAt(start);
            if (start >= length) {
                composed.next = m_view.rowOfPosition(lineEnd) + 1;
                break;
            }
            const qsizetype row = m_view.rowOfPosition(at);
            if (m_view.row(row).start == at) {
                composed.next = row;
                break;
            }
        }
        // Rows beyond visibleRows + 1 cannot show, so composing stops there without setting next.
        if (qsizetype(composed.rows.size()) > most)
            break;
    }
    return composed;
}

std::vector<PaneInput::PreeditPiece> PaneInput::preeditPieces(const Composed &composed) const
{
    // The caret's row's left end and top, in viewport places.
    const QRectF caret = m_view.characterRect(m_selection.caret());
    // The caret's viewport x less its x within its row gives the row's left edge in the viewport.
    const qreal left = caret.left() - m_view.xOf(m_view.row(m_view.caretRow()), m_selection.caret());
    std::vector<PreeditPiece> pieces;
    for (qsizetype row = 0; row < qsizetype(composed.rows.size()); ++row) {
        for (const Composed::Run &run : composed.rows[size_t(row)]) {
            if (run.preedit)
                pieces.push_back({int(run.from), int(run.to),
                    QPointF(left + run.x, caret.top() + qreal(row) * caret.height()), row});
        }
    }
    // With no pre-edit run at all, the one empty piece marks where the pre-edit would start.
    if (pieces.empty()) // an empty pre-edit: where it would start
        pieces.push_back({0, 0, caret.topLeft(), 0});
    return pieces;
}

QPointF PaneInput::preeditPoint(int index) const
{
    const QFontMetricsF fm(m_area.font(), m_area.viewport());
    const std::vector<PreeditPiece> pieces = preeditPieces();
    for (const PreeditPiece &piece : pieces) {
        // The first piece whose end reaches the index, or else the last piece; x goes on by the
        // width of the pre-edit's text from the piece's start to the index.
        if (index <= piece.end || &piece == &pieces.back())
            return piece.at + QPointF(fm.horizontalAdvance(m_preedit.text.mid(piece.start, index - piece.start)), 0);
    }
    return pieces.back().at;
}

void PaneInput::showPreedit()
{
    // With no pre-edit the view gives back any extra rows and width made for one.
    if (m_preedit.text.isEmpty()) {
        m_view.setPreeditReach(0, 0);
        return;
    }
    const Composed composed = compose();
    const qsizetype caretRow = m_view.caretRow();
    const qsizetype rows = qsizetype(composed.rows.size());
    // The rows the pre-edit adds below the text's last one.
    const qsizetype added = rows - (composed.next - caretRow);
    const qsizetype below = std::max<qsizetype>(0, caretRow + rows - m_view.rowCount());
    const QFontMetricsF fm(m_area.font(), m_area.viewport());
    qreal wider = 0;
    // Without word wrap the extra width is how far the caret's row with the pre-edit in it passes
    // the widest line, never less than zero.
    if (!m_view.layout().wordWrap()) {
        const TextLayout::Row r = m_view.row(caretRow);
        wider = std::max<qreal>(
            0, m_view.xOf(r, r.end) + fm.horizontalAdvance(m_preedit.text) - m_view.layout().widest());
    }
    // When next is negative the extra rows are those the composed rows reach past the text's last
    // row.
    m_view.setPreeditReach(composed.next >= 0 ? std::max<qsizetype>(0, added) : below, wider);
    qsizetype cursorRow = 0;
    qreal cursorX = 0;
    for (const PreeditPiece &piece : preeditPieces(composed)) {
        if (m_preedit.cursor >= piece.start && m_preedit.cursor <= piece.end) {
            cursorRow = piece.row;
            cursorX = fm.horizontalAdvance(m_preedit.text.left(m_preedit.cursor));
            break;
        }
    }
    // The view is scrolled to the pre-edit's own cursor: its row, and, without word wrap only, its
    // x.
    m_view.ensureCursorVisible(cursorRow, m_view.layout().wordWrap() ? 0 : cursorX);
}

void PaneInput::paintRowRestFrom(QPainter &p, qreal x, qreal top) const
{
    // Only as far as the right edge: a row may be a whole huge line.
    const TextLayout::Row r = m_view.row(m_view.caretRow());
    const qreal rowLeft = m_view.characterRect(m_selection.caret()).left() - m_view.xOf(r, m_selection.caret());
    // x is taken back into the row's places so tabs after the caret still land on the row's tab
    // stops.
    qreal at = x - rowLeft; // in the row's own places, which tab stops count from
    std::string rest;
    std::vector<qreal> xs;
    // The walk stops at the viewport's right edge: the callback's result says whether it is still
    // short of it.
    store().forEachPiece(m_selection.caret(), r.end - m_selection.caret(), [&](const char *data, qsizetype size) {
        for (qsizetype i = 0; i < size && rowLeft + at < m_area.viewport()->width(); ++i) {
            xs.push_back(at);
            rest.push_back(data[i]);
            at = m_view.metrics().next(at, static_cast<unsigned char>(data[i]));
        }
        return rowLeft + at < m_area.viewport()->width();
    });
    // xs holds one more value than rest, the end of the last character, as positions() does.
    xs.push_back(at);
    p.setPen(m_area.palette().color(QPalette::Text));
    drawRow(p, m_view.metrics(), QPointF(rowLeft, top), rest, xs);
}

void PaneInput::paintPreedit(QPainter &p) const
{
    if (m_preedit.text.isEmpty())
        return;
    // Not part of the text until committed: drawn over the rows as the text
    // would show with it in.
    const QFontMetricsF fm(m_area.font(), m_area.viewport());
    const QRectF caret = m_view.characterRect(m_selection.caret());
    const QColor ink = m_area.palette().color(QPalette::Text);
    const QString &text = m_preedit.text;
    const Composed composed = compose();
    const std::vector<PreeditPiece> pieces = preeditPieces(composed);
    const qreal width = m_area.viewport()->width();
    const qreal height = m_area.viewport()->height();
    // Without word wrap the row is blanked from the pre-edit's start to the right edge, then the
    // row's rest is drawn again from the pre-edit's end.
    if (!m_view.layout().wordWrap()) {
        const PreeditPiece &piece = pieces.front();
        p.fillRect(QRectF(piece.at.x(), piece.at.y(), width - piece.at.x(), caret.height()),
            m_area.palette().brush(QPalette::Base));
        const QPointF end = preeditPoint(int(text.size()));
        paintRowRestFrom(p, end.x(), end.y());
    } else {
        const qsizetype caretRow = m_view.caretRow();
        const qreal left = caret.left() - m_view.xOf(m_view.row(caretRow), m_selection.caret());
        // With word wrap everything from the caret's row down is blanked, and the composed rows'
        // text runs are drawn in its place.
        p.fillRect(QRectF(0, caret.top(), width, height - caret.top()), m_area.palette().brush(QPalette::Base));
        p.setPen(ink);
        for (size_t row = 0; row < composed.rows.size(); ++row) {
            for (const Composed::Run &run : composed.rows[row]) {
                if (run.preedit || run.to == run.from)
                    continue;
                const std::string bytes = store().text(run.from, run.to - run.from);
                drawRow(p, m_view.metrics(), QPointF(left, caret.top() + qreal(row) * caret.height()), bytes,
                    m_view.metrics().positions(bytes, run.x));
            }
        }
        // The text's rows after them, moved down.
        if (composed.next >= 0 && composed.next < m_view.rowCount()) {
            // drawn is where text row next normally starts, and moved is how far it goes down.
            // Caret top 100, row height 20, caret row 5, next 7 and three rows give drawn 140 and
            // moved 20.
            const qreal drawn = caret.top() + qreal(composed.next - caretRow) * caret.height();
            const qreal moved = caret.top() + qreal(composed.rows.size()) * caret.height() - drawn;
            const int top = int(std::ceil(drawn));
            const int bottom = int(std::ceil(height - moved));
            if (bottom > top) {
                p.save();
                p.translate(0, moved);
                // The clip is given before the shift, so rows from drawn to height - moved land
                // from drawn + moved to the bottom.
                m_view.paintRows(p, QRect(0, top, int(width), bottom - top));
                p.restore();
            }
        }
    }

    // Each part in its own format; without any, the whole pre-edit is underlined.
    struct Part {
        int start;
        int length;
        QTextCharFormat format;
    };
    QList<Part> parts;
    for (const QInputMethodEvent::Attribute &a : m_preedit.formats) {
        // Attributes are clamped into the pre-edit so a range past its end is cut short.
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
        const QPointF baseline(piece.at.x(), piece.at.y() + m_view.metrics().ascent());
        const auto xOfIndex = [&](int i) {
            return piece.at.x() + fm.horizontalAdvance(shown.left(std::clamp(i - piece.start, 0, int(shown.size()))));
        };
        p.setPen(ink);
        p.drawText(baseline, shown);
        // Each part is a band cut to this piece; a part outside the piece has no width and is
        // skipped.
        for (const Part &part : parts) {
            const QRectF band(xOfIndex(part.start), piece.at.y(),
                xOfIndex(part.start + part.length) - xOfIndex(part.start), caret.height());
            if (band.width() <= 0)
                continue;
            if (part.format.background().style() != Qt::NoBrush)
                p.fillRect(band, part.format.background());
            // The text is drawn again clipped to the band after the background fill, so the fill
            // does not hide it.
            if (part.format.foreground().style() != Qt::NoBrush || part.format.background().style() != Qt::NoBrush) {
                p.setPen(part.format.foreground().style() != Qt::NoBrush ? part.format.foreground().color() : ink);
                p.save();
                p.setClipRect(band);
                p.drawText(baseline, shown);
                p.restore();
            }
            if (part.format.underlineStyle() != QTextCharFormat::NoUnderline || part.format.fontUnderline()) {
                const QColor line = part.format.underlineColor().isValid() ? part.format.underlineColor() : ink;
                // The underline sits at least one pixel below the baseline and is at least one
                // pixel thick.
                const qreal y = baseline.y() + std::max<qreal>(1, fm.underlinePos());
                p.fillRect(QRectF(band.left(), y, band.width(), std::max<qreal>(1, fm.lineWidth())), line);
            }
        }
    }
    // The pre-edit cursor shows only while the pane has focus and the input method asked for it.
    if (m_preedit.cursorShown && m_area.hasFocus()) {
        const QPointF at = preeditPoint(m_preedit.cursor);
        p.fillRect(QRectF(at.x(), at.y(), 1, caret.height()), ink);
    }
    p.restore();
}

std::optional<QVariant> PaneInput::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Positions are answered relative to the start of the caret's line, since that line is the
    // surrounding text.
    const qsizetype line = store().lineOf(m_selection.caret());
    const qsizetype lineStart = store().lineStart(line);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        // At the pre-edit's own cursor, so the candidate window sits by it.
        const QRectF caret = m_view.characterRect(m_selection.caret());
        const QPointF at = m_preedit.text.isEmpty() ? caret.topLeft() : preeditPoint(m_preedit.cursor);
        // In the pane's own places, as for any widget: the viewport sits inside its frame.
        return QRectF(at.x(), at.y(), 1, caret.height()).translated(m_area.viewport()->pos()).toAlignedRect();
    }
    case Qt::ImFont:
        return m_area.font();
    case Qt::ImCursorPosition:
        return int(m_selection.caret() - lineStart);
    case Qt::ImAnchorPosition:
        // Clamped into the line and the selection: an anchor on an earlier line answers 0, the
        // line's start.
        return int(std::clamp(
            m_selection.anchor() - lineStart, qsizetype(0), m_selection.caret() - lineStart + m_selection.length()));
    case Qt::ImSurroundingText: {
        const qsizetype end = store().lineEnd(line);
        return Cp1252::decode(store().text(lineStart, end - lineStart));
    }
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return std::nullopt;
    }
}
