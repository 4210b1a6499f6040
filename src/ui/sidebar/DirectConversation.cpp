#include "DirectConversation.h"

#include "AppContext.h"

#include "SidebarRules.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vantu::ui {

namespace {

template <typename T>
void assign(T &field, const T &value, DirectConversation *owner, void (DirectConversation::*changed)())
{
    if (field == value)
        return;
    field = value;
    emit(owner->*changed)();
}

QString textField(const QJsonObject &record, QLatin1StringView key)
{
    const QJsonValue value = record.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

DirectConversation::DirectConversation(QObject *parent)
    : QObject(parent)
{
    connect(&m_members, &api::Query::cacheChanged, this, &DirectConversation::cacheChanged);
    m_members.setEndpoint(QStringLiteral("listChannelMembers"));
    m_members.setSkip(true);
    connect(&m_members, &api::Query::dataChanged, this, &DirectConversation::describe);
}

void DirectConversation::setCache(api::QueryCache *cache)
{
    m_members.setCache(cache);
}

void DirectConversation::componentComplete()
{
    m_members.followCacheSource(AppContext::cacheSourceOf(this));
}

void DirectConversation::setOrgId(const QString &orgId)
{
    assign(m_orgId, orgId, this, &DirectConversation::orgIdChanged);
    updateArgs();
}

void DirectConversation::setChannelId(const QString &channelId)
{
    assign(m_channelId, channelId, this, &DirectConversation::channelIdChanged);
    updateArgs();
}

void DirectConversation::setMe(const QVariantMap &me)
{
    if (m_me == me)
        return;
    m_me = me;
    emit meChanged();
    describe();
}

void DirectConversation::updateArgs()
{
    m_members.setSkip(m_orgId.isEmpty() || m_channelId.isEmpty());
    m_members.setJsonArgs({{QStringLiteral("orgId"), m_orgId}, {QStringLiteral("channelId"), m_channelId}});
}

void DirectConversation::describe()
{
    const QJsonValue members = m_members.data();
    const bool known = members.isArray() && !m_channelId.isEmpty();
    const sidebar::DirectMessagePeople people =
        sidebar::directMessagePeople(members.toArray(), QJsonObject::fromVariantMap(m_me));
    QVariantMap person;
    if (known && people.showsOnePerson()) {
        const QString fullName = textField(people.person, QLatin1StringView("full_name"));
        person = {{QStringLiteral("userId"), people.personUserId},
                  {QStringLiteral("name"),
                   fullName.isEmpty() ? textField(people.person, QLatin1StringView("email")) : fullName},
                  {QStringLiteral("image"), textField(people.person, QLatin1StringView("image"))}};
    }
    assign(m_known, known, this, &DirectConversation::knownChanged);
    assign(m_text, known ? people.text : QString(), this, &DirectConversation::textChanged);
    assign(m_othersCount, known ? int(people.others.size()) : 0, this, &DirectConversation::othersCountChanged);
    assign(m_person, person, this, &DirectConversation::personChanged);
}

} // namespace vantu::ui
