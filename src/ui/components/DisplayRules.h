#pragma once

#include <QColor>
#include <QDateTime>
#include <QPair>
#include <QString>

// Display rules shared by every screen: avatar initials and colours, relative times, dates.
namespace vantu::ui {

// Initials of a name: the first letters of its first two parts (split on whitespace, ".", "_"
// and "-"), else its first two characters; upper-cased.
QString initialsFor(const QString &name);
// 32-bit rolling hash over UTF-16 code units (h = h * 31 + unit).
quint32 nameHash(const QString &name);
// The 135-degree gradient (start, end) chosen by the name's hash.
QPair<QColor, QColor> gradientFor(const QString &name);

// "5 minutes ago", "in about 2 hours": the rounded, approximate style.
QString approximateRelativeTime(const QDateTime &time, const QDateTime &now);
// "3 hours ago": one unit, rounded, no qualifiers.
QString strictRelativeTime(const QDateTime &time, const QDateTime &now);

// Formats local time with the pattern letters EEEE, MMMM, MMM, d, yyyy, h, mm and a, in English.
QString formatDatePattern(const QDateTime &time, const QString &pattern);

} // namespace vantu::ui
