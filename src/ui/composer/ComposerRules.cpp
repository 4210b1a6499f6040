/*
 * Pure helpers over member and channel JSON records: converting values from QML into JSON,
 * building and filtering mention candidates, and choosing the composer placeholder. memberLabel is
 * the single naming rule that both the mention list and the placeholder use, so a member reads the
 * same in both places. Nothing here keeps state between calls.
 */
#include "ComposerRules.h"

#include <QCoreApplication>
#include <QJSValue>

namespace vantu::ui {

namespace {

QString memberLabel(const QJsonObject &member)
{
    // Falls back from full_name to email to a translated "Unknown"; a missing key and an empty
    // string are treated alike.
    const QString fullName = member.value(QLatin1String("full_name")).toString();
    if (!fullName.isEmpty())
        return fullName;
    const QString email = member.value(QLatin1String("email")).toString();
    return email.isEmpty() ? QCoreApplication::translate("ComposerPlaceholder", "Unknown") : email;
}

} // namespace

QJsonValue recordsFromQml(const QVariant &value)
{
    // A JS array or object from QML arrives wrapped in a QJSValue; it is unwrapped to a plain
    // variant first so that fromVariant gets a list or map it can convert.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return QJsonValue::fromVariant(value.value<QJSValue>().toVariant());
    return QJsonValue::fromVariant(value);
}

QList<MentionCandidate> mentionCandidates(const QJsonArray &members, const QString &excludedUserId)
{
    QList<MentionCandidate> candidates;
    for (const QJsonValue &value : members) {
        const QJsonObject member = value.toObject();
        const QString id = member.value(QLatin1String("user_id")).toString();
        // Records without a user_id are dropped. An empty excludedUserId excludes nobody, rather
        // than matching the id-less members.
        if (id.isEmpty() || (!excludedUserId.isEmpty() && id == excludedUserId))
            continue;
        candidates.append({id, memberLabel(member), member.value(QLatin1String("email")).toString(),
                           member.value(QLatin1String("image")).toString()});
    }
    return candidates;
}

QList<MentionCandidate> filterMentions(const QList<MentionCandidate> &candidates, const QString &query)
{
    const QString needle = query.trimmed().toLower();
    QList<MentionCandidate> shown;
    for (const MentionCandidate &candidate : candidates) {
        // The limit is checked before matching, so the scan stops after eight matches and later
        // members are never looked at.
        if (shown.size() == MENTION_LIST_LIMIT)
            break;
        if (needle.isEmpty() || candidate.label.toLower().contains(needle) ||
            candidate.email.toLower().contains(needle))
            shown.append(candidate);
    }
    return shown;
}

QString composerPlaceholder(const QJsonObject &channel, const QJsonArray &members, const QString &myId)
{
    const QString type = channel.value(QLatin1String("type")).toString();
    // Direct and group messages name the other members in member order, joined by commas. Members
    // me and one labelled "X" give "Message X"; me and members labelled "X" and "Y" give "Message
    // X, Y".
    if (type == QLatin1String("dm") || type == QLatin1String("group_dm")) {
        QStringList others;
        for (const QJsonValue &value : members) {
            const QJsonObject member = value.toObject();
            if (member.value(QLatin1String("user_id")).toString() != myId)
                others.append(memberLabel(member));
        }
        // Also reached when the members array is still empty (not loaded), not only when the user
        // is alone in the conversation.
        if (others.isEmpty())
            return QCoreApplication::translate("ComposerPlaceholder", "Message yourself");
        return QCoreApplication::translate("ComposerPlaceholder", "Message %1").arg(others.join(QStringLiteral(", ")));
    }
    // Any other type, including an empty record while loading, uses the channel name; with no name
    // the generic text is returned.
    const QString name = channel.value(QLatin1String("name")).toString();
    if (!name.isEmpty())
        return QCoreApplication::translate("ComposerPlaceholder", "Message #%1").arg(name);
    return QCoreApplication::translate("ComposerPlaceholder", "Message…");
}

} // namespace vantu::ui
