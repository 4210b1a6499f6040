/*
 * Works out the composer's placeholder from a channel record and its member list. Each record
 * comes from the owner when handed over, and otherwise from a getChannel or listChannelMembers
 * query. Every input setter stores its value, emits inputsChanged and reconfigures both queries
 * through updateQueries. A query runs only when a cache, an org id and a channel id are all
 * present and the owner has not given that record. update recomputes the placeholder from
 * whichever source is in use and emits placeholderChanged only when the text differs.
 */
#include "ComposerDisplay.h"

#include "AppContext.h"
#include "ComposerRules.h"

#include <QJsonValue>

namespace vantu::ui {

ComposerDisplay::ComposerDisplay(QObject *parent)
    : QObject(parent)
    , m_channelQuery(std::make_unique<api::Query>())
    , m_memberQuery(std::make_unique<api::Query>())
{
    m_channelQuery->setEndpoint(QStringLiteral("getChannel"));
    m_memberQuery->setEndpoint(QStringLiteral("listChannelMembers"));
    // Both queries start skipped, so nothing is fetched before updateQueries has a cache and both
    // ids to give them.
    m_channelQuery->setSkip(true);
    m_memberQuery->setSkip(true);
    connect(m_channelQuery.get(), &api::Query::dataChanged, this, &ComposerDisplay::update);
    // Member data feeds memberRecords as well as the placeholder, so recordsChanged is emitted
    // here; channel data only affects the placeholder.
    connect(m_memberQuery.get(), &api::Query::dataChanged, this, [this] {
        emit recordsChanged();
        update();
    });
}

ComposerDisplay::~ComposerDisplay() = default;

void ComposerDisplay::setCache(api::QueryCache *cache)
{
    // The cache is handed to m_cacheChoice, whose callback (set up in the header) is useCache,
    // where m_cache is actually stored.
    m_cacheChoice.give(cache);
}

void ComposerDisplay::componentComplete()
{
    m_cacheChoice.follow(AppContext::cacheSourceOf(this));
}

void ComposerDisplay::useCache(api::QueryCache *cache)
{
    if (m_cache == cache)
        return;
    m_cache = cache;
    emit inputsChanged();
    updateQueries();
}

void ComposerDisplay::setOrgId(const QString &orgId)
{
    if (orgId == m_orgId)
        return;
    m_orgId = orgId;
    emit inputsChanged();
    updateQueries();
}

void ComposerDisplay::setChannelId(const QString &channelId)
{
    if (channelId == m_channelId)
        return;
    m_channelId = channelId;
    emit inputsChanged();
    updateQueries();
}

void ComposerDisplay::setChannel(const QVariant &channel)
{
    // A non-object value gives an empty QJsonObject, and empty means "not given": the channel
    // query takes over.
    const QJsonObject record = recordsFromQml(channel).toObject();
    if (record == m_channel)
        return;
    m_channel = record;
    emit inputsChanged();
    // Giving or clearing the record switches its query off or on, and the placeholder is
    // recomputed at once because channelObject prefers a given record.
    updateQueries();
    update();
}

void ComposerDisplay::setMembers(const QVariant &members)
{
    const QJsonArray records = recordsFromQml(members).toArray();
    if (records == m_members)
        return;
    m_members = records;
    emit inputsChanged();
    emit recordsChanged();
    updateQueries();
    update();
}

void ComposerDisplay::setMyId(const QString &myId)
{
    if (myId == m_myId)
        return;
    m_myId = myId;
    emit inputsChanged();
    // The user's id only decides which members count as "others" in the placeholder, so the
    // queries are left as they are.
    update();
}

void ComposerDisplay::updateQueries()
{
    // With a cache, org id "o1" and an empty channel id, known is false and both queries stay
    // skipped whatever was handed over.
    const bool known = m_cache && !m_orgId.isEmpty() && !m_channelId.isEmpty();
    const QJsonObject args{{"orgId", m_orgId}, {"channelId", m_channelId}};
    for (api::Query *query : {m_channelQuery.get(), m_memberQuery.get()}) {
        // given is checked per query: a handed-over channel skips only the channel query, and
        // handed-over members skip only the member query.
        const bool given = query == m_channelQuery.get() ? !m_channel.isEmpty() : !m_members.isEmpty();
        query->setCache(m_cache);
        // Arguments are set only once both ids are known; the cache is passed on either way, even
        // when null.
        if (known)
            query->setJsonArgs(args);
        query->setSkip(!known || given);
    }
}

QJsonArray ComposerDisplay::memberArray() const
{
    // An empty handed-over list counts as not given, so handing over zero members falls back to
    // the query's data.
    return m_members.isEmpty() ? m_memberQuery->data().toArray() : m_members;
}

QJsonObject ComposerDisplay::channelObject() const
{
    return m_channel.isEmpty() ? m_channelQuery->data().toObject() : m_channel;
}

void ComposerDisplay::update()
{
    // composerPlaceholder returns "Message…" for an empty channel object, so that text stays until
    // a record arrives.
    const QString placeholder = composerPlaceholder(channelObject(), memberArray(), m_myId);
    if (placeholder == m_placeholder)
        return;
    m_placeholder = placeholder;
    emit placeholderChanged();
}

} // namespace vantu::ui
