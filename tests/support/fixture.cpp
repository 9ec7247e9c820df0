/*
 * ProgramFixture builds a fresh Program for each test, with the state record of saves kept in its
 * own temporary folder, and reaches the main window's editor, actions and status text by object
 * name. start must run before the accessors; stop, or the next start, destroys the Program.
 */
#include "support/fixture.h"

#include "mainwindow/velnote.h"
#include "pane/richedit.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

bool waitForFocus(QWidget *window)
{
    window->activateWindow();
    // Gives up after 10 seconds and returns false, so the caller decides whether a window that
    // never took the focus fails the test.
    return QTest::qWaitFor([window] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 10000);
}

void ProgramFixture::start()
{
    QApplication::setQuitOnLastWindowClosed(false);
    m_program.reset(); // a test whose set-up failed left its program behind
    // The record of what saves made, apart from the user's own.
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral(".state"))));
    // The variable is set before the Program is made, so that it sees the temporary folder rather
    // than the user's own.
    m_program = std::make_unique<Program>();
    velnote->show();
    velnote->activateWindow();
    // On failure QVERIFY returns from start at once, and the test that called it ends there.
    QVERIFY(QTest::qWaitForWindowActive(velnote));
}

void ProgramFixture::stop()
{
    m_program.reset();
}

RichEdit *ProgramFixture::editor() const
{
    return velnote->editpanel();
}

QAction *ProgramFixture::item(const char *name) const
{
    return velnote->findChild<QAction *>(QLatin1String(name));
}

void ProgramFixture::choose(const char *name) const
{
    QAction *action = item(name);
    QVERIFY2(action, name);
    action->trigger();
}

QString ProgramFixture::statusText() const
{
    const auto *label = velnote->statusBar()->findChild<QLabel *>(QStringLiteral("simpleText"));
    // A label that is hidden reads as empty, so a test sees no text when the simple panel is off.
    return label && label->isVisible() ? label->text() : QString();
}
