/*
 * Keeps one channel's conversation in step with the query cache. Setting the session, organisation
 * or channel id calls restart, which drops every query and derived value. With all three set,
 * restart builds queries for the channel record, its members and its message list, plus a
 * markChannelRead mutation. Query and outbox changes funnel into readMessages, which coalesces
 * them into one queued refreshRows per event-loop turn; refreshRows feeds MessageListModel and
 * then marks the newest message read. Message operations go through runOperation, which reports
 * back as notice and finished signals.
 */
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

#include <QClipboard>
#include <QGuiApplication>

namespace vantu::channel {

namespace {
const QString ORG_ID = QStringLiteral("orgId");
const QString CHANNEL_ID = QStringLiteral("channelId");
const QString GET_CHANNEL = QStringLiteral("getChannel");
const QString LIST_MESSAGES = QStringLiteral("listMessages");
const QString LIST_MEMBERS = QStringLiteral("listChannelMembers");
const QString MESSAGE_ID = QStringLiteral("messageId");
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

// This is a linear scan in which the first member whose user_id is the signed-in user wins. With
// no signed-in user nothing matches, so the result is an empty record.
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

// The queries are reset before the stored connections are cut and the fields cleared, so no old
// query can refill them. The change signals are emitted even when the values were already empty.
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
    m_mentions.setMembers({});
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

    // Without all three inputs the conversation stays empty, with no queries and no mutation, so
    // markNewestRead and loadOlder have nothing to act on.
    if (!m_session || m_orgId.isEmpty() || m_channelId.isEmpty())
        return;
    api::QueryCache *cache = &m_session->queryCache();
    const QJsonObject args{{ORG_ID, m_orgId}, {CHANNEL_ID, m_channelId}};

    // The channel record and the members are keyed by organisation and channel only; the message
    // list also carries the page size from listArgs.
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
    // With the rows, so a fetch is never seen over before its page is.
    connect(m_listQuery.get(), &api::Query::isFetchingChanged, this, &ChannelConversation::readMessages);
    m_listQuery->updateNow();

    m_markRead = std::make_unique<api::Mutation>(cache, QStringLiteral("markChannelRead"));
    // The connection is kept in m_outboxChanged so that restart can cut it; outbox changes for
    // other channels are ignored.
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
                // The handler disconnects itself on the first confirmed notification, so hydration
                // runs once per opening.
                disconnect(m_ownerConfirmed);
                hydrate();
            }
        });

    // Already-cached data shows at once without waiting for dataChanged. refreshRows is called
    // directly here, which also clears any refresh still queued from before the restart.
    readChannel();
    readMembers();
    refreshRows();
}

// The database is only read for what the cache lacks: the record when getChannel has no data, and
// both the messages and the members when listMessages has none.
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

// The unread count is taken from the first matching record of each opening only. For example, if a
// channel opens with unread_count 5 and is later updated to 0 after being marked read,
// unreadAtOpen stays 5. readMessages then refreshes the rows with the captured count.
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
    m_mentions.setMembers(members);
    emit membersChanged();
}

void ChannelConversation::readMessages()
{
    // A patch, a page, an outbox change and a socket event in one turn make one update.
    if (m_rowsQueued)
        return;
    m_rowsQueued = true;
    // The queued call checks the flag again because a direct refreshRows in between clears it;
    // restart does this, so the queued refresh becomes a no-op.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_rowsQueued)
                refreshRows();
        },
        Qt::QueuedConnection);
}

// hasMessages is true whenever the list data is an object, even with zero items, and pending
// outbox rows are only added in that case. markNewestRead runs after setInput so it sees the
// model's new newest id.
void ChannelConversation::refreshRows()
{
    m_rowsQueued = false;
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
        input.messages = m_items;
        input.messagesNewestFirst = true;
        input.pending = m_session->outboxSlice().pendingRowsForChannel(m_channelId, m_items);
    }
    input.currentUserId = currentUserId();
    input.unreadAtOpen = m_unreadAtOpen;
    input.hasReachedStart = m_hasReachedStart;
    m_rows.setInput(input);
    emit listStateChanged();
    markNewestRead();
}

