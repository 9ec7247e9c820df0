/*
 * The caller's figure first, then the editor's character limit.
 */
#include "files/textlimit.h"

QString TextLimit::refusal(const QString &said)
{
    return said + QStringLiteral("; the editor holds at most %1 characters").arg(maxCharacters());
}
