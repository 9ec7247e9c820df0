#pragma once

#include <QKeySequence>
#include <QList>

class QMenu;
class QMenuBar;
class Tvelnote;

// Builds the main menu into the bar and returns every key bound in it:
// the one place where the program's shortcuts are set.
QList<QKeySequence> buildMainMenu(Tvelnote *window, QMenuBar *bar);

// The editor's context menu (no shortcuts).
QMenu *buildPopupMenu(Tvelnote *window);
