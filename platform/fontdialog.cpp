/*
 * Keeps a font and a colour and lets the user change both in one modal dialog. execute embeds Qt's
 * font chooser as a plain widget above a combo box of named colours and shared OK and Cancel
 * buttons, and copies the choice back only on OK. pixelHeight converts the kept font's size for
 * the screen.
 */
#include "platform/fontdialog.h"

#include "platform/screenfont.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QPalette>
#include <QVBoxLayout>

#include <cmath>

namespace {

struct NamedColor {
    const char *name;
    QRgb rgb;
};
const NamedColor kColors[] = {
    {"Black", 0x000000},
    {"Maroon", 0x800000},
    {"Green", 0x008000},
    {"Olive", 0x808000},
    {"Navy", 0x000080},
    {"Purple", 0x800080},
    {"Teal", 0x008080},
    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},
    {"Red", 0xFF0000},
    {"Lime", 0x00FF00},
    {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},
    {"Fuchsia", 0xFF00FF},
    {"Aqua", 0x00FFFF},
    {"White", 0xFFFFFF},
};
} // namespace

FontDialog::FontDialog(QWidget *owner)
    : QObject(owner), m_owner(owner), m_font(QStringLiteral("MS Sans Serif")),
      m_color(owner->palette().color(QPalette::WindowText))
{
    // Sized so that pixelHeight gives back 11: points are pixels times 72 over kScreenDpi.
    m_font.setPointSizeF(11 * 72.0 / kScreenDpi);
}

int FontDialog::pixelHeight() const
{
    if (m_font.pixelSize() > 0)
        return m_font.pixelSize();
    // A set pixel size wins; otherwise points become pixels at kScreenDpi, rounded, so on a 96 dpi
    // screen 12 points give 16.
    return int(std::lround(m_font.pointSizeF() * kScreenDpi / 72.0));
}

bool FontDialog::execute()
{
    QDialog dialog(m_owner);
    dialog.setObjectName(QStringLiteral("fontd"));
    dialog.setWindowTitle(QStringLiteral("Font"));

    auto *chooser = new QFontDialog(m_font, &dialog);
    chooser->setObjectName(QStringLiteral("fontChooser"));
    // As a plain widget without buttons, the chooser sits inside this dialog, whose own buttons
    // decide the outcome.
    chooser->setWindowFlags(Qt::Widget);
    chooser->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);

    auto *colors = new QComboBox(&dialog);
    colors->setObjectName(QStringLiteral("fontColor"));
    for (const NamedColor &c : kColors)
        colors->addItem(QString::fromLatin1(c.name), QColor(c.rgb));
    // Each item carries its QColor as data, so the kept colour selects its own entry.
    int current = colors->findData(m_color);
    if (current < 0) { // the window-text colour of an unusual theme
        colors->addItem(m_color.name(), m_color);
        current = colors->count() - 1;
    }
    colors->setCurrentIndex(current);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto *colorRow = new QFormLayout;
    colorRow->addRow(QStringLiteral("&Color:"), colors);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(chooser);
    layout->addLayout(colorRow);
    layout->addWidget(buttons);

    if (dialog.exec() != QDialog::Accepted)
        return false;
    m_font = chooser->currentFont();
    m_color = colors->currentData().value<QColor>();
    return true;
}
