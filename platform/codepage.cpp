#include "platform/codepage.h"

#include "text/linebreaks.h"
#include "text/pagememory.h"

#include <algorithm>

namespace Cp1252 {

bool holds(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return fromUnicode(c.unicode()) >= 0; });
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
// Encodes `text`, breaks mended on the way (no copy of the text for them);
// calls `lacking` for a character the code page lacks, with where it stands
// in the text and in the bytes: it gives the byte to put there, or -1 to stop.
template<typename Lacking> std::string encodeMended(const QString &text, Lacking lacking)
{
    std::string bytes;
    bytes.reserve(size_t(text.size()));
    PageMemory::preferHugePages(bytes.data(), size_t(text.size()));
    bytes.resize(size_t(text.size()));
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.utf16());
    size_t out = 0;
    bool pendingCr = false;
    const bool whole = LineBreaks::fold(
        chars, chars + text.size(), pendingCr,
        [&](const char16_t *from, const char16_t *stop) {
            for (const char16_t *c = from; c < stop;) {
#ifdef __SSE2__
                // ASCII, as most text is, eight characters at a time.
                if (stop - c >= 8) {
                    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
                    const __m128i high = _mm_and_si128(eight, _mm_set1_epi16(short(0xFF80)));
                    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
                        _mm_storel_epi64(
                            reinterpret_cast<__m128i *>(bytes.data() + out), _mm_packus_epi16(eight, eight));
                        out += 8;
                        c += 8;
                        continue;
                    }
                }
#endif
                for (const char16_t *block = std::min(stop, c + 8); c < block; ++c) {
                    int byte = fromUnicode(*c);
                    if (byte < 0 && (byte = lacking(qsizetype(c - chars), qsizetype(out))) < 0)
                        return false;
                    bytes[out++] = char(byte);
                }
            }
            return true;
        },
        [&] { bytes[out++] = '\n'; });
    if (!whole)
        return {};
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
