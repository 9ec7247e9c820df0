/*
 * Keeps a count of how many lines of the text have each width, so the widest line is known without
 * reading the text again, and keeps that count right as edits come in. Each line is read as bytes
 * cut into blocks of at most a set size. A block holds its width before its first tab, its width
 * after that tab, and its counts of tabs and off-pitch characters. Lines of at least the long-line
 * length keep their blocks in m_long, sorted by line, so an edit reads only the bytes it touched
 * and a place in such a line is found block by block. Measuring runs in slices through
 * measureSome() after begin(), and edited() must see each change with the store as that change
 * left it.
 */
#include "pane/linewidths.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {
using Block = LineWidths::Block;

// Widths are counted in whole 1/64ths, so near-equal widths share one entry: 10.3 becomes 659,
// which widest() gives back as 10.296875.
qint64 key(qreal width)
{
    return std::llround(width * 64);
}

// One line cut into blocks, fed piece by piece. Characters of the font's
// pitch are counted and their width added at once.
class BlockScan {
public:
    BlockScan(const Metrics &metrics, qsizetype blockBytes) : m_metrics(&metrics), m_blockBytes(blockBytes) { }

    // Bytes of the line, no break among them.
    void feed(std::string_view bytes)
    {
        const char *p = bytes.data();
        const char *const end = p + bytes.size();
        while (p < end) {
            // A block never passes m_blockBytes: the piece is cut where the open block fills, and
            // the loop goes on with a fresh block after close().
            const char *const stop = p + std::min<qsizetype>(m_blockBytes - m_open.length, end - p);
            m_open.length += stop - p;
            m_length += stop - p;
            for (; p < stop; ++p) {
                const auto c = static_cast<unsigned char>(*p);
                // Characters of the pitch are only counted here; flush() adds their width in one
                // step.
                if (!m_metrics->offPitch(c)) {
                    ++m_pending;
                    continue;
                }
                ++m_open.offPitch;
                // A width that is not a tab's can be added at once, because the order of a sum
                // does not matter. A tab must first take in the pending characters, since it moves
                // everything after it from lead to rest.
                if (c != '\t') {
                    *sum() += m_metrics->advance(c);
                    continue;
                }
                flush();
                // The first tab only switches to rest, which counts from wherever that tab lands,
                // and that depends on where the block starts. Each later tab takes rest on to its
                // next stop from there.
                m_open.rest = m_open.tabs++ == 0 ? 0 : m_metrics->next(m_open.rest, '\t');
            }
            if (m_open.length == m_blockBytes)
                close();
        }
    }
    void feed(const TextStore &store, qsizetype from, qsizetype to)
    {
        store.forEachPiece(from, to - from, [this](const char *data, qsizetype size) {
            feed(std::string_view(data, size_t(size)));
            return true;
        });
    }
    qsizetype length() const { return m_length; }
    // The method is const, so the pending characters go into a copy of the open block. Folding
    // each block's after() from x = 0 gives the width read so far.
    qreal width() const
    {
        qreal x = 0;
        for (const Block &b : m_blocks)
            x = b.after(x, *m_metrics);
        Block open = m_open;
        (open.tabs == 0 ? open.lead : open.rest) += qreal(m_pending) * m_metrics->pitch();
        return open.after(x, *m_metrics);
    }
    // The blocks fed since the last take(), the last one cut short; the scan starts afresh.
    std::vector<Block> take()
    {
        // An empty open block is not kept, so a line that ends exactly where a block ends adds no
        // empty block.
        if (m_open.length > 0)
            close();
        m_length = 0;
        return std::exchange(m_blocks, {});
    }
    // Starts afresh, keeping no block.
    void clear()
    {
        m_blocks.clear();
        m_open = {};
        m_pending = 0;
        m_length = 0;
    }

private:
    // What the next character's width is added to: before the first tab or after it.
    qreal *sum() { return m_open.tabs == 0 ? &m_open.lead : &m_open.rest; }
    void flush()
    {
        *sum() += qreal(m_pending) * m_metrics->pitch();
        m_pending = 0;
    }
    void close()
    {
        flush();
        m_blocks.push_back(m_open);
        m_open = {};
    }

    const Metrics *m_metrics;
    qsizetype m_blockBytes;
    std::vector<Block> m_blocks;
    Block m_open;
    qsizetype m_pending = 0; // characters of the pitch in m_open, not yet in its sums
    // Bytes fed since the last take() or clear(), across all blocks; measureSome compares this
    // with the long-line length.
    qsizetype m_length = 0;
};

