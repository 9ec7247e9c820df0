#include "pane/rowlayout.h"

#include "platform/codepage.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {
std::array<qreal, 256> advancesOf(const QFontMetricsF &fm)
{
    std::array<qreal, 256> advances{};
    for (int b = 0; b < 256; ++b)
        advances[size_t(b)] = fm.horizontalAdvance(QString(Cp1252::toUnicode(static_cast<unsigned char>(b))));
    return advances;
}

QFontMetricsF fontMetrics(const QFont &font, QPaintDevice *device)
{
    return device ? QFontMetricsF(font, device) : QFontMetricsF(font);
}
} // namespace

Metrics::Metrics(const QFont &font, QPaintDevice *device, qreal tabStop)
    : Metrics(advancesOf(fontMetrics(font, device)), fontMetrics(font, device).height(),
        fontMetrics(font, device).ascent(), tabStop)
{
}

Metrics::Metrics(const std::array<qreal, 256> &advances, qreal lineHeight, qreal ascent, qreal tabStop)
    : m_advance(advances), m_lineHeight(lineHeight), m_ascent(ascent), m_tabStop(tabStop)
{
    for (int b = 0; b < 256; ++b) {
        if (b != '\t')
            m_widest = std::max(m_widest, m_advance[size_t(b)]);
    }
    m_max = std::max(m_widest, tabStop);
    for (int b = 0; b < 256; ++b)
        m_offPitch[size_t(b)] = b == '\t' || m_advance[size_t(b)] != pitch();
}

std::vector<qreal> Metrics::positions(std::string_view row, qreal x) const
{
    std::vector<qreal> xs(row.size() + 1);
    for (size_t i = 0; i < row.size(); ++i) {
        xs[i] = x;
        x = next(x, static_cast<unsigned char>(row[i]));
    }
    xs[row.size()] = x;
    return xs;
}

void Metrics::drawRow(
    QPainter &painter, const QPointF &origin, std::string_view row, const std::vector<qreal> &xs) const
{
    size_t run = 0;
    for (size_t i = 0; i <= row.size(); ++i) {
        if (i == row.size() || row[i] == '\t') {
            if (i > run)
                painter.drawText(
                    QPointF(origin.x() + xs[run], origin.y() + m_ascent), Cp1252::decode(row.substr(run, i - run)));
            run = i + 1;
        }
    }
}

std::vector<qsizetype> wrapLine(std::string_view line, const Metrics &metrics, qreal width)
{
    return RowBreaker(line, metrics, width).rowsFrom(0);
}

RowBreaker::RowBreaker(std::string_view line, const Metrics &metrics, qreal width)
    : m_length(qsizetype(line.size())), m_metrics(&metrics), m_width(width), m_window(line.data()),
      m_to(qsizetype(line.size()))
{
    countPitches();
}

RowBreaker::RowBreaker(
    const TextStore &store, qsizetype lineStart, qsizetype lineEnd, const Metrics &metrics, qreal width)
    : m_store(&store), m_lineStart(lineStart), m_length(lineEnd - lineStart), m_metrics(&metrics), m_width(width)
{
    countPitches();
}

void RowBreaker::countPitches()
{
    // Summed as the row's walk sums them, so the count agrees with it to the last bit.
    constexpr qsizetype kMost = 1 << 16;
    if (m_metrics->offPitch(' ') || m_metrics->pitch() <= 0)
        return;
    qreal x = 0;
    qsizetype count = 0;
    while (count <= kMost && x + m_metrics->pitch() <= m_width) {
        x += m_metrics->pitch();
        ++count;
    }
    if (count <= kMost)
        m_pitches = count;
}

void RowBreaker::fetch(qsizetype from, qsizetype at)
{
    // A window well past `at`, so a long line is read in few calls.
    constexpr qsizetype kWindow = 1 << 16;
    const qsizetype to = std::min(m_length, std::max(from + kWindow, at + 1 + (at - from)));
    m_buffer.clear();
    m_store->forEachPiece(m_lineStart + from, to - from, [this](const char *data, qsizetype size) {
        m_buffer.append(data, size_t(size));
        return true;
    });
    m_window = m_buffer.data();
    m_from = from;
    m_to = to;
}

