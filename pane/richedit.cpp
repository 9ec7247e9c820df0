#include "pane/richedit.h"

#include "files/textfile.h"
#include "files/textlimit.h"
#include "pane/printout.h"
#include "pane/richeditaccessible.h"
#include "platform/codepage.h"
#include "platform/keys.h"
#include "platform/slowoperation.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

RichEdit::RichEdit(QWidget *parent, const QFont *font) : QAbstractScrollArea(parent)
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
    if (m_layout.metrics().lineHeight() <= 0) {
        m_layout.setMetrics(Metrics(this->font(), viewport(), Metrics::kPaneTabStop));
        relayout();
    }
}

RichEdit::~RichEdit() = default;

QString RichEdit::text() const
{
    return Cp1252::decode(m_store.text());
}

void RichEdit::setText(const QString &text)
{
    takeText(TextStore::fromBytes(Cp1252::encodeLossy(text)));
}

void RichEdit::takeText(TextStore &&text)
{
    keepPrimarySelection();
    const TextStore old = std::exchange(m_store, std::move(text));
    m_log.clear();
    relayout();
    announceEdit(this, 0, changedText(old), changedText(m_store));
    select(0, 0);
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

int RichEdit::selStart() const
{
    return int(std::min(m_anchor, m_caret));
}

int RichEdit::selLength() const
{
    return int(std::abs(m_caret - m_anchor));
}

QString RichEdit::selText() const
{
    return Cp1252::decode(m_store.text(selStart(), selLength()));
}

void RichEdit::select(qsizetype anchor, qsizetype caret)
{
    const std::pair<qsizetype, qsizetype> was = std::minmax(m_anchor, m_caret);
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_store.size());
    m_caret = std::clamp<qsizetype>(caret, 0, m_store.size());
    m_caretAtRowEnd = false;
    m_selectionSuppressed = false;
    m_desiredX = -1;
    restartBlink();
    viewport()->update();
    updateMicroFocus(Qt::ImCursorRectangle); // an input method's window follows the caret
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, int(m_caret));
        QAccessible::updateAccessibility(&moved);
        // A caret moving with nothing selected changes no selection.
        const std::pair<qsizetype, qsizetype> now = std::minmax(m_anchor, m_caret);
        if (now != was && (now.first != now.second || was.first != was.second)) {
            QAccessibleTextSelectionEvent selected(this, int(now.first), int(now.second));
            QAccessible::updateAccessibility(&selected);
        }
    }
}

void RichEdit::setSelStart(int start)
{
    if (start < 0) {
        select(m_caret, m_caret);
        m_selectionSuppressed = true;
        return;
    }
    select(start, start);
    ensureCursorVisible();
}

void RichEdit::setSelLength(int length)
{
    if (m_selectionSuppressed)
        return;
    const qsizetype start = selStart();
    select(start, std::min(start + std::max(length, 0), m_store.size()));
    ensureCursorVisible();
}

void RichEdit::selectAll()
{
    select(0, m_store.size());
    setPrimarySelection();
}

Status RichEdit::replaceRange(qsizetype start, qsizetype end, const QString &text, bool recorded)
{
    // An edit recorded beyond the text could never be undone.
    start = std::clamp<qsizetype>(start, 0, m_store.size());
    end = std::clamp<qsizetype>(end, 0, m_store.size());
    const qsizetype from = std::min(start, end);
    const qsizetype to = std::max(start, end);
    if (from == to && text.isEmpty())
        return success();
    return insertHoldable(from, to, text, recorded ? Step::Recorded : Step::Unrecorded, QString());
}

Status RichEdit::applyEdit(qsizetype start, qsizetype end, std::string bytes, Step step)
{
    // The one check of the limit, whichever way the text comes in.
    const qint64 length = m_store.size() - (end - start) + qsizetype(bytes.size());
    if (!TextLimit::fits(length))
        return Status::failure(TextLimit::refusal(QStringLiteral("The text would be %1 characters long").arg(length)));
    if (holds(start, end, bytes)) {
        // Nothing changes, so the history stays as it was.
        select(start + qsizetype(bytes.size()), start + qsizetype(bytes.size()));
        ensureCursorVisible();
        return success();
    }
    // The store and the history change whole or not at all (a throw leaves
    // both, and so the rows, as they were); what follows cannot fail.
    keepPrimarySelection();
    const qsizetype removed = end - start;
    EditLog::Change change;
    std::string unrecorded;
    if (step == Step::Typed) {
        change = m_log.type(m_store, start, removed, std::move(bytes));
    } else if (step == Step::Erased) {
        change = m_log.erase(m_store, start, removed);
    } else if (step == Step::Recorded) {
        change = m_log.replace(m_store, start, removed, std::move(bytes));
    } else {
        unrecorded = m_store.text(start, removed);
        m_store.replace(start, removed, bytes);
        // Dropping the history keeps a later Undo from replaying stale
        // positions over text it never recorded.
        m_log.clear();
        change = {start, unrecorded, bytes};
    }
    showEdit(change);
    return success();
}

