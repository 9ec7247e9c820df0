#pragma once

#include <QString>

#include <functional>
#include <optional>

class QAccessibleInterface;

// Qt's bridge to screen readers (AT-SPI) answers every InsertText "done",
// even one that inserted nothing. `answer` is asked first about each: it
// inserts and says whether it did, or returns nothing to leave the call to
// Qt. Installed once for the program; where no screen reader's bus is, it
// never runs.
using ScreenReaderInsert
    = std::function<std::optional<bool>(QAccessibleInterface *target, int offset, const QString &text)>;
void answerScreenReaderInserts(ScreenReaderInsert answer);
