#pragma once

#include "text/textstore.h"

#include <QMimeData>

// Text of ours on the clipboard: a copy of the pane's text that shares its
// chunks, so Copy and Cut cost the same however much they take. It becomes
// UTF-8 or a string only when a program asks for it, and a paste into the
// pane takes the chunks themselves.
class ClipboardText : public QMimeData {
    Q_OBJECT
public:
    explicit ClipboardText(TextStore text) : m_text(std::move(text)) { }

    const TextStore &text() const { return m_text; }
    QStringList formats() const override;
    bool hasFormat(const QString &type) const override;

protected:
    QVariant retrieveData(const QString &type, QMetaType wanted) const override;

private:
    TextStore m_text;
};

// [pos, pos + length) of `text` as a program asks for plain text: UTF-8
// bytes when it wants bytes (what goes to other programs), else a string.
QVariant offeredText(const TextStore &text, qsizetype pos, qsizetype length, const QString &type, QMetaType wanted);
