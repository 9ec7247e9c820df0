#include "pane/rowindex.h"

#include "pane/rowbreaker.h"
#include "text/pagememory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

struct RowIndex::Node {
    Ref left = kNone;
    Ref right = kNone;
    quint32 priority = 0;
    bool settled = false;
    float reach = 0; // how far its lines reach, when each is one row
    qsizetype lines = 0; // 0: released
    qsizetype rows = 0;
    qsizetype sumLines = 0; // of the subtree
    qsizetype sumRows = 0;
    qsizetype sumUnsettled = 0; // lines not settled
    std::unique_ptr<std::vector<Mark>> marks; // a long line's every kStride-th row
};

namespace {
// Edits whose lines hold more text than this wait to be laid out, as a loaded text does.
constexpr qsizetype kAtOnce = qsizetype(1) << 16;

// Widths in 1024ths of a pixel, rounded up and one more: a sum of them within
// the row is a line that surely fits, found without the exact sum's chain of additions.
struct Bounds {
    explicit Bounds(const Metrics &metrics, qreal width) : room(qint64(std::floor(width * 1024)))
    {
        for (int b = 0; b < 256; ++b)
            above[size_t(b)] = qint64(std::ceil(metrics.advance(static_cast<unsigned char>(b)) * 1024)) + 1;
    }
    // Adds the bound of [begin, end) to `bound`, stopping once it is past the row.
    void add(qint64 &bound, const char *begin, const char *end) const
    {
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
    }
    std::array<qint64, 256> above{};
    qint64 room;
};
} // namespace

RowIndex::RowIndex() = default;
RowIndex::~RowIndex() = default;

// --- the tree ---------------------------------------------------------------

RowIndex::Ref RowIndex::make(qsizetype lines, qsizetype rows, bool settled)
{
    Ref n = m_free;
    if (n != kNone) {
        m_free = m_nodes[size_t(n)].left;
    } else {
        m_nodes.emplace_back(); // the one step that may fail
        n = Ref(m_nodes.size() - 1);
    }
    Node &s = m_nodes[size_t(n)];
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    s.left = s.right = kNone;
    s.priority = m_seed;
    s.settled = settled;
    s.reach = 0;
    s.lines = lines;
    s.rows = rows;
    s.marks.reset();
    update(n);
    return n;
}

void RowIndex::release(Ref tree) noexcept
{
    // Without recursion: rotations turn the tree into a list as it goes.
    while (tree != kNone) {
        Node &s = m_nodes[size_t(tree)];
        if (s.left != kNone) {
            const Ref left = s.left;
            s.left = m_nodes[size_t(left)].right;
            m_nodes[size_t(left)].right = tree;
            tree = left;
            continue;
        }
        const Ref next = s.right;
        s.lines = 0;
        s.marks.reset();
        s.right = kNone;
        s.left = m_free;
        m_free = tree;
        tree = next;
    }
}

void RowIndex::update(Ref n) noexcept
{
    Node &s = m_nodes[size_t(n)];
    s.sumLines = s.lines;
    s.sumRows = s.rows;
    s.sumUnsettled = s.settled ? 0 : s.lines;
    for (const Ref child : {s.left, s.right}) {
        if (child != kNone) {
            const Node &c = m_nodes[size_t(child)];
            s.sumLines += c.sumLines;
            s.sumRows += c.sumRows;
            s.sumUnsettled += c.sumUnsettled;
        }
    }
    Q_ASSERT(s.rows >= s.lines && s.lines > 0);
}

RowIndex::Ref RowIndex::merge(Ref a, Ref b) noexcept
{
    if (a == kNone)
        return b;
    if (b == kNone)
        return a;
    if (m_nodes[size_t(a)].priority > m_nodes[size_t(b)].priority) {
        const Ref right = merge(m_nodes[size_t(a)].right, b);
        m_nodes[size_t(a)].right = right;
        update(a);
        return a;
    }
    const Ref left = merge(a, m_nodes[size_t(b)].left);
    m_nodes[size_t(b)].left = left;
    update(b);
    return b;
}

std::pair<RowIndex::Ref, RowIndex::Ref> RowIndex::split(Ref t, qsizetype lines) noexcept
{
    if (t == kNone)
        return {kNone, kNone};
    Node &s = m_nodes[size_t(t)];
    const qsizetype leftLines = s.left != kNone ? m_nodes[size_t(s.left)].sumLines : 0;
    if (lines <= leftLines) {
        const auto [a, b] = split(s.left, lines);
        m_nodes[size_t(t)].left = b;
        update(t);
        return {a, t};
    }
    Q_ASSERT(lines >= leftLines + s.lines); // between spans
    const auto [a, b] = split(s.right, lines - leftLines - s.lines);
    m_nodes[size_t(t)].right = a;
    update(t);
    return {t, b};
}

bool RowIndex::sumsHold(Ref n) const
{
    const Node &s = m_nodes[size_t(n)];
    qsizetype lines = s.lines;
    qsizetype rows = s.rows;
    qsizetype unsettled = s.settled ? 0 : s.lines;
    for (const Ref child : {s.left, s.right}) {
        if (child != kNone) {
            lines += m_nodes[size_t(child)].sumLines;
            rows += m_nodes[size_t(child)].sumRows;
            unsettled += m_nodes[size_t(child)].sumUnsettled;
        }
    }
    return s.sumLines == lines && s.sumRows == rows && s.sumUnsettled == unsettled;
}

