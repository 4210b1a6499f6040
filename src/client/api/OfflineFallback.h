#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace vantu::api {

// The cache database readers behind the endpoints' offline fallbacks. Each answers once, on the
// main thread, whenever it is done; a failed read answers empty, so the network failure stands.
class OfflineFallback
{
public:
    struct MessagePage
    {
        QJsonArray items; // top-level messages older than `before`, newest first
        bool hasReachedStart = false;
    };
    using ListReply = std::function<void(const QJsonArray &)>;
    using RecordReply = std::function<void(const std::optional<QJsonObject> &)>;
    using PageReply = std::function<void(const MessagePage &)>;

    virtual ~OfflineFallback() = default;

    // The organisation list stored under meta "orgs".
    virtual void readOrgList(ListReply reply) = 0;
    // The organisation's channels, newest activity first.
    virtual void readOrgChannels(const QString &orgId, ListReply reply) = 0;
    virtual void readChannel(const QString &channelId, RecordReply reply) = 0;
    virtual void readChannelMembers(const QString &channelId, ListReply reply) = 0;
    // `before` empty: from the newest message.
    virtual void readMessagePage(const QString &channelId, int limit, const QString &before, PageReply reply) = 0;
    // The thread's replies, oldest first.
    virtual void readThreadReplies(const QString &parentMessageId, ListReply reply) = 0;
};

} // namespace vantu::api
