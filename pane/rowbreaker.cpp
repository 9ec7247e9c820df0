#include "pane/rowbreaker.h"

#include <algorithm>
#include <utility>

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
