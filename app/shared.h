#pragma once

#include <QString>

class Tvelnote;
class Tfindbox;
class Taboutwin;
class Treplacebox;

// The start of the main window's caption and the caption of every question box.
extern const QString AppCaption;
// Names the program's taskbar button and captions the error box.
extern const QString ApplicationTitle;

// The current document's file: empty at start, a full path after Open or
// Save as, "Untitled" after New.
extern QString CurrentFileName;

// The single instance of each window, valid from start-up to exit.
extern Tvelnote *velnote;
extern Tfindbox *findbox;
extern Taboutwin *aboutwin;
extern Treplacebox *replacebox;
