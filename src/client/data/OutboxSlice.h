// The "outbox" slot of the store: a mirror of the outbox table for the views. Changed only by
// its three actions, which the outbox runner applies after the database has the change.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace vantu::config {
class ActionBus;
}

namespace vantu::data {

class OutboxSlice : public QObject
{
    Q_OBJECT
    // client_msg_id → entry
    Q_PROPERTY(QVariantMap byId READ byIdMap NOTIFY byIdChanged)
    // channel id → client_msg_ids by created_at; a channel without entries has no key
    Q_PROPERTY(QVariantMap idsByChannel READ idsByChannelMap NOTIFY idsByChannelChanged)
public:
    explicit OutboxSlice(config::ActionBus *bus = nullptr, QObject *parent = nullptr);

    // Actions
    void outboxLoaded(const QJsonArray &entries);
    void outboxUpserted(const QJsonObject &entry);
    void outboxRemoved(const QString &clientMsgId, const QString &channelId);

    std::optional<QJsonObject> entry(const QString &clientMsgId) const;
    QStringList idsForChannel(const QString &channelId) const { return m_idsByChannel.value(channelId); }
    QStringList channels() const { return m_idsByChannel.keys(); }
    qsizetype size() const { return m_byId.size(); }

    // Pending rows of a channel's message list: its top-level entries in order, leaving out those
    // whose message is already among the loaded ones (matched by client_msg_id) or, with its
    // files uploading, on the server.
    Q_INVOKABLE QJsonArray pendingRowsForChannel(const QString &channelId, const QJsonArray &loadedMessages) const;
    // Pending rows of a thread: the channel's replies to its first message, less the loaded replies.
    Q_INVOKABLE QJsonArray pendingRowsForThread(const QString &channelId, const QString &parentMessageId,
                                                const QJsonArray &loadedReplies) const;

    QVariantMap byIdMap() const;
    QVariantMap idsByChannelMap() const;

signals:
    void byIdChanged();
    void idsByChannelChanged();
    // A channel's entries changed (added, removed, or one of them updated).
    void channelChanged(const QString &channelId);

private:
    // Returns true when the channel's id list changed.
    bool add(const QJsonObject &entry);
    QJsonArray pendingRows(const QString &channelId, const QString &parentMessageId, const QJsonArray &loaded) const;
    void publish(const char *type, const QVariant &payload);

    config::ActionBus *m_bus;
    QHash<QString, QJsonObject> m_byId;
    QHash<QString, QStringList> m_idsByChannel;
};

} // namespace vantu::data
