/*
 * Defines the program-wide captions, the current file name and the four window pointers, which
 * stay null until Program sets them.
 */
#include "app/shared.h"

const QString AppCaption = QStringLiteral("Korvex VelNote");
const QString ApplicationTitle = QStringLiteral("Velnote");

QString CurrentFileName;

Tvelnote *velnote = nullptr;
Tfindbox *findbox = nullptr;
Taboutwin *aboutwin = nullptr;
Treplacebox *replacebox = nullptr;
