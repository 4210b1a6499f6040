/*
 * Helpers over slate session records held as JSON objects and over typed strings. They cover the
 * archive and edit checks, the timestamp a picker row shows, title search, title clean-up and the
 * id format.
 */
#include "slate/SlateRules.h"

#include <QDateTime>
#include <QRegularExpression>

namespace vantu::slate {

namespace {

QDateTime parseTime(const QJsonValue &value)
{
    // A missing, non-string or unparsable value gives an invalid QDateTime, which wasEdited counts
    // as not edited.
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

} // namespace

bool isArchived(const QJsonObject &session)
{
    return session.value(QLatin1StringView("status")).toString() == QLatin1StringView(SLATE_ARCHIVED_STATUS);
}

bool wasEdited(const QJsonObject &session)
{
    const QDateTime created = parseTime(session.value(QLatin1StringView("created_at")));
    const QJsonValue last = session.value(QLatin1StringView("last_active_at"));
    // Without a string last_active_at, the creation time stands in, so the gap is zero.
    const QDateTime active = last.isString() ? parseTime(last) : created;
    // The gap must exceed the limit: 5000 ms after creation is still "Created", while 5001 ms is
    // "Edited".
    return created.isValid() && active.isValid() && created.msecsTo(active) > EDITED_AFTER_MS;
}

QString shownActivityTime(const QJsonObject &session)
{
    return session.value(wasEdited(session) ? QLatin1StringView("last_active_at") : QLatin1StringView("created_at"))
        .toString();
}

QJsonArray filterSessions(const QJsonArray &sessions, const QString &query)
{
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return sessions;
    QJsonArray kept;
    for (const QJsonValue &session : sessions)
        if (session.toObject().value(QLatin1StringView("title")).toString().toLower().contains(needle))
            kept.append(session);
    return kept;
}

QString titleToSave(const QString &typed, const QString &current)
{
    const QString title = typed.trimmed().left(SLATE_TITLE_MAX);
    // The cut comes before the comparison, so a longer typed title whose first SLATE_TITLE_MAX
    // units equal the current title sends nothing.
    return title.isEmpty() || title == current ? QString() : title;
}

bool isSlateId(const QString &id)
{
    // The pattern is anchored, so the whole string must match, and upper-case hex fails.
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    return uuid.match(id).hasMatch();
}

} // namespace vantu::slate