// `more` after `blocks`, the last of one and the first of the other as one when they fit in a block.
void joinBlocks(std::vector<Block> &blocks, std::vector<Block> &&more, const Metrics &metrics, qsizetype blockBytes)
{
    auto next = more.begin();
    // With 4096-byte blocks, a last block of 1000 bytes and a first block of 2000 become one block
    // of 3000 bytes; blocks of 3000 and 2000 stay apart.
    if (!blocks.empty() && next != more.end() && blocks.back().length + next->length <= blockBytes)
        blocks.back().append(*next++, metrics);
    blocks.insert(blocks.end(), next, more.end());
}

// Feeds the lines of [from, to) to `scan`, calling `lineEnd` at each break and once after the last.
template<typename LineEnd>
void scanLines(const TextStore &store, qsizetype from, qsizetype to, BlockScan &scan, LineEnd &&lineEnd)
{
    store.forEachPiece(from, to - from, [&](const char *data, qsizetype size) {
        std::string_view rest(data, size_t(size));
        for (size_t lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
            scan.feed(rest.substr(0, lf));
            lineEnd();
            rest.remove_prefix(lf + 1);
        }
        scan.feed(rest);
        return true;
    });
    // The text "a\nb" gives two calls, and an empty range still gives one, for the line it lies
    // in.
    lineEnd();
}
} // namespace

// Joins next onto this block as if the two were read in a row. With no tab here, next's lead
// extends this lead and next's rest becomes ours. With tabs here but none in next, all of next
// extends our rest. With tabs in both, next's first tab takes rest + next.lead on to its stop, and
// next.rest follows from there.
void LineWidths::Block::append(const Block &next, const Metrics &metrics)
{
    if (tabs == 0) {
        lead += next.lead;
        rest = next.rest;
    } else if (next.tabs == 0) {
        rest += next.lead;
    } else {
        rest = metrics.next(rest + next.lead, '\t') + next.rest;
    }
    length += next.length;
    tabs += next.tabs;
    offPitch += next.offPitch;
}

LineWidths::LineWidths(qsizetype longLine, qsizetype blockBytes) : m_longLine(longLine), m_blockBytes(blockBytes)
{
}

void LineWidths::rebuild(const TextStore &store, const Metrics &metrics)
{
    begin(metrics);
    // Asking for store.size() + 1 bytes reaches the end in one call, so every line is measured.
    measureSome(store, store.size() + 1);
}

void LineWidths::begin(const Metrics &metrics)
{
    m_metrics = metrics;
    m_widths.clear();
    m_long.clear();
    m_next = 0;
    m_scanAt = 0;
    m_partial.clear();
    m_done = false;
}

void LineWidths::measureSome(const TextStore &store, qsizetype bytes)
{
    if (m_done)
        return;
    // At least one byte is read, so every call makes progress; to never passes the end of the
    // store.
    const qsizetype to = std::min(store.size(), m_scanAt + std::max<qsizetype>(bytes, 1));
    BlockScan scan(m_metrics, m_blockBytes);
    // Short lines of one width in a row (one-character lines, say) counted together.
    qreal runWidth = -1;
    // A row of short lines with the same width is counted in one count() call: the one-character
    // lines "a\nb\nc" give count(w, 3).
    qsizetype run = 0;
    const auto endRun = [&] {
        if (run > 0)
            count(runWidth, run);
        run = 0;
    };
    const auto lineEnd = [&] {
        // A line takes the short way only if no part of it was read in an earlier call and it is
        // shorter than the long-line length; its blocks are then dropped. A line begun earlier, or
        // a long one, joins its waiting blocks to the rest and goes through add(), which keeps the
        // blocks only for a long line.
        if (m_partial.empty() && scan.length() < m_longLine) {
            const qreal width = scan.width();
            if (width != runWidth) {
                endRun();
                runWidth = width;
            }
            ++run;
            scan.clear();
        } else {
            joinBlocks(m_partial, scan.take(), m_metrics, m_blockBytes);
            add(m_next, std::exchange(m_partial, {}), m_long);
        }
        // m_next is the index of the next line still to be measured.
        ++m_next;
    };
    store.forEachPiece(m_scanAt, to - m_scanAt, [&](const char *data, qsizetype size) {
        std::string_view rest(data, size_t(size));
        for (size_t lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
            scan.feed(rest.substr(0, lf));
            lineEnd();
            rest.remove_prefix(lf + 1);
        }
        scan.feed(rest);
        return true;
    });
    m_scanAt = to;
    // Only at the end of the store is the last line closed (what follows the last break, possibly
    // empty) and measuring marked done.
    if (to == store.size()) {
        lineEnd();
        endRun();
        m_done = true;
    } else {
        // Paused inside a line: its blocks so far wait for the rest.
        endRun();
        // The run is counted before the pause, because the next call starts a fresh run.
        joinBlocks(m_partial, scan.take(), m_metrics, m_blockBytes);
    }
}

