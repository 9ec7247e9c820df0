/*
 * Exposes the editor pane to screen readers through Qt's accessibility framework.
 * richEditAccessible is a factory that wraps widgets of class "RichEdit" in an object that is both
 * the text interface and the editable-text interface. Queries read the pane's selection, caret,
 * stored bytes and geometry. Edits arriving from a screen reader go straight to replaceRange().
 */
#include "platform/richeditaccessible.h"

#include "platform/cp1252.h"
#include "platform/richedit.h"

#include <QAccessibleWidget>

namespace {
class RichEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit RichEditAccessible(RichEdit *edit) : QAccessibleWidget(edit, QAccessible::EditableText) { }

    // The object implements both text interfaces itself, so it returns itself cast to the matching
    // base.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // Text
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        // The pane has at most one selection: any other index, or an empty selection, reports (0,
        // 0).
        if (index == 0 && edit()->selLength() > 0) {
            *start = edit()->selStart();
            *end = *start + edit()->selLength();
        }
    }
    int selectionCount() const override { return edit()->selLength() > 0 ? 1 : 0; }
    void addSelection(int start, int end) override { edit()->select(start, end); }
    void removeSelection(int index) override
    {
        // Removing the selection collapses it onto the caret.
        if (index == 0)
            edit()->select(edit()->caret(), edit()->caret());
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0)
            edit()->select(start, end);
    }
    int cursorPosition() const override { return int(edit()->caret()); }
    void setCursorPosition(int position) override { edit()->select(position, position); }
    QString text(int start, int end) const override { return Cp1252::decode(edit()->store().text(start, end - start)); }
    int characterCount() const override { return int(edit()->textLength()); }
    // Converts viewport coordinates to global screen coordinates, as the interface expects;
    // offsetAtPoint does the reverse.
    QRect characterRect(int offset) const override
    {
        const QRect local = edit()->characterRect(offset).toAlignedRect();
        return QRect(edit()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return int(edit()->positionAt(edit()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int end) override
    {
        edit()->select(start, end);
        edit()->ensureCursorVisible();
    }
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset; // one font for the whole text: nothing to tell
        return {};
    }

    // Editable text
    void deleteText(int start, int end) override { edit()->replaceRange(start, end, QString(), true); }
    // Screen-reader inserts and replacements use the same replaceRange() call, with the same flag,
    // that key deletion uses.
    void insertText(int offset, const QString &text) override { edit()->replaceRange(offset, offset, text, true); }
    void replaceText(int start, int end, const QString &text) override { edit()->replaceRange(start, end, text, true); }

private:
    RichEdit *edit() const { return static_cast<RichEdit *>(widget()); }
};
} // namespace

QAccessibleInterface *richEditAccessible(const QString &className, QObject *object)
{
    // Other classes get nullptr, so Qt goes on to its other factories.
    if (className == QLatin1String("RichEdit") && object && object->isWidgetType())
        return new RichEditAccessible(static_cast<RichEdit *>(object));
    return nullptr;
}
