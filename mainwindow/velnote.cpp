#include "mainwindow/velnote.h"

#include "app/shared.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/statuspanel.h"
#include "pane/richedit.h"
#include "platform/errors.h"
#include "platform/filedialogs.h"
#include "platform/fontdialog.h"
#include "platform/placement.h"
#include "platform/printjob.h"
#include "platform/screenfont.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>

namespace {
constexpr QSize kClientSize(700, 455); // below the menu bar
} // namespace

Tvelnote::Tvelnote(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("velnote"));
    setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11, QFont::SansSerif));

    const QFont paneFont = pixelFont(QStringLiteral("Courier New"), 13, QFont::TypeWriter);
    m_editpanel = new RichEdit(this, &paneFont);
    m_editpanel->setObjectName(QStringLiteral("editpanel"));
    // No border, a flat one-pixel bevel.
    m_editpanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_editpanel->setLineWidth(1);
    m_editpanel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_editpanel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setCentralWidget(m_editpanel);

    m_stat1 = new StatusPanel(this);
    m_stat1->setObjectName(QStringLiteral("stat1"));
    setStatusBar(m_stat1);

    menuBar()->setObjectName(QStringLiteral("menu"));
    buildMainMenu(this, menuBar());
    m_editpanel->setReservedKeys(mainMenuKeys());
    m_popmenu = buildPopupMenu(this);
    m_editpanel->setPopupMenu(m_popmenu);
    m_WordWrap1 = findChild<QAction *>(QStringLiteral("WordWrap1"));
    m_Status1 = findChild<QAction *>(QStringLiteral("Status1"));

    m_opend = new FileDialog(FileDialog::Open, this);
    m_saved = new FileDialog(FileDialog::Save, this);
    m_saved->setDefaultExt(QStringLiteral("txt"));
    m_fontd = new FontDialog(this);
    m_printJob = new PrintJob(this);
    // A job ends after its command has returned: its failure shows then, as a command's would.
    connect(m_printJob, &PrintJob::finished, this,
        [](const Status &status) { runCommand([&status] { raiseOnFailure(status); }); });

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("timer"));
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, [this] { runCommand([this] { timerTimer(); }); });
    m_timer->start();

    layout()->setSizeConstraint(QLayout::SetNoConstraint); // no minimum size of its own
    resize(kClientSize.width(), kClientSize.height() + menuBar()->sizeHint().height());
    centreFrameOnFirstShow(this, [this] { return screen()->availableGeometry(); });

    // The session's end: before a log-off the session manager asks the program
    // to save its data; then it ends the program, which reaches us as a Quit.
    connect(
        qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) { SessionEnding(manager); },
        Qt::DirectConnection);
    qApp->installEventFilter(this);

    FormCreate();
}

Tvelnote::~Tvelnote() = default;

void Tvelnote::FormCreate()
{
    m_editpanel->setWordWrap(true);
    m_WordWrap1->setChecked(true);
    m_Status1->setChecked(false);
    m_stat1->setSimplePanel(false);
    setDocumentCaption(QStringLiteral("Untitled"));
}

void Tvelnote::setDocumentCaption(const QString &name)
{
    // Qt reads "[*]" in a title as a placeholder; doubled, it shows as itself.
    QString shown = AppCaption + QStringLiteral(" - ") + name;
    shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(shown);
}

void Tvelnote::closeEvent(QCloseEvent *event)
{
    if (m_sessionDying) {
        // The session goes with or without us: a box now would be lost with the text,
        // and so would a window that waits for the About window.
        m_sessionDying = false;
        if (!m_sessionSettled && !m_editpanel->isEmpty())
            keepForNextStart();
        event->accept();
        return;
    }
    // Locked while the About window is open: a close from the window manager waits too.
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    CloseAction action = caHide;
    if (!runCommand([&] { FormClose(action); }))
        action = caNone;
    event->setAccepted(action != caNone);
}

bool Tvelnote::eventFilter(QObject *watched, QEvent *event)
{
    // The program quits of itself only once this window has closed; a Quit
    // while it is shown is the session manager ending the program.
    if (watched == qApp && event->type() == QEvent::Quit && isVisible())
        m_sessionDying = true;
    return QMainWindow::eventFilter(watched, event);
}