// Takes away the counts of old lines first..last, where store is the text after the edit. A kept
// line gives its stored width. Any other line is rebuilt: the old first line is the store's bytes
// from its line start to start, then piece 0 of removed; the old last line is removed's last
// piece, then the store's bytes from start + inserted to that line's end. For example, removed
// "x\ny" gives old lines head + "x" and "y" + tail.
void LineWidths::uncount(const TextStore &store, qsizetype first, qsizetype last, qsizetype start,
    const TextStore &removed, qsizetype inserted)
{
    const qsizetype removedLines = removed.lineCount() - 1;
    const qsizetype head = store.lineStart(first);
    const qsizetype tailFrom = start + inserted;
    const qsizetype tailTo = store.lineEnd(store.lineOf(start + inserted));
    for (qsizetype line = first; line <= last; ++line) {
        const qsizetype piece = line - first; // of the removed bytes
        // m_long still holds the old line numbers here, because edited() shifts them only after
        // this.
        if (const qsizetype known = indexOf(line); known >= 0) {
            count(m_long[size_t(known)].width, -1);
        } else {
            BlockScan scan(m_metrics, m_blockBytes);
            if (line == first)
                scan.feed(store, head, start);
            scan.feed(removed, removed.lineStart(piece), removed.lineEnd(piece));
            // When last stops short of first + removedLines, the tail is not read, since the lines
            // past last were never counted.
            if (line == first + removedLines)
                scan.feed(store, tailFrom, tailTo);
            count(scan.width(), -1);
        }
    }
}

// store is the text after the edit, [start, start + inserted) holds the new bytes, and removed
// holds the bytes they replaced.
void LineWidths::edited(const TextStore &store, qsizetype start, const TextStore &removed, qsizetype inserted)
{
    const qsizetype first = store.lineOf(start);
    const qsizetype removedLines = removed.lineCount() - 1;
    const qsizetype addedLines = store.lineOf(start + inserted) - first;
    // The edit reaches a line not yet measured. Lines from first up to m_next are uncounted and
    // dropped, and measuring restarts at first's line start, so a paused line is read again whole.
    // An edit that starts past m_next touches nothing counted and waits for measuring to reach it.
    if (!m_done && first + removedLines >= m_next) {
        // The edit reached lines not yet measured: measuring goes on from its first line.
        if (first <= m_next) {
            if (first < m_next)
                uncount(store, first, m_next - 1, start, removed, inserted);
            m_long.erase(atOrAfter(first), m_long.end());
            m_next = first;
            m_scanAt = store.lineStart(first);
            m_partial.clear();
        }
        return;
    }
    // Every line the edit touched was measured, so each one is uncounted before it is measured
    // again.
    uncount(store, first, first + removedLines, start, removed, inserted);
    // The edited lines' heads and tails, which the edit left as they were.
    const qsizetype head = store.lineStart(first);
    const qsizetype tailFrom = start + inserted;
    // The end of the new last line is also the end of the old last line, because the bytes after
    // the edit did not change.
    const qsizetype tailTo = store.lineEnd(first + addedLines);

    // Blocks the edit did not touch are kept: the first line's before it,
    // the last line's after it. Only the bytes between them are read.
    const auto gone = atOrAfter(first);
    const auto after = atOrAfter(first + removedLines + 1);
    std::vector<Block> headBlocks;
    qsizetype scanFrom = head;
    if (gone != after && gone->line == first) {
        qsizetype at = 0;
        auto it = gone->blocks.begin();
        // Whole blocks that end at or before the edit's start are kept. For blocks of 4096, 4096
        // and 1000 bytes and an edit 5000 bytes into the line, the first block is kept and
        // scanning starts 4096 bytes in.
        for (; it != gone->blocks.end() && at + it->length <= start - head; ++it)
            at += it->length;
        headBlocks.assign(gone->blocks.begin(), it);
        scanFrom = head + at;
    }
    std::vector<Block> tailBlocks;
    qsizetype scanTo = tailTo;
    if (gone != after && std::prev(after)->line == first + removedLines) {
        const std::vector<Block> &blocks = std::prev(after)->blocks;
        // The same works from the end. With 5000 unchanged bytes after the edit and last blocks of
        // 4096 and 1000, the 1000-byte block is kept and scanning stops at tailFrom + 4000.
        qsizetype at = tailTo - tailFrom; // from the edit's end in the old line to its end
        auto it = blocks.end();
        for (; it != blocks.begin() && std::prev(it)->length <= at; --it)
            at -= std::prev(it)->length;
        tailBlocks.assign(it, blocks.end());
        scanTo = tailFrom + at;
    }

    std::vector<LongLine> fresh;
    BlockScan scan(m_metrics, m_blockBytes);
    qsizetype line = first;
    // The kept head and tail hold no break, so lineEnd runs addedLines + 1 times, once for each
    // new line.
    scanLines(store, scanFrom, scanTo, scan, [&] {
        std::vector<Block> blocks = line == first ? std::move(headBlocks) : std::vector<Block>();
        joinBlocks(blocks, scan.take(), m_metrics, m_blockBytes);
        if (line == first + addedLines)
            joinBlocks(blocks, std::move(tailBlocks), m_metrics, m_blockBytes);
        add(line++, std::move(blocks), fresh);
    });
    // The new entries take the old ones' place, which keeps m_long sorted by line; the entries
    // after them shift by the change in line count.
    const auto rest = m_long.insert(m_long.erase(gone, after), std::make_move_iterator(fresh.begin()),
                          std::make_move_iterator(fresh.end()))
        + qsizetype(fresh.size());
    for (auto it = rest; it != m_long.end(); ++it)
        it->line += addedLines - removedLines;
    // Here the edit lies wholly before m_next, so the measuring position moves with it.
    if (!m_done) {
        m_next += addedLines - removedLines;
        m_scanAt += inserted - removed.size();
    }
}

