/*
 * Answers a screen reader's questions about stretches of text while reading only bytes near the
 * position. at() finds the character, word, sentence, row or paragraph holding a position, and
 * before() and after() call at() on neighbouring positions to step one stretch back or forward.
 * Words are runs of one code-page character class, scanned by runStart() and runEnd(). Sentences
 * come from Qt's sentence rules over a decoded window of the paragraph, and rows come from the
 * RowSpan callback given at construction.
 */
#include "pane/textunits.h"

#include "platform/codepage.h"
#include "text/textstore.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {
using Cp1252::charClass;
using CharClass = Cp1252::CharClass;

// The test runStart and runEnd apply: true for bytes of the one class given.
std::function<bool(char)> ofClass(CharClass wanted)
{
    return [wanted](char c) { return charClass(c) == wanted; };
}

// A stretch cut at `start` goes on after it.
TextUnits::Span from(qsizetype start, TextUnits::Span span)
{
    // Keeps a stretch cut by kReach, which at() may find reaching back before `start`, from
    // starting inside the current one: e.g. span {10, 40} with start 25 becomes {25, 40}.
    return {std::max(span.start, start), span.end};
}
} // namespace

TextUnits::TextUnits(const TextStore &store, RowSpan rowSpan) : m_store(store), m_rowSpan(std::move(rowSpan))
{
}

TextUnits::Span TextUnits::at(qsizetype pos, QAccessible::TextBoundaryType type) const
{
    const qsizetype size = m_store.size();
    // Out-of-range positions are pulled into [0, size], so a position past the end answers about
    // the text's end.
    pos = std::clamp<qsizetype>(pos, 0, size);
    Span span;
    switch (type) {
    case QAccessible::CharBoundary:
        // At the text's end this is the empty span {size, size}.
        return {pos, std::min(pos + 1, size)};
    case QAccessible::WordBoundary:
        return word(pos);
    case QAccessible::SentenceBoundary:
        return sentence(pos);
    case QAccessible::LineBoundary: {
        const auto [start, end] = m_rowSpan(pos);
        span = {start, end};
        break;
    }
    case QAccessible::ParagraphBoundary:
        span = paragraph(pos);
        break;
    case QAccessible::NoBoundary:
        return {0, size};
    }
    // Rows and paragraphs are trimmed to kReach either side of pos, while words and sentences
    // bound themselves: e.g. pos 3,000,000 in a paragraph {0, 6,000,000} gives {1,951,424,
    // 4,048,576}.
    return {std::max(span.start, pos - kReach), std::min(span.end, pos + kReach)};
}

TextUnits::Span TextUnits::before(qsizetype pos, QAccessible::TextBoundaryType type) const
{
    if (type == QAccessible::NoBoundary)
        return {};
    // An empty row or paragraph is read as one; an empty word or sentence is skipped.
    const bool keepsEmpty = type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary;
    const Span here = at(pos, type);
    // The walk back goes no further than kReach before the current stretch; if it finds only empty
    // stretches there, the empty span where it stopped is the answer.
    const qsizetype limit = std::max<qsizetype>(0, here.start - kReach);
    qsizetype start = here.start;
    while (start > limit) {
        Span span = at(start - 1, type);
        span.end = std::min(span.end, here.start); // a stretch cut at here.start goes on before it
        if (keepsEmpty || !span.isEmpty())
            return span;
        start = span.start;
    }
    return {start, start};
}

TextUnits::Span TextUnits::after(qsizetype pos, QAccessible::TextBoundaryType type) const
{
    const qsizetype size = m_store.size();
    const Span here = at(pos, type);
    if (type == QAccessible::NoBoundary || here.end >= size)
        return {size, size};
    // The search forward reaches kReach past the later of pos and the current stretch's end.
    const qsizetype limit = std::min(size, std::max(pos, here.end) + kReach);
    qsizetype next = here.end;
    if (type == QAccessible::CharBoundary)
        return at(next, type);
    if (type == QAccessible::WordBoundary) {
        // Blanks after the current word are skipped; the word at the first other byte is the
        // answer, or the empty span where the blanks stop if they run to the limit.
        next = runEnd(next, limit, ofClass(CharClass::Blank));
        return next < limit ? from(here.end, at(next, type)) : Span{next, next};
    }
    const bool keepsEmpty = type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary;
    while (next < limit) {
        if (m_store.at(next) == '\n')
            ++next; // past the break that ended this paragraph or row
        const Span span = from(here.end, at(next, type));
        if (keepsEmpty || !span.isEmpty())
            return span;
        next = span.end;
    }
    return {next, next};
}