std::optional<RowBreaker::Break> RowBreaker::evenRowFrom(qsizetype start)
{
    // Every character of the font's pitch and no tab: the row ends at the
    // first character past m_pitches that is not a space, no width summed.
    const Metrics &metrics = *m_metrics;
    const qsizetype last = start + m_pitches; // the first place a character can end past the edge
    qsizetype lastBreak = -1;
    bool indent = start == 0;
    for (qsizetype i = start; i < m_length;) {
        if (i >= m_to)
            fetch(start, i);
        const char *window = m_window;
        const qsizetype from = m_from;
        for (const qsizetype to = m_to; i < to; ++i) {
            const auto c = static_cast<unsigned char>(window[i - from]);
            if (metrics.offPitch(c))
                return std::nullopt;
            if (c == ' ') {
                if (!indent)
                    lastBreak = i + 1;
                continue;
            }
            indent = false;
            if (i >= last && i != start)
                return Break{lastBreak > start ? lastBreak : i, i};
        }
    }
    return Break{m_length, m_length};
}

RowBreaker::Break RowBreaker::rowFrom(qsizetype start)
{
    if (start < m_length && (start < m_from || start >= m_to))
        fetch(start, start);
    if (m_pitches >= 0) {
        if (const std::optional<Break> even = evenRowFrom(start))
            return *even;
    }
    const Metrics &metrics = *m_metrics;
    const qreal width = m_width;
    qsizetype lastBreak = -1; // just after the last space of this row
    bool indent = start == 0; // only spaces on this row so far: no place to break after them
    qreal x = 0;
    for (qsizetype i = start; i < m_length;) {
        if (i >= m_to)
            fetch(start, i);
        const char *window = m_window;
        const qsizetype from = m_from;
        for (const qsizetype to = m_to; i < to; ++i) {
            const auto c = static_cast<unsigned char>(window[i - from]);
            if (c == ' ' || c == '\t') {
                x = metrics.next(x, c); // hangs past the edge if it must
                indent = indent && c == ' ';
                if (!indent)
                    lastBreak = i + 1;
                continue;
            }
            indent = false;
            const qreal end = metrics.next(x, c);
            if (end <= width || i == start) {
                x = end;
                continue;
            }
            return {lastBreak > start ? lastBreak : i, i};
        }
    }
    return {m_length, m_length};
}

std::vector<qsizetype> RowBreaker::rowsFrom(qsizetype start)
{
    std::vector<qsizetype> starts{start};
    for (qsizetype at = rowFrom(start).next; at < m_length; at = rowFrom(at).next)
        starts.push_back(at);
    return starts;
}

std::vector<qsizetype> RowMap::wrap(const TextStore &store, qsizetype line)
{
    const qsizetype start = store.lineStart(line);
    const qsizetype end = store.lineEnd(line);
    bool hasTab = true;
    if (mayBeLong(end - start, hasTab)) {
        hasTab = false;
        store.forEachPiece(start, end - start, [&](const char *data, qsizetype size) {
            hasTab = std::memchr(data, '\t', size_t(size)) != nullptr;
            return !hasTab;
        });
    }
    if (!mayBeLong(end - start, hasTab)) {
        m_reach = std::max(m_reach, reachOf(end - start, hasTab));
        return {0};
    }
    std::vector<qsizetype> starts = RowBreaker(store, start, end, m_metrics, m_width).rowsFrom(0);
    if (starts.size() == 1)
        m_reach = std::max(m_reach, m_width);
    return starts;
}

void RowMap::look(const TextStore &store, qsizetype line, std::vector<LongLine> &into)
{
    std::vector<qsizetype> starts = wrap(store, line);
    if (starts.size() > 1)
        into.push_back({line, RowStarts(std::move(starts)), 0});
}

void RowMap::reset(const Metrics &metrics, qreal width, qsizetype lines)
{
    m_metrics = metrics;
    m_width = std::max<qreal>(width, 1); // a row always takes one character, however narrow
    m_reach = 0;
    m_long.clear();
    m_unsettled.clear();
    unsettle(0, lines);
}

