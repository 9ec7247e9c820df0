#include "pane/richedit.h"

#include "files/filesystem.h"
#include "pane/clipboardtext.h"
#include "pane/paneview.h"
#include "pane/printout.h"
#include "pane/richeditaccessible.h"
#include "platform/codepage.h"
#include "platform/slowoperation.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace {
// Plain text as bytes, which Qt hands over as UTF-8 whatever the other
// program offered it as.
const QString kPlainText = QStringLiteral("text/plain");
} // namespace

RichEdit::RichEdit(QWidget *parent, const QFont *font)
    : QAbstractScrollArea(parent), m_view(std::make_unique<PaneView>(*this, m_document.store(), m_selection)),
      m_input(
          std::make_unique<PaneInput>(static_cast<PaneInput::Host &>(*this), *this, m_document, m_selection, *m_view))
{
    static const bool accessible = [] {
        installRichEditAccessible();
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Given its font at once, the pane measures its characters once, as the font changes.
    if (font)
        setFont(*font);
    if (m_view->metrics().lineHeight() <= 0)
        m_view->takeFont();
}

RichEdit::~RichEdit() = default;

QString RichEdit::text() const
{
    return Cp1252::decode(store().text());
}

void RichEdit::setText(const QString &text)
{
    m_document.replaceWholeText(Cp1252::encodeTextLossy(text));
}

void RichEdit::replaced(const TextStore &old)
{
    m_view->relayout();
    announceEdit(this, 0, {old, 0, old.size()}, {store(), 0, store().size()});
    select(0, 0);
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

int RichEdit::selStart() const
{
    return int(m_selection.start());
}

int RichEdit::selLength() const
{
    return int(m_selection.length());
}

QString RichEdit::selText() const
{
    return Cp1252::decode(store(), selStart(), selLength());
}

void RichEdit::select(qsizetype anchor, qsizetype caret)
{
    const std::pair<qsizetype, qsizetype> was = std::minmax(m_selection.anchor(), m_selection.caret());
    m_selection.set(anchor, caret, store().size());
    m_view->restartBlink();
    viewport()->update();
    updateMicroFocus(Qt::ImCursorRectangle); // an input method's window follows the caret
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, int(m_selection.caret()));
        QAccessible::updateAccessibility(&moved);
        // A caret moving with nothing selected changes no selection.
        const std::pair<qsizetype, qsizetype> now = std::minmax(m_selection.anchor(), m_selection.caret());
        if (now != was && (now.first != now.second || was.first != was.second)) {
            QAccessibleTextSelectionEvent selected(this, int(now.first), int(now.second));
            QAccessible::updateAccessibility(&selected);
        }
    }
}

void RichEdit::setSelStart(int start)
{
    if (start < 0) {
        select(m_selection.caret(), m_selection.caret());
        m_selection.suppress();
        return;
    }
    select(start, start);
    ensureCursorVisible();
}

void RichEdit::setSelLength(int length)
{
    if (m_selection.suppressed())
        return;
    const qsizetype start = selStart();
    select(start, std::min(start + std::max(length, 0), store().size()));
    ensureCursorVisible();
}

void RichEdit::selectAll()
{
    select(0, store().size());
    setPrimarySelection();
}

Status RichEdit::replaceRange(qsizetype start, qsizetype end, const QString &text, bool recorded)
{
    // An edit recorded beyond the text could never be undone.
    start = std::clamp<qsizetype>(start, 0, store().size());
    end = std::clamp<qsizetype>(end, 0, store().size());
    const qsizetype from = std::min(start, end);
    const qsizetype to = std::max(start, end);
    if (from == to && text.isEmpty())
        return success();
    return m_document.insert(from, to, text, recorded ? Step::Recorded : Step::Unrecorded, QString());
}

void RichEdit::aboutToChange()
{
    keepPrimarySelection();
}

void RichEdit::unchanged(qsizetype pos)
{
    select(pos, pos);
    ensureCursorVisible();
}

void RichEdit::changed(const EditLog::Change &change) noexcept
{
    m_view->edited(change.pos, change.removed, change.inserted, change.insertedId);
    const qsizetype after = change.pos + change.inserted;
    try {
        announceEdit(
            this, change.pos, {change.removed, 0, change.removed.size()}, {store(), change.pos, change.inserted});
    } catch (const std::bad_alloc &) {
        // The text changed all the same; only a screen reader misses this one.
    }
    select(after, after);
    try {
        ensureCursorVisible();
    } catch (const std::bad_alloc &) {
    }
}

Status RichEdit::replaceSelection(const QString &text)
{
    return m_document.insert(selStart(), selStart() + selLength(), text, Step::Unrecorded, QString());
}

int RichEdit::findText(const QString &needle, int start, int length) const
{
    return int(m_document.find(needle, start, length));
}

Status RichEdit::loadFromFile(const QString &path, FileSystem::FileStamp *stamp)
{
    return m_document.load(path, stamp);
}

