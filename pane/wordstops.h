#pragma once

#include <QtGlobal>

#include <utility>

class TextStore;

// The words and lines the caret and the mouse move by, read from the text
// alone. Word moves go as the platform's controls go: a run of word
// characters or of marks is a word, and blanks are only crossed, after a
// word going right and before one going left.
qsizetype previousWordStop(const TextStore &store, qsizetype pos);
qsizetype nextWordStop(const TextStore &store, qsizetype pos);
// The run of one class holding the character at `pos`, within its line; at
// a line's end, the run that ends there.
std::pair<qsizetype, qsizetype> wordAround(const TextStore &store, qsizetype pos);
// The line holding `pos`, its break included.
std::pair<qsizetype, qsizetype> lineAround(const TextStore &store, qsizetype pos);
