#include "files/textlimit.h"

#include <limits>

// One definition the whole program asks; a test build may link a smaller one.
#ifndef VELNOTE_MAX_CHARACTERS
#define VELNOTE_MAX_CHARACTERS std::numeric_limits<int>::max()
#endif

qsizetype TextLimit::maxCharacters()
{
    return VELNOTE_MAX_CHARACTERS;
}