// Folds the blocks' widths from x = 0, counts the line under that width, and keeps its blocks in
// into only if the line reaches the long-line length.
void LineWidths::add(qsizetype line, std::vector<Block> &&blocks, std::vector<LongLine> &into)
{
    qreal width = 0;
    qsizetype length = 0;
    qsizetype offPitch = 0;
    for (const Block &b : blocks) {
        width = b.after(width, m_metrics);
        length += b.length;
        offPitch += b.offPitch;
    }
    count(width, 1);
    if (length >= m_longLine)
        into.push_back({line, width, offPitch, std::move(blocks)});
}

qreal LineWidths::widest() const
{
    // The map's last key is the widest width present; with no lines the result is 0.
    return m_widths.empty() ? 0 : qreal(std::prev(m_widths.end())->first) / 64;
}

bool LineWidths::evenlySpaced(qsizetype line) const
{
    const qsizetype at = indexOf(line);
    // A line with no kept blocks counts as not evenly spaced, even if it has no off-pitch
    // character.
    return at >= 0 && m_long[size_t(at)].offPitch == 0;
}

// Walks a kept line's blocks and returns the byte offset and x where the first block that past
// accepts begins, or the line's end if none does; a line that is not kept gives {0, 0}. For
// example, placeBefore(line, 5000) over two 4096-byte blocks stops at the second and returns 4096
// and the first block's width.
template<typename Past> std::pair<qsizetype, qreal> LineWidths::lastPlace(qsizetype line, Past &&past) const
{
    const qsizetype at = indexOf(line);
    if (at < 0)
        return {0, 0};
    qsizetype place = 0;
    qreal x = 0;
    for (const Block &b : m_long[size_t(at)].blocks) {
        const qreal next = b.after(x, m_metrics);
        if (past(place + b.length, next))
            break;
        place += b.length;
        x = next;
    }
    return {place, x};
}

std::pair<qsizetype, qreal> LineWidths::placeBefore(qsizetype line, qsizetype offset) const
{
    return lastPlace(line, [offset](qsizetype end, qreal) { return end > offset; });
}

std::pair<qsizetype, qreal> LineWidths::placeLeftOf(qsizetype line, qreal x) const
{
    return lastPlace(line, [x](qsizetype, qreal endX) { return endX > x; });
}

void LineWidths::count(qreal width, qsizetype howMany)
{
    const auto it = m_widths.try_emplace(key(width), 0).first;
    it->second += howMany;
    // A count at or below zero is erased, so widest() sees only widths that some line still has.
    if (it->second <= 0)
        m_widths.erase(it);
}

std::vector<LineWidths::LongLine>::const_iterator LineWidths::atOrAfter(qsizetype line) const
{
    // Binary search, which needs m_long kept sorted by line.
    return std::lower_bound(
        m_long.begin(), m_long.end(), line, [](const LongLine &l, qsizetype value) { return l.line < value; });
}

qsizetype LineWidths::indexOf(qsizetype line) const
{
    const auto it = atOrAfter(line);
    return it != m_long.end() && it->line == line ? it - m_long.begin() : -1;
}
