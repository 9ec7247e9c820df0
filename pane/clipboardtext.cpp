#include "pane/clipboardtext.h"

#include "platform/codepage.h"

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
    if (wanted.id() == QMetaType::QByteArray)
        return Cp1252::utf8(text, pos, length);
    return Cp1252::decode(text, pos, length);
}
