#pragma once

#include <QString>
#include <QtGlobal>

// The most characters the text may hold: positions in the editor are int.
namespace TextLimit {

// The limit itself, alone in its own source file.
qsizetype maxCharacters();

inline bool fits(qint64 characters)
{
    return characters <= maxCharacters();
}

// `said` (what is too long, and its figure), then the limit.
QString refusal(const QString &said);

} // namespace TextLimit
