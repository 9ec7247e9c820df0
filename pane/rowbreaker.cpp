#include "pane/rowbreaker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// The bytes most searches below look at in one step.
constexpr qsizetype kBlock = 16;

#ifdef __SSE2__
__m128i block(const char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
#endif

// The first byte of [p, p + n) not of the font's pitch, or n.
qsizetype firstOffPitch(const char *p, qsizetype n, const RowRule &rule)
{
    const Metrics &metrics = *rule.metrics;
    qsizetype k = 0;
#ifdef __SSE2__
    if (rule.asciiEven) {
        // Bytes outside printable ASCII (signed, those past 0x7f are below 0x20) are looked up.
        for (; n - k >= kBlock; k += kBlock) {
            const __m128i bytes = block(p + k);
            for (int odd = _mm_movemask_epi8(_mm_or_si128(
                     _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)), _mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x7e))));
                 odd != 0; odd &= odd - 1) {
                const qsizetype at = k + __builtin_ctz(unsigned(odd));
                if (metrics.offPitch(static_cast<unsigned char>(p[at])))
                    return at;
            }
        }
    }
#endif
    for (; k < n; ++k) {
        if (metrics.offPitch(static_cast<unsigned char>(p[k])))
            return k;
    }
    return n;
}

// The first byte of [p, p + n) that is not a space, or n.
qsizetype firstNotSpace(const char *p, qsizetype n)
{
    qsizetype k = 0;
#ifdef __SSE2__
    for (; n - k >= kBlock; k += kBlock) {
        const int spaces = _mm_movemask_epi8(_mm_cmpeq_epi8(block(p + k), _mm_set1_epi8(' ')));
        if (spaces != 0xFFFF)
            return k + __builtin_ctz(~unsigned(spaces));
    }
#endif
    while (k < n && p[k] == ' ')
        ++k;
    return k;
}

// The last space or tab of [p, p + n), or -1.
qsizetype lastBlank(const char *p, qsizetype n)
{
    qsizetype k = n;
#ifdef __SSE2__
    for (; k >= kBlock; k -= kBlock) {
        const __m128i bytes = block(p + k - kBlock);
        const int blanks = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
        if (blanks != 0)
            return k - kBlock + (31 - __builtin_clz(unsigned(blanks)));
    }
#endif
    while (k > 0) {
        --k;
        if (p[k] == ' ' || p[k] == '\t')
            return k;
    }
    return -1;
}

// The first tab of [p, p + n), or n.
qsizetype firstTab(const char *p, qsizetype n)
{
    qsizetype k = 0;
#ifdef __SSE2__
    for (; n - k >= kBlock; k += kBlock) {
        if (const int tabs = _mm_movemask_epi8(_mm_cmpeq_epi8(block(p + k), _mm_set1_epi8('\t'))); tabs != 0)
            return k + __builtin_ctz(unsigned(tabs));
    }
#endif
    while (k < n && p[k] != '\t')
        ++k;
    return k;
}

bool hasTab(const char *p)
{
#ifdef __SSE2__
    return _mm_movemask_epi8(_mm_cmpeq_epi8(block(p), _mm_set1_epi8('\t'))) != 0;
#else
    return std::memchr(p, '\t', kBlock) != nullptr;
#endif
}

// The widths of a block of bytes, in four sums that do not wait on each other.
qint64 blockWidth(const char *p, const std::array<qint64, 256> &advance)
{
    qint64 sums[4] = {};
    for (qsizetype k = 0; k < kBlock; k += 4) {
        for (qsizetype lane = 0; lane < 4; ++lane)
            sums[lane] += advance[static_cast<unsigned char>(p[k + lane])];
    }
    return sums[0] + sums[1] + sums[2] + sums[3];
}
} // namespace

std::vector<qsizetype> wrapLine(std::string_view line, const Metrics &metrics, qreal width)
{
    const RowRule rule(metrics, width);
    return RowBreaker(line, rule).rowsFrom(0);
}

