#pragma once

#include "pane/metrics.h"
#include "text/textstore.h"

#include <map>
#include <string_view>
#include <utility>
#include <vector>

// The widths of the lines with word wrap off, tabs expanded: the widest
// bounds the sideways scroll. Every width is counted, so the widest is known
// again when it is edited away. Long lines keep, for each block of them, how
// it moves x, so an edit in one is measured by the blocks it touched, and a
// place in one is found from the blocks and a walk inside one of them.
class LineWidths {
public:
    // Lines of `longLine` characters or more are kept in blocks of at most
    // `blockBytes`; smaller figures only to test the blocks on small texts.
    explicit LineWidths(qsizetype longLine = 4096, qsizetype blockBytes = 64 * 1024);

    // Measures every line (on load, a font change, word wrap turned off).
    void rebuild(const TextStore &store, const Metrics &metrics);
    // The same in steps: none measured yet, then about `bytes` more at each
    // measureSome(), in line order (a long line may be left partly read).
    // Until all are, the widest is that of those measured, and lines past
    // them are told as short ones: not evenly spaced, no place known.
    void begin(const Metrics &metrics);
    void measureSome(const TextStore &store, qsizetype bytes);
    bool measured() const { return m_done; }
    // After `removed` at `start` became the `inserted` bytes there; the store
    // holds the new text.
    void edited(const TextStore &store, qsizetype start, const TextStore &removed, qsizetype inserted);

    qreal widest() const;
    // Whether every character of `line` is known to take the font's pitch
    // (no tab among them): told for long lines, where walking costs.
    bool evenlySpaced(qsizetype line) const;
    // The last place of `line` at or before `offset` whose x is known without
    // a walk from the line's start: its offset and x. {0, 0} in a short line.
    std::pair<qsizetype, qreal> placeBefore(qsizetype line, qsizetype offset) const;
    // The last such place whose x is at most `x`.
    std::pair<qsizetype, qreal> placeLeftOf(qsizetype line, qreal x) const;

    // How a stretch of a line moves x: on by `lead` when it holds no tab;
    // else to the tab stop after x + lead, and on by `rest` from there (the
    // places after a tab lie the same way from its stop wherever it falls).
    struct Block {
        qsizetype length = 0;
        qreal lead = 0;
        qreal rest = 0;
        qsizetype tabs = 0;
        qsizetype offPitch = 0; // characters of another width, tabs among them

        qreal after(qreal x, const Metrics &metrics) const
        {
            return tabs == 0 ? x + lead : metrics.next(x + lead, '\t') + rest;
        }
        // This block and then `next` as one.
        void append(const Block &next, const Metrics &metrics);
    };

private:
    struct LongLine {
        qsizetype line;
        qreal width;
        qsizetype offPitch;
        std::vector<Block> blocks;
    };
    void count(qreal width, qsizetype howMany);
    // The first long line at or after `line`.
    std::vector<LongLine>::const_iterator atOrAfter(qsizetype line) const;
    // The index of `line` among the long lines, or -1.
    qsizetype indexOf(qsizetype line) const;
    // Counts a line of `blocks`, and keeps it when it is long.
    void add(qsizetype line, std::vector<Block> &&blocks, std::vector<LongLine> &into);

    // The last place of a long line's blocks before the first block whose
    // end `past(offset, x)` tells is too far; {0, 0} in a short line.
    template<typename Past> std::pair<qsizetype, qreal> lastPlace(qsizetype line, Past &&past) const;
    // Takes back the counts of lines [first, last] as they were before
    // `removed` at `start` became the `inserted` bytes there.
    void uncount(const TextStore &store, qsizetype first, qsizetype last, qsizetype start, const TextStore &removed,
        qsizetype inserted);

    qsizetype m_longLine;
    qsizetype m_blockBytes;
    Metrics m_metrics;
    std::map<qint64, qsizetype> m_widths; // in 64ths of a pixel: how many lines are that wide
    std::vector<LongLine> m_long; // in line order
    // Measuring in steps: lines before m_next are measured; the bytes of
    // m_next before m_scanAt are in m_partial's blocks.
    qsizetype m_next = 0;
    qsizetype m_scanAt = 0;
    std::vector<Block> m_partial;
    bool m_done = true;
};
