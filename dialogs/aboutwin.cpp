/*
 * Builds the about window from fixed positions: a logo, an OK button and a frame of labels and
 * read-only text. The logo is decoded only on a show that finds its label empty. The OK button and
 * the close box both end in closeEvent, which runs FormClose as a command to give the main window
 * back its full opacity and its input, while the window itself is only hidden and can be shown
 * again.
 */
#include "dialogs/aboutwin.h"

#include "app/shared.h"
#include "mainwindow/velnote.h"
#include "platform/errors.h"
#include "platform/jpegimage.h"
#include "platform/screenfont.h"

#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Reads the logo from the program's resources and decodes it. If the resource cannot be opened or
// the decode fails, it returns a null pixmap, so the label stays empty and showEvent tries again
// at the next show.
QPixmap logoPicture()
{
    QFile file(QStringLiteral(":/images/logo.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Result<QImage> image = decodeJpeg(file.readAll());
    return image.ok() ? QPixmap::fromImage(image.value()) : QPixmap();
}

} // namespace

Taboutwin::Taboutwin() : DialogWindow(QStringLiteral(" About VelNote"), QSize(395, 375), 1.0)
{
    setObjectName(QStringLiteral("aboutwin"));

    // Natural size from the top-left corner: the box cuts the picture's last rows.
    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setGeometry(0, 0, 401, 97);
    logo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_logo = logo;

    // OK only closes the window. The main window is restored by closeEvent, the same path the
    // close box takes.
    QPushButton *okb = addButton(this, "okb", QStringLiteral("&OK"), QRect(312, 344, 75, 25), [this] { okbClick(); });

    auto *frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(8, 112, 377, 217);

    addLabel(frame, "lbl1", QStringLiteral("Korvex VelNote ( Open Source )"), QRect(16, 16, 202, 16),
        pixelFont(QStringLiteral("Tahoma"), 13, QFont::AnyStyle, true));
    addLabel(frame, "lbl2", QStringLiteral("Version 1.0"), QRect(16, 32, 53, 13));
    addLabel(frame, "lbl3", QStringLiteral("by the Korvex team"), QRect(16, 64, 136, 16),
        pixelFont(QStringLiteral("Trebuchet MS"), 11, QFont::AnyStyle, true));

    auto *text = new QPlainTextEdit(frame);
    text->setObjectName(QStringLiteral("text"));
    text->setGeometry(16, 120, 345, 81);
    text->setReadOnly(true);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setFont(pixelFont(QStringLiteral("Trebuchet MS"), 11));
    text->setPlainText(QStringLiteral("Korvex VelNote 1.0, a small plain-text editor.\n"
                                      "\n"
                                      "Built in C++ with Qt 6 Widgets.\n"
                                      "Developed by the Korvex VelNote team.\n"
                                      "News and notes: the Korvex VelNote web log."));

    setTabOrder(okb, text);
}

void Taboutwin::showEvent(QShowEvent *event)
{
    // Decoded when first shown: most runs never show it.
    if (m_logo->pixmap().isNull())
        m_logo->setPixmap(logoPicture());
    DialogWindow::showEvent(event);
}

void Taboutwin::okbClick()
{
    close();
}

void Taboutwin::FormClose()
{
    velnote->setWindowOpacity(1.0);
    velnote->setEnabled(true);
}

void Taboutwin::closeEvent(QCloseEvent *event)
{
    // Run as a command, so a failure while restoring the main window reaches the error box, as it
    // would from a button.
    runCommand([this] { FormClose(); });
    event->accept(); // hidden, not destroyed
}