void RowMap::rebuild(const TextStore &store, const Metrics &metrics, qreal width)
{
    reset(metrics, width, store.lineCount());
    settle(store, 0, store.lineCount());
}

void RowMap::resize(const TextStore &store, qreal width)
{
    width = std::max<qreal>(width, 1);
    if (width == m_width)
        return;
    // A line breaks only where a character would end past the edge, so a
    // line of one row stays one while the row is as wide as the line reaches.
    if (width < m_reach) {
        m_reach = 0;
        unsettle(0, store.lineCount());
    } else if (!m_long.empty()) {
        unsettle(m_long.front().line, m_long.back().line + 1);
    }
    m_width = width;
}

std::vector<RowMap::LongLine>::const_iterator RowMap::longAtOrAfter(qsizetype line) const
{
    return std::lower_bound(
        m_long.cbegin(), m_long.cend(), line, [](const LongLine &l, qsizetype value) { return l.line < value; });
}

std::vector<RowMap::LongLine>::iterator RowMap::longAtOrAfter(qsizetype line)
{
    return m_long.begin() + (std::as_const(*this).longAtOrAfter(line) - m_long.cbegin());
}

bool RowMap::settled(qsizetype line) const
{
    const auto it = std::upper_bound(
        m_unsettled.begin(), m_unsettled.end(), line, [](qsizetype value, const Lines &r) { return value < r.first; });
    return it == m_unsettled.begin() || std::prev(it)->second <= line;
}

void RowMap::unsettle(qsizetype first, qsizetype last)
{
    if (first >= last)
        return;
    auto from = std::lower_bound(m_unsettled.begin(), m_unsettled.end(), first,
        [](const Lines &r, qsizetype value) { return r.second < value; });
    auto to = from;
    for (; to != m_unsettled.end() && to->first <= last; ++to) {
        first = std::min(first, to->first);
        last = std::max(last, to->second);
    }
    m_unsettled.insert(m_unsettled.erase(from, to), {first, last});
}

