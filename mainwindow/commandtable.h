#pragma once

#include <QKeySequence>
#include <QList>

class QMenu;
class QMenuBar;
class Tvelnote;

// The command table is the one place where the program's shortcuts are set.
void buildMainMenu(Tvelnote *window, QMenuBar *bar);
// Every key bound in the main menu.
QList<QKeySequence> mainMenuKeys();

// The editor's context menu (no shortcuts).
QMenu *buildPopupMenu(Tvelnote *window);
