#include "platform/codepage.h"

#include "text/linebreaks.h"
#include "text/pagememory.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Cp1252 {

namespace {
// The first byte of [from, end) outside ASCII, or end: most text is ASCII,
// and it goes to UTF-8 as it is, sixteen bytes a look.
const char *asciiEnd(const char *from, const char *end)
{
#ifdef __SSE2__
    while (end - from >= 16) {
        const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from)));
        if (high != 0)
            return from + __builtin_ctz(unsigned(high));
        from += 16;
    }
#endif
    return std::find_if(from, end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}
} // namespace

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

QString decode(const TextStore &text, qsizetype pos, qsizetype length)
{
    pos = std::clamp<qsizetype>(pos, 0, text.size());
    length = std::clamp<qsizetype>(length, 0, text.size() - pos);
    QString decoded(length, Qt::Uninitialized);
    QChar *out = decoded.data();
    text.forEachPiece(pos, length, [&out](const char *data, qsizetype size) {
        for (qsizetype i = 0; i < size; ++i)
            *out++ = toUnicode(static_cast<unsigned char>(data[i]));
        return true;
    });
    return decoded;
}

QByteArray utf8(const TextStore &text, qsizetype pos, qsizetype length)
{
    pos = std::clamp<qsizetype>(pos, 0, text.size());
    length = std::clamp<qsizetype>(length, 0, text.size() - pos);
    // ASCII as it is; every other byte is two or three bytes of UTF-8.
    qsizetype wanted = length;
    text.forEachPiece(pos, length, [&wanted](const char *data, qsizetype size) {
        const char *const end = data + size;
        for (const char *at = asciiEnd(data, end); at != end; at = asciiEnd(at + 1, end))
            wanted += codePoint(static_cast<unsigned char>(*at)) < 0x800 ? 1 : 2;
        return true;
    });
    QByteArray bytes(wanted, Qt::Uninitialized);
    char *out = bytes.data();
    text.forEachPiece(pos, length, [&out](const char *data, qsizetype size) {
        const char *const end = data + size;
        for (const char *at = data; at != end;) {
            const char *const stop = asciiEnd(at, end);
            std::memcpy(out, at, size_t(stop - at));
            out += stop - at;
            if (stop == end)
                break;
            const char16_t c = codePoint(static_cast<unsigned char>(*stop));
            if (c < 0x800) {
                *out++ = char(0xC0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3F));
            } else {
                *out++ = char(0xE0 | (c >> 12));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
            }
            at = stop + 1;
        }
        return true;
    });
    return bytes;
}

namespace {
// Encodes `text` into `out` (room for one byte a UTF-16 unit), breaks mended
// on the way (no copy of the text for them); calls `lacking` for a character
// the code page lacks, with where it stands in the text and in the bytes: it
// gives the byte to put there, or -1 to stop. Returns the bytes written, or
// -1 when stopped. `pendingCr` carries a CR that ended the piece before.
template<typename Lacking> qsizetype encodeInto(const QString &text, char *bytes, Lacking lacking, bool &pendingCr)
{
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.utf16());
    size_t out = 0;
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
                        _mm_storel_epi64(reinterpret_cast<__m128i *>(bytes + out), _mm_packus_epi16(eight, eight));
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
    return whole ? qsizetype(out) : -1;
}

template<typename Lacking> std::string encodeMended(const QString &text, Lacking lacking)
{
    std::string bytes;
    bytes.reserve(size_t(text.size()));
    PageMemory::preferHugePages(bytes.data(), size_t(text.size()));
    bytes.resize(size_t(text.size()));
    bool pendingCr = false;
    const qsizetype written = encodeInto(text, bytes.data(), lacking, pendingCr);
    if (written < 0)
        return {};
    bytes.resize(size_t(written));
    return bytes;
}

// The same into a text's chunks: a long text straight into a slab, not
// through a string of its own first.
template<typename Lacking> TextStore encodeStore(const QString &text, Lacking lacking)
{
    constexpr qsizetype kLong = qsizetype(1) << 20;
    if (text.size() < kLong)
        return TextStore::fromBytes(encodeMended(text, lacking));
    ChunkWriter writer(text.size(), TextStore::kChunkSize);
    const std::span<char> room = writer.room(text.size());
    Q_ASSERT(qsizetype(room.size()) == text.size()); // one slab holds what was expected
    bool pendingCr = false;
    const qsizetype written = encodeInto(text, room.data(), lacking, pendingCr);
    if (written < 0)
        return {};
    writer.took(written);
    return TextStore::fromChunks(writer.finish());
}

QString lackingMessage(const QString &text, qsizetype i, qsizetype at, const QString &what)
{
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.utf16());
    const char32_t cp = QChar::isHighSurrogate(chars[i]) && i + 1 < text.size()
        ? QChar::surrogateToUcs4(chars[i], chars[i + 1])
        : char32_t(chars[i]);
    return QStringLiteral("The text holds characters that %1, such as \"%2\" (U+%3) at position %4")
        .arg(what, cp > 0xFFFF ? text.mid(i, 2) : QString(QChar(cp)))
        .arg(uint(cp), 4, 16, QLatin1Char('0'))
        .arg(at);
}
} // namespace

Encoded encode(const QString &text, const QString &what)
{
    Encoded result;
    result.bytes = encodeMended(text, [&](qsizetype i, qsizetype at) {
        result.error = lackingMessage(text, i, at, what);
        return -1;
    });
    return result;
}

EncodedText encodeText(const QString &text, const QString &what)
{
    EncodedText result;
    result.text = encodeStore(text, [&](qsizetype i, qsizetype at) {
        result.error = lackingMessage(text, i, at, what);
        return -1;
    });
    return result;
}

EncodedText encodeUtf8Text(QByteArrayView utf8, const QString &what)
{
    // A UTF-8 byte makes at most one UTF-16 unit, and so at most one byte
    // here: one slab, and the text decoded a piece at a time into it, never
    // whole as a string.
    constexpr qsizetype kPiece = qsizetype(1) << 20;
    ChunkWriter writer(std::max<qsizetype>(utf8.size(), 1), TextStore::kChunkSize);
    const std::span<char> room = writer.room(std::max<qsizetype>(utf8.size(), 1));
    Q_ASSERT(qsizetype(room.size()) >= utf8.size());
    EncodedText result;
    qsizetype out = 0;
    bool pendingCr = false;
    for (qsizetype at = 0; at < utf8.size();) {
        // Cut where a character starts, so each piece decodes alone.
        qsizetype end = std::min(at + kPiece, utf8.size());
        for (int back = 0; back < 3 && end < utf8.size() && end > at + 1 && (utf8[end] & 0xC0) == 0x80; ++back)
            --end;
        const QString piece = QString::fromUtf8(utf8.sliced(at, end - at));
        const qsizetype written = encodeInto(
            piece, room.data() + out,
            [&](qsizetype i, qsizetype in) {
                result.error = lackingMessage(piece, i, out + in, what);
                return -1;
            },
            pendingCr);
        if (written < 0)
            return result;
        out += written;
        at = end;
    }
    writer.took(out);
    result.text = TextStore::fromChunks(writer.finish());
    return result;
}

std::string encodeLossy(const QString &text)
{
    return encodeMended(text, [](qsizetype, qsizetype) { return int('?'); });
}

TextStore encodeTextLossy(const QString &text)
{
    return encodeStore(text, [](qsizetype, qsizetype) { return int('?'); });
}

} // namespace Cp1252
