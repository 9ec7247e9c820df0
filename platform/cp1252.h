#pragma once

#include <QChar>
#include <QString>

#include <string>
#include <string_view>

// Windows-1252, one byte per character. The five bytes the code page leaves
// undefined map to the C1 controls of the same value, so every byte round-trips.
namespace Cp1252 {

QChar toUnicode(unsigned char byte);
// -1 when the code page has no byte for the character.
int fromUnicode(char16_t ch);
// Whether the code page has a byte for every character of `text`.
bool holds(QStringView text);
// The byte's lower-case letter, or the byte itself: what a search that
// ignores case compares.
unsigned char foldCase(unsigned char byte);
// Letters, digits and '_': what moving by words and a screen reader's words are made of.
bool isWordChar(unsigned char byte);

// Text and bytes, one character per byte.
QString decode(std::string_view bytes);
// The bytes of `text`, or the message naming the first character the code
// page lacks (`what` says what could not be done with it). Breaks of every
// kind become '\n', as a plain-text pane reads them: CR LF, CR and the
// Unicode line and paragraph separators.
struct Encoded {
    std::string bytes;
    QString error;
};
Encoded encode(const QString &text, const QString &what);
// As encode, with '?' for each character the code page lacks.
std::string encodeLossy(const QString &text);

} // namespace Cp1252