RowIndex::Found RowIndex::spanOf(qsizetype key, bool byRow) const
{
    // The same walk for a line or a row: only the sum the key is compared with differs.
    qsizetype Found::*const counted = byRow ? &Found::row : &Found::line;
    qsizetype Node::*const own = byRow ? &Node::rows : &Node::lines;
    qsizetype Node::*const sum = byRow ? &Node::sumRows : &Node::sumLines;
    Found at;
    Ref n = m_root;
    while (n != kNone) {
        Q_ASSERT(sumsHold(n));
        const Node &s = m_nodes[size_t(n)];
        if (s.left != kNone) {
            const Node &l = m_nodes[size_t(s.left)];
            if (key < at.*counted + l.*sum) {
                n = s.left;
                continue;
            }
            at.line += l.sumLines;
            at.row += l.sumRows;
        }
        if (key < at.*counted + s.*own) {
            at.span = n;
            return at;
        }
        at.line += s.lines;
        at.row += s.rows;
        n = s.right;
    }
    return at;
}

qsizetype RowIndex::spreadRows(qsizetype lines, qsizetype total, qsizetype rows)
{
    return lines + (rows - total) * lines / total;
}

void RowIndex::cutAt(qsizetype line)
{
    const Found f = spanOfLine(line);
    if (f.span == kNone || f.line == line)
        return;
    const qsizetype head = line - f.line;
    const Node &s = m_nodes[size_t(f.span)];
    Q_ASSERT(!s.settled);
    const qsizetype headRows = spreadRows(head, s.lines, s.rows);
    const Ref tail = make(s.lines - head, s.rows - headRows, false); // may fail: nothing changed yet
    const auto [before, rest] = split(m_root, f.line);
    const auto [span, after] = split(rest, m_nodes[size_t(f.span)].lines);
    Q_ASSERT(span == f.span);
    Node &kept = m_nodes[size_t(span)];
    kept.lines = head;
    kept.rows = headRows;
    update(span);
    m_root = merge(before, merge(span, merge(tail, after)));
    ++m_version;
}

// --- reading the text -------------------------------------------------------

namespace {
// How wide a line can be at most: every character at the widest advance
// (of printable ASCII, when it holds nothing else), every tab a whole tab
// stop. A line that reaches no further than the row is one row, however its
// characters fall.
qreal reachOf(const Metrics &metrics, qsizetype length, qsizetype tabs, bool ascii = false)
{
    return qreal(length - tabs) * (ascii ? metrics.asciiWidest() : metrics.widest())
        + qreal(tabs) * metrics.maxAdvance();
}

// The bits set in a sixteen-bit mask (without a call where the processor has no instruction for it).
int bitsIn(unsigned mask)
{
    mask = mask - ((mask >> 1) & 0x5555u);
    mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
    mask = (mask + (mask >> 4)) & 0x0F0Fu;
    return int((mask + (mask >> 8)) & 0x1Fu);
}

// Walks lines [first, first + count) of a text and tells how many rows
// each makes: most by their length and tabs alone, the rest by breaking
// them into rows (a long line across pieces by a bound on its width first).
class LineWalk {
public:
    // Lines of one row are told in runs of about `runBytes`; lines across
    // pieces of up to `carryBytes` are broken as if in one.
    LineWalk(const TextStore &store, const RowRule &rule, qsizetype runBytes, qsizetype carryBytes)
        : m_store(store), m_rule(rule), m_runBytes(runBytes), m_carryBytes(carryBytes),
          m_bounds(*rule.metrics, rule.width), m_shortReach(reachOf(*rule.metrics, kBlock - 1, 0))
    {
    }

