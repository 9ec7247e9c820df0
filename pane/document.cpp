#include "pane/document.h"

#include "files/textfile.h"
#include "files/textlimit.h"
#include "platform/codepage.h"
#include "platform/slowoperation.h"

#include <algorithm>
#include <cstring>
#include <utility>

void Document::replaceWholeText(TextStore &&text)
{
    install(std::move(text), TextFile::kNewTextLineEnd);
}

void Document::install(TextStore &&text, TextFile::LineEnd lineEnd)
{
    m_observer.aboutToChange();
    const TextStore old = std::exchange(m_store, std::move(text));
    m_log.clear();
    m_lineEnd = lineEnd;
    m_observer.replaced(old);
}

Status Document::load(const QString &path, FileSystem::FileStamp *stamp)
{
    // Read whole before it takes the old text's place: a failure part-way
    // leaves the text as it was. Nothing the window does meanwhile touches a
    // store still being read, so it goes on answering and painting.
    SlowOperation slow(SlowOperation::kAfterMs, SlowOperation::Events::Answer);
    TextFile::LineEnd lineEnd = TextFile::kNewTextLineEnd;
    Result<TextStore> loaded = TextFile::readStore(
        path, [&slow] { slow.tick(); }, stamp, &lineEnd);
    if (!loaded.ok())
        return Status::failure(loaded.error());
    install(std::move(loaded.value()), lineEnd);
    return success();
}

Status Document::save(const QString &path, FileSystem::FileStamp *stamp) const
{
    // The sync that ends a save gives no tick, and a large text leaves it
    // much to write: the wait cursor then shows at once. The window waits:
    // an event handled meanwhile could change the text being written.
    constexpr qsizetype kLongSync = 16 << 20;
    SlowOperation slow(m_store.size() > kLongSync ? 0 : SlowOperation::kAfterMs);
    const FileSystem::ByteSource bytes = TextFile::fileSource(m_store, m_lineEnd);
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

Status Document::apply(qsizetype start, qsizetype end, TextStore text, Step step)
{
    // The one check of the limit, whichever way the text comes in.
    const qint64 length = m_store.size() - (end - start) + text.size();
    if (!TextLimit::fits(length))
        return Status::failure(TextLimit::refusal(QStringLiteral("The text would be %1 characters long").arg(length)));
    if (holds(start, end, text)) {
        // Nothing changes, so the history stays as it was.
        m_observer.unchanged(start + text.size());
        return success();
    }
    // The store and the history change whole or not at all (a throw leaves
    // both, and so the rows, as they were); what follows cannot fail.
    m_observer.aboutToChange();
    const qsizetype removed = end - start;
    EditLog::Change change;
    if (step == Step::Typed) {
        change = m_log.type(m_store, start, removed, text.text());
    } else if (step == Step::Erased) {
        change = m_log.erase(m_store, start, removed);
    } else if (step == Step::Recorded) {
        change = m_log.replace(m_store, start, removed, std::move(text));
    } else {
        const qsizetype inserted = text.size();
        const quint64 id = text.id();
        TextStore gone = m_store.swap(start, removed, std::move(text));
        // Dropping the history keeps a later Undo from replaying stale
        // positions over text it never recorded.
        m_log.clear();
        change = {start, std::move(gone), inserted, id};
    }
    m_observer.changed(change);
    return success();
}

bool Document::holds(qsizetype start, qsizetype end, const TextStore &text) const
{
    if (end - start != text.size())
        return false;
    qsizetype at = start;
    return text.forEachPiece(0, text.size(), [&](const char *data, qsizetype size) {
        qsizetype done = 0;
        const bool same = m_store.forEachPiece(at, size, [&](const char *ours, qsizetype n) {
            const bool equal = std::memcmp(ours, data + done, size_t(n)) == 0;
            done += n;
            return equal;
        });
        at += size;
        return same;
    });
}

Status Document::insert(qsizetype start, qsizetype end, const QString &text, Step step, const QString &refused)
{
    Cp1252::EncodedText encoded = Cp1252::encodeText(text, QStringLiteral("Windows-1252 text cannot hold"));
    if (!encoded.error.isEmpty())
        return Status::failure(refused + encoded.error);
    const Status applied = apply(start, end, std::move(encoded.text), step);
    return applied.ok() ? applied : Status::failure(refused + applied.error());
}

void Document::move(qsizetype from, qsizetype to, qsizetype at)
{
    m_observer.aboutToChange();
    m_log.move(m_store, from, to, at, [this](const EditLog::Change &change) { m_observer.changed(change); });
}

void Document::undo()
{
    if (!m_log.canUndo())
        return;
    m_observer.aboutToChange();
    m_log.undo(m_store, [this](const EditLog::Change &change) { m_observer.changed(change); });
}

void Document::redo()
{
    if (!m_log.canRedo())
        return;
    m_observer.aboutToChange();
    m_log.redo(m_store, [this](const EditLog::Change &change) { m_observer.changed(change); });
}

qsizetype Document::find(const QString &needle, qsizetype start, qsizetype length) const
{
    const Cp1252::Encoded bytes = Cp1252::encode(needle, QString());
    if (needle.isEmpty() || !bytes.error.isEmpty())
        return -1; // a character the text cannot hold is nowhere in it
    const qsizetype from = std::max<qsizetype>(start, 0);
    return m_store.findCaseInsensitive(bytes.bytes, from, from + std::max<qsizetype>(length, 0));
}