Status RichEdit::saveToFile(const QString &path, FileSystem::FileStamp *stamp) const
{
    return m_document.save(path, stamp);
}

void RichEdit::undo()
{
    m_document.undo();
}

void RichEdit::redo()
{
    m_document.redo();
}

void RichEdit::deleteSelection()
{
    if (selLength() > 0)
        replaceRange(selStart(), selStart() + selLength(), QString(), true);
}

void RichEdit::copyToClipboard()
{
    // Plain text, exactly as selected: the selected chunks themselves, and
    // their rows kept should they be pasted.
    if (selLength() == 0)
        return;
    TextStore copied = store().share(selStart(), selLength());
    m_view->layout().keepRows(copied.id(), selStart(), selLength());
    QApplication::clipboard()->setMimeData(new ClipboardText(std::move(copied)));
}

void RichEdit::cutToClipboard()
{
    if (selLength() == 0)
        return;
    copyToClipboard();
    deleteSelection();
}

Status RichEdit::pasteFromClipboard()
{
    const QClipboard *clipboard = QApplication::clipboard();
    // Our own text comes back as the chunks it is: one paste, one Undo step.
    if (const auto *ours = qobject_cast<const ClipboardText *>(clipboard->mimeData())) {
        if (ours->text().isEmpty())
            return success();
        return m_document.apply(selStart(), selStart() + selLength(), ours->text().share(), Step::Recorded);
    }
    // Another program's text comes through the window system, as slowly as
    // that program hands it over, with no tick meanwhile.
    const SlowOperation slow(0);
    // As UTF-8 bytes, decoded into the text a piece at a time: never whole
    // as a string as well.
    const QMimeData *offered = clipboard->mimeData();
    if (const QByteArray utf8 = offered ? offered->data(kPlainText) : QByteArray(); !utf8.isEmpty()) {
        if (utf8.size() > (1 << 20))
            if (const qint64 room = FileSystem::memoryRoom(); room >= 0 && room < qint64(utf8.size()) + (16 << 20))
                throw std::bad_alloc();
        Cp1252::EncodedText encoded = Cp1252::encodeUtf8Text(utf8, QStringLiteral("Windows-1252 text cannot hold"));
        if (!encoded.error.isEmpty())
            return Status::failure(QStringLiteral("Nothing was pasted. ") + encoded.error);
        const Status applied
            = m_document.apply(selStart(), selStart() + selLength(), std::move(encoded.text), Step::Recorded);
        return applied.ok() ? applied : Status::failure(QStringLiteral("Nothing was pasted. ") + applied.error());
    }
    const QString text = clipboard->text();
    if (text.isEmpty())
        return success();
    // Under a hard limit, a large paste that cannot fit (its encoded bytes
    // beside the string they come from) is refused before any of it is made:
    // past a control group's limit the system ends the program rather than
    // failing an allocation. What it replaces goes to Undo as it is.
    constexpr qint64 kLarge = 1 << 20;
    constexpr qint64 kSlack = 16 << 20;
    if (text.size() > kLarge) {
        const qint64 needs = qint64(text.size()) + kSlack;
        if (const qint64 room = FileSystem::memoryRoom(); room >= 0 && room < needs)
            throw std::bad_alloc();
    }
    return m_document.insert(
        selStart(), selStart() + selLength(), text, Step::Recorded, QStringLiteral("Nothing was pasted. "));
}

Status RichEdit::dropText(const QString &text, qsizetype pos)
{
    return m_document.insert(pos, pos, text, Step::Recorded, QStringLiteral("Nothing was dropped. "));
}

