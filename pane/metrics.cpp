#include "pane/metrics.h"

#include "platform/codepage.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {
std::array<qreal, 256> advancesOf(const QFontMetricsF &fm)
{
    std::array<qreal, 256> advances{};
    for (int b = 0; b < 256; ++b) {
        const QChar c = Cp1252::toUnicode(static_cast<unsigned char>(b));
        // A character is its glyph's advance, read without shaping a string
        // (the same width, a fraction of the time), except those Qt's text
        // layout gives a width of its own: the tab, breaks, the soft hyphen.
        const bool ownWidth = b == '\t' || b == '\n' || b == '\f' || b == '\r' || c == QChar::SoftHyphen;
        advances[size_t(b)] = ownWidth ? fm.horizontalAdvance(QString(c)) : fm.horizontalAdvance(c);
    }
    return advances;
}

QFontMetricsF fontMetrics(const QFont &font, QPaintDevice *device)
{
    return device ? QFontMetricsF(font, device) : QFontMetricsF(font);
}
} // namespace

Metrics::Metrics(const QFont &font, QPaintDevice *device, qreal tabStop)
    : Metrics(advancesOf(fontMetrics(font, device)), fontMetrics(font, device).height(),
        fontMetrics(font, device).ascent(), tabStop)
{
}

Metrics::Metrics(const std::array<qreal, 256> &advances, qreal lineHeight, qreal ascent, qreal tabStop)
    : m_advance(advances), m_lineHeight(lineHeight), m_ascent(ascent), m_tabStop(tabStop)
{
    for (int b = 0; b < 256; ++b) {
        if (b != '\t')
            m_widest = std::max(m_widest, m_advance[size_t(b)]);
    }
    for (int b = 0x20; b < 0x7f; ++b)
        m_asciiWidest = std::max(m_asciiWidest, m_advance[size_t(b)]);
    m_max = std::max(m_widest, tabStop);
    for (int b = 0; b < 256; ++b)
        m_offPitch[size_t(b)] = b == '\t' || m_advance[size_t(b)] != pitch();
}

std::vector<qreal> Metrics::positions(std::string_view row, qreal x) const
{
    std::vector<qreal> xs(row.size() + 1);
    for (size_t i = 0; i < row.size(); ++i) {
        xs[i] = x;
        x = next(x, static_cast<unsigned char>(row[i]));
    }
    xs[row.size()] = x;
    return xs;
}
