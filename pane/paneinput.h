#pragma once

#include "files/result.h"
#include "pane/document.h"
#include "pane/selection.h"
#include "pane/textlayout.h"
#include "pane/unitdrag.h"

#include <QBasicTimer>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPoint>

#include <optional>
#include <utility>
#include <vector>

class PaneView;
class QAbstractScrollArea;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMouseEvent;
class QPainter;

// What comes into the pane from the user: keys, the mouse, drag and drop,
// and input methods with their pre-edit. It edits through the document,
// reads the caret and the selection, and asks the view where things stand
// on screen; the pane passes it its events, and does for it what reaches
// past the text (Host).
class PaneInput : public QObject {
public:
    // What input asks of the pane it serves: the caret set where screen
    // readers and input methods hear of it, the clipboards, and the editor's
    // operations the keys, the mouse and drops call.
    class Host {
    public:
        // Sets the caret and the anchor, shows the caret, tells an input
        // method and screen readers.
        virtual void select(qsizetype anchor, qsizetype caret) = 0;
        virtual void selectAll() = 0;
        // Offers the selection to other programs as X11's primary selection.
        virtual void setPrimarySelection() = 0;
        virtual void copyToClipboard() = 0;
        virtual void cutToClipboard() = 0;
        virtual Status pasteFromClipboard() = 0;
        // The editor's "clear selection": the selected text deleted, as one Undo step.
        virtual void deleteSelection() = 0;
        virtual Status dropText(const QString &text, qsizetype pos) = 0;
        virtual Status dropSelection(qsizetype pos, bool copy) = 0;
        // The pre-edit changed: an input method's window follows its cursor.
        virtual void preeditMoved() = 0;

    protected:
        ~Host() = default;
    };

    // `area` is the pane's widget: its viewport, scroll bars, font, palette
    // and focus, and where a drag of the selection starts from.
    PaneInput(Host &host, QAbstractScrollArea &area, Document &document, Selection &selection, PaneView &view);

    // Keys that belong to the main menu: the editor lets them pass.
    void setReservedKeys(const QList<QKeySequence> &keys) { m_reservedKeys = keys; }

    // Whether it took the event: shortcuts the pane keeps, and Tab.
    bool takesEvent(QEvent *e);
    void keyPress(QKeyEvent *e);
    void mousePress(QMouseEvent *e);
    void mouseMove(QMouseEvent *e);
    void mouseRelease(QMouseEvent *e);
    void mouseDoubleClick(QMouseEvent *e);
    void dragEnter(QDragEnterEvent *e);
    void dragMove(QDragMoveEvent *e);
    void dragLeave(QDragLeaveEvent *e);
    void drop(QDropEvent *e);
    void inputMethod(QInputMethodEvent *e);
    // Nothing for the queries the pane answers as any widget does.
    std::optional<QVariant> inputMethodQuery(Qt::InputMethodQuery query) const;
    // What the pane draws over the text: the drop caret and an input method's pre-edit.
    void paintOver(QPainter &p) const;

protected:
    void timerEvent(QTimerEvent *e) override;

private:
    using Place = Selection::Place;
    using Step = Document::Step;
    using Unit = UnitDrag::Unit;

    const TextStore &store() const { return m_document.store(); }
    QString selectedText() const;
    bool isReserved(const QKeyEvent *e) const;
    bool handleStandardKey(QKeyEvent *e);
    void moveCaret(Place to, bool keepAnchor);
    // Inserts typed text; a character Windows-1252 lacks makes a beep instead.
    void typeText(const QString &text);
    void deleteRange(qsizetype start, qsizetype end, Step step);

    void startSelecting(Unit unit, std::pair<qsizetype, qsizetype> first);
    void extendSelection(const QPointF &point);
    bool onSelection(const QPointF &point) const;
    void dragSelectionOut();
    void paintDropCaret(QPainter &p) const;
    void paintPreedit(QPainter &p) const;
    // The caret's row from the caret on, its left end at `x` (viewport places).
    void paintRowRestFrom(QPainter &p, qreal x, qreal top) const;
    void takeInput(QInputMethodEvent *e);
    // Asks the input method to commit its pre-edit; whatever it keeps is dropped.
    void commitPreedit();
    // The caret's line as it shows while composing. Without word wrap the
    // pre-edit pushes the rest of the caret's row aside; with it, it is
    // taken into the line and the rows from the caret's on break again, as
    // if it were text, pushing the rows below down.
    struct Composed {
        // A run of text [from, to) or of the pre-edit's characters, `x` from the row's start.
        struct Run {
            bool preedit;
            qsizetype from;
            qsizetype to;
            qreal x;
        };
        std::vector<std::vector<Run>> rows; // from the caret's row down
        // The row of the text laid out that follows them, drawn below them;
        // -1 when they fill the view.
        qsizetype next = -1;
    };
    Composed compose() const;
    // Where the pre-edit is drawn: pieces of it, each [start, end) from `at`
    // (the top left of its first character, viewport places), in row `row`
    // of the composed rows.
    struct PreeditPiece {
        int start;
        int end;
        QPointF at;
        qsizetype row = 0;
    };
    std::vector<PreeditPiece> preeditPieces(const Composed &composed) const;
    std::vector<PreeditPiece> preeditPieces() const { return preeditPieces(compose()); }
    // The top left of the pre-edit's character `index` (its end for the length).
    QPointF preeditPoint(int index) const;
    // Scrolls the pre-edit's cursor into view, the scroll bars given the room it takes.
    void showPreedit();

    Host &m_host;
    QAbstractScrollArea &m_area;
    Document &m_document;
    Selection &m_selection;
    PaneView &m_view;
    UnitDrag m_units;
    QBasicTimer m_autoScroll;
    QPoint m_dragPoint;
    bool m_dragging = false;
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
    QList<QKeySequence> m_reservedKeys;
};
