#pragma once

#include "files/filesystem.h"
#include "files/result.h"
#include "pane/document.h"
#include "pane/paneinput.h"
#include "pane/selection.h"
#include "platform/printing.h"
#include "text/textstore.h"

#include <QAbstractScrollArea>
#include <QKeySequence>
#include <QList>
#include <QPointer>

#include <memory>
#include <utility>

class PaneView;
class QMenu;

// The document pane: the text in a TextStore (one byte per Windows-1252
// character, '\n' breaks), drawn row by row, only the rows on screen.
// Positions are 0-based and a line break is one position everywhere.
//
// The public operations are the program's door to its text: nothing above
// the pane reaches the store or the rows another way. The widget holds the
// parts that do the work: the Document (the text, Undo, every edit, files),
// the Selection (caret and anchor), the PaneView (rows, scrolling, painting)
// and PaneInput (keys, mouse, drag, input methods). The calls run from the
// widget to its parts: they hear of it only as Document::Observer and
// PaneInput::Host. A screen reader reads through RichEditAccessible.
class RichEdit : public QAbstractScrollArea, private Document::Observer, private PaneInput::Host {
    Q_OBJECT
public:
    // `font`, when given, is the pane's from the start.
    explicit RichEdit(QWidget *parent = nullptr, const QFont *font = nullptr);
    ~RichEdit() override;

    // Exact text: line breaks read back as '\n', nothing else is changed.
    QString text() const;
    // Characters Windows-1252 lacks become '?' here, one for each UTF-16 unit
    // (so two for a character outside the BMP); every editing path (keys,
    // paste, drop, input methods, screen readers) refuses them instead.
    void setText(const QString &text);
    qsizetype textLength() const { return store().size(); }
    bool isEmpty() const { return store().isEmpty(); }
    const TextStore &store() const { return m_document.store(); }

    int selStart() const;
    // -1 leaves nothing selected, also after a following setSelLength().
    void setSelStart(int start);
    int selLength() const;
    void setSelLength(int length);
    QString selText() const;
    void selectAll() override;

    // Not recorded for Undo: the undo history is dropped, unless the selection
    // already is `text` (nothing changes then). Refuses, naming it, a
    // character Windows-1252 lacks: nothing is inserted then.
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
    // The editor's "clear selection": the selected text deleted, as one Undo step.
    void deleteSelection() override;
    void cutToClipboard() override;
    void copyToClipboard() override;
    // Refuses, naming it, text with a character Windows-1252 lacks: nothing is
    // inserted. Throws std::bad_alloc, having changed nothing, when memory runs out.
    Status pasteFromClipboard() override;
    // The same for text dropped at `pos`.
    Status dropText(const QString &text, qsizetype pos) override;
    // The selected text dragged to `pos` within the pane: moved (one Undo step
    // restores both places) or copied. Dropped onto the selection itself it
    // stays where it is, and only the caret goes to `pos`.
    Status dropSelection(qsizetype pos, bool copy) override;

    bool wordWrap() const;
    // Whether every row is laid out (the rest is laid out while the user does nothing).
    bool laidOut() const;
    void setWordWrap(bool on);
    void setFontColor(const QColor &color);
    // The text as it is now, laid out for printing in the pane's font and colour.
    PagePainter printout() const;
    void setFontPixelHeight(int pixels);
    void setFontStyle(bool bold, bool italic, bool underline, bool strikeOut);
    void ensureCursorVisible();

    void setPopupMenu(QMenu *menu) { m_popupMenu = menu; }
    // Keys that belong to the main menu: the editor lets them pass.
    void setReservedKeys(const QList<QKeySequence> &keys);

    // For the view's helpers and the accessibility interface.
    qsizetype caret() const { return m_selection.caret(); }
    qsizetype anchor() const { return m_selection.anchor(); }
    void select(qsizetype anchor, qsizetype caret) override;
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
    void inputMethodEvent(QInputMethodEvent *e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void changeEvent(QEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    using Step = Document::Step;

    // Document::Observer: the view, screen readers, the caret and the
    // primary selection hear of every change of the text.
    void aboutToChange() override;
    void changed(const EditLog::Change &change) noexcept override;
    void replaced(const TextStore &old) override;
    void unchanged(qsizetype pos) override;
    // PaneInput::Host, besides the public operations above.
    void setPrimarySelection() override;
    void preeditMoved() override;
    // Before the text changes: what the primary selection offers stays as it was.
    void keepPrimarySelection();

    Document m_document{*this};
    Selection m_selection;
    std::unique_ptr<PaneView> m_view;
    std::unique_ptr<PaneInput> m_input;
    class PrimarySelection;
    QPointer<PrimarySelection> m_primary; // the clipboard owns it
    QMenu *m_popupMenu = nullptr;
};
