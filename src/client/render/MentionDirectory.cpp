#include "MessageBody.h"

#include <QJsonObject>

namespace vantu::render {

MentionDirectory MentionDirectory::fromMembers(const QJsonArray &members)
{
    MentionDirectory directory;
    for (const QJsonValue &value : members) {
        const QJsonObject member = value.toObject();
        const QString id = member.value(QLatin1String("user_id")).toString().toLower();
        const QString fullName = member.value(QLatin1String("full_name")).toString();
        const QString email = member.value(QLatin1String("email")).toString();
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
    for (auto it = nameById.cbegin(); it != nameById.cend(); ++it)
        sum += qHashMulti(1, it.key(), it.value());
    for (auto it = nameByEmail.cbegin(); it != nameByEmail.cend(); ++it)
        sum += qHashMulti(2, it.key(), it.value());
    for (auto it = idByEmail.cbegin(); it != idByEmail.cend(); ++it)
        sum += qHashMulti(3, it.key(), it.value());
    version = sum;
}

} // namespace vantu::render
