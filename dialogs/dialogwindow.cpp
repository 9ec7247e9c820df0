#include "dialogs/dialogwindow.h"

#include "app/shared.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/velnote.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "platform/placement.h"
#include "platform/screenfont.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

// No Qt parent, so the About window's lock on the main window leaves it
// usable; stacking comes from its native window being transient for the
// main window's (see showEvent).
DialogWindow::DialogWindow(const QString &caption, const QSize &clientSize, qreal opacity)
    : QWidget(nullptr,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(caption);
    setFixedSize(clientSize);
    setWindowOpacity(opacity);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11, QFont::SansSerif));
    centreFrameOnFirstShow(this, [] { return velnote ? velnote->frameGeometry() : QRect(); });
}

void DialogWindow::showNonModal()
{
    show();
    raise();
    activateWindow();
}

QLineEdit *DialogWindow::addField(const char *name, const QRect &place)
{
    auto *field = new QLineEdit(this);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(place);
    field->installEventFilter(this);
    return field;
}

QPushButton *DialogWindow::addButton(
    QWidget *parent, const char *name, const QString &caption, const QRect &place, std::function<void()> onClick)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(place);
    // No default button: Enter in a field does nothing.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [onClick = std::move(onClick)] { runCommand(onClick); });
    return button;
}

void DialogWindow::showEvent(QShowEvent *event)
{
    // Transient for the main window itself, not the program's hidden group
    // leader: only then do window managers keep it above the main window,
    // and above no other program. Here the window exists but is not mapped.
    if (velnote && windowHandle() && velnote->windowHandle())
        windowHandle()->setTransientParent(velnote->windowHandle());
    QWidget::showEvent(event);
    if (!focusWidget() && m_firstFocus)
        m_firstFocus->setFocus();
}

bool DialogWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        static const QList<QKeySequence> fieldKeys
            = {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_X),
                QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::CTRL | Qt::Key_A), QKeySequence(Qt::Key_Delete)};
        static const QList<QKeySequence> menuKeys = mainMenuKeys();
        const QKeySequence pressed = pressedKeys(*static_cast<QKeyEvent *>(event));
        if (menuKeys.contains(pressed) && !fieldKeys.contains(pressed)) {
            event->ignore(); // let the main menu's shortcut fire
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {
// Measured as it is shown: the windows are all made at start-up, and
// measuring loads each font, which no hidden window needs.
class FittingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void showEvent(QShowEvent *event) override
    {
        resize(size().expandedTo(sizeHint()));
        QLabel::showEvent(event);
    }
};
} // namespace

QLabel *addLabel(QWidget *parent, const char *name, const QString &text, const QRect &place, const QFont &font)
{
    auto *label = new FittingLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    if (font != QFont())
        label->setFont(font);
    label->setGeometry(place);
    return label;
}
