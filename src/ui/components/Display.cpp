/*
 * Gives QML display helpers over the shared display rules. A timer refreshes a now value from the
 * clock on each tick and emits nowChanged, so bindings that pass it in re-evaluate. The formatting
 * calls parse ISO timestamps and return an empty string when parsing fails.
 */
#include "Display.h"

#include "DisplayRules.h"

namespace vantu::ui {

namespace {
QDateTime parseIso(const QString &iso)
{
    // Anything that is not an ISO date-time gives an invalid QDateTime, which every caller turns
    // into an empty string.
    return QDateTime::fromString(iso, Qt::ISODateWithMs);
}
} // namespace

Display::Display(QObject *parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
    , m_now(m_clock())
{
    connect(&m_tick, &QTimer::timeout, this, &Display::tick);
    m_tick.start(RELATIVE_TIME_TICK_MS);
}

void Display::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    // Swapping the clock updates now at once rather than at the next tick.
    tick();
}

void Display::tick()
{
    m_now = m_clock();
    emit nowChanged();
}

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
    // Uses the real current time, not m_clock, so an injected clock does not affect this overload;
    // the overload taking now does.
    return time.isValid() ? approximateRelativeTime(time, QDateTime::currentDateTimeUtc()) : QString();
}

QString Display::relativeTime(const QString &iso, const QDateTime &now) const
{
    const QDateTime time = parseIso(iso);
    return time.isValid() && now.isValid() ? approximateRelativeTime(time, now) : QString();
}

QString Display::strictRelativeTime(const QString &iso) const
{
    const QDateTime time = parseIso(iso);
    // Like relativeTime, this reads the real current time and ignores the injected clock.
    return time.isValid() ? vantu::ui::strictRelativeTime(time, QDateTime::currentDateTimeUtc()) : QString();
}

QString Display::formatDate(const QString &iso, const QString &pattern) const
{
    const QDateTime time = parseIso(iso);
    return time.isValid() ? formatDatePattern(time, pattern) : QString();
}

} // namespace vantu::ui