    // `line(index, length, rows, reach)` for a line, `rows` 0 when the line
    // must be broken from the store (it is long and lies across pieces); `run(index,
    // lines, bytes, reach)` for that many lines of one row each, their
    // bytes with their breaks. Both in line order.
    template<typename Line, typename Run> void walk(qsizetype first, qsizetype count, Line &&line, Run &&run)
    {
        if (count <= 0)
            return;
        const Metrics &metrics = *m_rule.metrics;
        const qreal width = m_rule.width;
        const bool asciiEven = m_rule.asciiEven;
        const qsizetype from = m_store.lineStart(first);
        const qsizetype to = m_store.lineEnd(first + count - 1);
        qsizetype index = first;
        qsizetype lineStart = from;
        m_carry.clear();
        m_carried = true;
        qsizetype at = from; // where the piece in hand starts
        qint64 bound = 0; // of the line's bytes in the pieces before
        qsizetype tabs = 0; // in the line so far
        bool ascii = true; // nothing but printable ASCII and tabs in the line so far
        bool pitched = true; // nothing off the font's pitch but tabs in the line so far
        // Lines of one row not yet told: the last `runLines` before `index`.
        qsizetype runLines = 0;
        qsizetype runBytes = 0;
        qreal runReach = 0;
        const auto endRun = [&] {
            if (runLines > 0)
                run(index - runLines, runLines, runBytes, runReach);
            runLines = runBytes = 0;
            runReach = 0;
        };
        // The line [lineStart, lineEnd), its bytes from `begin` on in this piece, ends here.
        const auto endLine = [&](qsizetype lineEnd, const char *begin, const char *end) {
            const qsizetype length = lineEnd - lineStart;
            if (const qreal reach = reachOf(metrics, length, tabs, ascii); reach <= width) {
                ++runLines;
                runBytes += length + 1;
                runReach = std::max(runReach, reach);
            } else {
                endRun();
                m_carried = m_carried && length <= m_carryBytes;
                if (lineStart < at && m_carried) {
                    // Across pieces, and short: broken whole, as a line within a piece is.
                    if (end != begin)
                        m_carry.append(begin, size_t(end - begin));
                    begin = m_carry.data();
                    end = begin + m_carry.size();
                }
                if (lineStart >= at || m_carried) {
                    const bool even = pitched && m_rule.asciiEven && (tabs == 0 || m_rule.exact);
                    if (const qint64 x = tabs > 0 && even ? widthWithTabs(begin, end) : -1; x >= 0 && x <= m_rule.room)
                        line(index, length, 1, qreal(x) / 64);
                    else
                        line(index, length,
                            RowBreaker(std::string_view(begin, size_t(end - begin)), m_rule, even).rowCountFrom(0),
                            width);
                } else if (tabs == 0 && (m_bounds.add(bound, begin, end), bound <= m_bounds.room)) {
                    line(index, length, 1, qreal(bound) / 1024);
                } else {
                    line(index, length, 0, 0);
                }
            }
            ++index;
            lineStart = lineEnd + 1;
            if (!m_carry.empty())
                m_carry.clear();
            m_carried = true;
            bound = 0;
            tabs = 0;
            ascii = true;
            pitched = true;
            if (runBytes >= m_runBytes)
                endRun();
        };
        m_store.forEachPiece(from, to - from, [&](const char *data, qsizetype size) {
            const char *p = data; // where the line's bytes in this piece start
            const char *q = data; // looked at up to here
            const char *end = data + size;
#ifdef __SSE2__
            // Breaks and tabs sixteen bytes at a time: a text of short lines is
            // read at the speed of its bytes, not of a search started for each line.
            for (; end - q >= 16; q += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
                unsigned breaks = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
                unsigned tabBits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
                // Bytes outside printable ASCII (signed, those past 0x7f are below 0x20), breaks and tabs aside.
                unsigned others = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                                      _mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x7e)))))
                    & ~(breaks | tabBits);
                // Of those among `mask`, the ones off the pitch (all, when printable ASCII is not all of one
                // pitch): looked up only for lines that may be broken.
                const auto offsIn = [&](unsigned mask) {
                    if (!asciiEven)
                        return mask;
                    unsigned offs = 0;
                    for (unsigned o = mask; o != 0; o &= o - 1) {
                        if (metrics.offPitch(static_cast<unsigned char>(q[__builtin_ctz(o)])))
                            offs |= o & -o;
                    }
                    return offs;
                };
                if (breaks != 0 && tabBits == 0 && m_shortReach <= width) {
                    // The lines that start in this block are shorter than it: one row each.
                    const int k = __builtin_ctz(breaks);
                    // Only the first line and the one going on past the block may be broken.
                    const unsigned offs = others == 0
                        ? 0
                        : offsIn(others & ~(((2u << (31 - __builtin_clz(breaks))) - 1) & ~((1u << k) - 1)));
                    ascii = ascii && (others & ((1u << k) - 1)) == 0;
                    pitched = pitched && (offs & ((1u << k) - 1)) == 0;
                    endLine(at + (q + k - data), p, q + k);
                    p = q + k + 1;
                    ascii = (others >> (31 - __builtin_clz(breaks)) >> 1) == 0;
                    pitched = (offs >> (31 - __builtin_clz(breaks)) >> 1) == 0;
                    if ((breaks &= breaks - 1) != 0) {
                        const int last = 31 - __builtin_clz(breaks);
                        const int lines = bitsIn(breaks);
                        runLines += lines;
                        index += lines;
                        runBytes += last - k;
                        runReach = std::max(runReach, m_shortReach);
                        lineStart = at + (q + last - data) + 1;
                        p = q + last + 1;
                        if (runBytes >= m_runBytes)
                            endRun();
                    }
                    continue;
                }
                unsigned offs = others == 0 ? 0 : offsIn(others);
                for (; breaks != 0; breaks &= breaks - 1) {
                    const int k = __builtin_ctz(breaks);
                    const unsigned before = (1u << k) - 1;
                    tabs += bitsIn(tabBits & before);
                    ascii = ascii && (others & before) == 0;
                    pitched = pitched && (offs & before) == 0;
                    tabBits &= ~before;
                    others &= ~before;
                    offs &= ~before;
                    endLine(at + (q + k - data), p, q + k);
                    p = q + k + 1;
                }
                // Most blocks hold neither: nothing then waits on the counts kept.
                if (tabBits != 0)
                    tabs += bitsIn(tabBits);
                if (others != 0)
                    ascii = false;
                if (offs != 0)
                    pitched = false;
            }
