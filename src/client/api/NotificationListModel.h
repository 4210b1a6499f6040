#pragma once

#include "api/CachedListModel.h"
#include "api/QueryCacheSource.h"

#include <QPointer>

#include <memory>

namespace vantu::render {
struct MentionDirectory;
}

namespace vantu::api {

class Query;
class QueryCache;

inline constexpr int NOTIFICATION_POLLING_MS = 30000;
// Above this the badge reads "99+".
inline constexpr int NOTIFICATION_BADGE_MAX = 99;

// The signed-in user's in-app notifications, newest first, polled while a cache is set. A new
// answer changes single rows (inserts, removals, dataChanged), never the whole list. Roles: the
// record's fields, "unread", "destination" (where opening the row goes, empty for none) and
// "body_text" (the body as plain text, its mentions written as "@" and the member's name from
// the organisation's member list).
class NotificationListModel : public vantu::api::CachedListModel
{
    Q_OBJECT
    Q_PROPERTY(vantu::api::QueryCache *cache READ cache WRITE setCache NOTIFY cacheChanged)
    // The organisation whose members name the mentions.
    Q_PROPERTY(QString orgId READ orgId WRITE setOrgId NOTIFY orgIdChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadCountChanged)
    Q_PROPERTY(QString unreadBadge READ unreadBadge NOTIFY unreadCountChanged)
public:
    enum Role { UnreadRole = RecordRole + 64, DestinationRole, BodyTextRole };

    explicit NotificationListModel(QObject *parent = nullptr);
    ~NotificationListModel() override;

    QueryCache *cache() const { return m_cache; }
    void setCache(QueryCache *cache);
    // Uses the source's cache while no cache was given.
    void followCacheSource(QueryCacheSource *source) { m_cacheChoice.follow(source); }
    QString orgId() const { return m_orgId; }
    void setOrgId(const QString &orgId);

    // Notifications without `read_at`.
    int unreadCount() const { return m_unreadCount; }
    // The count as the bell shows it: empty for none, "99+" above 99.
    QString unreadBadge() const;

    // Opens a row: marks it read when it is unread and returns where to go ("/chat/<channel>",
    // with "?m=<message>" when the notification names one), empty when it names no channel.
    Q_INVOKABLE QString open(int row);
    Q_INVOKABLE void markAllRead();

    // "/chat/<channel_id>[?m=<message_id>]" for a notification record, empty without a channel.
    static QString destinationOf(const QJsonValue &notification);
    static bool isUnread(const QJsonValue &notification);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void cacheChanged();
    void orgIdChanged();
    void unreadCountChanged();

private:
    void useCache(QueryCache *cache);
    void recountUnread();
    void followMembers();
    void membersChanged();
    // Failures are not shown: the list stays as it is until the next poll.
    void runMutation(const QString &endpoint, const QJsonObject &args);

    QPointer<QueryCache> m_cache;
    CacheChoice m_cacheChoice{this, [this](QueryCache *cache) {
                                  useCache(cache);
                              }};
    std::unique_ptr<Query> m_query;
    QString m_orgId;
    std::unique_ptr<Query> m_members;
    std::unique_ptr<render::MentionDirectory> m_directory;
    int m_unreadCount = 0;
};

} // namespace vantu::api
