#pragma once

// Steps on the program's pane that several benchmarks time the same way.

#include "pane/richedit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QString>

namespace bench {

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
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(&pane, &key);
    pane.viewport()->repaint();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace bench
