#include "DisplayRules.h"

#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <cmath>

namespace vantu::ui {

namespace {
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
    return qint64(std::llround(value / unit));
}

QString plural(qint64 count, const char *unit)
{
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(unit)).arg(count == 1 ? "" : "s");
}

QString withDirection(const QString &phrase, bool future)
{
    return future ? QStringLiteral("in ") + phrase : phrase + QStringLiteral(" ago");
}

// Whole calendar months from the earlier to the later time.
int wholeMonthsBetween(const QDateTime &earlier, const QDateTime &later)
{
    const QDate a = earlier.date(), b = later.date();
    int months = (b.year() - a.year()) * 12 + (b.month() - a.month());
    if (months > 0 && (b.day() < a.day() || (b.day() == a.day() && later.time() < earlier.time())))
        --months;
    return months;
}
} // namespace

QString initialsFor(const QString &name)
{
    static const QRegularExpression separators(QStringLiteral("[\\s._-]+"));
    const QStringList parts = name.trimmed().split(separators, Qt::SkipEmptyParts);
    if (parts.size() >= 2)
        return (parts[0].left(1) + parts[1].left(1)).toUpper();
    return name.left(2).toUpper();
}

quint32 nameHash(const QString &name)
{
    quint32 hash = 0;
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
    const double seconds = std::abs(double(time.msecsTo(now))) / 1000.0;
    const qint64 m = roundedDivide(seconds, 60);
    QString phrase;
    if (m == 0)
        phrase = QStringLiteral("less than a minute");
    else if (m == 1)
        phrase = QStringLiteral("1 minute");
    else if (m < 45)
        phrase = plural(m, "minute");
    else if (m < 90)
        phrase = QStringLiteral("about 1 hour");
    else if (m < 1440)
        phrase = QStringLiteral("about ") + plural(roundedDivide(double(m), 60), "hour");
    else if (m < 2520)
        phrase = QStringLiteral("1 day");
    else if (m < 43200)
        phrase = plural(roundedDivide(double(m), 1440), "day");
    else if (m < 86400)
        phrase = QStringLiteral("about ") + plural(roundedDivide(double(m), 43200), "month");
    else {
        const int months = future ? wholeMonthsBetween(now, time) : wholeMonthsBetween(time, now);
        if (months < 12) {
            phrase = plural(roundedDivide(double(m), 43200), "month");
        } else {
            const int years = months / 12;
            const int rest = months % 12;
            if (rest < 3)
                phrase = QStringLiteral("about ") + plural(years, "year");
            else if (rest < 9)
                phrase = QStringLiteral("over ") + plural(years, "year");
            else
                phrase = QStringLiteral("almost ") + plural(years + 1, "year");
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
    if (minutes < 1)
        phrase = plural(roundedDivide(seconds, 1), "second");
    else if (minutes < 60)
        phrase = plural(roundedDivide(minutes, 1), "minute");
    else if (minutes < 1440)
        phrase = plural(roundedDivide(minutes, 60), "hour");
    else if (minutes < 43200)
        phrase = plural(roundedDivide(minutes, 1440), "day");
    else if (minutes < 525600) {
        const qint64 months = roundedDivide(minutes, 43200);
        phrase = months == 12 ? QStringLiteral("1 year") : plural(months, "month");
    } else
        phrase = plural(roundedDivide(minutes, 525600), "year");
    return withDirection(phrase, future);
}

QString formatDatePattern(const QDateTime &time, const QString &pattern)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime local = time.toLocalTime();
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        auto takes = [&](const char *token) {
            const QLatin1String t(token);
            if (pattern.mid(i, t.size()) != t)
                return false;
            i += t.size();
            return true;
        };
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
