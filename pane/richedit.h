#pragma once

#include "files/filesystem.h"
#include "files/result.h"
#include "pane/textlayout.h"
#include "platform/printing.h"
#include "text/editlog.h"
#include "text/textstore.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QList>
#include <QPointer>

#include <utility>
#include <vector>

class QMenu;
class QPainter;

// The document pane: the text in a TextStore (one byte per Windows-1252
// character, '\n' breaks), drawn row by row, only the rows on screen.
// Positions are 0-based and a line break is one position everywhere.
//
// The public operations are the program's door to its text (richedit.cpp):
// nothing above the pane reaches the store or the rows another way. The
// view lays the text out through TextLayout and paints what is on screen
// (richeditview.cpp); keys, mouse, drag and input methods come in through
// richedit_input.cpp; a screen reader reads through RichEditAccessible.
class RichEdit : public QAbstractScrollArea {
    Q_OBJECT
public:
    // `font`, when given, is the pane's from the start.
    explicit RichEdit(QWidget *parent = nullptr, const QFont *font = nullptr);
    ~RichEdit() override;

    // Exact text: line breaks read back as '\n', nothing else is changed.
    QString text() const;
    // Characters Windows-1252 lacks become '?' here; every editing path (keys,
    // paste, drop, input methods, screen readers) refuses them instead.
    void setText(const QString &text);
    qsizetype textLength() const { return m_store.size(); }
    bool isEmpty() const { return m_store.isEmpty(); }
    const TextStore &store() const { return m_store; }

    int selStart() const;
    // -1 leaves nothing selected, also after a following setSelLength().
    void setSelStart(int start);
    int selLength() const;
    void setSelLength(int length);
    QString selText() const;
    void selectAll();

    // Not recorded for Undo (the undo history is dropped). Refuses, naming it,
    // a character Windows-1252 lacks: nothing is inserted then.
    Status replaceSelection(const QString &text);
    // Case-insensitive; the whole occurrence must lie in [start, start + length).
    // Returns its index or -1.
    int findText(const QString &text, int start, int length) const;

    // Windows-1252 text files; on failure the text (or the file) is left as it was.
    // `stamp` gets what the file was once read or written.
    Status loadFromFile(const QString &path, FileSystem::FileStamp *stamp = nullptr);
    Status saveToFile(const QString &path, FileSystem::FileStamp *stamp = nullptr) const;

    // Each either happens whole or throws std::bad_alloc having changed nothing.
    void undo();
    void redo();
    void clearSelection();
    void cutToClipboard();
    void copyToClipboard();
    // Refuses, naming it, text with a character Windows-1252 lacks: nothing is
    // inserted. Throws std::bad_alloc, having changed nothing, when memory runs out.
    Status pasteFromClipboard();
    // The same for text dropped at `pos`.
    Status dropText(const QString &text, qsizetype pos);
    // The selected text dragged to `pos` within the pane: moved (one Undo step
    // restores both places) or copied. Dropped onto the selection itself it
    // stays where it is, and only the caret goes to `pos`.
    Status dropSelection(qsizetype pos, bool copy);

    bool wordWrap() const { return m_layout.wordWrap(); }
    // Whether every row is laid out (the rest is laid out while the user does nothing).
    bool laidOut() const { return m_layout.settledAll(); }
    void setWordWrap(bool on);
    void setFontColor(const QColor &color);
    // The text as it is now, laid out for printing in the pane's font and colour.
    PagePainter printout() const;
    void setFontPixelHeight(int pixels);
    void setFontStyle(bool bold, bool italic, bool underline, bool strikeOut);
    void ensureCursorVisible();

    void setPopupMenu(QMenu *menu) { m_popupMenu = menu; }
    // Keys that belong to the main menu: the editor lets them pass.
    void setReservedKeys(const QList<QKeySequence> &keys) { m_reservedKeys = keys; }