#endif
            for (; q < end; ++q) {
                if (*q == '\n') {
                    endLine(at + (q - data), p, q);
                    p = q + 1;
                } else if (*q == '\t') {
                    ++tabs;
                } else if (*q < 0x20 || *q > 0x7e) {
                    ascii = false;
                    pitched = pitched && !metrics.offPitch(static_cast<unsigned char>(*q));
                }
            }
            // The line goes on into the next piece: its bytes are kept while it is short.
            if (tabs == 0)
                m_bounds.add(bound, p, end);
            m_carried = m_carried && at + size - lineStart <= m_carryBytes;
            if (m_carried)
                m_carry.append(p, size_t(end - p));
            at += size;
            return true;
        });
        endLine(to, nullptr, nullptr);
        endRun();
    }

private:
    // The width in 64ths of a line whose characters but its tabs are all of
    // the font's pitch; -1 when the font's widths are not exact.
    // A line whose width is within the row is one row: no character ends
    // further right than the line does.
    qint64 widthWithTabs(const char *begin, const char *end) const
    {
        if (!m_rule.exact)
            return -1;
        const qint64 pitch = m_rule.advance['a'];
        qint64 x = 0;
        for (const char *p = begin;;) {
            const char *tab = static_cast<const char *>(std::memchr(p, '\t', size_t(end - p)));
            x += pitch * ((tab ? tab : end) - p);
            if (!tab)
                return x;
            x = (x / m_rule.tabStop + 1) * m_rule.tabStop;
            p = tab + 1;
        }
    }

    const TextStore &m_store;
    const RowRule &m_rule;
    qsizetype m_runBytes;
    // A line across pieces no longer than this is copied whole as it is read.
    qsizetype m_carryBytes;
    std::string m_carry;
    bool m_carried = true; // m_carry holds the line's bytes in the pieces before
    Bounds m_bounds;
    qreal m_shortReach; // of a line shorter than a block, without tabs
    static constexpr int kBlock = 16;
};
} // namespace

qsizetype RowIndex::wrapLong(const TextStore &store, qsizetype line, std::vector<Mark> *marks) const
{
    RowBreaker breaker(store, store.lineStart(line), store.lineEnd(line), m_rule);
    if (!marks)
        return breaker.rowCountFrom(0);
    marks->push_back({0, 0});
    qsizetype rows = 1;
    breaker.eachRowAfter(0, [&](qsizetype at) {
        if (rows % kStride == 0)
            marks->push_back({rows, at});
        ++rows;
        return true;
    });
    return rows;
}

RowIndex::Built RowIndex::wrap(const TextStore &store, qsizetype first, qsizetype count)
{
    Built built;
    // Lines gather into spans of about kSpanBytes; a longer line is a span of its own.
    qsizetype lines = 0;
    qsizetype rows = 0;
    qsizetype bytes = 0;
    qreal reach = 0;
    // The spans made so far, kept apart until all are made: a failure releases them.
    struct Guard {
        RowIndex *index;
        Ref *tree;
        ~Guard()
        {
            if (tree)
                index->release(*tree);
        }
    } guard{this, &built.tree};
    // The lines gathered so far as one span.
    const auto flush = [&](std::unique_ptr<std::vector<Mark>> marks) {
        if (lines == 0)
            return;
        const Ref n = make(lines, rows, true);
        m_nodes[size_t(n)].reach = float(reach);
        m_nodes[size_t(n)].marks = std::move(marks);
        built.tree = merge(built.tree, n);
        built.rows += rows;
        lines = rows = bytes = 0;
        reach = 0;
    };
    const auto add = [&](qsizetype line, qsizetype length, qsizetype lineRows, qreal lineReach) {
        const bool alone = length > kSpanBytes;
        if (alone)
            flush(nullptr);
        std::unique_ptr<std::vector<Mark>> marks;
        if (lineRows == 0) {
            // Across pieces: broken from the store; a long line is marked when it has many rows.
            if (alone)
                marks = std::make_unique<std::vector<Mark>>();
            lineRows = wrapLong(store, line, marks.get());
            if (lineRows <= kStride)
                marks.reset();
            lineReach = m_width;
        }
        ++lines;
        rows += lineRows;
        bytes += length + 1;
        reach = std::max(reach, lineRows > 1 ? m_width : lineReach);
        if (alone || bytes >= kSpanBytes)
            flush(std::move(marks));
    };
    const auto addRun = [&](qsizetype, qsizetype count, qsizetype runBytes, qreal runReach) {
        lines += count;
        rows += count;
        bytes += runBytes;
        reach = std::max(reach, runReach);
        if (bytes >= kSpanBytes)
            flush(nullptr);
    };
    LineWalk(store, m_rule, kSpanBytes / 16, kSpanBytes).walk(first, count, add, addRun);
    flush(nullptr);
    guard.tree = nullptr;
    return built;
}