bool RowMap::settle(const TextStore &store, qsizetype first, qsizetype last)
{
    first = std::max<qsizetype>(first, 0);
    last = std::min(last, store.lineCount());
    const auto from = std::upper_bound(m_unsettled.begin(), m_unsettled.end(), first,
        [](qsizetype value, const Lines &r) { return value < r.second; });
    auto to = from;
    std::vector<Lines> work;
    std::vector<Lines> left; // of the ranges met, what lies outside [first, last)
    for (; to != m_unsettled.end() && to->first < last; ++to) {
        work.emplace_back(std::max(to->first, first), std::min(to->second, last));
        if (to->first < first)
            left.emplace_back(to->first, first);
        if (to->second > last)
            left.emplace_back(last, to->second);
    }
    if (work.empty())
        return false;
    m_unsettled.insert(m_unsettled.erase(from, to), left.begin(), left.end());
    // From the last range back, so the long lines before each stay where they were found.
    for (auto w = work.rbegin(); w != work.rend(); ++w) {
        std::vector<LongLine> fresh;
        wrapLines(store, w->first, w->second - w->first, fresh);
        const auto a = longAtOrAfter(w->first);
        const auto b = longAtOrAfter(w->second);
        m_long.insert(m_long.erase(a, b), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    }
    recount();
    return true;
}

void RowMap::wrapLines(const TextStore &store, qsizetype first, qsizetype count, std::vector<LongLine> &into)
{
    if (count <= 0)
        return;
    // One pass over the bytes, a line's end found by memchr. The length alone
    // clears most lines; the rest are bounded from above by summing widths in
    // 1024ths of a pixel, each rounded up and one more: a sum within the row
    // is a line that fits for sure, without the chain of additions the exact
    // width needs. Only lines the bound does not clear are measured exactly,
    // here when they lie in one piece, else by look().
    std::array<qint64, 256> above{};
    for (int b = 0; b < 256; ++b)
        above[size_t(b)] = qint64(std::ceil(m_metrics.advance(static_cast<unsigned char>(b)) * 1024)) + 1;
    const auto room = qint64(std::floor(m_width * 1024));
    // Adds the bound of [begin, end) to `bound`, stopping once it is past the row.
    const auto addBound = [&above, room](qint64 &bound, const char *begin, const char *end) {
        constexpr qsizetype kStretch = 256;
        while (begin < end && bound <= room) {
            const char *stop = begin + std::min<qsizetype>(kStretch, end - begin);
            qint64 a = 0;
            qint64 b = 0;
            for (; stop - begin >= 2; begin += 2) {
                a += above[static_cast<unsigned char>(begin[0])];
                b += above[static_cast<unsigned char>(begin[1])];
            }
            if (begin < stop)
                a += above[static_cast<unsigned char>(*begin++)];
            bound += a + b;
        }
    };
    // The width of [begin, end) when it fits in the row, else nothing.
    const auto widthOf = [this](const char *begin, const char *end) -> std::optional<qreal> {
        qreal x = 0;
        for (const char *c = begin; c < end; ++c) {
            x = m_metrics.next(x, static_cast<unsigned char>(*c));
            if (x > m_width)
                return std::nullopt;
        }
        return x;
    };
    std::vector<qsizetype> candidates;
    const qsizetype from = store.lineStart(first);
    const qsizetype to = store.lineEnd(first + count - 1);
    qsizetype line = first;
    qsizetype lineStart = from;
    qsizetype at = from; // where the piece in hand starts
    qint64 bound = 0; // of the line's bytes in the pieces before
    bool tabInLine = false;
    qreal reach = m_reach;
    // The line [lineStart, lineEnd), its bytes from `begin` on in this piece, ends here.
    const auto endLine = [&](qsizetype lineEnd, const char *begin, const char *end) {
        const qsizetype length = lineEnd - lineStart;
        if (!mayBeLong(length, tabInLine)) {
            reach = std::max(reach, reachOf(length, tabInLine));
        } else if (!tabInLine && (addBound(bound, begin, end), bound <= room)) {
            reach = std::max(reach, qreal(bound) / 1024);
        } else if (lineStart < at) {
            candidates.push_back(line);
        } else if (const std::optional<qreal> width = widthOf(begin, end)) {
            reach = std::max(reach, *width);
        } else {
            candidates.push_back(line);
        }
        ++line;
        lineStart = lineEnd + 1;
        bound = 0;
        tabInLine = false;
    };
    store.forEachPiece(from, to - from, [&](const char *data, qsizetype size) {
        const char *p = data;
        const char *end = data + size;
        const char *tab = static_cast<const char *>(std::memchr(p, '\t', size_t(end - p)));
        while (const auto *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))) {
            tabInLine = tabInLine || (tab && tab < lf);
            endLine(at + (lf - data), p, lf);
            p = lf + 1;
            if (tab && tab < p)
                tab = static_cast<const char *>(std::memchr(p, '\t', size_t(end - p)));
        }
        // The line goes on into the next piece.
        tabInLine = tabInLine || tab;
        if (!tabInLine)
            addBound(bound, p, end);
        at += size;
        return true;
    });
    endLine(to, nullptr, nullptr);
    m_reach = reach;
    for (const qsizetype l : candidates)
        look(store, l, into);
}

