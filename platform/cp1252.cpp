#include "platform/cp1252.h"

#include <algorithm>
#include <array>

namespace {
// 0x80..0x9F; the rest of the code page is identical to Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};
} // namespace

namespace Cp1252 {

QChar toUnicode(unsigned char byte)
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[b] = b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char16_t(b);
        return t;
    }();
    return QChar(table[byte]);
}

int fromUnicode(char16_t ch)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return ch;
    for (int i = 0; i < int(kHighControls.size()); ++i) {
        if (kHighControls[i] == ch)
            return 0x80 + i;
    }
    return -1;
}

bool holds(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return fromUnicode(c.unicode()) >= 0; });
}

bool isWordChar(unsigned char byte)
{
    const QChar ch = toUnicode(byte);
    return ch.isLetterOrNumber() || ch == QLatin1Char('_');
}

unsigned char foldCase(unsigned char byte)
{
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7))
        return byte + 0x20;
    switch (byte) {
    case 0x8A: // S with caron
    case 0x8C: // OE
    case 0x8E: // Z with caron
        return byte + 0x10;
    case 0x9F: // Y with diaeresis
        return 0xFF;
    default:
        return byte;
    }
}

QString decode(std::string_view bytes)
{
    QString text(qsizetype(bytes.size()), Qt::Uninitialized);
    QChar *out = text.data();
    for (size_t i = 0; i < bytes.size(); ++i)
        out[i] = toUnicode(static_cast<unsigned char>(bytes[i]));
    return text;
}

namespace {
// A break of any kind: CR (alone or before LF) and the Unicode line and paragraph separators.
bool isBreak(char16_t ch)
{
    return ch == u'\r' || ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator;
}

// Encodes `text`, breaks mended on the way (no copy of the text for them);
// calls `lacking` for a character the code page lacks, with where it stands
// in the text and in the bytes: it gives the byte to put there, or -1 to stop.
template<typename Lacking> std::string encodeMended(const QString &text, Lacking lacking)
{
    std::string bytes(size_t(text.size()), '\0');
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    size_t out = 0;
    for (qsizetype i = 0; i < size; ++i) {
        int byte = fromUnicode(chars[i]);
        if (isBreak(chars[i])) {
            byte = '\n';
            if (chars[i] == u'\r' && i + 1 < size && chars[i + 1] == u'\n')
                ++i;
        } else if (byte < 0 && (byte = lacking(i, qsizetype(out))) < 0) {
            return {};
        }
        bytes[out++] = char(byte);
    }
    bytes.resize(out);
    return bytes;
}
} // namespace

Encoded encode(const QString &text, const QString &what)
{
    Encoded result;
    result.bytes = encodeMended(text, [&](qsizetype i, qsizetype at) {
        const char16_t *chars = reinterpret_cast<const char16_t *>(text.utf16());
        const char32_t cp = QChar::isHighSurrogate(chars[i]) && i + 1 < text.size()
            ? QChar::surrogateToUcs4(chars[i], chars[i + 1])
            : char32_t(chars[i]);
        result.error = QStringLiteral("The text holds characters that %1, such as \"%2\" (U+%3) at position %4")
                           .arg(what, cp > 0xFFFF ? text.mid(i, 2) : QString(QChar(cp)))
                           .arg(uint(cp), 4, 16, QLatin1Char('0'))
                           .arg(at);
        return -1;
    });
    return result;
}

std::string encodeLossy(const QString &text)
{
    return encodeMended(text, [](qsizetype, qsizetype) { return int('?'); });
}

} // namespace Cp1252
