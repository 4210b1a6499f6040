#include "SidebarDisplay.h"

#include "SidebarRules.h"

#include "api/MediaUrls.h"
#include "config/Config.h"

#include <QJsonObject>

namespace vantu::ui {

namespace {

QString text(const QJsonObject &record, QLatin1StringView key)
{
    const QJsonValue value = record.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

QVariantMap SidebarDisplay::directMessageLabel(const QJsonValue &members, const QVariantMap &me) const
{
    const sidebar::DirectMessagePeople people =
        sidebar::directMessagePeople(members.toArray(), QJsonObject::fromVariantMap(me));
    const QString fullName = text(people.person, QLatin1StringView("full_name"));
    return {{QStringLiteral("text"), people.text},
            {QStringLiteral("othersCount"), int(people.others.size())},
            {QStringLiteral("onePerson"), people.showsOnePerson()},
            {QStringLiteral("userId"), people.personUserId},
            {QStringLiteral("name"), fullName.isEmpty() ? text(people.person, QLatin1StringView("email")) : fullName},
            {QStringLiteral("image"), text(people.person, QLatin1StringView("image"))}};
}

bool SidebarDisplay::hasPermission(const QJsonValue &role, const QString &key) const
{
    return sidebar::roleHasPermission(role.toObject(), key);
}

QString SidebarDisplay::mediaUrl(app::ClientCore *core, const QString &path) const
{
    const QString base = core ? core->config().apiBaseUrl : config::apiBaseUrl();
    return api::mediaUrl(path.isEmpty() ? std::nullopt : std::optional<QString>(path), base).value_or(QString());
}

QString SidebarDisplay::workspaceUrl(app::ClientCore *core) const
{
    return core ? core->config().workspaceUrl : config::workspaceUrl();
}

QString SidebarDisplay::peopleUrl(app::ClientCore *core) const
{
    return core ? core->config().peopleUrl : config::peopleUrl();
}

} // namespace vantu::ui