void RowMap::linesChanged(const TextStore &store, qsizetype first, qsizetype removed, qsizetype added)
{
    const auto from = longAtOrAfter(first);
    auto to = from;
    while (to != m_long.end() && to->line < first + removed)
        ++to;
    // A big insertion waits, as a loaded text does, to be laid out where it is shown.
    constexpr qsizetype kAtOnce = 1 << 16;
    const bool now = added == 0 || store.lineEnd(first + added - 1) - store.lineStart(first) <= kAtOnce;
    std::vector<LongLine> fresh;
    if (now)
        wrapLines(store, first, added, fresh);
    // Unsettled lines among those replaced are gone.
    const qsizetype end = first + removed;
    std::vector<Lines> unsettled;
    const auto keep = [&unsettled](qsizetype a, qsizetype b) {
        if (a >= b)
            return;
        if (!unsettled.empty() && unsettled.back().second == a)
            unsettled.back().second = b;
        else
            unsettled.emplace_back(a, b);
    };
    for (const auto &[a, b] : m_unsettled) {
        keep(a, std::min(b, first));
        keep(std::max(a, end) + added - removed, b + added - removed);
    }
    m_unsettled = std::move(unsettled);
    if (!now)
        unsettle(first, first + added);
    for (auto it = to; it != m_long.end(); ++it)
        it->line += added - removed;
    const auto at = m_long.erase(from, to);
    m_long.insert(at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    recount();
}

void RowMap::lineEdited(const TextStore &store, qsizetype line, qsizetype offset, qsizetype removed, qsizetype inserted)
{
    const auto it = longAtOrAfter(line);
    if (it == m_long.end() || it->line != line || !settled(line)) {
        linesChanged(store, line, 1, 1);
        return;
    }
    RowStarts &starts = it->starts;
    const qsizetype rowsBefore = starts.size();
    RowBreaker breaker(store, store.lineStart(line), store.lineEnd(line), m_metrics, m_width);
    // Back from the edit's row while the row before was decided by a character
    // at or past the edit (a shorter word may now fit on it): rows before that stand.
    qsizetype row = starts.rowOf(offset);
    while (row > 0 && breaker.rowFrom(starts[row - 1]).decidedAt >= offset)
        --row;
    // Wrapped again until a row starts, past the edit, where one started before.
    const qsizetype shift = inserted - removed;
    const qsizetype editEnd = offset + inserted; // the text from here on is as it was, moved by `shift`
    std::vector<qsizetype> fresh;
    qsizetype old = row + 1; // the first old row not yet passed
    qsizetype at = breaker.rowFrom(starts[row]).next;
    for (; at < breaker.length(); at = breaker.rowFrom(at).next) {
        if (at >= editEnd) {
            while (old < rowsBefore && starts[old] + shift < at)
                ++old;
            if (old < rowsBefore && starts[old] + shift == at)
                break;
        }
        fresh.push_back(at);
    }
    if (at >= breaker.length())
        old = rowsBefore;
    starts.splice(row + 1, old, fresh, shift);
    const qsizetype rowsAfter = starts.size();
    if (rowsAfter == 1) {
        m_long.erase(it);
        m_reach = std::max(m_reach, m_width);
    }
    if (rowsAfter != rowsBefore)
        recount();
}

void RowMap::recount()
{
    qsizetype extra = 0;
    for (LongLine &l : m_long) {
        l.extraBefore = extra;
        extra += qsizetype(l.starts.size()) - 1;
    }
}

qsizetype RowMap::rowCount(const TextStore &store) const
{
    const qsizetype extra = m_long.empty() ? 0 : m_long.back().extraBefore + qsizetype(m_long.back().starts.size()) - 1;
    return store.lineCount() + extra;
}

qsizetype RowMap::rowOfLine(qsizetype line) const
{
    const auto it = longAtOrAfter(line);
    if (it == m_long.begin())
        return line;
    const LongLine &before = *std::prev(it);
    return line + before.extraBefore + qsizetype(before.starts.size()) - 1;
}

std::pair<qsizetype, qsizetype> RowMap::lineOfRow(qsizetype row) const
{
    // The last long line whose first row is at or before `row`.
    const auto it = std::upper_bound(m_long.begin(), m_long.end(), row,
        [](qsizetype value, const LongLine &l) { return value < l.line + l.extraBefore; });
    if (it == m_long.begin())
        return {row, 0};
    const LongLine &l = *std::prev(it);
    const qsizetype first = l.line + l.extraBefore;
    const auto rows = qsizetype(l.starts.size());
    if (row < first + rows)
        return {l.line, row - first};
    return {row - l.extraBefore - rows + 1, 0};
}

const RowStarts *RowMap::rowStarts(qsizetype line) const
{
    const auto it = longAtOrAfter(line);
    return it != m_long.end() && it->line == line ? &it->starts : nullptr;
}