RowRule::RowRule(const Metrics &metrics, qreal width) : metrics(&metrics), width(width)
{
    // Summed as the row's walk sums them, so the count agrees with it to the last bit.
    constexpr qsizetype kMost = 1 << 16;
    if (!metrics.offPitch(' ') && metrics.pitch() > 0) {
        qreal x = 0;
        qsizetype count = 0;
        while (count <= kMost && x + metrics.pitch() <= width) {
            x += metrics.pitch();
            ++count;
        }
        if (count <= kMost)
            pitches = count;
    }
    asciiEven = true;
    for (int b = 0x20; b < 0x7f; ++b)
        asciiEven = asciiEven && !metrics.offPitch(static_cast<unsigned char>(b));
    // Far below where a double stops holding every whole number, however long the line.
    constexpr qreal kMostSixtyFourths = qreal(qint64(1) << 40);
    const auto whole = [&](qreal value) {
        const qreal scaled = value * 64;
        return scaled >= 0 && scaled < kMostSixtyFourths && scaled == std::floor(scaled);
    };
    // A tab stop of few 64ths: the walk's allowance of 1e-9 stops below one of them, and the stops are found by
    // division.
    exact = metrics.tabStop() > 0 && whole(metrics.tabStop()) && metrics.tabStop() * 64 < 1e6
        && width * 64 < kMostSixtyFourths;
    tabStop = qint64(metrics.tabStop() * 64);
    for (int b = 0; b < 256 && exact; ++b) {
        exact = whole(metrics.advance(static_cast<unsigned char>(b)));
        advance[size_t(b)] = qint64(metrics.advance(static_cast<unsigned char>(b)) * 64);
    }
    room = exact ? qint64(std::floor(width * 64)) : 0;
}

RowBreaker::RowBreaker(std::string_view line, const RowRule &rule, bool even)
    : m_length(qsizetype(line.size())), m_rule(&rule), m_window(line.data()), m_to(qsizetype(line.size())), m_even(even)
{
}

