#include "pane/linewidths.h"

#include <algorithm>
#include <cmath>

namespace {
// Lines at least this long keep their width and tab count.
constexpr qsizetype kLongLine = 4096;

qint64 key(qreal width)
{
    return std::llround(width * 64);
}

// One line's width, fed piece by piece. Characters of the font's pitch are
// only counted until the first of another width.
class LineScan {
public:
    explicit LineScan(const Metrics &metrics) : m_metrics(&metrics) { }
    void feed(std::string_view bytes)
    {
        const char *p = bytes.data();
        const char *end = p + bytes.size();
        if (m_offPitch == 0) {
            const char *to = p;
            while (to < end && !m_metrics->offPitch(static_cast<unsigned char>(*to)))
                ++to;
            m_length += to - p;
            m_x = qreal(m_length) * m_metrics->pitch();
            p = to;
        }
        for (; p < end; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            m_x = m_metrics->next(m_x, c);
            m_tabs += c == '\t';
            m_offPitch += m_metrics->offPitch(c);
            ++m_length;
        }
    }
    void feed(const TextStore &store, qsizetype from, qsizetype to)
    {
        store.forEachPiece(from, to - from, [this](const char *data, qsizetype size) {
            feed(std::string_view(data, size_t(size)));
            return true;
        });
    }
    qreal width() const { return m_x; }
    qsizetype tabs() const { return m_tabs; }
    qsizetype offPitch() const { return m_offPitch; }
    qsizetype length() const { return m_length; }

private:
    const Metrics *m_metrics;
    qreal m_x = 0;
    qsizetype m_tabs = 0;
    qsizetype m_offPitch = 0;
    qsizetype m_length = 0;
};

// The width of text with no tab in it, wherever it stands, and how many of
// its characters are off the font's pitch.
std::pair<qreal, qsizetype> plainWidth(std::string_view bytes, const Metrics &metrics)
{
    qreal x = 0;
    qsizetype offPitch = 0;
    for (const char c : bytes) {
        x += metrics.advance(static_cast<unsigned char>(c));
        offPitch += metrics.offPitch(static_cast<unsigned char>(c));
    }
    return {x, offPitch};
}
} // namespace

void LineWidths::rebuild(const TextStore &store, const Metrics &metrics)
{
    m_metrics = metrics;
    m_widths.clear();
    m_long.clear();
    qsizetype line = 0;
    LineScan scan(m_metrics);
    const auto endLine = [&] {
        count(scan.width(), 1);
        if (scan.length() >= kLongLine)
            m_long.push_back({line, scan.width(), scan.tabs(), scan.offPitch()});
        ++line;
        scan = LineScan(m_metrics);
    };
    store.forEachPiece(0, store.size(), [&](const char *data, qsizetype size) {
        std::string_view rest(data, size_t(size));
        for (size_t lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
            scan.feed(rest.substr(0, lf));
            endLine();
            rest.remove_prefix(lf + 1);
        }
        scan.feed(rest);
        return true;
    });
    endLine();
}

void LineWidths::edited(const TextStore &store, qsizetype start, std::string_view removed, std::string_view inserted)
{
    const qsizetype first = store.lineOf(start);
    const auto removedLines = qsizetype(std::count(removed.begin(), removed.end(), '\n'));
    const auto addedLines = qsizetype(std::count(inserted.begin(), inserted.end(), '\n'));
    const auto hasTab = [](std::string_view bytes) { return bytes.find('\t') != std::string_view::npos; };
    const qsizetype kept = indexOf(first);
    if (removedLines == 0 && addedLines == 0 && kept >= 0 && m_long[size_t(kept)].tabs == 0 && !hasTab(removed)
        && !hasTab(inserted)) {
        // Within one long line with no tab: only the edited bytes change its width.
        LongLine &l = m_long[size_t(kept)];
        const auto [in, inOff] = plainWidth(inserted, m_metrics);
        const auto [out, outOff] = plainWidth(removed, m_metrics);
        count(l.width, -1);
        l.width += in - out;
        l.offPitch += inOff - outOff;
        count(l.width, 1);
        return;
    }

    // The lines as they were: the edited line's head, the removed bytes, its tail.
    const qsizetype head = store.lineStart(first);
    const qsizetype tailFrom = start + qsizetype(inserted.size());
    const qsizetype tailTo = store.lineEnd(first + addedLines);
    qsizetype line = first;
    size_t from = 0;
    for (;; ++line) {
        const size_t lf = removed.find('\n', from);
        if (const qsizetype known = indexOf(line); known >= 0) {
            count(m_long[size_t(known)].width, -1);
        } else {
            LineScan scan(m_metrics);
            if (line == first)
                scan.feed(store, head, start);
            scan.feed(removed.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from));
            if (lf == std::string_view::npos)
                scan.feed(store, tailFrom, tailTo);
            count(scan.width(), -1);
        }
        if (lf == std::string_view::npos)
            break;
        from = lf + 1;
    }

    // The lines as they are now.
    const auto gone = atOrAfter(first);
    const auto after = atOrAfter(first + removedLines + 1);
    std::vector<LongLine> fresh;
    for (qsizetype l = first; l <= first + addedLines; ++l) {
        LineScan scan(m_metrics);
        scan.feed(store, store.lineStart(l), store.lineEnd(l));
        count(scan.width(), 1);
        if (scan.length() >= kLongLine)
            fresh.push_back({l, scan.width(), scan.tabs(), scan.offPitch()});
    }
    const auto rest = m_long.insert(m_long.erase(gone, after), fresh.begin(), fresh.end()) + qsizetype(fresh.size());
    for (auto it = rest; it != m_long.end(); ++it)
        it->line += addedLines - removedLines;
}

qreal LineWidths::widest() const
{
    return m_widths.empty() ? 0 : qreal(std::prev(m_widths.end())->first) / 64;
}

bool LineWidths::evenlySpaced(qsizetype line) const
{
    const qsizetype at = indexOf(line);
    return at >= 0 && m_long[size_t(at)].offPitch == 0;
}

void LineWidths::count(qreal width, qsizetype howMany)
{
    const auto it = m_widths.try_emplace(key(width), 0).first;
    it->second += howMany;
    if (it->second <= 0)
        m_widths.erase(it);
}

std::vector<LineWidths::LongLine>::const_iterator LineWidths::atOrAfter(qsizetype line) const
{
    return std::lower_bound(
        m_long.begin(), m_long.end(), line, [](const LongLine &l, qsizetype value) { return l.line < value; });
}

qsizetype LineWidths::indexOf(qsizetype line) const
{
    const auto it = atOrAfter(line);
    return it != m_long.end() && it->line == line ? it - m_long.begin() : -1;
}
