#pragma once

#include "text/cp1252.h"
#include "text/textstore.h"

#include <QByteArray>
#include <QChar>
#include <QString>

#include <string>
#include <string_view>

// The code page between the document's bytes and Qt's strings.
namespace Cp1252 {

inline QChar toUnicode(unsigned char byte)
{
    return QChar(codePoint(byte));
}
// Whether the code page has a byte for every character of `text`.
bool holds(QStringView text);

// Text and bytes, one character per byte.
QString decode(std::string_view bytes);
QString decode(const TextStore &text, qsizetype pos, qsizetype length);
// The same as UTF-8, as other programs ask for text.
QByteArray utf8(const TextStore &text, qsizetype pos, qsizetype length);
// The bytes of `text`, or the message naming the first character the code
// page lacks (`what` says what could not be done with it). Breaks of every
// kind become '\n', as a plain-text pane reads them: CR LF, CR and the
// Unicode line and paragraph separators.
struct Encoded {
    std::string bytes;
    QString error;
};
Encoded encode(const QString &text, const QString &what);
// The same as a text of its own, a long one straight into its chunks.
struct EncodedText {
    TextStore text;
    QString error;
};
EncodedText encodeText(const QString &text, const QString &what);
// The same of UTF-8 bytes, as another program hands them over: decoded a
// piece at a time, so the text never stands whole as a string as well.
EncodedText encodeUtf8Text(QByteArrayView utf8, const QString &what);
// As encode, with '?' for each UTF-16 unit the code page lacks: two for a
// character outside the Basic Multilingual Plane.
std::string encodeLossy(const QString &text);
TextStore encodeTextLossy(const QString &text);

} // namespace Cp1252
