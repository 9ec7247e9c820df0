#include "pane/textlayout.h"

#include "text/linebreaks.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {
qsizetype breaks(std::string_view bytes)
{
    return LineBreaks::count(bytes.data(), qsizetype(bytes.size()));
}
} // namespace

void TextLayout::relayout(qreal width)
{
    if (m_wrap)
        m_rows.reset(m_metrics, width, m_store.lineCount());
    else
        m_widths.rebuild(m_store, m_metrics);
    ++m_settles;
}

void TextLayout::resize(qreal width)
{
    if (m_wrap)
        m_rows.resize(m_store, width);
}

void TextLayout::settle(qsizetype first, qsizetype last) const
{
    if (m_wrap && m_rows.settle(m_store, first, last))
        ++m_settles;
}

void TextLayout::settleNear(qsizetype pos, qsizetype lines) const
{
    const qsizetype line = m_store.lineOf(std::clamp<qsizetype>(pos, 0, m_store.size()));
    settle(line - lines, line + lines + 1);
}

void TextLayout::settleSome(qsizetype bytes)
{
    if (settledAll())
        return;
    const qsizetype first = m_rows.firstUnsettled();
    const qsizetype end = std::min(m_store.size(), m_store.lineStart(first) + bytes);
    settle(first, m_store.lineOf(end) + 1);
}

void TextLayout::edited(qsizetype start, std::string_view removed, std::string_view inserted)
{
    const qsizetype firstLine = m_store.lineOf(start);
    const qsizetype removedLines = breaks(removed);
    const qsizetype addedLines = breaks(inserted);
    if (m_wrap && removedLines == 0 && addedLines == 0) {
        m_rows.lineEdited(m_store, firstLine, start - m_store.lineStart(firstLine), qsizetype(removed.size()),
            qsizetype(inserted.size()));
    } else if (m_wrap) {
        m_rows.linesChanged(m_store, firstLine, removedLines + 1, addedLines + 1);
    } else {
        m_widths.edited(m_store, start, removed, inserted);
    }
}

qsizetype TextLayout::rowCount() const
{
    return m_wrap ? m_rows.rowCount(m_store) : m_store.lineCount();
}

TextLayout::Row TextLayout::row(qsizetype index) const
{
    qsizetype line = index;
    qsizetype sub = 0;
    while (m_wrap) {
        std::tie(line, sub) = m_rows.lineOfRow(index);
        if (m_rows.settled(line))
            break;
        // Lines after it too, as rows are mostly asked for in order; none
        // before, so the rows up to this one keep their numbers.
        constexpr qsizetype kAhead = 64;
        settle(line, line + kAhead);
        index = std::min(index, rowCount() - 1);
    }
    const qsizetype lineStart = m_store.lineStart(line);
    const qsizetype lineEnd = m_store.lineEnd(line);
    const RowStarts *starts = m_wrap ? m_rows.rowStarts(line) : nullptr;
    if (!starts)
        return {lineStart, lineEnd, true, !m_wrap && m_widths.evenlySpaced(line)};
    const bool last = sub + 1 >= starts->size();
    return {lineStart + (*starts)[sub], last ? lineEnd : lineStart + (*starts)[sub + 1], last};
}

qsizetype TextLayout::rowOfPosition(qsizetype pos) const
{
    const qsizetype line = m_store.lineOf(pos);
    if (!m_wrap)
        return line;
    if (!m_rows.settled(line))
        settle(line, line + 1);
    const RowStarts *starts = m_rows.rowStarts(line);
    const qsizetype sub = starts ? starts->rowOf(pos - m_store.lineStart(line)) : 0;
    return m_rows.rowOfLine(line) + sub;
}

qreal TextLayout::xOf(const Row &r, qsizetype pos) const
{
    if (r.even)
        return qreal(pos - r.start) * m_metrics.pitch();
    // With word wrap off a row is a whole line, maybe a huge one: the walk
    // starts from the last place before `pos` the line's blocks tell.
    qsizetype from = r.start;
    qreal x = 0;
    if (!m_wrap) {
        const auto [offset, atX] = m_widths.placeBefore(m_store.lineOf(r.start), pos - r.start);
        from += offset;
        x = atX;
    }
    m_store.forEachPiece(from, pos - from, [&](const char *data, qsizetype size) {
        for (qsizetype i = 0; i < size; ++i)
            x = m_metrics.next(x, static_cast<unsigned char>(data[i]));
        return true;
    });
    return x;
}

std::pair<qsizetype, qreal> TextLayout::columnAt(const Row &r, qreal x, std::pair<qsizetype, qreal> from) const
{
    if (r.even) {
        const qsizetype column
            = std::clamp<qsizetype>(qsizetype(std::floor(x / m_metrics.pitch())), 0, r.end - r.start);
        return {r.start + column, qreal(column) * m_metrics.pitch()};
    }
    // Not a structured binding: the walk below captures them, which clang 14 refuses.
    qsizetype pos = r.start;
    qreal at = 0;
    if (from.first >= r.start)
        std::tie(pos, at) = from;
    if (!m_wrap) {
        // Every character before a place whose x is at most `x` ends by x.
        const auto [offset, placeX] = m_widths.placeLeftOf(m_store.lineOf(r.start), x);
        if (r.start + offset > pos) {
            pos = r.start + offset;
            at = placeX;
        }
    }
    m_store.forEachPiece(pos, r.end - pos, [&](const char *data, qsizetype size) {
        for (qsizetype i = 0; i < size; ++i) {
            const qreal next = m_metrics.next(at, static_cast<unsigned char>(data[i]));
            if (next > x)
                return false;
            at = next;
            ++pos;
        }
        return true;
    });
    return {pos, at};
}