const std::vector<qsizetype> &RowIndex::rowsBefore(const TextStore &store, const Found &at) const
{
    if (m_cachedVersion == m_version && m_cachedSpan == at.span)
        return m_cachedRows;
    const Node &s = m_nodes[size_t(at.span)];
    m_cachedSpan = kNone;
    m_cachedRows.assign(1, 0);
    m_cachedRows.reserve(size_t(s.lines) + 1);
    if (s.lines == 1) {
        m_cachedRows.push_back(s.rows);
    } else {
        LineWalk(store, m_rule, kSpanBytes, kSpanBytes)
            .walk(
                at.line, s.lines,
                [&](qsizetype line, qsizetype, qsizetype rows, qreal) {
                    if (rows == 0)
                        rows = wrapLong(store, line, nullptr);
                    m_cachedRows.push_back(m_cachedRows.back() + rows);
                },
                [&](qsizetype, qsizetype lines, qsizetype, qreal) {
                    for (; lines > 0; --lines)
                        m_cachedRows.push_back(m_cachedRows.back() + 1);
                });
    }
    Q_ASSERT(m_cachedRows.back() == s.rows);
    m_cachedSpan = at.span;
    m_cachedVersion = m_version;
    return m_cachedRows;
}

std::vector<qsizetype> RowIndex::rowStarts(
    const TextStore &store, qsizetype line, qsizetype start, qsizetype limit) const
{
    RowBreaker breaker(store, store.lineStart(line), store.lineEnd(line), m_rule);
    std::vector<qsizetype> starts{start};
    breaker.eachRowAfter(start, [&](qsizetype at) {
        starts.push_back(at);
        return qsizetype(starts.size()) < limit;
    });
    return starts;
}

// --- the questions ----------------------------------------------------------

void RowIndex::reset(const Metrics &metrics, qreal width, qsizetype lines, qsizetype bytes) noexcept
{
    m_metrics = metrics;
    m_width = std::max<qreal>(width, 1); // a row always takes one character, however narrow
    m_rule = RowRule(m_metrics, m_width);
    // A new text's one span goes where the old ones were when no other room is left.
    try {
        std::vector<Node> fresh;
        try {
            fresh.reserve(size_t((kMostParked + 1) * (bytes / kSpanBytes) + 16));
        } catch (const std::bad_alloc &) {
            fresh.reserve(1);
        }
        m_nodes.swap(fresh);
    } catch (const std::bad_alloc &) {
        m_nodes.clear();
    }
    m_free = kNone;
    m_root = kNone;
    m_parked.clear(); // their spans went with the rest
    ++m_version;
    m_root = make(std::max<qsizetype>(lines, 1), std::max<qsizetype>(lines, 1), false);
}

void RowIndex::resize(qreal width)
{
    width = std::max<qreal>(width, 1);
    if (width == m_width)
        return;
    // A line breaks only where a character would end past the edge, so a
    // line of one row stays one while the row is as wide as the line reaches.
    for (Node &s : m_nodes) {
        if (s.lines > 0 && s.settled && (s.rows > s.lines || s.reach > width))
            s.settled = false;
    }
    const auto resum = [this](auto &self, Ref n) -> void {
        if (n == kNone)
            return;
        self(self, m_nodes[size_t(n)].left);
        self(self, m_nodes[size_t(n)].right);
        update(n);
    };
    resum(resum, m_root);
    for (const Parked &p : m_parked)
        resum(resum, p.tree);
    m_width = width;
    m_rule = RowRule(m_metrics, m_width);
    ++m_version;
}

bool RowIndex::settled(qsizetype line) const
{
    const Found f = spanOfLine(std::clamp<qsizetype>(line, 0, lineCount() - 1));
    return m_nodes[size_t(f.span)].settled;
}

bool RowIndex::settledAll() const
{
    return m_nodes[size_t(m_root)].sumUnsettled == 0;
}

qsizetype RowIndex::unsettledFrom(qsizetype line) const
{
    if (settledAll())
        return -1;
    // The first unsettled span ending past `line`.
    const auto find = [this](auto &self, Ref n, qsizetype base, qsizetype line) -> qsizetype {
        if (n == kNone || m_nodes[size_t(n)].sumUnsettled == 0 || base + m_nodes[size_t(n)].sumLines <= line)
            return -1;
        const Node &s = m_nodes[size_t(n)];
        const qsizetype leftLines = s.left != kNone ? m_nodes[size_t(s.left)].sumLines : 0;
        if (const qsizetype found = self(self, s.left, base, line); found >= 0)
            return found;
        const qsizetype start = base + leftLines;
        if (!s.settled && start + s.lines > line)
            return std::max(start, line);
        return self(self, s.right, start + s.lines, line);
    };
    const qsizetype found = find(find, m_root, 0, line);
    return found >= 0 ? found : find(find, m_root, 0, 0);
}

bool RowIndex::settle(const TextStore &store, qsizetype first, qsizetype last)
{
    first = std::max<qsizetype>(first, 0);
    last = std::min(last, lineCount());
    bool changed = false;
    for (qsizetype line = first; line < last;) {
        const Found f = spanOfLine(line);
        const Node &s = m_nodes[size_t(f.span)];
        const qsizetype end = f.line + s.lines;
        if (s.settled) {
            line = end;
            continue;
        }
        const qsizetype to = std::min(end, last);
        cutAt(line);
        cutAt(to);
        Built built = wrap(store, line, to - line);
        const auto [before, rest] = split(m_root, line);
        const auto [old, after] = split(rest, to - line);
        changed = changed || built.rows != m_nodes[size_t(old)].sumRows;
        release(old);
        m_root = merge(before, merge(built.tree, after));
        ++m_version;
        line = to;
    }
    return changed;
}