RowBreaker::RowBreaker(const TextStore &store, qsizetype lineStart, qsizetype lineEnd, const RowRule &rule)
    : m_store(&store), m_lineStart(lineStart), m_length(lineEnd - lineStart), m_rule(&rule)
{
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

template<typename Look> qsizetype RowBreaker::seek(qsizetype start, qsizetype at, Look &&look)
{
    while (at < m_length) {
        if (at < m_from || at >= m_to)
            fetch(start, at);
        const qsizetype count = m_to - at;
        const qsizetype stop = look(m_window + (at - m_from), at, count);
        if (stop < at + count)
            return stop;
        at += count;
    }
    return m_length;
}

std::optional<qsizetype> RowBreaker::evenDecision(qsizetype start)
{
    // Every character before the row's end must be of the pitch; past it
    // the first that is not a space decides, the first character of a row
    // fitting however narrow the row.
    const RowRule &rule = *m_rule;
    const qsizetype end = start + std::max<qsizetype>(rule.pitches, 1);
    bool off = false;
    const qsizetype counted = seek(start, start, [&](const char *bytes, qsizetype at, qsizetype count) {
        const qsizetype upTo = std::min(count, end - at);
        const qsizetype k = firstOffPitch(bytes, upTo, rule);
        if (k < upTo) {
            off = true;
            return at + k;
        }
        return upTo < count ? end : at + count;
    });
    if (off)
        return std::nullopt;
    if (counted >= m_length)
        return m_length;
    const qsizetype decided = seek(start, counted,
        [](const char *bytes, qsizetype at, qsizetype count) { return at + firstNotSpace(bytes, count); });
    if (decided < m_length && rule.metrics->offPitch(static_cast<unsigned char>(at(decided))))
        return std::nullopt;
    return decided;
}

qsizetype RowBreaker::measuredDecision(qsizetype start)
{
    const RowRule &rule = *m_rule;
    const Metrics &metrics = *rule.metrics;
    // x moves on by each character's advance, a tab to its stop. A space or
    // a tab always fits, hanging past the edge; so does a row's first character.
    // `skip` passes whole blocks known to fit.
    const auto walk = [&](auto x, auto room, auto advance, auto tab, auto skip) {
        return seek(start, start, [&](const char *bytes, qsizetype at, qsizetype count) {
            for (qsizetype k = 0; k < count;) {
                if (at + k != start)
                    k = skip(bytes, k, count, x);
                for (const qsizetype stop = std::min(count, k + kBlock); k < stop; ++k) {
                    const auto c = static_cast<unsigned char>(bytes[k]);
                    if (c == '\t') {
                        x = tab(x);
                        continue;
                    }
                    const auto end = x + advance(c);
                    if (end > room && c != ' ' && at + k != start)
                        return at + k;
                    x = end;
                }
            }
            return at + count;
        });
    };
    if (rule.exact) {
        return walk(
            qint64(0), rule.room, [&](unsigned char c) { return rule.advance[c]; },
            [&](qint64 x) { return (x / rule.tabStop + 1) * rule.tabStop; },
            [&](const char *bytes, qsizetype k, qsizetype count, qint64 &x) {
                // No tab in it and its end within the row: every character of it fits.
                while (count - k >= kBlock && !hasTab(bytes + k)) {
                    const qint64 width = blockWidth(bytes + k, rule.advance);
                    if (x + width > rule.room)
                        break;
                    x += width;
                    k += kBlock;
                }
                return k;
            });
    }
    // Widths not whole 64ths: summed one at a time, in the row's order.
    return walk(
        qreal(0), rule.width, [&](unsigned char c) { return metrics.advance(c); },
        [&](qreal x) { return metrics.next(x, '\t'); },
        [](const char *, qsizetype k, qsizetype, qreal &) { return k; });
}

qsizetype RowBreaker::knownDecision(qsizetype start) const
{
    // As the measured walk decides, in whole stretches between tabs: a tab
    // or a space always fits, and so does a row's first character; once a
    // character ends past the edge, the first that is neither decides.
    const RowRule &rule = *m_rule;
    const char *line = m_window; // the whole line, given as one string
    if (!rule.exact) {
        // No tab, by the caller's word: the row is counted.
        const qsizetype end = start + std::max<qsizetype>(rule.pitches, 1);
        return end >= m_length ? m_length : end + firstNotSpace(line + end, m_length - end);
    }
    const qint64 pitch = rule.advance['a'];
    qint64 x = 0;
    qsizetype at = start;
    if (line[at] != '\t') {
        x = pitch;
        ++at;
    }
    while (at < m_length) {
        if (line[at] == '\t') {
            x = (x / rule.tabStop + 1) * rule.tabStop;
            ++at;
            continue;
        }
        // The characters up to the next tab that fit, and the first that does not.
        const qsizetype fit = x <= rule.room ? qsizetype((rule.room - x) / pitch) : 0;
        const qsizetype look = std::min(m_length, at + fit + 1);
        if (const qsizetype tab = at + firstTab(line + at, look - at); tab < look) {
            x += pitch * (tab - at);
            at = tab;
            continue;
        }
        if (at + fit >= m_length)
            return m_length;
        qsizetype k = at + fit;
        while (k < m_length && (line[k] == ' ' || line[k] == '\t'))
            ++k;
        return k;
    }
    return m_length;
}

RowBreaker::Break RowBreaker::breakBefore(qsizetype start, qsizetype decidedAt) const
{
    // After the row's last space or tab, unless that space indents the line.
    const char *row = m_window + (start - m_from);
    const qsizetype blank = lastBlank(row, decidedAt - start);
    if (blank < 0 || (start == 0 && row[blank] == ' ' && firstNotSpace(row, blank) == blank))
        return {decidedAt, decidedAt};
    return {start + blank + 1, decidedAt};
}

RowBreaker::Break RowBreaker::rowFrom(qsizetype start)
{
    if (start < m_length && (start < m_from || start >= m_to))
        fetch(start, start);
    std::optional<qsizetype> decided;
    if (m_even && start < m_length)
        decided = knownDecision(start);
    else if (m_rule->pitches >= 0)
        decided = evenDecision(start);
    if (!decided)
        decided = measuredDecision(start);
    if (*decided >= m_length)
        return {m_length, m_length};
    return breakBefore(start, *decided);
}

std::vector<qsizetype> RowBreaker::rowsFrom(qsizetype start)
{
    std::vector<qsizetype> starts{start};
    eachRowAfter(start, [&](qsizetype at) {
        starts.push_back(at);
        return true;
    });
    return starts;
}

qsizetype RowBreaker::rowCountFrom(qsizetype start)
{
    qsizetype rows = 1;
    eachRowAfter(start, [&](qsizetype) { return ++rows > 0; });
    return rows;
}
