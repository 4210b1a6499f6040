/*
 * Presents polled notifications as rows of a CachedListModel and adds roles for unread state, a
 * navigation destination and body text with mentions rendered as names. A cache change drops the
 * old rows and queries, then starts a polling query and binds the rows to that query's cache key.
 * A cache or org change rebuilds a members query whose data feeds the mention directory. Every row
 * change recounts unread items for the count and the capped badge. Opening and marking all read
 * send mutations through the cache and ignore their results.
 */
#include "api/NotificationListModel.h"

#include "api/Query.h"
#include "api/QueryCache.h"
#include "api/RequestDescription.h"
#include "render/MessageBody.h"

#include <QJsonObject>

namespace vantu::api {

namespace {
const auto LIST_ENDPOINT = QStringLiteral("listNotifications");
} // namespace

NotificationListModel::NotificationListModel(QObject *parent)
    : CachedListModel({QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("body"),
                       QStringLiteral("created_at"), QStringLiteral("read_at"), QStringLiteral("payload")},
                      parent)
{
    // Any insert, removal, data change or reset recounts, so the unread count follows each cache
    // update.
    connect(this, &QAbstractItemModel::rowsInserted, this, &NotificationListModel::recountUnread);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &NotificationListModel::recountUnread);
    connect(this, &QAbstractItemModel::dataChanged, this, &NotificationListModel::recountUnread);
    connect(this, &QAbstractItemModel::modelReset, this, &NotificationListModel::recountUnread);
}

NotificationListModel::~NotificationListModel() = default;

void NotificationListModel::setOrgId(const QString &orgId)
{
    if (orgId == m_orgId)
        return;
    m_orgId = orgId;
    followMembers();
    emit orgIdChanged();
}

void NotificationListModel::followMembers()
{
    // Dropping the old query also drops its connection; without a cache or org the directory is
    // built from an empty array.
    m_members.reset();
    if (m_cache && !m_orgId.isEmpty()) {
        m_members = std::make_unique<Query>();
        m_members->setCache(m_cache);
        m_members->setEndpoint(QStringLiteral("listOrgMembers"));
        m_members->setJsonArgs({{QStringLiteral("orgId"), m_orgId}});
        m_members->updateNow();
        connect(m_members.get(), &Query::dataChanged, this, &NotificationListModel::membersChanged);
    }
    membersChanged();
}

void NotificationListModel::membersChanged()
{
    auto directory = std::make_unique<render::MentionDirectory>(
        render::MentionDirectory::fromMembers(m_members ? m_members->data().toArray() : QJsonArray()));
    // An equal version means names render the same, so views are not told to redraw.
    if (m_directory && m_directory->version == directory->version)
        return;
    m_directory = std::move(directory);
    // Only body text depends on the directory; an empty model emits nothing, since index(count() -
    // 1) would be invalid.
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {BodyTextRole});
}

void NotificationListModel::setCache(QueryCache *cache)
{
    m_cacheChoice.give(cache);
}

void NotificationListModel::useCache(QueryCache *cache)
{
    if (cache == m_cache)
        return;
    // The old polling query goes first so it cannot write into the new session.
    m_query.reset();
    m_cache = cache;
    // Another cache holds someone else's notifications: nothing of the old list may stay.
    setSource(nullptr, {});
    setItems({});
    if (m_cache) {
        m_query = std::make_unique<Query>();
        m_query->setPollingInterval(NOTIFICATION_POLLING_MS);
        m_query->setCache(m_cache);
        m_query->setEndpoint(LIST_ENDPOINT);
        m_query->updateNow();
        // The key uses no args, matching the polling query, which sets none.
        setSource(m_cache, m_cache->queryKey(LIST_ENDPOINT, {}));
    }
    followMembers();
    emit cacheChanged();
}

bool NotificationListModel::isUnread(const QJsonValue &notification)
{
    const QJsonValue readAt = notification.toObject().value(QLatin1String("read_at"));
    // A timestamp string or any other present, non-empty value counts as read.
    return readAt.isUndefined() || readAt.isNull() || (readAt.isString() && readAt.toString().isEmpty());
}

QString NotificationListModel::destinationOf(const QJsonValue &notification)
{
    const QJsonObject payload = notification.toObject().value(QLatin1String("payload")).toObject();
    const QString channelId = payload.value(QLatin1String("channel_id")).toString();
    // Without channel_id there is no destination even if message_id is set.
    if (channelId.isEmpty())
        return {};
    QString destination = QStringLiteral("/chat/") + pathSegment(channelId);
    const QString messageId = payload.value(QLatin1String("message_id")).toString();
    // This yields "/chat/" plus the channel segment, then "?m=" plus the message segment when a
    // message id exists.
    if (!messageId.isEmpty())
        destination += QStringLiteral("?m=") + pathSegment(messageId);
    return destination;
}

QString NotificationListModel::unreadBadge() const
{
    if (m_unreadCount <= 0)
        return {};
    // With cap N, a count of N+1 shows "N+", while a count of exactly N shows "N".
    return m_unreadCount > NOTIFICATION_BADGE_MAX ? QStringLiteral("%1+").arg(NOTIFICATION_BADGE_MAX)
                                                  : QString::number(m_unreadCount);
}

void NotificationListModel::recountUnread()
{
    int unread = 0;
    for (int row = 0; row < count(); ++row)
        unread += isUnread(recordAt(row)) ? 1 : 0;
    if (unread == m_unreadCount)
        return;
    m_unreadCount = unread;
    emit unreadCountChanged();
}

QString NotificationListModel::open(int row)
{
    const QJsonValue notification = recordAt(row);
    if (!notification.isObject())
        return {};
    const QString id = notification.toObject().value(QLatin1String("id")).toString();
    // Only unread notifications with an id send the mark; the destination is returned either way.
    if (isUnread(notification) && !id.isEmpty())
        runMutation(QStringLiteral("markNotificationRead"), {{QStringLiteral("notificationId"), id}});
    return destinationOf(notification);
}

void NotificationListModel::markAllRead()
{
    runMutation(QStringLiteral("markAllNotificationsRead"), {});
}

void NotificationListModel::runMutation(const QString &endpoint, const QJsonObject &args)
{
    // Without a cache nothing is sent; the model never edits rows itself, so read state changes
    // only through the cache's list data.
    if (m_cache)
        m_cache->startEndpoint(endpoint, args, false, this, [](const ApiResult &) {});
}

QVariant NotificationListModel::data(const QModelIndex &index, int role) const
{
    if (role == BodyTextRole) {
        // Invalid or child indexes yield a null QVariant; a non-string body yields an empty
        // string.
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const QJsonValue body = recordAt(index.row()).toObject().value(QLatin1String("body"));
        if (!body.isString())
            return QString();
        return m_directory ? render::mentionsAsNames(body.toString(), *m_directory) : body.toString();
    }
    if (role == UnreadRole || role == DestinationRole) {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const QJsonValue notification = recordAt(index.row());
        return role == UnreadRole ? QVariant(isUnread(notification)) : QVariant(destinationOf(notification));
    }
    return CachedListModel::data(index, role);
}

QHash<int, QByteArray> NotificationListModel::roleNames() const
{
    QHash<int, QByteArray> names = CachedListModel::roleNames();
    names.insert(UnreadRole, "unread");
    names.insert(DestinationRole, "destination");
    names.insert(BodyTextRole, "body_text");
    return names;
}

} // namespace vantu::api
