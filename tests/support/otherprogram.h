#pragma once

#include <QString>

// What another program gets when it asks X11 for `selection` ("clipboard" or
// "primary") as text: xclip reading it while this program's event loop runs
// to answer. A null string where xclip is missing; "<no answer>" when none came.
QString otherProgramReads(const char *selection);
