#include "platform/richedit.h"

#include "platform/keys.h"
#include "platform/textfile.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace {
QString withNewlines(QString text)
{
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}
} // namespace

RichEdit::RichEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    // Any cursor move made elsewhere (typing, clicks) ends a "nothing selected" state.
    auto forgetSuppression = [this] {
        if (!m_settingCursor)
            m_selectionSuppressed = false;
    };
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, forgetSuppression);
    connect(this, &QPlainTextEdit::selectionChanged, this, forgetSuppression);
}

QString RichEdit::text() const
{
    // toPlainText() turns U+00A0 into a space; the raw text is exact.
    return withNewlines(document()->toRawText());
}

void RichEdit::setText(const QString &text)
{
    setPlainText(text);
}

qsizetype RichEdit::textLength() const
{
    return document()->characterCount() - 1;
}

int RichEdit::selStart() const
{
    return textCursor().selectionStart();
}

void RichEdit::setCursorQuietly(const QTextCursor &cursor)
{
    m_settingCursor = true;
    setTextCursor(cursor);
    m_settingCursor = false;
}

void RichEdit::setSelStart(int start)
{
    QTextCursor cursor = textCursor();
    if (start < 0) {
        cursor.clearSelection();
        setCursorQuietly(cursor);
        m_selectionSuppressed = true;
        return;
    }
    cursor.setPosition(int(std::min<qsizetype>(start, textLength())));
    setCursorQuietly(cursor);
    m_selectionSuppressed = false;
}

int RichEdit::selLength() const
{
    const QTextCursor cursor = textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void RichEdit::setSelLength(int length)
{
    if (m_selectionSuppressed)
        return;
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const qsizetype end = std::min<qsizetype>(qsizetype(start) + std::max(length, 0), textLength());
    cursor.setPosition(start);
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    setCursorQuietly(cursor);
    ensureCursorVisible();
}

QString RichEdit::selText() const
{
    return withNewlines(textCursor().selectedText());
}

void RichEdit::replaceSelection(const QString &text)
{
    // Dropping the history is what keeps a later Undo from replaying stale
    // positions over text it never recorded.
    QTextDocument *doc = document();
    QTextCursor cursor = textCursor();
    doc->setUndoRedoEnabled(false);
    cursor.insertText(text);
    doc->setUndoRedoEnabled(true);
    setTextCursor(cursor);
}

int RichEdit::findText(const QString &needle, int start, int length) const
{
    start = std::max(start, 0);
    const qsizetype end = std::min<qsizetype>(qsizetype(start) + std::max(length, 0), textLength());
    if (needle.isEmpty() || start + needle.size() > end)
        return -1;
    // One copy of the raw text and one search over it: several times cheaper
    // than walking the blocks, whose every text() is a lookup of its own.
    QString raw = needle;
    raw.replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
    const qsizetype hit = document()->toRawText().indexOf(raw, start, Qt::CaseInsensitive);
    return hit >= 0 && hit + needle.size() <= end ? int(hit) : -1;
}

Status RichEdit::loadFromFile(const QString &path)
{
    Result<QString> loaded = TextFile::read(path);
    if (!loaded.ok())
        return Status::failure(loaded.error());
    // Built whole before it takes the old one's place: a failure part-way
    // (memory running out) leaves the text as it was.
    auto next = std::make_unique<QTextDocument>();
    next->setDocumentLayout(new QPlainTextDocumentLayout(next.get()));
    next->setDefaultFont(document()->defaultFont());
    next->setDefaultTextOption(document()->defaultTextOption());
    next->setPlainText(loaded.value());
    loaded.value() = QString();
    QPointer<QTextDocument> previous = document();
    next->setParent(this);
    setDocument(next.release());
    if (previous && previous->parent() == this) // the first one belongs to Qt, which drops it itself
        delete previous;
    return success();
}

Status RichEdit::saveToFile(const QString &path) const
{
    Result<QByteArray> bytes = TextFile::encode(*document());
    if (!bytes.ok())
        return Status::failure(QStringLiteral("Cannot save \"%1\". %2").arg(path, bytes.error()));
    return TextFile::writeSafely(path, bytes.value());
}

void RichEdit::clearSelection()
{
    QTextCursor cursor = textCursor();
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

void RichEdit::cutToClipboard()
{
    cut();
}

void RichEdit::copyToClipboard()
{
    copy();
}

void RichEdit::pasteFromClipboard()
{
    paste();
}

bool RichEdit::wordWrap() const
{
    return lineWrapMode() != QPlainTextEdit::NoWrap;
}

void RichEdit::setWordWrap(bool on)
{
    setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    // The pane is made anew: the caret starts at the top, nothing selected.
    setSelStart(0);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void RichEdit::setFontColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

void RichEdit::setFontPixelHeight(int pixels)
{
    QFont f = font();
    f.setPixelSize(pixels);
    setFont(f);
}

void RichEdit::setFontStyle(bool bold, bool italic, bool underline, bool strikeOut)
{
    QFont f = font();
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    f.setStrikeOut(strikeOut);
    setFont(f);
}

bool RichEdit::isReserved(const QKeyEvent *e) const
{
    return m_reservedKeys.contains(pressedKeys(*e));
}

bool RichEdit::event(QEvent *e)
{
    if (e->type() == QEvent::ShortcutOverride && isReserved(static_cast<QKeyEvent *>(e))) {
        e->ignore(); // let the main menu's shortcut fire
        return true;
    }
    return QPlainTextEdit::event(e);
}

void RichEdit::keyPressEvent(QKeyEvent *e)
{
    // A reserved key that reached us anyway (its command disabled) does nothing here.
    if (isReserved(e)) {
        e->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

QMimeData *RichEdit::createMimeDataFromSelection() const
{
    // Plain text, exactly as selected: Qt's own copy turns a no-break space
    // into a space and adds rich formats a plain-text editor has no part in.
    auto *data = new QMimeData;
    data->setText(selText());
    return data;
}

void RichEdit::insertFromMimeData(const QMimeData *source)
{
    // Plain text only, taken as text: Qt's own path crashes on X11 when the
    // clipboard has no owner (nothing copied since the session began).
    const QString text = source ? source->text() : QString();
    if (text.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock(); // one paste, one Undo step
    cursor.insertText(text);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void RichEdit::contextMenuEvent(QContextMenuEvent *e)
{
    if (m_popupMenu)
        m_popupMenu->exec(e->globalPos());
}
