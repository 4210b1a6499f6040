#include "channel/ChannelConversation.h"

#include "api/ApiResult.h"
#include "api/MediaUrls.h"
#include "api/MessageListRules.h"
#include "api/Mutation.h"
#include "api/NetworkStatus.h"
#include "api/Query.h"
#include "api/QueryCache.h"
#include "api/RequestLayer.h"
#include "app/UserSession.h"
#include "data/CacheHydration.h"
#include "data/OutboxSlice.h"

namespace vantu::channel {

namespace {
const QString ORG_ID = QStringLiteral("orgId");
const QString CHANNEL_ID = QStringLiteral("channelId");
const QString GET_CHANNEL = QStringLiteral("getChannel");
const QString LIST_MESSAGES = QStringLiteral("listMessages");
const QString LIST_MEMBERS = QStringLiteral("listChannelMembers");

QJsonArray reversed(const QJsonArray &items)
{
    QJsonArray out;
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        out.append(items.at(i));
    return out;
}
} // namespace

ChannelConversation::ChannelConversation(QObject *parent)
    : QObject(parent)
{
}

ChannelConversation::~ChannelConversation() = default;

void ChannelConversation::setSession(app::UserSession *session)
{
    if (m_session == session)
        return;
    m_session = session;
    emit sessionChanged();
    restart();
}

void ChannelConversation::setOrgId(const QString &orgId)
{
    if (m_orgId == orgId)
        return;
    m_orgId = orgId;
    emit orgIdChanged();
    restart();
}

void ChannelConversation::setChannelId(const QString &channelId)
{
    if (m_channelId == channelId)
        return;
    m_channelId = channelId;
    emit channelIdChanged();
    restart();
}

QString ChannelConversation::currentUserId() const
{
    return m_session ? m_session->userId() : QString();
}

QJsonObject ChannelConversation::ownMembership() const
{
    const QString me = currentUserId();
    for (const QJsonValue &member : m_members)
        if (!me.isEmpty() && member.toObject().value(QLatin1String("user_id")).toString() == me)
            return member.toObject();
    return {};
}

QJsonObject ChannelConversation::listArgs() const
{
    return {{ORG_ID, m_orgId}, {CHANNEL_ID, m_channelId}, {QStringLiteral("limit"), api::MESSAGE_PAGE_SIZE}};
}

void ChannelConversation::restart()
{
    m_channelQuery.reset();
    m_listQuery.reset();
    m_membersQuery.reset();
    m_markRead.reset();
    disconnect(m_ownerConfirmed);
    disconnect(m_outboxChanged);
    m_channel = {};
    m_members = {};
    m_items = {};
    m_unreadCaptured = false;
    m_unreadAtOpen = 0;
    m_lastMarkedId.clear();
    m_hasMessages = m_hasReachedStart = m_fromCache = m_isFetching = false;
    m_rows.setInput({});
    emit channelChanged();
    emit membersChanged();
    emit unreadAtOpenChanged();
    emit listStateChanged();

    if (!m_session || m_orgId.isEmpty() || m_channelId.isEmpty())
        return;
    api::QueryCache *cache = &m_session->queryCache();
    const QJsonObject args{{ORG_ID, m_orgId}, {CHANNEL_ID, m_channelId}};

    m_channelQuery = std::make_unique<api::Query>(cache, GET_CHANNEL, args);
    connect(m_channelQuery.get(), &api::Query::dataChanged, this, &ChannelConversation::readChannel);

    m_membersQuery = std::make_unique<api::Query>(cache, LIST_MEMBERS, args);
    connect(m_membersQuery.get(), &api::Query::dataChanged, this, &ChannelConversation::readMembers);

    // The list fetches again on every opening, even when a recent result is cached.
    m_listQuery = std::make_unique<api::Query>();
    m_listQuery->setEndpoint(LIST_MESSAGES);
    m_listQuery->setJsonArgs(listArgs());
    m_listQuery->setRefetchOnSubscribe(true);
    m_listQuery->setCache(cache);
    connect(m_listQuery.get(), &api::Query::dataChanged, this, &ChannelConversation::readMessages);
    connect(m_listQuery.get(), &api::Query::isFetchingChanged, this, [this] {
        m_isFetching = m_listQuery->isFetching();
        emit listStateChanged();
    });
    m_listQuery->updateNow();

    m_markRead = std::make_unique<api::Mutation>(cache, QStringLiteral("markChannelRead"));
    m_outboxChanged =
        connect(&m_session->outboxSlice(), &data::OutboxSlice::channelChanged, this, [this](const QString &channelId) {
            if (channelId == m_channelId)
                readMessages();
        });

    // The cache database may be read only once it is known to hold this user's data.
    if (m_session->cacheOwnerConfirmed())
        hydrate();
    else
        m_ownerConfirmed = connect(m_session, &app::UserSession::cacheOwnerConfirmedChanged, this, [this] {
            if (m_session && m_session->cacheOwnerConfirmed()) {
                disconnect(m_ownerConfirmed);
                hydrate();
            }
        });

    readChannel();
    readMembers();
    readMessages();
}

void ChannelConversation::hydrate()
{
    api::QueryCache &cache = m_session->queryCache();
    data::CacheHydration &hydration = m_session->hydration();
    const QJsonObject args{{ORG_ID, m_orgId}, {CHANNEL_ID, m_channelId}};
    if (!cache.readQueryEntry(GET_CHANNEL, args).hasData())
        hydration.hydrateChannel(m_orgId, m_channelId);
    if (!cache.readQueryEntry(LIST_MESSAGES, args).hasData()) {
        hydration.hydrateMessageList(m_orgId, m_channelId);
        hydration.hydrateChannelMembers(m_orgId, m_channelId);
    }
}

void ChannelConversation::readChannel()
{
    const QJsonObject record = m_channelQuery ? m_channelQuery->data().toObject() : QJsonObject();
    // A record of another channel (or none) is not this conversation's.
    if (record.value(QLatin1String("id")).toString() != m_channelId || record == m_channel)
        return;
    m_channel = record;
    emit channelChanged();
    if (!m_unreadCaptured) {
        m_unreadCaptured = true;
        m_unreadAtOpen = record.value(QLatin1String("unread_count")).toInt();
        emit unreadAtOpenChanged();
        readMessages();
    }
}

void ChannelConversation::readMembers()
{
    const QJsonArray members = m_membersQuery ? m_membersQuery->data().toArray() : QJsonArray();
    if (members == m_members)
        return;
    m_members = members;
    emit membersChanged();
}

void ChannelConversation::readMessages()
{
    if (!m_listQuery || !m_session)
        return;
    const QJsonValue data = m_listQuery->data();
    const QJsonObject result = data.toObject();
    m_hasMessages = data.isObject();
    m_items = result.value(QLatin1String(api::messagelist::ITEMS)).toArray();
    m_hasReachedStart = result.value(QLatin1String(api::messagelist::HAS_REACHED_START)).toBool();
    m_fromCache = result.value(QLatin1String(api::messagelist::FROM_CACHE)).toBool();
    m_isFetching = m_listQuery->isFetching();

    ListInput input;
    input.historyHeader = m_hasMessages;
    if (m_hasMessages) {
        input.messages = reversed(m_items);
        input.pending = m_session->outboxSlice().pendingRowsForChannel(m_channelId, m_items);
    }
    input.currentUserId = currentUserId();
    input.unreadAtOpen = m_unreadAtOpen;
    input.hasReachedStart = m_hasReachedStart;
    m_rows.setInput(input);
    emit listStateChanged();
    markNewestRead();
}

void ChannelConversation::markNewestRead()
{
    const QString newest = m_rows.newestMessageId();
    if (newest.isEmpty() || newest == m_lastMarkedId || !m_markRead)
        return;
    // Offline the mark is skipped; the next newest message while online sends it.
    if (!m_session->queryCache().networkStatus().isOnline())
        return;
    m_lastMarkedId = newest;
    m_markRead->trigger(
        QJsonObject{{ORG_ID, m_orgId}, {CHANNEL_ID, m_channelId}, {QStringLiteral("message_id"), newest}},
        [](const api::ApiResult &) {});
    emit markedRead(newest);
}

bool ChannelConversation::loadOlder()
{
    if (!m_listQuery || m_isFetching || !m_hasMessages || m_hasReachedStart || m_fromCache || m_items.isEmpty())
        return false;
    const QJsonObject oldest = m_items.last().toObject();
    QJsonObject args = listArgs();
    args.insert(QStringLiteral("before"), oldest.value(QLatin1String("created_at")));
    args.insert(QStringLiteral("beforeId"), oldest.value(QLatin1String("id")));
    m_listQuery->setJsonArgs(args);
    m_listQuery->updateNow();
    m_isFetching = m_listQuery->isFetching();
    emit listStateChanged();
    return true;
}

QString ChannelConversation::mediaUrl(const QString &path) const
{
    if (!m_session)
        return {};
    return api::mediaUrl(path, m_session->queryCache().requests().baseUrl()).value_or(QString());
}

ChannelConversation::Scroll ChannelConversation::scrollAfterChange(bool firstDataHandled, bool highlightLoaded,
                                                                   bool viewportAvailable,
                                                                   double distanceFromBottom) const
{
    ScrollSituation situation;
    situation.hasData = m_hasMessages;
    situation.firstDataHandled = firstDataHandled;
    situation.highlightLoaded = highlightLoaded;
    situation.dividerDrawn = m_rows.dividerRow() >= 0;
    situation.viewportAvailable = viewportAvailable;
    situation.distanceFromBottom = distanceFromBottom;
    situation.newestIsOwn = !m_rows.newestAuthorId().isEmpty() && m_rows.newestAuthorId() == currentUserId();
    situation.hasPending = m_rows.pendingCount() > 0;
    switch (channel::scrollAfterChange(situation)) {
    case ScrollAction::CentreDivider:
        return ScrollToDivider;
    case ScrollAction::ToEnd:
        return ScrollToEnd;
    case ScrollAction::None:
        break;
    }
    return ScrollNone;
}

} // namespace vantu::channel
