#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <functional>

namespace vantu::sqlite {
class SqlStatement;
}

namespace vantu::server {

class ServerDatabase;

// Builds the JSON records the client reads (users, organisations, channels, messages, …)
// from the database, as seen by one viewer.
class RecordBuilder
{
public:
    // Columns every message query selects, in the order messageFromRow reads them.
    static const char *const MESSAGE_SELECT;

    explicit RecordBuilder(ServerDatabase &db)
        : m_db(db)
    {
    }

    // Live editor count of a code session; the slate socket provides it.
    void setActiveConnectionCounter(std::function<int(const QString &sessionId)> counter)
    {
        m_activeConnections = std::move(counter);
    }

    QJsonObject user(const QString &userId) const;
    QJsonObject organization(const QString &orgId) const;
    QJsonObject channel(const QString &channelId, const QString &viewerId) const;
    // Channels of an organisation the viewer belongs to, most recent activity first.
    QJsonArray channelsOf(const QString &orgId, const QString &viewerId) const;
    QJsonArray publicChannels(const QString &orgId, const QString &viewerId) const;
    QJsonObject channelMember(const QString &channelId, const QString &userId) const;
    QJsonArray channelMembers(const QString &channelId) const;

    QJsonObject message(const QString &messageId, const QString &viewerId) const;
    QJsonObject messageFromRow(const sqlite::SqlStatement &row, const QString &viewerId) const;
    QJsonArray messagesFromQuery(sqlite::SqlStatement &query, const QString &viewerId) const;
    // Rows {message, channel_name, channel_type} from a query on MESSAGE_SELECT.
    QJsonArray messageRowsFromQuery(sqlite::SqlStatement &query, const QString &viewerId) const;

    QJsonObject codeSession(const QString &sessionId) const;

    // Sets reacted_by_me in a message record for the given viewer.
    static QJsonObject personalise(QJsonObject message, const QString &viewerId);

private:
    QJsonArray reactionsOf(const QString &messageId, const QString &viewerId) const;
    QJsonArray attachmentsOf(const QString &orgId, const QString &channelId, const QString &messageId) const;
    QJsonObject channelFromRow(const sqlite::SqlStatement &row) const;

    ServerDatabase &m_db;
    std::function<int(const QString &)> m_activeConnections;
};

} // namespace vantu::server
