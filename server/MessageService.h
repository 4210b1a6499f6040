#pragma once

#include <QJsonObject>
#include <QString>

namespace vantu::server {

struct ServerContext;

// Writing messages: posting (idempotent by the author's client_msg_id), notifications for
// mentions and thread replies, and the chat events that follow each change.
class MessageService
{
public:
    static constexpr int BODY_MAX_LENGTH = 40000;

    struct Posted
    {
        QJsonObject message;
        bool created = false;
    };

    explicit MessageService(ServerContext &ctx)
        : m_ctx(ctx)
    {
    }

    // The caller has checked that the author may post in the channel. parentId, when given,
    // must be a top-level message of the same channel (422 otherwise).
    Posted post(const QString &orgId, const QString &channelId, const QString &authorId, const QString &body,
                const QString &parentId, const QString &clientMsgId);
    // Sends the message's current record to the channel's audience as the given event type.
    QJsonObject announce(const QString &orgId, const QString &channelId, const QString &messageId, const QString &type);
    // Deletes a message with its replies and their files, and announces "message.deleted".
    void remove(const QString &orgId, const QString &channelId, const QString &messageId);

    // The trimmed body, or throws ApiError 422.
    static QString validBody(const QJsonValue &body);

private:
    void notify(const QString &channelId, const QString &messageId, const QString &authorId, const QString &body,
                const QString &parentId);

    ServerContext &m_ctx;
};

} // namespace vantu::server