// m_lastMarkedId is recorded before sending, so the same id is not sent twice. The empty callback
// ignores failure, so a failed mark is not retried for that id. The offline return leaves the id
// unrecorded.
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

// Items are newest first, so last() is the oldest loaded message; its created_at and id form the
// before/beforeId cursor. m_isFetching is read back at once, so a second call in the same turn is
// refused.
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

QJsonObject ChannelConversation::messageArgs(const QString &messageId) const
{
    return {{ORG_ID, m_orgId}, {CHANNEL_ID, m_channelId}, {MESSAGE_ID, messageId}};
}

void ChannelConversation::runOperation(const QString &endpoint, const QJsonObject &args,
                                       std::function<void(bool ok)> done)
{
    // A missing session, organisation or channel fails the operation synchronously, so the
    // caller's failure notice still arrives.
    if (!m_session || m_orgId.isEmpty() || m_channelId.isEmpty()) {
        done(false);
        return;
    }
    // Answered while this conversation lives, whatever happened to the row that asked.
    m_session->queryCache().startEndpoint(
        endpoint, args, false, this, [done = std::move(done)](const api::ApiResult &result) { done(result.ok()); });
}

void ChannelConversation::setPinned(const QString &messageId, bool pinned)
{
    runOperation(pinned ? QStringLiteral("pinMessage") : QStringLiteral("unpinMessage"), messageArgs(messageId),
                 [this, pinned](bool ok) {
                     if (ok)
                         emit notice(Success, pinned ? tr("Pinned to channel.") : tr("Unpinned."));
                     else
                         emit notice(Failure,
                                     pinned ? tr("Couldn't pin that message.") : tr("Couldn't unpin that message."));
                 });
}

// editFinished follows in both outcomes, after the failure notice when there is one.
bool ChannelConversation::editMessage(const QString &messageId, const QString &body)
{
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return false;
    QJsonObject args = messageArgs(messageId);
    args.insert(QStringLiteral("body"), trimmed);
    runOperation(QStringLiteral("editMessage"), args, [this, messageId](bool ok) {
        if (!ok)
            emit notice(Failure, tr("Couldn't save that edit."));
        emit editFinished(messageId, ok);
    });
    return true;
}

void ChannelConversation::deleteMessage(const QString &messageId)
{
    runOperation(QStringLiteral("deleteMessage"), messageArgs(messageId), [this, messageId](bool ok) {
        if (!ok)
            emit notice(Failure, tr("Couldn't delete that message."));
        emit deleteFinished(messageId, ok);
    });
}

void ChannelConversation::removeAttachment(const QString &messageId, const QString &attachmentId)
{
    QJsonObject args = messageArgs(messageId);
    args.insert(QStringLiteral("attachmentId"), attachmentId);
    // parentMessageId is sent as JSON null rather than an empty string when the rows hold no
    // parent id for the message.
    const QString parentId = m_rows.message(messageId).value(QLatin1String("parent_message_id")).toString();
    args.insert(QStringLiteral("parentMessageId"), parentId.isEmpty() ? QJsonValue() : QJsonValue(parentId));
    runOperation(QStringLiteral("deleteAttachment"), args, [](bool) {});
}

void ChannelConversation::copyMessage(const QString &messageId)
{
    const QString body = m_rows.message(messageId).value(QLatin1String("body")).toString();
    // Without a graphical application there is no clipboard to write to.
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    QClipboard *clipboard = application ? QGuiApplication::clipboard() : nullptr;
    if (clipboard)
        clipboard->setText(body);
    // Success is judged by reading the clipboard back, so a write the platform did not keep is
    // reported as a failure.
    if (clipboard && clipboard->text() == body)
        emit notice(Success, tr("Message copied."));
    else
        emit notice(Failure, tr("Couldn't copy that message."));
}

// Combines the model's divider, newest author and pending count with the view's measures, then
// maps the shared rule's ScrollAction to the QML enum. newestIsOwn is false when there is no
// newest author, so an empty author id never matches a missing user id.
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