void RichEdit::setWordWrap(bool on)
{
    m_view->setWordWrap(on);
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

PagePainter RichEdit::printout() const
{
    return ::printout(store().share(), font(), palette().color(QPalette::Text));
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

// The primary selection as X11 has it: the last text selected, offered until
// a new one is made, as other programs keep theirs. Read from the pane only
// when asked, so selecting costs the same however much is selected; a copy
// is taken only when the text is about to change under it.
class RichEdit::PrimarySelection : public QMimeData {
public:
    PrimarySelection(const RichEdit *pane, qsizetype from, qsizetype to) : m_pane(pane) { offer(from, to); }
    void offer(qsizetype from, qsizetype to)
    {
        m_from = from;
        m_to = to;
        m_kept.reset();
    }
    void keepCopy()
    {
        if (!m_kept && m_pane)
            m_kept = m_pane->store().share(m_from, m_to - m_from);
    }
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &type) const override { return type == QLatin1String("text/plain"); }

protected:
    QVariant retrieveData(const QString &type, QMetaType wanted) const override
    {
        if (m_kept)
            return offeredText(*m_kept, 0, m_kept->size(), type, wanted);
        return m_pane ? offeredText(m_pane->store(), m_from, m_to - m_from, type, wanted) : QVariant();
    }

private:
    QPointer<const RichEdit> m_pane;
    qsizetype m_from = 0;
    qsizetype m_to = 0;
    std::optional<TextStore> m_kept;
};

void RichEdit::setPrimarySelection()
{
    QClipboard *clipboard = QApplication::clipboard();
    if (m_selection.isEmpty() || !clipboard->supportsSelection())
        return;
    const qsizetype from = selStart();
    const qsizetype to = from + selLength();
    if (m_primary && clipboard->ownsSelection()) {
        m_primary->offer(from, to); // still ours: other programs read it when they ask
        return;
    }
    m_primary = new PrimarySelection(this, from, to);
    clipboard->setMimeData(m_primary, QClipboard::Selection);
}

void RichEdit::preeditMoved()
{
    updateMicroFocus(Qt::ImCursorRectangle);
}

void RichEdit::keepPrimarySelection()
{
    if (m_primary)
        m_primary->keepCopy();
}

Status RichEdit::dropSelection(qsizetype pos, bool copy)
{
    const qsizetype from = selStart();
    const qsizetype to = from + selLength();
    pos = std::clamp<qsizetype>(pos, 0, store().size());
    if (from == to || (pos > from && pos < to) || (!copy && (pos == from || pos == to))) {
        select(pos, pos);
        return success();
    }
    if (copy)
        return m_document.apply(pos, pos, store().share(from, to - from), Step::Recorded);
    // One step that happens whole: the text is never only taken out.
    m_document.move(from, to, pos > to ? pos - (to - from) : pos);
    return success();
}

bool RichEdit::wordWrap() const
{
    return m_view->layout().wordWrap();
}

bool RichEdit::laidOut() const
{
    return m_view->layout().settledAll();
}

void RichEdit::setReservedKeys(const QList<QKeySequence> &keys)
{
    m_input->setReservedKeys(keys);
}

void RichEdit::ensureCursorVisible()
{
    m_view->ensureCursorVisible();
}

QRectF RichEdit::characterRect(qsizetype pos) const
{
    return m_view->characterRect(pos);
}

qsizetype RichEdit::positionAt(const QPointF &point) const
{
    return m_view->positionAt(point);
}

qsizetype RichEdit::characterAt(const QPointF &point) const
{
    return m_view->characterAt(point);
}

std::pair<qsizetype, qsizetype> RichEdit::rowSpan(qsizetype pos) const
{
    return m_view->rowSpan(pos);
}

// --- events, passed to the part they are for ---------------------------------

bool RichEdit::event(QEvent *e)
{
    return m_input->takesEvent(e) || QAbstractScrollArea::event(e);
}

void RichEdit::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        m_view->takeFont();
}

void RichEdit::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    try {
        m_view->resized();
    } catch (const std::bad_alloc &) {
    }
}

void RichEdit::scrollContentsBy(int, int)
{
    m_view->scrolled();
}

void RichEdit::paintEvent(QPaintEvent *event)
{
    try {
        m_view->settleView(); // painting only reads the rows
        QPainter p(viewport());
        p.setFont(font());
        m_view->paintRows(p, event->rect());
        m_input->paintOver(p);
    } catch (const std::bad_alloc &) {
        // Short of memory the rows wait to be drawn; the text is untouched.
    }
}

void RichEdit::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    m_view->restartBlink();
    viewport()->update();
}

void RichEdit::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    m_view->stopBlink();
    viewport()->update();
}

void RichEdit::contextMenuEvent(QContextMenuEvent *e)
{
    if (m_popupMenu)
        m_popupMenu->exec(e->globalPos());
}

void RichEdit::keyPressEvent(QKeyEvent *e)
{
    m_input->keyPress(e);
}

void RichEdit::mousePressEvent(QMouseEvent *e)
{
    m_input->mousePress(e);
}

void RichEdit::mouseMoveEvent(QMouseEvent *e)
{
    m_input->mouseMove(e);
}

void RichEdit::mouseReleaseEvent(QMouseEvent *e)
{
    m_input->mouseRelease(e);
}

void RichEdit::mouseDoubleClickEvent(QMouseEvent *e)
{
    m_input->mouseDoubleClick(e);
}

void RichEdit::dragEnterEvent(QDragEnterEvent *e)
{
    m_input->dragEnter(e);
}

void RichEdit::dragMoveEvent(QDragMoveEvent *e)
{
    m_input->dragMove(e);
}

void RichEdit::dragLeaveEvent(QDragLeaveEvent *e)
{
    m_input->dragLeave(e);
}

void RichEdit::dropEvent(QDropEvent *e)
{
    m_input->drop(e);
}

void RichEdit::inputMethodEvent(QInputMethodEvent *e)
{
    m_input->inputMethod(e);
}

QVariant RichEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (const std::optional<QVariant> answer = m_input->inputMethodQuery(query))
        return *answer;
    return QAbstractScrollArea::inputMethodQuery(query);
}
