/*
 * Turns mention tokens into display names. fromMembers fills three tables from member objects: id
 * to name, e-mail to name, and e-mail to id. It then stamps a version hash. resolve picks a table
 * by the token's kind, and mentionsAsNames rewrites each mention in plain text as "@" plus the
 * resolved name.
 */
#include "MentionTokens.h"
#include "MessageBody.h"

#include <QJsonObject>

namespace vantu::render {

MentionDirectory MentionDirectory::fromMembers(const QJsonArray &members)
{
    MentionDirectory directory;
    for (const QJsonValue &value : members) {
        const QJsonObject member = value.toObject();
        // Ids are lower-cased to match the lower-cased ids in tokens. E-mail keys are lower-cased
        // too, so lookups ignore case.
        const QString id = member.value(QLatin1String("user_id")).toString().toLower();
        const QString fullName = member.value(QLatin1String("full_name")).toString();
        const QString email = member.value(QLatin1String("email")).toString();
        // The name falls back to the e-mail. Members with no id or no name get no nameById entry,
        // and a repeated key keeps the later member's value.
        const QString name = fullName.isEmpty() ? email : fullName;
        if (!id.isEmpty() && !name.isEmpty())
            directory.nameById.insert(id, name);
        if (!email.isEmpty()) {
            directory.nameByEmail.insert(email.toLower(), name);
            if (!id.isEmpty())
                directory.idByEmail.insert(email.toLower(), id);
        }
    }
    directory.stamp();
    return directory;
}

void MentionDirectory::stamp()
{
    // Summed per entry so that the order the tables happen to iterate in does not matter.
    quint64 sum = quint64(nameById.size()) * 0x9e3779b97f4a7c15ULL + quint64(nameByEmail.size());
    // The leading 1, 2 and 3 keep the same key and value pair in different tables from hashing
    // alike.
    for (auto it = nameById.cbegin(); it != nameById.cend(); ++it)
        sum += qHashMulti(1, it.key(), it.value());
    for (auto it = nameByEmail.cbegin(); it != nameByEmail.cend(); ++it)
        sum += qHashMulti(2, it.key(), it.value());
    for (auto it = idByEmail.cbegin(); it != idByEmail.cend(); ++it)
        sum += qHashMulti(3, it.key(), it.value());
    version = sum;
}

MentionDirectory::Resolved MentionDirectory::resolve(const MentionToken &token) const
{
    Resolved resolved{token.userId, {}};
    if (!resolved.userId.isEmpty()) {
        resolved.name = nameById.value(resolved.userId);
    } else {
        const QString email = token.email.toLower();
        // An unknown e-mail keeps the address as written for the name and leaves userId empty. An
        // unknown id gets an empty name, replaced just below.
        resolved.name = nameByEmail.value(email, token.email);
        resolved.userId = idByEmail.value(email);
    }
    if (resolved.name.isEmpty())
        resolved.name = UNKNOWN_MENTION_NAME;
    return resolved;
}

QString mentionsAsNames(QStringView text, const MentionDirectory &members)
{
    QString out;
    qsizetype done = 0;
    for (const MentionToken &token : findMentionTokens(text)) {
        // Tokens come in order and do not overlap, so done only grows.
        out += text.sliced(done, token.start - done);
        out += QLatin1Char('@') + members.resolve(token).name;
        done = token.start + token.length;
    }
    out += text.sliced(done);
    return out;
}

} // namespace vantu::render
