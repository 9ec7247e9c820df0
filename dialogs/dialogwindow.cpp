#include "dialogs/dialogwindow.h"

#include "app/shared.h"
#include "mainwindow/velnote.h"

DialogWindow::DialogWindow(const QString &caption, const QSize &clientSize, qreal opacity)
    : QWidget(nullptr,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(caption);
    setFixedSize(clientSize);
    setWindowOpacity(opacity);
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    f.setStyleHint(QFont::SansSerif);
    setFont(f);
}

void DialogWindow::showNonModal()
{
    if (!m_placed && velnote) {
        const QRect over = velnote->frameGeometry();
        move(over.center() - QPoint(width() / 2, height() / 2));
        m_placed = true;
    }
    show();
    raise();
    activateWindow();
}
