#pragma once

#include <QColor>
#include <QFont>
#include <QObject>

class QWidget;

// The font dialog: face, style, size and colour. It keeps its own font,
// which starts as given and afterwards is what the user last confirmed.
class FontDialog : public QObject {
    Q_OBJECT
public:
    explicit FontDialog(QWidget *owner);

    // True when the user confirmed; the font and colour are then the new choice.
    bool execute();

    QFont font() const { return m_font; }
    QColor color() const { return m_color; }
    // The font's height in pixels on a 96 dpi screen.
    int pixelHeight() const;

private:
    QWidget *m_owner;
    QFont m_font;
    QColor m_color;
};
