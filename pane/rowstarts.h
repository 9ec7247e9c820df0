#pragma once

#include <QtGlobal>

#include <vector>

// Where the rows of one wrapped line start (offsets into the line, the first
// 0), kept in blocks that each carry a shift: an edit moves every row after
// it by changing one number a block, so a key typed early in a line of
// millions of rows costs the blocks, not the rows.
class RowStarts {
public:
    RowStarts() = default;
    explicit RowStarts(std::vector<qsizetype> starts);

    qsizetype size() const { return m_size; }
    qsizetype operator[](qsizetype row) const;
    // The row that holds `offset`: the last one starting at or before it.
    qsizetype rowOf(qsizetype offset) const;
    // Rows [from, to) become `fresh` (offsets in the line as it is now) and
    // every row from `to` on moves by `shift`.
    void splice(qsizetype from, qsizetype to, const std::vector<qsizetype> &fresh, qsizetype shift);
    // Every start in order (walks them all: for checks).
    std::vector<qsizetype> all() const;

private:
    struct Block {
        qsizetype shift = 0; // added to each of `starts`
        std::vector<qsizetype> starts;
    };
    // The block holding `row`, and the row's place in it.
    std::pair<size_t, size_t> locate(qsizetype row) const;
    void renumber();

    std::vector<Block> m_blocks;
    std::vector<qsizetype> m_firstRow; // of each block
    qsizetype m_size = 0;
};
