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
unsigned char foldCase(unsigned char byte);
// Letters, digits and '_': what moving by words and a screen reader's words are made of.
bool isWordChar(unsigned char byte);

} // namespace Cp1252
