#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The one rule for line breaks coming into the text, from files and from
// everything typed, pasted, dropped or committed: CR LF and a lone CR each
// make one '\n', and so, in Unicode text, do the line and paragraph
// separators. A CR that ends one piece and an LF that starts the next are
// one break.
namespace LineBreaks {

// A break the text does not keep as it is.
constexpr bool isForeign(char c)
{
    return c == '\r';
}
constexpr bool isForeign(char16_t c)
{
    return c == u'\r' || c == u'\u2028' || c == u'\u2029';
}

namespace detail {
// The first foreign break in [from, end), or end.
inline const char *nextForeign(const char *from, const char *end)
{
#ifdef __SSE2__
    // Where breaks come close together, a look at sixteen bytes at a time
    // beats starting a search for each.
    while (end - from >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
        if (found != 0)
            return from + __builtin_ctz(unsigned(found));
        from += 16;
    }
#endif
    const auto *cr = static_cast<const char *>(std::memchr(from, '\r', size_t(end - from)));
    return cr ? cr : end;
}
inline const char16_t *nextForeign(const char16_t *from, const char16_t *end)
{
#ifdef __SSE2__
    while (end - from >= 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(chars, _mm_set1_epi16('\r')),
            _mm_or_si128(_mm_cmpeq_epi16(chars, _mm_set1_epi16(short(0x2028))),
                _mm_cmpeq_epi16(chars, _mm_set1_epi16(short(0x2029)))));
        const int found = _mm_movemask_epi8(hit);
        if (found != 0)
            return from + __builtin_ctz(unsigned(found)) / 2;
        from += 8;
    }
#endif
    return std::find_if(from, end, [](char16_t c) { return isForeign(c); });
}
} // namespace detail

// The first CR or LF in [from, end), or end: where a file's own line break
// shows which one it uses.
inline const char *firstBreak(const char *from, const char *end)
{
#ifdef __SSE2__
    while (end - from >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        if (found != 0)
            return from + __builtin_ctz(unsigned(found));
        from += 16;
    }
#endif
    return std::find_if(from, end, [](char c) { return c == '\r' || c == '\n'; });
}

namespace detail {
#ifdef __SSE2__
// Sums the lanes that `hits(at)` marks (0xFF each) over sixteen bytes at a
// time while at least sixteen remain before `stop`, each match adding one to
// its lane until the lanes are summed; `at` ends where fewer remain.
template<typename Hits> qsizetype sumLanes(qsizetype &at, qsizetype stop, Hits &&hits)
{
    qsizetype count = 0;
    while (stop - at >= 16) {
        __m128i lanes = _mm_setzero_si128();
        for (int round = 0; round < 255 && stop - at >= 16; ++round, at += 16)
            lanes = _mm_sub_epi8(lanes, hits(at));
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
    return count;
}

inline __m128i bytesAt(const char *data, qsizetype at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
}
#endif
} // namespace detail

// How many '\n' the text holds. Every loaded byte passes here once: sixteen
// at a time where the processor can.
inline qsizetype count(const char *data, qsizetype size)
{
    qsizetype count = 0;
    qsizetype at = 0;
#ifdef __SSE2__
    const __m128i breaks = _mm_set1_epi8('\n');
    count = detail::sumLanes(at, size, [&](qsizetype at) { return _mm_cmpeq_epi8(detail::bytesAt(data, at), breaks); });
#endif
    return count + std::count(data + at, data + size, '\n');
}

// How many characters fold() makes of [data, data + size): each CR LF pair
// is one, every other byte is one. No byte is moved, so a file can be
// measured at the speed it is read. `pendingCr` as for fold().
inline qsizetype foldedLength(const char *data, qsizetype size, bool &pendingCr)
{
    if (size == 0)
        return 0;
    qsizetype pairs = pendingCr && data[0] == '\n' ? 1 : 0;
    qsizetype at = 0;
#ifdef __SSE2__
    // Each CR compared with the byte after it: the last byte has none.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    pairs += detail::sumLanes(at, size - 1, [&](qsizetype at) {
        return _mm_and_si128(
            _mm_cmpeq_epi8(detail::bytesAt(data, at), cr), _mm_cmpeq_epi8(detail::bytesAt(data, at + 1), lf));
    });
#endif
    for (; at + 1 < size; ++at)
        pairs += data[at] == '\r' && data[at + 1] == '\n';
    pendingCr = data[size - 1] == '\r';
    return size - pairs;
}

// Walks [from, end): `stretch(begin, stop)` for each run kept as it is (never
// empty), `newline()` for each break, in order. `pendingCr` carries a CR
// that ended the last piece into the next call; stretch may stop the walk
// by returning false, and then fold returns false.
template<typename Char, typename Stretch, typename Newline>
bool fold(const Char *from, const Char *end, bool &pendingCr, Stretch &&stretch, Newline &&newline)
{
    if (from == end)
        return true;
    if (pendingCr && *from == Char('\n'))
        ++from; // the LF of a CR LF split between two pieces
    pendingCr = false;
    while (from < end) {
        const Char *stop = detail::nextForeign(from, end);
        if (stop != from && !stretch(from, stop))
            return false;
        if (stop == end)
            break;
        from = stop + 1;
        if (*stop == Char('\r')) {
            if (from == end)
                pendingCr = true;
            else if (*from == Char('\n'))
                ++from;
        }
        newline();
    }
    return true;
}

} // namespace LineBreaks
