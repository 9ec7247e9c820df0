#pragma once

#include <QString>

// Asks for one line of text; Cancel gives back the pre-filled text.
QString inputBox(const QString &caption, const QString &prompt, const QString &defaultText);