void RowIndex::unsettleEdited(Ref before, Ref middle, Ref after, qsizetype lines, qsizetype rows) noexcept
{
    // The middle's first node stands for all its lines; the rest goes.
    Node &s = m_nodes[size_t(middle)];
    release(s.left);
    release(s.right);
    s.left = s.right = kNone;
    s.lines = lines;
    s.rows = std::max(rows, lines);
    s.settled = false;
    s.marks.reset();
    update(middle);
    m_root = merge(before, merge(middle, after));
    ++m_version;
}

void RowIndex::linesChanged(
    const TextStore &store, qsizetype first, qsizetype removed, qsizetype added, Moved moved) noexcept
{
    // The spans that held the lines are laid out again whole.
    const Found a = spanOfLine(first);
    const Found b = spanOfLine(first + removed - 1);
    const qsizetype from = a.line;
    const qsizetype to = b.line + m_nodes[size_t(b.span)].lines; // in the old numbering
    const auto [before, rest] = split(m_root, from);
    auto [middle, after] = split(rest, to - from);
    // The spans of the whole lines of a text that left are kept for it.
    qsizetype kept = 0;
    if (moved.out != 0 && removed >= 3) {
        const auto [head, more] = splitNear(middle, first + 1 - from, true);
        const qsizetype headLines = head != kNone ? m_nodes[size_t(head)].sumLines : 0;
        const auto [whole, tail] = splitNear(more, first + removed - 1 - from - headLines, false);
        if (whole != kNone) {
            kept = m_nodes[size_t(whole)].sumLines;
            park(moved.out, whole, from + headLines - first);
        }
        middle = merge(head, tail);
    }
    const qsizetype lines = to - from - removed + added;
    const qsizetype rows = m_nodes[size_t(middle)].sumRows - (removed - kept) + added;
    m_root = kNone;
    try {
        // A text that comes back comes with its rows.
        if (const Ref back = moved.in != 0 ? putBack(store, from, lines, first, added, moved.in) : kNone;
            back != kNone) {
            release(middle);
            m_root = merge(before, merge(back, after));
            ++m_version;
            return;
        }
        const qsizetype start = store.lineStart(from);
        if (store.lineEnd(from + lines - 1) - start > kAtOnce) {
            unsettleEdited(before, middle, after, lines, rows);
            return;
        }
        Built built = wrap(store, from, lines);
        release(middle);
        m_root = merge(before, merge(built.tree, after));
        ++m_version;
    } catch (...) {
        unsettleEdited(before, middle, after, lines, rows);
    }
}

std::pair<RowIndex::Ref, RowIndex::Ref> RowIndex::splitNear(Ref t, qsizetype lines, bool up) noexcept
{
    qsizetype at = 0;
    for (Ref n = t; n != kNone;) {
        const Node &s = m_nodes[size_t(n)];
        const qsizetype leftLines = s.left != kNone ? m_nodes[size_t(s.left)].sumLines : 0;
        if (lines < at + leftLines) {
            n = s.left;
            continue;
        }
        at += leftLines;
        if (lines < at + s.lines)
            return split(t, lines == at || !up ? at : at + s.lines);
        at += s.lines;
        n = s.right;
    }
    return split(t, std::max<qsizetype>(lines, 0));
}

void RowIndex::park(quint64 id, Ref tree, qsizetype skip) noexcept
{
    const auto same = std::find_if(m_parked.begin(), m_parked.end(), [id](const Parked &p) { return p.id == id; });
    if (same != m_parked.end()) {
        release(same->tree);
        m_parked.erase(same);
    }
    if (m_parked.size() >= kMostParked) {
        release(m_parked.front().tree);
        m_parked.erase(m_parked.begin());
    }
    try {
        m_parked.push_back({id, tree, skip});
    } catch (const std::bad_alloc &) {
        release(tree);
    }
}

RowIndex::Ref RowIndex::laidOutOrWaiting(const TextStore &store, qsizetype first, qsizetype count)
{
    if (count <= 0)
        return kNone;
    if (store.lineEnd(first + count - 1) - store.lineStart(first) > kAtOnce)
        return make(count, count, false);
    return wrap(store, first, count).tree;
}

RowIndex::Ref RowIndex::putBack(
    const TextStore &store, qsizetype from, qsizetype lines, qsizetype first, qsizetype added, quint64 id)
{
    const auto parked = std::find_if(m_parked.begin(), m_parked.end(), [id](const Parked &p) { return p.id == id; });
    if (parked == m_parked.end())
        return kNone;
    const Ref tree = parked->tree;
    const qsizetype kept = m_nodes[size_t(tree)].sumLines;
    // The kept lines are whole lines of what came in, its first and last
    // being parts of lines.
    const qsizetype at = first + parked->skip;
    if (parked->skip < 1 || parked->skip + kept > added - 1)
        return kNone;
    const Ref head = laidOutOrWaiting(store, from, at - from);
    Ref tail = kNone;
    try {
        tail = laidOutOrWaiting(store, at + kept, from + lines - at - kept);
    } catch (...) {
        release(head);
        throw;
    }
    m_parked.erase(parked);
    return merge(head, merge(tree, tail));
}

