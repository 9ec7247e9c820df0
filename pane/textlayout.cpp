#include "pane/textlayout.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <tuple>

void TextLayout::relayout(qreal width)
{
    if (m_wrap) {
        m_rows.reset(m_metrics, width, m_store.lineCount(), m_store.size());
    } else {
        // A small text measured at once, the rest of a large one while the user does nothing.
        constexpr qsizetype kAtOnce = qsizetype(1) << 20;
        m_widths.begin(m_metrics);
        m_widthsStale = false;
        try {
            m_widths.measureSome(m_store, kAtOnce);
        } catch (const std::bad_alloc &) {
            m_widthsStale = true;
        }
    }
    ++m_settles;
}

void TextLayout::resize(qreal width)
{
    if (m_wrap)
        m_rows.resize(width);
}

bool TextLayout::settle(qsizetype first, qsizetype last) const
{
    if (!m_wrap)
        return true;
    try {
        if (m_rows.settle(m_store, first, last))
            ++m_settles;
        return true;
    } catch (const std::bad_alloc &) {
        ++m_settles; // lines may have been cut apart: rows are found again by position
        return false;
    }
}

void TextLayout::settleNear(qsizetype pos, qsizetype lines) const
{
    const qsizetype line = m_store.lineOf(std::clamp<qsizetype>(pos, 0, m_store.size()));
    settle(line - lines, line + lines + 1);
}

void TextLayout::settleSome(qsizetype bytes)
{
    if (!m_wrap) {
        if (m_widthsStale) {
            m_widths.begin(m_metrics);
            m_widthsStale = false;
        }
        try {
            m_widths.measureSome(m_store, bytes);
        } catch (const std::bad_alloc &) {
            m_widthsStale = true; // measured again from the start
        }
        return;
    }
    if (m_rows.settledAll())
        return;
    // Places spread evenly over the text, each new one in the largest gap the others leave.
    constexpr double kGolden = 0.6180339887498949;
    const double place = std::fmod(double(m_stretches++) * kGolden, 1.0);
    const qsizetype from = m_rows.unsettledFrom(qsizetype(place * double(m_store.lineCount())));
    const qsizetype end = std::min(m_store.size(), m_store.lineStart(from) + bytes);
    settle(from, std::max(m_store.lineOf(end), from) + 1);
}

void TextLayout::edited(qsizetype start, const TextStore &removed, qsizetype inserted, quint64 insertedId) noexcept
{
    const qsizetype firstLine = m_store.lineOf(start);
    const qsizetype removedLines = removed.lineCount() - 1;
    const qsizetype addedLines = m_store.lineOf(start + inserted) - firstLine;
    if (m_wrap && removedLines == 0 && addedLines == 0) {
        m_rows.lineEdited(m_store, firstLine, start - m_store.lineStart(firstLine), removed.size(), inserted);
    } else if (m_wrap) {
        m_rows.linesChanged(m_store, firstLine, removedLines + 1, addedLines + 1, {removed.id(), insertedId});
    } else if (!m_widthsStale) {
        try {
            m_widths.edited(m_store, start, removed, inserted);
        } catch (const std::bad_alloc &) {
            m_widthsStale = true;
        }
    }
    ++m_settles;
}

void TextLayout::keepRows(quint64 id, qsizetype start, qsizetype length) const noexcept
{
    if (m_wrap)
        m_rows.keep(id, m_store.lineOf(start), m_store.lineOf(start + length));
}

qsizetype TextLayout::rowCount() const
{
    return m_wrap ? m_rows.rowCount() : m_store.lineCount();
}

TextLayout::Row TextLayout::row(qsizetype index) const
{
    if (!m_wrap) {
        const qsizetype line = std::clamp<qsizetype>(index, 0, m_store.lineCount() - 1);
        return {m_store.lineStart(line), m_store.lineEnd(line), true, !m_widthsStale && m_widths.evenlySpaced(line)};
    }
    auto [line, sub] = m_rows.lineOfRow(m_store, index);
    while (!m_rows.settled(line)) {
        // Lines after it too, as rows are mostly asked for in order; none
        // before, so the rows up to this one keep their numbers.
        constexpr qsizetype kAhead = 64;
        if (!settle(line, line + kAhead)) {
            // No memory to lay it out: the line shown as one row meanwhile.
            const qsizetype start = m_store.lineStart(line);
            return sub == 0 ? Row{start, m_store.lineEnd(line), true}
                            : Row{m_store.lineEnd(line), m_store.lineEnd(line), true};
        }
        std::tie(line, sub) = m_rows.lineOfRow(m_store, index);
    }
    const qsizetype lineStart = m_store.lineStart(line);
    const qsizetype length = m_store.lineEnd(line) - lineStart;
    const auto [from, to] = m_rows.rowBounds(m_store, line, sub);
    return {lineStart + from, lineStart + to, to >= length};
}

qsizetype TextLayout::rowOfPosition(qsizetype pos) const
{
    const qsizetype line = m_store.lineOf(pos);
    if (!m_wrap)
        return line;
    if (!m_rows.settled(line) && !settle(line, line + 1))
        return m_rows.rowOfLine(m_store, line);
    return m_rows.rowOfLine(m_store, line) + m_rows.rowAt(m_store, line, pos - m_store.lineStart(line));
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
