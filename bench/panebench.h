#pragma once

// Steps on the program's pane that several benchmarks time the same way.

#include "pane/richedit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QString>

namespace bench {

// An editor (the pane, or the bare Qt one beside it) at the size every
// benchmark gives it, shown.
inline void show(QWidget &editor)
{
    editor.resize(700, 437);
    editor.show();
}

// A key pressed in the pane, then painted.
inline void press(RichEdit &pane, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = {})
{
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(&pane, &e);
    pane.viewport()->repaint();
}

// Opens `path` in `pane` and lets it draw: seconds to the window ready, or
// a negative figure when the open failed.
inline double openTimed(RichEdit &pane, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    if (!pane.loadFromFile(path).ok())
        return -1;
    QApplication::processEvents();
    return timer.nsecsElapsed() / 1e9;
}

// One character typed at `at`, the caret placed and shown first: seconds
// until it is painted.
inline double typeAt(RichEdit &pane, qsizetype at)
{
    pane.select(at, at);
    pane.ensureCursorVisible();
    pane.viewport()->repaint();
    QElapsedTimer timer;
    timer.start();
    press(pane, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    return timer.nsecsElapsed() / 1e9;
}

} // namespace bench
