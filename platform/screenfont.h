#pragma once

#include <QFont>
#include <QString>

// Sizes in this program are pixels on the 96 dpi screen they were chosen on.
constexpr qreal kScreenDpi = 96.0;

inline QFont pixelFont(const QString &family, int pixels, QFont::StyleHint hint = QFont::AnyStyle, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setStyleHint(hint);
    font.setBold(bold);
    return font;
}
