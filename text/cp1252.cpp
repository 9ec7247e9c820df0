/*
 * Maps bytes of the code page to UTF-16 and back, and sorts each byte into blank, word or mark.
 * Only bytes 0x80..0x9F go through kHighControls; every other byte keeps its value. fromUnicode
 * finds characters of that range by a linear search of the same table. charClass builds its
 * 256-entry table once, at compile time.
 */
#include "text/cp1252.h"

#include <array>
#include <cstddef>

namespace {
// 0x80..0x9F; the rest of the code page is identical to Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

// One bit a byte: the characters Unicode calls letters or numbers, and '_'.
constexpr std::array<std::uint32_t, 8> kWordChars = {
    0x00000000, 0x03FF0000, 0x87FFFFFE, 0x07FFFFFE, 0xD4005508, 0x762C0400, 0xFF7FFFFF, 0xFF7FFFFF, //
};
} // namespace

namespace Cp1252 {

char16_t codePoint(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : char16_t(byte);
}

int fromUnicode(char16_t ch)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return ch;
    for (int i = 0; i < int(kHighControls.size()); ++i) {
        if (kHighControls[std::size_t(i)] == ch)
            return 0x80 + i;
    }
    return -1;
}

CharClass charClass(unsigned char byte)
{
    static constexpr std::array<CharClass, 256> table = [] {
        std::array<CharClass, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const bool blank = (b >= '\t' && b <= '\r') || b == ' ' || b == 0xA0; // 0xA0: no-break space
            // Byte b is bit b % 32 of entry b / 32: byte 65 reads bit 1 of entry 2.
            const bool word = (kWordChars[std::size_t(b / 32)] >> (b % 32)) & 1u;
            // Blank is tested first, so a byte in both sets counts as blank.
            t[std::size_t(b)] = blank ? CharClass::Blank : word ? CharClass::Word : CharClass::Mark;
        }
        return t;
    }();
    return table[byte];
}

} // namespace Cp1252