RowIndex::Ref RowIndex::build(const std::vector<Ref> &spans, std::vector<Ref> &spine) noexcept
{
    // A treap of spans given in order, in one pass (a Cartesian tree);
    // `spine` has room for all of them.
    spine.clear();
    for (const Ref n : spans) {
        Ref last = kNone;
        while (!spine.empty() && m_nodes[size_t(spine.back())].priority < m_nodes[size_t(n)].priority) {
            const Ref top = spine.back();
            spine.pop_back();
            m_nodes[size_t(top)].right = last;
            update(top);
            last = top;
        }
        m_nodes[size_t(n)].left = last;
        update(n);
        spine.push_back(n);
    }
    Ref last = kNone;
    while (!spine.empty()) {
        const Ref top = spine.back();
        spine.pop_back();
        m_nodes[size_t(top)].right = last;
        update(top);
        last = top;
    }
    return last;
}

void RowIndex::roomFor(size_t more)
{
    const size_t wanted = m_nodes.size() + more;
    if (wanted > m_nodes.capacity())
        m_nodes.reserve(std::max(wanted, 2 * m_nodes.capacity()));
    const auto from
        = reinterpret_cast<uintptr_t>(m_nodes.data() + m_nodes.size()) / PageMemory::kPage * PageMemory::kPage;
    const auto to = PageMemory::roundUp(reinterpret_cast<uintptr_t>(m_nodes.data() + wanted), PageMemory::kPage);
    PageMemory::populate(reinterpret_cast<char *>(from), to - from);
}

void RowIndex::keep(quint64 id, qsizetype first, qsizetype last) noexcept
{
    if (id == 0 || last - first < 2)
        return;
    std::vector<Ref> copies; // each a span of its own until they are built into one tree
    try {
        // The spans lying wholly among lines (first, last), in order.
        std::vector<Ref> whole;
        qsizetype skip = -1;
        const auto collect = [&](auto &self, Ref n, qsizetype at) -> void {
            if (n == kNone)
                return;
            const Node &s = m_nodes[size_t(n)];
            const qsizetype leftLines = s.left != kNone ? m_nodes[size_t(s.left)].sumLines : 0;
            const qsizetype start = at + leftLines;
            if (start > first + 1)
                self(self, s.left, at);
            if (start > first && start + s.lines <= last) {
                if (skip < 0)
                    skip = start - first;
                whole.push_back(n);
            }
            if (start + s.lines < last)
                self(self, s.right, start + s.lines);
        };
        collect(collect, m_root, 0);
        std::vector<Ref> spine;
        spine.reserve(whole.size());
        copies.reserve(whole.size());
        roomFor(whole.size());
        for (const Ref source : whole) {
            const Node &s = m_nodes[size_t(source)];
            std::unique_ptr<std::vector<Mark>> marks;
            if (s.marks)
                marks = std::make_unique<std::vector<Mark>>(*s.marks);
            const float reach = s.reach;
            const Ref n = make(s.lines, s.rows, s.settled);
            m_nodes[size_t(n)].reach = reach;
            m_nodes[size_t(n)].marks = std::move(marks);
            copies.push_back(n);
        }
        if (const Ref tree = build(copies, spine); tree != kNone)
            park(id, tree, skip);
    } catch (const std::bad_alloc &) {
        for (const Ref n : copies)
            release(n);
    }
}

void RowIndex::lineEdited(
    const TextStore &store, qsizetype line, qsizetype offset, qsizetype removed, qsizetype inserted) noexcept
{
    const Found f = spanOfLine(line);
    const Node &s = m_nodes[size_t(f.span)];
    if (s.settled && s.marks) {
        try {
            if (editLongLine(store, f, line, offset, removed, inserted))
                return;
        } catch (...) {
            // Laid out as any other edited line, or left to wait.
        }
    }
    linesChanged(store, line, 1, 1);
}

