/*
 * Turns names into avatar initials and a gradient pair, times into relative phrases in two styles,
 * and dates into English text by pattern. Both relative styles measure the absolute distance
 * between a time and `now`, pick a unit band from that distance, build the unit phrase through
 * plural and wrap it with a direction, all through the "RelativeTime" translation context.
 * Gradients are picked by nameHash, so one name always maps to the same pair.
 */
#include "DisplayRules.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <cmath>

namespace vantu::ui {

namespace {
// Eight start/end pairs indexed by nameHash modulo the table size; adding, removing or reordering
// entries changes which pair existing names get.
constexpr std::array<std::pair<const char *, const char *>, 8> GRADIENTS = {{
    {"#6366F1", "#8B5CF6"},
    {"#3B82F6", "#06B6D4"},
    {"#10B981", "#059669"},
    {"#F59E0B", "#F97316"},
    {"#F43F5E", "#EC4899"},
    {"#8B5CF6", "#D946EF"},
    {"#14B8A6", "#0EA5E9"},
    {"#64748B", "#475569"},
}};

qint64 roundedDivide(double value, double unit)
{
    // std::llround rounds halves away from zero, so 44.5 minutes becomes 45 and lands in the
    // "about 1 hour" band.
    return qint64(std::llround(value / unit));
}

QString words(const char *text)
{
    // Looks the text up at run time; the QT_TRANSLATE_NOOP marks below only register the strings,
    // so this context must stay "RelativeTime" to match them.
    return QCoreApplication::translate("RelativeTime", text);
}

// A unit's words for one and for many, each whole so that a translation can word and order them.
struct Unit
{
    const char *one;
    const char *many;
};
constexpr Unit SECOND{QT_TRANSLATE_NOOP("RelativeTime", "1 second"), QT_TRANSLATE_NOOP("RelativeTime", "%1 seconds")};
constexpr Unit MINUTE{QT_TRANSLATE_NOOP("RelativeTime", "1 minute"), QT_TRANSLATE_NOOP("RelativeTime", "%1 minutes")};
constexpr Unit HOUR{QT_TRANSLATE_NOOP("RelativeTime", "1 hour"), QT_TRANSLATE_NOOP("RelativeTime", "%1 hours")};
constexpr Unit DAY{QT_TRANSLATE_NOOP("RelativeTime", "1 day"), QT_TRANSLATE_NOOP("RelativeTime", "%1 days")};
constexpr Unit MONTH{QT_TRANSLATE_NOOP("RelativeTime", "1 month"), QT_TRANSLATE_NOOP("RelativeTime", "%1 months")};
constexpr Unit YEAR{QT_TRANSLATE_NOOP("RelativeTime", "1 year"), QT_TRANSLATE_NOOP("RelativeTime", "%1 years")};

QString plural(qint64 count, const Unit &unit)
{
    // Only a count of exactly 1 takes the singular text; 0 takes the plural form, e.g. "0
    // seconds".
    return count == 1 ? words(unit.one) : words(unit.many).arg(count);
}

QString withDirection(const QString &phrase, bool future)
{
    return (future ? words("in %1") : words("%1 ago")).arg(phrase);
}

// Whole calendar months from the earlier to the later time.
int wholeMonthsBetween(const QDateTime &earlier, const QDateTime &later)
{
    const QDate a = earlier.date(), b = later.date();
    int months = (b.year() - a.year()) * 12 + (b.month() - a.month());
    // Drops one month when the later date's day, or on the same day its time, hasn't yet reached
    // the earlier one's: 31 Jan to 1 Mar is 2 by month numbers, then 1 since day 1 < 31. Counts of
    // zero or less are left as they are.
    if (months > 0 && (b.day() < a.day() || (b.day() == a.day() && later.time() < earlier.time())))
        --months;
    return months;
}
} // namespace

QString initialsFor(const QString &name)
{
    static const QRegularExpression separators(QStringLiteral("[\\s._-]+"));
    // SkipEmptyParts keeps runs of separators from producing empty parts, so "ann..lee" still
    // gives "AL".
    const QStringList parts = name.trimmed().split(separators, Qt::SkipEmptyParts);
    if (parts.size() >= 2)
        return (parts[0].left(1) + parts[1].left(1)).toUpper();
    // With fewer than two parts the first two characters of the name as given are used: "bob"
    // gives "BO", an empty name gives an empty string.
    return name.left(2).toUpper();
}

quint32 nameHash(const QString &name)
{
    quint32 hash = 0;
    // Unsigned arithmetic wraps modulo 2^32; e.g. "ab" is 97 * 31 + 98 = 3105.
    for (const QChar unit : name)
        hash = hash * 31u + unit.unicode();
    return hash;
}

QPair<QColor, QColor> gradientFor(const QString &name)
{
    const auto &[from, to] = GRADIENTS[nameHash(name) % GRADIENTS.size()];
    return {QColor(QLatin1String(from)), QColor(QLatin1String(to))};
}

QString approximateRelativeTime(const QDateTime &time, const QDateTime &now)
{
    const bool future = time > now;
    // Direction comes from the comparison, so equal times read as past ("… ago").
    const double seconds = std::abs(double(time.msecsTo(now))) / 1000.0;
    // Distance in rounded minutes; under 30 seconds gives 0 and "less than a minute".
    const qint64 m = roundedDivide(seconds, 60);
    QString phrase;
    if (m == 0)
        phrase = words("less than a minute");
    else if (m < 45)
        phrase = plural(m, MINUTE);
    else if (m < 90)
        phrase = words("about %1").arg(plural(1, HOUR));
    else if (m < 1440)
        phrase = words("about %1").arg(plural(roundedDivide(double(m), 60), HOUR));
    else if (m < 2520)
        phrase = plural(1, DAY);
    else if (m < 43200)
        phrase = plural(roundedDivide(double(m), 1440), DAY);
    else if (m < 86400)
        phrase = words("about %1").arg(plural(roundedDivide(double(m), 43200), MONTH));
    else {
        // Beyond 60 days, calendar months decide between months and years, always counted from the
        // earlier to the later time.
        const int months = future ? wholeMonthsBetween(now, time) : wholeMonthsBetween(time, now);
        if (months < 12) {
            // Under 12 calendar months the shown count still comes from 30-day months, not from
            // the calendar count.
            phrase = plural(roundedDivide(double(m), 43200), MONTH);
        } else {
            // Years split by the remaining months: 26 months is "about 2 years", 30 is "over 2
            // years", 33 is "almost 3 years".
            const int years = months / 12;
            const int rest = months % 12;
            if (rest < 3)
                phrase = words("about %1").arg(plural(years, YEAR));
            else if (rest < 9)
                phrase = words("over %1").arg(plural(years, YEAR));
            else
                phrase = words("almost %1").arg(plural(years + 1, YEAR));
        }
    }
    return withDirection(phrase, future);
}

QString strictRelativeTime(const QDateTime &time, const QDateTime &now)
{
    const bool future = time > now;
    const double seconds = std::abs(double(time.msecsTo(now))) / 1000.0;
    const double minutes = seconds / 60.0;
    QString phrase;
    // The band is chosen before rounding, so 59.6 seconds reads "60 seconds" and 59.6 minutes "60
    // minutes".
    if (minutes < 1)
        phrase = plural(roundedDivide(seconds, 1), SECOND);
    else if (minutes < 60)
        phrase = plural(roundedDivide(minutes, 1), MINUTE);
    else if (minutes < 1440)
        phrase = plural(roundedDivide(minutes, 60), HOUR);
    else if (minutes < 43200)
        phrase = plural(roundedDivide(minutes, 1440), DAY);
    else if (minutes < 525600) {
        // Months are 30 days, so from about 360 days on the count rounds to 12 and is shown as "1
        // year" instead.
        const qint64 months = roundedDivide(minutes, 43200);
        phrase = months == 12 ? plural(1, YEAR) : plural(months, MONTH);
    } else
        phrase = plural(roundedDivide(minutes, 525600), YEAR);
    return withDirection(phrase, future);
}

QString formatDatePattern(const QDateTime &time, const QString &pattern)
{
    // A fixed US English locale keeps names independent of the system language; the time is
    // shifted to local time before any field is read.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime local = time.toLocalTime();
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        // Matches the token at position i and moves i past it only on a match.
        auto takes = [&](const char *token) {
            const QLatin1String t(token);
            if (pattern.mid(i, t.size()) != t)
                return false;
            i += t.size();
            return true;
        };
        // Longer tokens are tried first, so "MMMM" isn't read as "MMM" plus a literal "M"; any
        // other character, including a lone "M" or "y", is copied as it is, with no escaping.
        if (takes("EEEE"))
            out += english.dayName(local.date().dayOfWeek(), QLocale::LongFormat);
        else if (takes("MMMM"))
            out += english.monthName(local.date().month(), QLocale::LongFormat);
        else if (takes("MMM"))
            out += english.monthName(local.date().month(), QLocale::ShortFormat);
        else if (takes("yyyy"))
            out += QString::number(local.date().year()).rightJustified(4, QLatin1Char('0'));
        else if (takes("mm"))
            out += QString::number(local.time().minute()).rightJustified(2, QLatin1Char('0'));
        else if (takes("d"))
            out += QString::number(local.date().day());
        else if (takes("h")) {
            // 12-hour clock: hours 0 and 12 both show as 12.
            const int hour = local.time().hour() % 12;
            out += QString::number(hour == 0 ? 12 : hour);
        } else if (takes("a"))
            out += local.time().hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
        else
            out += pattern[i++];
    }
    return out;
}

} // namespace vantu::ui
