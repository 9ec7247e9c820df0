#pragma once

#include <QFont>
#include <QtGlobal>

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

class QPaintDevice;

// Widths of the 256 characters in one font. Every character is one byte and the font is one for the whole
// text, so a 256-entry table answers every width question.
class Metrics {
public:
    // The pane's tab stops, in screen pixels.
    static constexpr qreal kPaneTabStop = 80;

    Metrics() = default;
    Metrics(const QFont &font, QPaintDevice *device, qreal tabStop);
    // Widths given outright, for work on rows that needs no font.
    Metrics(const std::array<qreal, 256> &advances, qreal lineHeight, qreal ascent, qreal tabStop);

    qreal advance(unsigned char byte) const { return m_advance[byte]; }
    // The advance most characters share (in a fixed-pitch font all but a few
    // controls and the tab); a line of those alone is measured by counting.
    qreal pitch() const { return m_advance['a']; }
    bool offPitch(unsigned char byte) const { return m_offPitch[byte]; }
    // The widest character, a tab counted as a whole tab stop.
    qreal maxAdvance() const { return m_max; }
    // The widest character other than a tab.
    qreal widest() const { return m_widest; }
    // The widest printable ASCII character.
    qreal asciiWidest() const { return m_asciiWidest; }
    qreal lineHeight() const { return m_lineHeight; }
    qreal ascent() const { return m_ascent; }
    qreal tabStop() const { return m_tabStop; }
    // Where the character after `x` starts, `c` standing at x (0 is the row's start).
    qreal next(qreal x, unsigned char c) const
    {
        return c == '\t' ? (std::floor(x / m_tabStop + 1e-9) + 1) * m_tabStop : x + m_advance[c];
    }
    // The x of each position of `row`, the first at `x`; size() + 1 values.
    std::vector<qreal> positions(std::string_view row, qreal x = 0) const;

private:
    std::array<qreal, 256> m_advance{};
    std::array<bool, 256> m_offPitch{};
    qreal m_max = 0;
    qreal m_widest = 0;
    qreal m_asciiWidest = 0;
    qreal m_lineHeight = 0;
    qreal m_ascent = 0;
    qreal m_tabStop = 80;
};
