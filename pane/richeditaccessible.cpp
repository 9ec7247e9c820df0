#include "pane/richeditaccessible.h"

#include "pane/richedit.h"
#include "pane/textunits.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/screenreaderinserts.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QFontInfo>

namespace {
// The longest text one event carries: a message on the accessibility bus
// has a size limit, so a longer one goes as several edits in a row.
constexpr qsizetype kEventPiece = qsizetype(1) << 20;
// A screen reader takes in every event sent to it before it hears the
// answer to its next question, and each piece costs it far more than it
// costs us: a change longer than this is told by its first piece alone (the
// text is there to be read when asked), or opening a 1 GB file keeps it busy
// for minutes.
constexpr qsizetype kToldWhole = 16 * kEventPiece;

QString rgb(const QColor &color)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

class RichEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit RichEditAccessible(RichEdit *edit) : QAccessibleWidget(edit, QAccessible::EditableText) { }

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
        if (index == 0 && edit()->selLength() > 0) {
            *start = edit()->selStart();
            *end = *start + edit()->selLength();
        }
    }
    int selectionCount() const override { return edit()->selLength() > 0 ? 1 : 0; }
    // A screen reader moving the caret or the selection expects to see it.
    void addSelection(int start, int end) override { selectShown(start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            edit()->select(edit()->caret(), edit()->caret());
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0)
            selectShown(start, end);
    }
    int cursorPosition() const override { return int(edit()->caret()); }
    void setCursorPosition(int position) override { selectShown(position, position); }
    QString text(int start, int end) const override
    {
        const qsizetype from = std::clamp<qsizetype>(start, 0, edit()->textLength());
        const qsizetype to = std::clamp<qsizetype>(end, from, edit()->textLength());
        return Cp1252::decode(edit()->store().text(from, to - from));
    }
    int characterCount() const override { return int(edit()->textLength()); }
    QRect characterRect(int offset) const override
    {
        const QRect local = edit()->characterRect(offset).toAlignedRect();
        return QRect(edit()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        // The character under the point, as mouse review reads it.
        return int(edit()->characterAt(edit()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int end) override { selectShown(start, end); }
    QString attributes(int offset, int *start, int *end) const override
    {
        // -1 and -2 stand for the end and the caret.
        if (offset < -2 || offset > characterCount()) {
            *start = *end = -1;
            return {};
        }
        // One font and one colour for the whole text.
        *start = 0;
        *end = characterCount();
        const QFont font = edit()->font();
        const QPalette palette = edit()->palette();
        QString a = QStringLiteral("font-family:%1;font-size:%2pt;font-weight:%3;font-style:%4;")
                        .arg(font.family(),
                            QString::number(font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF()),
                            QLatin1String(font.bold() ? "bold" : "normal"),
                            QLatin1String(font.italic() ? "italic" : "normal"));
        if (font.underline())
            a += QStringLiteral("text-underline-style:solid;text-underline-type:single;");
        a += QStringLiteral("color:%1;background-color:%2;")
                 .arg(rgb(palette.color(QPalette::Text)), rgb(palette.color(QPalette::Base)));
        return a;
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return answer(offset, start, end, [&](qsizetype pos) { return units().at(pos, type); });
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return answer(offset, start, end, [&](qsizetype pos) { return units().before(pos, type); });
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return answer(offset, start, end, [&](qsizetype pos) { return units().after(pos, type); });
    }

    // Editable text: positions outside the text are brought inside it, and
    // text with a character the file cannot hold is refused with a beep.
    void deleteText(int start, int end) override
    {
        editAsAsked([&] { return edit()->replaceRange(start, end, QString(), true); });
    }
    void insertText(int offset, const QString &text) override { insertAsAsked(offset, text); }
    // The same, saying whether it inserted (Qt's own insertText cannot).
    bool insertAsAsked(int offset, const QString &text)
    {
        return editAsAsked([&] { return edit()->replaceRange(offset, offset, text, true); });
    }
    void replaceText(int start, int end, const QString &text) override
    {
        editAsAsked([&] { return edit()->replaceRange(start, end, text, true); });
    }

private:
    RichEdit *edit() const { return static_cast<RichEdit *>(widget()); }
    TextUnits units() const
    {
        const RichEdit *pane = edit();
        return TextUnits(pane->store(), [pane](qsizetype pos) { return pane->rowSpan(pos); });
    }
    QString answer(int offset, int *start, int *end, const std::function<TextUnits::Span(qsizetype)> &find) const
    {
        if (offset < 0 || offset > characterCount()) {
            *start = *end = -1;
            return {};
        }
        const TextUnits::Span span = find(offset);
        *start = int(span.start);
        *end = int(span.end);
        return text(*start, *end);
    }
    void selectShown(int anchor, int caret)
    {
        edit()->select(anchor, caret);
        edit()->ensureCursorVisible();
    }
    // A screen reader's edit; whether it happened. Short of memory nothing
    // changes, and the box says so once the bridge has had its answer.
    static bool editAsAsked(const std::function<Status()> &edit)
    {
        try {
            const Status status = edit();
            if (!status.ok())
                QApplication::beep();
            return status.ok();
        } catch (const std::bad_alloc &) {
            QMetaObject::invokeMethod(
                qApp, [] { runCommand([] { throw std::bad_alloc(); }); }, Qt::QueuedConnection);
            return false;
        }
    }
};
} // namespace

static QAccessibleInterface *richEditAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("RichEdit") && object && object->isWidgetType())
        return new RichEditAccessible(static_cast<RichEdit *>(object));
    return nullptr;
}

void installRichEditAccessible()
{
    QAccessible::installFactory(richEditAccessible);
    answerScreenReaderInserts([](QAccessibleInterface *target, int offset, const QString &text) -> std::optional<bool> {
        if (!qobject_cast<RichEdit *>(target->object()))
            return std::nullopt;
        return static_cast<RichEditAccessible *>(target)->insertAsAsked(offset, text);
    });
}

void announceEdit(QObject *pane, qsizetype pos, const TextRange &removed, const TextRange &inserted)
{
    if (!QAccessible::isActive())
        return;
    const auto told = [](qsizetype length) { return length > kToldWhole ? kEventPiece : length; };
    for (qsizetype done = 0; done < told(removed.length); done += kEventPiece) {
        // Each piece goes from the same place: the ones before it are gone.
        QAccessibleTextRemoveEvent event(pane, int(pos),
            Cp1252::decode(removed.text, removed.pos + done, std::min(kEventPiece, removed.length - done)));
        QAccessible::updateAccessibility(&event);
    }
    for (qsizetype done = 0; done < told(inserted.length); done += kEventPiece) {
        QAccessibleTextInsertEvent event(pane, int(pos + done),
            Cp1252::decode(inserted.text, inserted.pos + done, std::min(kEventPiece, inserted.length - done)));
        QAccessible::updateAccessibility(&event);
    }
}