bool RowIndex::editLongLine(
    const TextStore &store, const Found &at, qsizetype line, qsizetype offset, qsizetype removed, qsizetype inserted)
{
    const std::vector<Mark> &marks = *m_nodes[size_t(at.span)].marks;
    RowBreaker breaker(store, store.lineStart(line), store.lineEnd(line), m_rule);
    // From the mark before the edit's row, and one more back: a break decided
    // by a character at or past the edit (the row before the edit's) may move.
    auto from = std::upper_bound(
        marks.begin(), marks.end(), offset, [](qsizetype value, const Mark &m) { return value < m.offset; });
    from = std::prev(from);
    if (from != marks.begin())
        from = std::prev(from);
    const qsizetype shift = inserted - removed;
    const qsizetype editEnd = offset + inserted; // the text from here on is as it was, moved by `shift`
    auto fresh = std::make_unique<std::vector<Mark>>(marks.begin(), std::next(from));
    fresh->reserve(marks.size() + 2);
    auto old = std::next(from); // the first old mark not yet passed
    qsizetype row = from->row;
    qsizetype rows = 0;
    for (qsizetype start = from->offset;;) {
        const qsizetype next = breaker.rowFrom(start).next;
        if (next >= breaker.length()) {
            rows = row + 1; // no row started where one did before: wrapped to the end
            break;
        }
        ++row;
        start = next;
        if (start >= editEnd) {
            while (old != marks.end() && (old->offset < offset + removed || old->offset + shift < start))
                ++old;
            if (old != marks.end() && old->offset + shift == start) {
                // The rows from here on are those there were, moved.
                const qsizetype moved = row - old->row;
                for (; old != marks.end(); ++old)
                    fresh->push_back({old->row + moved, old->offset + shift});
                rows = m_nodes[size_t(at.span)].rows + moved;
                break;
            }
        }
        if ((row - from->row) % kStride == 0)
            fresh->push_back({row, start});
    }
    const auto [before, rest] = split(m_root, at.line);
    const auto [span, after] = split(rest, 1);
    Node &s = m_nodes[size_t(span)];
    s.marks = std::move(fresh);
    s.rows = rows;
    update(span);
    m_root = merge(before, merge(span, after));
    ++m_version;
    return true;
}

qsizetype RowIndex::lineCount() const
{
    return m_nodes[size_t(m_root)].sumLines;
}

qsizetype RowIndex::rowCount() const
{
    return m_nodes[size_t(m_root)].sumRows;
}

qsizetype RowIndex::rowOfLine(const TextStore &store, qsizetype line) const
{
    if (line >= lineCount())
        return rowCount();
    const Found f = spanOfLine(std::max<qsizetype>(line, 0));
    const Node &s = m_nodes[size_t(f.span)];
    const qsizetype inside = line - f.line;
    if (!s.settled)
        return f.row + spreadRows(inside, s.lines, s.rows);
    return f.row + rowsBefore(store, f)[size_t(inside)];
}

std::pair<qsizetype, qsizetype> RowIndex::lineOfRow(const TextStore &store, qsizetype row) const
{
    row = std::clamp<qsizetype>(row, 0, rowCount() - 1);
    const Found f = spanOfRow(row);
    const Node &s = m_nodes[size_t(f.span)];
    const qsizetype inside = row - f.row;
    if (!s.settled) {
        // The last line whose spread first row is at or before the row.
        qsizetype low = 0;
        qsizetype high = s.lines - 1;
        while (low < high) {
            const qsizetype mid = (low + high + 1) / 2;
            if (spreadRows(mid, s.lines, s.rows) <= inside)
                low = mid;
            else
                high = mid - 1;
        }
        return {f.line + low, inside - spreadRows(low, s.lines, s.rows)};
    }
    const std::vector<qsizetype> &before = rowsBefore(store, f);
    const auto k = qsizetype(std::upper_bound(before.begin(), before.end(), inside) - before.begin()) - 1;
    return {f.line + k, inside - before[size_t(k)]};
}

std::pair<qsizetype, qsizetype> RowIndex::rowBounds(const TextStore &store, qsizetype line, qsizetype sub) const
{
    const Found f = spanOfLine(line);
    const Node &s = m_nodes[size_t(f.span)];
    // Rows are made from the mark at or before the row, kStride of them at a time.
    Mark from{0, 0};
    if (s.marks) {
        const auto it = std::upper_bound(
            s.marks->begin(), s.marks->end(), sub, [](qsizetype value, const Mark &m) { return value < m.row; });
        from = *std::prev(it);
    }
    if (m_startsVersion != m_version || m_startsLine != line || m_startsFirstRow != from.row) {
        m_startsLine = -1;
        m_starts = rowStarts(store, line, from.offset, s.marks ? kStride + 1 : std::numeric_limits<qsizetype>::max());
        m_startsLine = line;
        m_startsFirstRow = from.row;
        m_startsVersion = m_version;
    }
    const auto at = size_t(sub - from.row);
    const qsizetype length = store.lineEnd(line) - store.lineStart(line);
    if (at >= m_starts.size())
        return {length, length};
    return {m_starts[at], at + 1 < m_starts.size() ? m_starts[at + 1] : length};
}

qsizetype RowIndex::rowAt(const TextStore &store, qsizetype line, qsizetype offset) const
{
    const Found f = spanOfLine(line);
    const Node &s = m_nodes[size_t(f.span)];
    qsizetype first = 0;
    if (s.marks) {
        const auto it = std::upper_bound(
            s.marks->begin(), s.marks->end(), offset, [](qsizetype value, const Mark &m) { return value < m.offset; });
        first = std::prev(it)->row;
    }
    rowBounds(store, line, first); // makes the starts from that mark on
    return first + qsizetype(std::upper_bound(m_starts.begin(), m_starts.end(), offset) - m_starts.begin()) - 1;
}

qsizetype RowIndex::rowsOf(const TextStore &store, qsizetype line) const
{
    const Found f = spanOfLine(line);
    const Node &s = m_nodes[size_t(f.span)];
    if (s.lines == 1)
        return s.rows;
    const std::vector<qsizetype> &before = rowsBefore(store, f);
    return before[size_t(line - f.line) + 1] - before[size_t(line - f.line)];
}
