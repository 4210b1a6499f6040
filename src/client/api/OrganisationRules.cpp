/*
 * Pure helpers over strings and JSON arrays that share no state: one turns an organisation name
 * into a slug, one picks the roles an invitation may offer and which of them is preselected, and
 * one orders channels by their latest activity.
 */
#include "api/OrganisationRules.h"

#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace vantu::api {

QString organisationSlug(const QString &name)
{
    const QString lowered = name.toLower().trimmed();
    QString slug;
    slug.reserve(lowered.size());
    bool inRun = false;
    // Only ASCII letters and digits are kept, so any other character, accented letters included,
    // opens a separator run: "Café Bar" lowers to "café bar", then "caf", "-" for "é", the space
    // joins that run, and "bar" gives "caf-bar".
    for (const QChar c : lowered) {
        const bool kept =
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (kept) {
            slug.append(c);
            inRun = false;
        } else if (!inRun) {
            slug.append(QLatin1Char('-'));
            inRun = true;
        }
    }
    // A name made only of separators, such as "!!", becomes "-" in the loop and then an empty slug
    // here.
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug;
}

InvitationRoleChoice invitationRoleChoice(const QJsonArray &roles)
{
    InvitationRoleChoice choice;
    for (const QJsonValue &role : roles) {
        const QJsonObject object = role.toObject();
        const QString name = object.value(QLatin1String("name")).toString();
        if (name.compare(QLatin1String("owner"), Qt::CaseInsensitive) == 0)
            continue;
        choice.offered.append(role);
        // Only the first role named "member" is preselected; any later role of that name is still
        // offered.
        if (choice.preselectedId.isEmpty() && name.compare(QLatin1String("member"), Qt::CaseInsensitive) == 0)
            choice.preselectedId = object.value(QLatin1String("id")).toString();
    }
    // With no "member" role, the first offered role is preselected; when every role was "owner",
    // both fields stay empty.
    if (choice.preselectedId.isEmpty() && !choice.offered.isEmpty())
        choice.preselectedId = choice.offered.first().toObject().value(QLatin1String("id")).toString();
    return choice;
}

QJsonArray sortChannelsByActivity(const QJsonArray &channels)
{
    std::vector<std::pair<QString, QJsonValue>> rows;
    rows.reserve(size_t(channels.size()));
    for (const QJsonValue &channel : channels) {
        const QJsonObject object = channel.toObject();
        const QJsonValue last = object.value(QLatin1String("last_message_at"));
        // A missing or null last_message_at falls back to created_at; a channel with neither gets
        // empty text.
        const QString activity =
            last.isString() ? last.toString() : object.value(QLatin1String("created_at")).toString();
        rows.emplace_back(activity, channel);
    }
    // Descending text order with a stable sort: channels with equal activity text keep their input
    // order, and empty activity text sorts after every other value.
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QJsonArray sorted;
    for (const auto &row : rows)
        sorted.append(row.second);
    return sorted;
}

} // namespace vantu::api
