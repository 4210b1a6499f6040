#include "Display.h"

#include "DisplayRules.h"

namespace vantu::ui {

namespace {
QDateTime parseIso(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODateWithMs);
}
} // namespace

QString Display::initials(const QString &name) const
{
    return initialsFor(name);
}

QVariantList Display::gradient(const QString &name) const
{
    const auto [from, to] = gradientFor(name);
    return {from, to};
}

QString Display::relativeTime(const QString &iso) const
{
    const QDateTime time = parseIso(iso);
    return time.isValid() ? approximateRelativeTime(time, QDateTime::currentDateTimeUtc()) : QString();
}

QString Display::strictRelativeTime(const QString &iso) const
{
    const QDateTime time = parseIso(iso);
    return time.isValid() ? vantu::ui::strictRelativeTime(time, QDateTime::currentDateTimeUtc()) : QString();
}

QString Display::formatDate(const QString &iso, const QString &pattern) const
{
    const QDateTime time = parseIso(iso);
    return time.isValid() ? formatDatePattern(time, pattern) : QString();
}

} // namespace vantu::ui
