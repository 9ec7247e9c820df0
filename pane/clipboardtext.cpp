/*
 * Offers the pane's copied text to other programs as plain text and as nothing else, converting a
 * range of the store from Windows-1252 only when a program asks, through retrieveData and
 * offeredText.
 */
#include "pane/clipboardtext.h"

#include "platform/codepage.h"
#include "platform/slowoperation.h"

#include <optional>

namespace {
const QString kPlain = QStringLiteral("text/plain");
} // namespace

QStringList ClipboardText::formats() const
{
    return {kPlain};
}

bool ClipboardText::hasFormat(const QString &type) const
{
    return type == kPlain;
}

QVariant ClipboardText::retrieveData(const QString &type, QMetaType wanted) const
{
    return offeredText(m_text, 0, m_text.size(), type, wanted);
}

QVariant offeredText(const TextStore &text, qsizetype pos, qsizetype length, const QString &type, QMetaType wanted)
{
    if (type != kPlain)
        return {};
    // One conversion of it all, asked for by another program: long, and no
    // tick until it ends.
    constexpr qsizetype kLong = 8 << 20;
    // Past 8 << 20 (8,388,608) characters, the SlowOperation starts with 0, so the wait shows at
    // once and lasts until the conversion returns.
    std::optional<SlowOperation> slow;
    if (length > kLong)
        slow.emplace(0);
    if (wanted.id() == QMetaType::QByteArray)
        return Cp1252::utf8(text, pos, length);
    return Cp1252::decode(text, pos, length);
}
