#include "platform/regional.h"

#include "platform/codepage.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <cstdint>

namespace {

struct ClockPattern {
    bool twelveHour = false;
    bool markerFirst = false;
    bool padHour = false;
    QString separator = QStringLiteral(":");
};

// Reads the hour style, the separator and the marker position off the
// locale's short time format ("h:mm AP", "HH:mm", "AP h:mm", "HH 'h' mm").
ClockPattern clockPattern(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    ClockPattern p;
    const qsizetype hour = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    const qsizetype marker = format.indexOf(QRegularExpression(QStringLiteral("[aA]")));
    p.twelveHour = marker >= 0;
    p.markerFirst = p.twelveHour && hour >= 0 && marker < hour;
    if (hour >= 0) {
        qsizetype end = hour;
        while (end < format.size() && format.at(end) == format.at(hour))
            ++end;
        p.padHour = end - hour >= 2;
        const qsizetype minutes = format.indexOf(QLatin1Char('m'), end);
        if (minutes > end)
            p.separator = format.mid(end, minutes - end).remove(QLatin1Char('\''));
    }
    return p;
}

// The locale's short date. Where the code page cannot hold it: the same
// pattern in plain digits, without the marks that only steer the writing
// direction; where even that will not do, year-month-day in digits.
QString dateText(const QDate &date, const QLocale &locale)
{
    const QString own = locale.toString(date, QLocale::ShortFormat);
    if (Cp1252::holds(own))
        return own;
    QString pattern = locale.dateFormat(QLocale::ShortFormat);
    pattern.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
    const bool numeric = !pattern.contains(QStringLiteral("MMM")) && !pattern.contains(QStringLiteral("ddd"));
    const QString digits = QLocale::c().toString(date, pattern);
    return numeric && Cp1252::holds(digits) ? digits : date.toString(Qt::ISODate);
}

// Hours, minutes and seconds in the locale's clock; a separator or an AM/PM
// marker the code page cannot hold gives way to ":" and "AM"/"PM".
QString clockText(const QTime &time, const QLocale &locale)
{
    const ClockPattern p = clockPattern(locale);
    const QString separator = Cp1252::holds(p.separator) ? p.separator : QStringLiteral(":");
    int hour = time.hour();
    if (p.twelveHour)
        hour = hour % 12 == 0 ? 12 : hour % 12;
    QString clock = QString::number(hour).rightJustified(p.padHour ? 2 : 1, QLatin1Char('0')) + separator
        + QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0')) + separator
        + QStringLiteral("%1").arg(time.second(), 2, 10, QLatin1Char('0'));
    if (!p.twelveHour)
        return clock;
    const bool morning = time.hour() < 12;
    QString marker = morning ? locale.amText() : locale.pmText();
    if (!Cp1252::holds(marker))
        marker = morning ? QLocale::c().amText() : QLocale::c().pmText();
    return p.markerFirst ? marker + QLatin1Char(' ') + clock : clock + QLatin1Char(' ') + marker;
}

} // namespace

QString dateTimeText(const QDate &date, const QTime &time, const QLocale &locale)
{
    return dateText(date, locale) + QLatin1Char(' ') + clockText(time, locale);
}

Result<int> parseInteger(const QString &text)
{
    const auto invalid
        = [&] { return Result<int>::failure(QStringLiteral("'%1' is not a valid integer value").arg(text)); };
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        negative = text.at(i++) == QLatin1Char('-');

    int base = 10;
    if (i < text.size() && (text.at(i) == QLatin1Char('$') || text.at(i).toLower() == QLatin1Char('x'))) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text.at(i) == QLatin1Char('0') && text.at(i + 1).toLower() == QLatin1Char('x')) {
        base = 16;
        i += 2;
    }
    if (i == text.size())
        return invalid();

    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = text.at(i).isDigit() && text.at(i).unicode() < 0x80
            ? text.at(i).unicode() - '0'
            : (base == 16 && QStringLiteral("abcdef").contains(text.at(i).toLower())
                    ? text.at(i).toLower().unicode() - 'a' + 10
                    : -1);
        if (digit < 0)
            return invalid();
        value = value * base + std::uint64_t(digit);
        if (value > 0xFFFFFFFFull)
            return invalid();
    }
    if (base == 16) { // hexadecimal spells the 32 bits themselves
        const auto bits = std::uint32_t(value);
        return int(std::int32_t(negative ? 0u - bits : bits));
    }
    if (value > (negative ? 2147483648ull : 2147483647ull))
        return invalid();
    return int(negative ? -std::int64_t(value) : std::int64_t(value));
}
