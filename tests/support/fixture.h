#pragma once

#include "app/program.h"
#include "app/shared.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QAction;
class RichEdit;
class QWidget;

// Waits until `window` has the keyboard focus. (Qt counts a window whose
// transient parent is active as active itself, so waiting for "active" is
// not enough for the floating windows.)
bool waitForFocus(QWidget *window);

// A freshly started program for each test.
class ProgramFixture {
public:
    void start();
    void stop();

    RichEdit *editor() const;
    QAction *item(const char *name) const;
    // Chooses a menu item, as a click would: errors reach the error box.
    void choose(const char *name) const;
    // The status bar's text as shown (empty when the simple panel is off).
    QString statusText() const;
    QString tempPath(const QString &name) const { return m_dir.filePath(name); }

private:
    std::unique_ptr<Program> m_program;
    QTemporaryDir m_dir;
};
