/*
 * Keeps a wrapped line's row starts in blocks of about kBlock rows, each block carrying a shift
 * added to all its starts, with m_firstRow holding each block's first row number. Lookups
 * binary-search m_firstRow by row, or the blocks' shifted first starts by offset. splice remakes
 * only the blocks that hold the edited rows, re-splitting them into even blocks and moving the
 * blocks after by their shift alone. renumber then recomputes m_firstRow and m_size, so each
 * change to m_blocks must end with it before any lookup.
 */
#include "pane/rowstarts.h"

#include <algorithm>

namespace {
// About how many rows a block holds when made.
constexpr size_t kBlock = 2048;
} // namespace

RowStarts::RowStarts(std::vector<qsizetype> starts)
{
    // Over 3072 starts go through splice on the empty store, which splits them evenly: 5000 starts
    // make (5000 + 1024) / 2048 = 2 blocks of 2500.
    if (starts.size() > kBlock + kBlock / 2) {
        splice(0, 0, starts, 0);
        return;
    }
    // Most wrapped lines have a few rows: one block, taken as it is.
    m_size = qsizetype(starts.size());
    if (!starts.empty()) {
        m_blocks.push_back({0, std::move(starts)});
        m_firstRow.push_back(0);
    }
}

std::pair<size_t, size_t> RowStarts::locate(qsizetype row) const
{
    // Expects row in [0, size()): the last block whose first row is at or before it.
    const auto it = std::upper_bound(m_firstRow.begin(), m_firstRow.end(), row);
    const auto block = size_t(it - m_firstRow.begin()) - 1;
    return {block, size_t(row - m_firstRow[block])};
}

qsizetype RowStarts::operator[](qsizetype row) const
{
    const auto [block, at] = locate(row);
    return m_blocks[block].starts[at] + m_blocks[block].shift;
}

qsizetype RowStarts::rowOf(qsizetype offset) const
{
    // The last block whose first shifted start is at or before offset; an offset before all of
    // them gives row 0.
    const auto block = std::upper_bound(m_blocks.begin(), m_blocks.end(), offset,
                           [](qsizetype value, const Block &b) { return value < b.starts.front() + b.shift; })
        - m_blocks.begin() - 1;
    if (block < 0)
        return 0;
    const Block &b = m_blocks[size_t(block)];
    // The block's starts are stored without the shift, so the offset is moved back by it instead.
    const auto at = std::upper_bound(b.starts.begin(), b.starts.end(), offset - b.shift) - b.starts.begin() - 1;
    return m_firstRow[size_t(block)] + at;
}

void RowStarts::splice(qsizetype from, qsizetype to, const std::vector<qsizetype> &fresh, qsizetype shift)
{
    // The blocks that hold rows from .. to are made again as one run; those after only shift.
    size_t firstBlock = 0;
    size_t lastBlock = 0; // past the last one remade
    if (m_size > 0) {
        // from is clamped so that an append past the last row still remakes the last block; a `to`
        // at or past the end remakes every block after.
        firstBlock = locate(std::min(from, m_size - 1)).first;
        lastBlock = to < m_size ? locate(to).first + 1 : m_blocks.size();
    }
    std::vector<qsizetype> run;
    bool placed = false;
    for (size_t b = firstBlock; b < lastBlock; ++b) {
        const Block &block = m_blocks[b];
        for (size_t i = 0; i < block.starts.size(); ++i) {
            const qsizetype row = m_firstRow[b] + qsizetype(i);
            // fresh goes in before the first row at or after from, so kept earlier starts, fresh,
            // then shifted later starts stay in order; rows in [from, to) are dropped.
            if (row >= from && !placed) {
                run.insert(run.end(), fresh.begin(), fresh.end());
                placed = true;
            }
            if (row < from)
                run.push_back(block.starts[i] + block.shift);
            else if (row >= to)
                run.push_back(block.starts[i] + block.shift + shift);
        }
    }
    // No walked row reached from (an append, or an empty store): fresh goes at the end.
    if (!placed)
        run.insert(run.end(), fresh.begin(), fresh.end());
    for (size_t b = lastBlock; b < m_blocks.size(); ++b)
        m_blocks[b].shift += shift;
    std::vector<Block> remade;
    // Block count rounded to nearest, at least one: 3000 starts give 1 block, 3100 give 2 of 1550.
    const size_t count = run.empty() ? 0 : std::max<size_t>(1, (run.size() + kBlock / 2) / kBlock);
    for (size_t k = 0; k < count; ++k) {
        const auto begin = run.begin() + qsizetype(run.size() * k / count);
        const auto end = run.begin() + qsizetype(run.size() * (k + 1) / count);
        remade.push_back({0, std::vector<qsizetype>(begin, end)});
    }
    // The remade blocks hold absolute offsets, so their shift is 0.
    const auto at = m_blocks.erase(m_blocks.begin() + qsizetype(firstBlock), m_blocks.begin() + qsizetype(lastBlock));
    m_blocks.insert(at, std::make_move_iterator(remade.begin()), std::make_move_iterator(remade.end()));
    renumber();
}

void RowStarts::renumber()
{
    m_firstRow.resize(m_blocks.size());
    qsizetype row = 0;
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        m_firstRow[b] = row;
        row += qsizetype(m_blocks[b].starts.size());
    }
    m_size = row;
}

std::vector<qsizetype> RowStarts::all() const
{
    std::vector<qsizetype> starts;
    starts.reserve(size_t(m_size));
    for (const Block &b : m_blocks)
        for (const qsizetype s : b.starts)
            starts.push_back(s + b.shift);
    return starts;
}
