#include "dialogs/dialogwindow.h"

#include "app/shared.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/velnote.h"

#include <QKeyEvent>
#include <QLabel>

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

void DialogWindow::passMenuKeys(QWidget *field)
{
    field->installEventFilter(this);
}

bool DialogWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        static const QList<QKeySequence> fieldKeys
            = {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_X),
                QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::CTRL | Qt::Key_A), QKeySequence(Qt::Key_Delete)};
        static const QList<QKeySequence> menuKeys = mainMenuKeys();
        const auto *key = static_cast<QKeyEvent *>(event);
        const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
        if (menuKeys.contains(pressed) && !fieldKeys.contains(pressed)) {
            event->ignore(); // let the main menu's shortcut fire
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QLabel *addLabel(QWidget *parent, const char *name, const QString &text, const QRect &place, const QFont &font)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    if (font != QFont())
        label->setFont(font);
    label->setGeometry(QRect(place.topLeft(), place.size().expandedTo(label->sizeHint())));
    return label;
}
