#pragma once

#include <cstdint>

// Windows-1252, one byte per character. The five bytes the code page leaves
// undefined map to the C1 controls of the same value, so every byte round-trips.
namespace Cp1252 {

// The character a byte stands for, as UTF-16.
char16_t codePoint(unsigned char byte);
// -1 when the code page has no byte for the character.
int fromUnicode(char16_t ch);
// The byte's lower-case letter, or the byte itself: what a search that
// ignores case compares.
constexpr unsigned char foldCase(unsigned char byte)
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
// How words are seen, by word moves, a double-click and a screen reader alike:
// runs of word characters (letters, digits and '_'), runs of marks (every
// other visible character and the controls), and blanks between them.
enum class CharClass : unsigned char { Blank, Word, Mark };
CharClass charClass(unsigned char byte);
// The same for a byte as the store hands it out.
inline CharClass charClass(char byte)
{
    return charClass(static_cast<unsigned char>(byte));
}

} // namespace Cp1252