void RichEdit::showEdit(const EditLog::Change &change) noexcept
{
    edited(change.pos, change.removed, change.inserted);
    const qsizetype after = change.pos + qsizetype(change.inserted.size());
    try {
        announceEdit(this, change.pos, changedText(change.removed), changedText(change.inserted));
    } catch (const std::bad_alloc &) {
        // The text changed all the same; only a screen reader misses this one.
    }
    select(after, after);
    try {
        ensureCursorVisible();
    } catch (const std::bad_alloc &) {
    }
}

bool RichEdit::holds(qsizetype start, qsizetype end, std::string_view bytes) const
{
    if (end - start != qsizetype(bytes.size()))
        return false;
    size_t at = 0;
    return m_store.forEachPiece(start, end - start, [&](const char *data, qsizetype size) {
        const bool same = bytes.substr(at, size_t(size)) == std::string_view(data, size_t(size));
        at += size_t(size);
        return same;
    });
}

Status RichEdit::insertHoldable(qsizetype start, qsizetype end, const QString &text, Step step, const QString &refused)
{
    Cp1252::Encoded encoded = Cp1252::encode(text, QStringLiteral("Windows-1252 text cannot hold"));
    if (!encoded.error.isEmpty())
        return Status::failure(refused + encoded.error);
    const Status applied = applyEdit(start, end, std::move(encoded.bytes), step);
    return applied.ok() ? applied : Status::failure(refused + applied.error());
}

Status RichEdit::replaceSelection(const QString &text)
{
    return insertHoldable(selStart(), selStart() + selLength(), text, Step::Unrecorded, QString());
}

int RichEdit::findText(const QString &needle, int start, int length) const
{
    const Cp1252::Encoded bytes = Cp1252::encode(needle, QString());
    if (needle.isEmpty() || !bytes.error.isEmpty())
        return -1; // a character the text cannot hold is nowhere in it
    const qsizetype from = std::max(start, 0);
    return int(m_store.findCaseInsensitive(bytes.bytes, from, from + std::max(length, 0)));
}

Status RichEdit::loadFromFile(const QString &path, FileSystem::FileStamp *stamp)
{
    // Read whole before it takes the old text's place: a failure part-way
    // leaves the text as it was.
    SlowOperation slow;
    Result<TextStore> loaded = TextFile::readStore(
        path, [&slow] { slow.tick(); }, stamp);
    if (!loaded.ok())
        return Status::failure(loaded.error());
    takeText(std::move(loaded.value()));
    return success();
}

Status RichEdit::saveToFile(const QString &path, FileSystem::FileStamp *stamp) const
{
    SlowOperation slow;
    const FileSystem::ByteSource bytes = TextFile::crlfSource(m_store);
    return FileSystem::replaceKeepingWhatItWas(
        path,
        [&](const FileSystem::ByteSink &sink) {
            return bytes([&](const char *data, qint64 size) {
                slow.tick();
                return sink(data, size);
            });
        },
        stamp);
}

void RichEdit::undo()
{
    if (!m_log.canUndo())
        return;
    keepPrimarySelection();
    m_log.undo(m_store, [this](const EditLog::Change &change) { showEdit(change); });
}

void RichEdit::redo()
{
    if (!m_log.canRedo())
        return;
    keepPrimarySelection();
    m_log.redo(m_store, [this](const EditLog::Change &change) { showEdit(change); });
}

void RichEdit::clearSelection()
{
    if (selLength() > 0)
        replaceRange(selStart(), selStart() + selLength(), QString(), true);
}

void RichEdit::copyToClipboard()
{
    // Plain text, exactly as selected.
    if (selLength() > 0)
        QApplication::clipboard()->setText(selText());
}

void RichEdit::cutToClipboard()
{
    if (selLength() == 0)
        return;
    copyToClipboard();
    clearSelection();
}

Status RichEdit::pasteFromClipboard()
{
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty())
        return success();
    // Under a hard limit, a large paste that cannot fit (its encoded copy, the
    // text's new room, the copy Undo keeps of what it replaces) is refused
    // before any of it is made: past a control group's limit the system ends
    // the program rather than failing an allocation.
    constexpr qint64 kLarge = 1 << 20;
    constexpr qint64 kSlack = 16 << 20;
    if (text.size() > kLarge) {
        const qint64 needs = 2 * qint64(text.size()) + selLength() + kSlack;
        if (const qint64 room = FileSystem::memoryRoom(); room >= 0 && room < needs)
            throw std::bad_alloc();
    }
    // One paste, one Undo step.
    return insertHoldable(
        selStart(), selStart() + selLength(), text, Step::Recorded, QStringLiteral("Nothing was pasted. "));
}

Status RichEdit::dropText(const QString &text, qsizetype pos)
{
    return insertHoldable(pos, pos, text, Step::Recorded, QStringLiteral("Nothing was dropped. "));
}

void RichEdit::setWordWrap(bool on)
{
    m_layout.setWordWrap(on);
    relayout();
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
    return ::printout(m_store.copy(), font(), palette().color(QPalette::Text));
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