    // For the view's helpers and the accessibility interface.
    qsizetype caret() const { return m_caret; }
    qsizetype anchor() const { return m_anchor; }
    void select(qsizetype anchor, qsizetype caret);
    QRectF characterRect(qsizetype pos) const;
    // The caret position nearest the point.
    qsizetype positionAt(const QPointF &point) const;
    // The character whose box holds the point; past a line's end, its break
    // (or the text's end).
    qsizetype characterAt(const QPointF &point) const;
    // The row on screen holding `pos`: [start, end), end before a line break
    // (a wrapped row's end is where the next row starts, and belongs to it).
    std::pair<qsizetype, qsizetype> rowSpan(qsizetype pos) const;
    // Positions outside the text are brought inside it. Refuses, naming it, a
    // character Windows-1252 lacks: nothing is inserted then.
    Status replaceRange(qsizetype start, qsizetype end, const QString &text, bool recorded);
    // Where each row starts, top to bottom (walks every row: for checks).
    QList<qsizetype> rowStarts() const;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void changeEvent(QEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    using Row = TextLayout::Row;
    // A caret place. Where a line wraps, the end of one row and the start of
    // the next are the same position: `rowEnd` says the caret stands at the
    // end of the upper row.
    struct Place {
        qsizetype pos = 0;
        bool rowEnd = false;
    };
    // A whole new text: caret at the start, no history, the view at the top.
    void takeText(TextStore &&text);
    // After an edit, an undo or a redo: rows, screen readers, and the caret
    // after what it put in. Cannot fail: short of memory, rows wait.
    void showEdit(const EditLog::Change &edit) noexcept;
    // How an edit goes into the history: not at all (and the history is
    // dropped), as a step of its own, joined to typing just before, or
    // (Erased: Backspace and Delete) joined to a run of the same just before.
    enum class Step { Unrecorded, Recorded, Typed, Erased };
    // Every edit of the text comes here, or through undo() and redo(). It
    // happens whole, or throws std::bad_alloc having changed nothing.
    // Refuses, saying why, an edit that would pass the most the text may hold.
    Status applyEdit(qsizetype start, qsizetype end, std::string bytes, Step step);
    // Whether [start, end) is already `bytes`.
    bool holds(qsizetype start, qsizetype end, std::string_view bytes) const;
    // Inserts `text` unless it holds a character Windows-1252 lacks; the
    // refusal names it after `refused`.
    Status insertHoldable(qsizetype start, qsizetype end, const QString &text, Step step, const QString &refused);
    bool isReserved(const QKeyEvent *e) const;
    bool handleStandardKey(QKeyEvent *e);
    void moveCaret(Place to, bool keepAnchor);
    // The row the caret is drawn on, and where keys move it from.
    qsizetype caretRow() const;
    // The row of `pos` as it is drawn: the caret's own when it stands there.
    qsizetype rowShowing(qsizetype pos) const;
    Place placeInRow(const Row &r, qreal x) const;
    Place placeAt(const QPointF &point) const;
    qsizetype rowAt(const QPointF &point) const;
    // Where End goes: before the space a wrapped row hangs past the edge.
    Place endOfRow(const Row &r) const;
    // Inserts typed text; a character Windows-1252 lacks makes a beep instead.
    void typeText(const QString &text);
    void deleteRange(qsizetype start, qsizetype end, Step step);
    // Rows and scroll ranges after `removed` at `start` became `inserted`.
    void edited(qsizetype start, std::string_view removed, std::string_view inserted) noexcept;
    void paintRows(QPaintEvent *event) const;
    void resized();

    // The whole text laid out anew for the pane's font, width and wrap.
    void relayout();
    const Metrics &metrics() const { return m_layout.metrics(); }
    qsizetype rowCount() const { return m_layout.rowCount(); }
    qsizetype rowOfPosition(qsizetype pos) const { return m_layout.rowOfPosition(pos); }
    Row row(qsizetype index) const { return m_layout.row(index); }
    qreal xOf(const Row &r, qsizetype pos) const { return m_layout.xOf(r, pos); }
    std::pair<qsizetype, qreal> columnAt(const Row &r, qreal x, std::pair<qsizetype, qreal> from = {-1, 0}) const
    {
        return m_layout.columnAt(r, x, from);
    }
    int visibleRows() const;
    void updateScrollBars();
    // The row at the top of the view. Lines laid out since the view last
    // followed it may have moved it: it is found again by its position.
    qsizetype topRow() const;
    // Puts the scroll bar at the top row once lines laid out moved it.
    void followTop();
    // Remembers where the view's top row starts, once it moved.
    void noteTop();
    // Settles the rows on screen and a screen's worth either side, and
    // follows the top row.
    void settleView();
    // The same rows settled for a question, the bars left as they are.
    void settleNearTop() const;
    // Lays out the lines not yet laid out, a stretch at a time while the user does nothing.
    void startSettling();
    qsizetype previousWordStop(qsizetype pos) const;
    qsizetype nextWordStop(qsizetype pos) const;
    void restartBlink();
    // Offers the selection to other programs as X11's primary selection.
    void setPrimarySelection();
    // Before the text changes: what the primary selection offers stays as it was.
    void keepPrimarySelection();

    // Mouse selection: the word or line first clicked stays selected while
    // the drag extends by whole words or lines.
    enum class Unit { Character, Word, Line };
    std::pair<qsizetype, qsizetype> wordAround(qsizetype pos) const;
    std::pair<qsizetype, qsizetype> lineAround(qsizetype pos) const;
    void startSelecting(Unit unit, std::pair<qsizetype, qsizetype> first);
    void extendSelection(const QPointF &point);
    bool onSelection(const QPointF &point) const;
    void dragSelectionOut();
    // What the pane draws over the text: the drop caret and an input method's pre-edit.
    void paintDropCaret(QPainter &p) const;
    void paintPreedit(QPainter &p) const;
    // The caret's row from the caret on, its left end at `x` (viewport places).
    void paintRowRestFrom(QPainter &p, qreal x, qreal top) const;
    void takeInput(QInputMethodEvent *e);
    // Asks the input method to commit its pre-edit; whatever it keeps is dropped.
    void commitPreedit();
    // Where the pre-edit is drawn: pieces of it, each [start, end) from `at`
    // (the top left of its first character, viewport places).
    struct PreeditPiece {
        int start;
        int end;
        QPointF at;
    };
    std::vector<PreeditPiece> preeditPieces() const;
    // The top left of the pre-edit's character `index` (its end for the length).
    QPointF preeditPoint(int index) const;

    TextStore m_store;
    EditLog m_log;
    TextLayout m_layout{m_store};
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    bool m_caretAtRowEnd = false;
    qreal m_desiredX = -1;
    bool m_selectionSuppressed = false;
    bool m_caretShown = true;
    QBasicTimer m_blink;
    int m_blinkedFor = 0; // ms since the last key or click
    QBasicTimer m_autoScroll;
    QBasicTimer m_settling;
    qsizetype m_topPosition = 0; // where the top row starts
    quint64 m_topSettles = 0; // the layout's settles() when the bar last followed it
    QPoint m_dragPoint;
    bool m_dragging = false;
    Unit m_unit = Unit::Character;
    std::pair<qsizetype, qsizetype> m_firstUnit;
    bool m_mightDragOut = false; // pressed on the selection: a drag moves it, a click places the caret
    QPoint m_pressPoint;
    bool m_droppedHere = false;
    qsizetype m_dropCaret = -1;
    struct Preedit {
        QString text;
        int cursor = 0;
        bool cursorShown = true;
        QList<QInputMethodEvent::Attribute> formats;
    } m_preedit;
    int m_clicks = 0;
    QPoint m_doubleClickPoint;
    qint64 m_lastClickTime = 0;
    class PrimarySelection;
    QPointer<PrimarySelection> m_primary; // the clipboard owns it
    QMenu *m_popupMenu = nullptr;
    QList<QKeySequence> m_reservedKeys;
};
