#pragma once

#include "pane/rowlayout.h"
#include "text/textstore.h"

#include <map>
#include <string_view>
#include <vector>

// The widths of the lines with word wrap off, tabs expanded: the widest
// bounds the sideways scroll. Every width is counted, so the widest is known
// again when it is edited away; long lines keep theirs, so an edit in one is
// measured by what it changed rather than by walking the whole line.
class LineWidths {
public:
    // Measures every line (on load, a font change, word wrap turned off).
    void rebuild(const TextStore &store, const Metrics &metrics);
    // After `removed` at `start` became `inserted`; the store holds the new text.
    void edited(const TextStore &store, qsizetype start, std::string_view removed, std::string_view inserted);

    qreal widest() const;
    // Whether every character of `line` is known to take the font's pitch
    // (no tab among them): told for long lines, where walking costs.
    bool evenlySpaced(qsizetype line) const;

private:
    struct LongLine {
        qsizetype line;
        qreal width;
        qsizetype tabs;
        qsizetype offPitch; // characters of another width, tabs among them
    };
    void count(qreal width, qsizetype howMany);
    // The first long line at or after `line`.
    std::vector<LongLine>::const_iterator atOrAfter(qsizetype line) const;
    // The index of `line` among the long lines, or -1.
    qsizetype indexOf(qsizetype line) const;

    Metrics m_metrics;
    std::map<qint64, qsizetype> m_widths; // in 64ths of a pixel: how many lines are that wide
    std::vector<LongLine> m_long; // in line order
};
