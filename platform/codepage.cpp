#include "platform/codepage.h"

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

Encoded encode(const QString &text, const QString &what)
{
    Encoded result;
    result.bytes.resize(size_t(text.size()));
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int byte = fromUnicode(chars[i]);
        if (byte < 0) {
            const char32_t cp = QChar::isHighSurrogate(chars[i]) && i + 1 < text.size()
                ? QChar::surrogateToUcs4(chars[i], chars[i + 1])
                : char32_t(chars[i]);
            result.bytes.clear();
            result.error = QStringLiteral("The text holds characters that %1, such as \"%2\" (U+%3) at position %4")
                               .arg(what, cp > 0xFFFF ? text.mid(i, 2) : QString(QChar(cp)))
                               .arg(uint(cp), 4, 16, QLatin1Char('0'))
                               .arg(i);
            return result;
        }
        result.bytes[size_t(i)] = char(byte);
    }
    return result;
}

std::string encodeLossy(const QString &text)
{
    std::string bytes(size_t(text.size()), '?');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int byte = fromUnicode(text.at(i).unicode());
        if (byte >= 0)
            bytes[size_t(i)] = char(byte);
    }
    return bytes;
}

} // namespace Cp1252