TextUnits::Span TextUnits::word(qsizetype pos) const
{
    // A word never crosses its paragraph's edges, nor reaches more than kReach from pos.
    const Span para = paragraph(pos);
    const qsizetype floor = std::max(para.start, pos - kReach);
    const qsizetype ceiling = std::min(para.end, pos + kReach);
    // At the paragraph's end there is no character to read, so pos counts as a blank and the word
    // before it is answered.
    const CharClass here = pos < para.end ? charClass(m_store.at(pos)) : CharClass::Blank;
    if (here != CharClass::Blank)
        return {runStart(pos, floor, ofClass(here)), runEnd(pos, ceiling, ofClass(here))};
    // Blanks belong to the word before them.
    const qsizetype end = runStart(pos, floor, ofClass(CharClass::Blank));
    if (end == floor)
        return {end, end}; // no word before them within reach, and no character before the text to read
    // E.g. in "ab  cd" with pos 3, the blanks run back to 2, and the run of the class of 'b' from
    // there gives {0, 2}.
    return {runStart(end, floor, ofClass(charClass(m_store.at(end - 1)))), end};
}

TextUnits::Span TextUnits::sentence(qsizetype pos) const
{
    const Span para = paragraph(pos);
    if (para.isEmpty())
        return para;
    // The rules need some text around the position: a window of the
    // paragraph, widened while the sentence reaches one of its edges.
    for (qsizetype reach = 512;; reach = std::min(reach * 8, kReach)) {
        const qsizetype from = std::max(para.start, pos - reach);
        const qsizetype to = std::min(para.end, pos + reach);
        // decode gives one UTF-16 unit per byte, so offsets in the window are byte offsets from
        // `from`.
        const QString text = Cp1252::decode(m_store.text(from, to - from));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
        finder.setPosition(pos - from);
        const qsizetype start
            = finder.isAtBoundary() && pos < to ? pos - from : std::max<qsizetype>(0, finder.toPreviousBoundary());
        finder.setPosition(start);
        const qsizetype end = finder.toNextBoundary();
        // A sentence touching a window edge that is not the paragraph's edge may go on past it, so
        // the window is widened.
        const bool cut = (start == 0 && from > para.start) || (end == text.size() && to < para.end);
        if (!cut || reach == kReach)
            return {from + start, from + end};
    }
}

TextUnits::Span TextUnits::paragraph(qsizetype pos) const
{
    // The store's line, its break excluded, is the paragraph.
    const qsizetype line = m_store.lineOf(pos);
    return {m_store.lineStart(line), m_store.lineEnd(line)};
}

qsizetype TextUnits::runStart(qsizetype pos, qsizetype limit, const std::function<bool(char)> &keep) const
{
    // Backwards a block at a time, each larger than the last: most runs are short.
    for (qsizetype block = 256; pos > limit; block *= 4) {
        const qsizetype from = std::max(limit, pos - block);
        const std::string bytes = m_store.text(from, pos - from);
        for (auto i = qsizetype(bytes.size()); i > 0; --i) {
            if (!keep(bytes[size_t(i - 1)]))
                return from + i;
        }
        pos = from;
    }
    // Every byte down to limit passed, so the run starts at limit.
    return pos;
}

qsizetype TextUnits::runEnd(qsizetype pos, qsizetype limit, const std::function<bool(char)> &keep) const
{
    qsizetype end = pos;
    // The store hands its bytes over piece by piece; the callback returns false to stop at the
    // first failing byte and true to go on to the next piece.
    m_store.forEachPiece(pos, limit - pos, [&](const char *data, qsizetype size) {
        const char *stop = std::find_if_not(data, data + size, keep);
        end += stop - data;
        return stop == data + size;
    });
    return end;
}
