#pragma once

#include "platform/result.h"

#include <QKeySequence>
#include <QList>
#include <QPlainTextEdit>

class QMenu;

// The document pane. Positions are 0-based and a line break is one
// position everywhere; the operations below are all the program uses.
class RichEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit RichEdit(QWidget *parent = nullptr);

    // Exact text: line breaks read back as '\n', nothing else is changed.
    QString text() const;
    void setText(const QString &text);
    qsizetype textLength() const;
    bool isEmpty() const { return textLength() == 0; }

    int selStart() const;
    // -1 leaves nothing selected, also after a following setSelLength().
    void setSelStart(int start);
    int selLength() const;
    void setSelLength(int length);
    QString selText() const;

    // Not recorded for Undo (the undo history is dropped).
    void replaceSelection(const QString &text);
    // Case-insensitive; the whole occurrence must lie in [start, start + length).
    // Returns its index or -1.
    int findText(const QString &text, int start, int length) const;

    // Windows-1252 text files; on failure the text (or the file) is left as it was.
    Status loadFromFile(const QString &path);
    Status saveToFile(const QString &path) const;

    void clearSelection();
    void cutToClipboard();
    void copyToClipboard();
    void pasteFromClipboard();

    bool wordWrap() const;
    void setWordWrap(bool on);
    void setFontColor(const QColor &color);
    void setFontPixelHeight(int pixels);
    void setFontStyle(bool bold, bool italic, bool underline, bool strikeOut);

    void setPopupMenu(QMenu *menu) { m_popupMenu = menu; }
    // Keys that belong to the main menu: the editor lets them pass.
    void setReservedKeys(const QList<QKeySequence> &keys) { m_reservedKeys = keys; }

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool isReserved(const QKeyEvent *e) const;
    void setCursorQuietly(const QTextCursor &cursor);

    QMenu *m_popupMenu = nullptr;
    QList<QKeySequence> m_reservedKeys;
    bool m_selectionSuppressed = false;
    bool m_settingCursor = false;
};
