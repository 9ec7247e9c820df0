#pragma once

#include "files/result.h"

#include <QString>

class QDate;
class QLocale;
class QTime;

// The date in the locale's short format, one space, and the time with hours,
// minutes and seconds in the locale's own clock (12-hour with its AM/PM
// marker where the locale puts it, or 24-hour). Always text Windows-1252
// holds: where the locale's own is not, the same value in plain digits and
// "AM"/"PM" (see regional.cpp).
QString dateTimeText(const QDate &date, const QTime &time, const QLocale &locale);

// A whole number as the program's users type it: leading blanks, one sign,
// decimal digits, or hexadecimal after "$", "x" or "0x"; 32-bit range.
Result<int> parseInteger(const QString &text);
