#pragma once

#include "AuthService.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <functional>

class QWebSocket;

namespace vantu::server {

class AccessControl;
class FaultSwitches;
class ServerDatabase;
class SocketGateway;

// The organisation chat sockets: authenticates each connection, keeps presence (online from a
// user's first connection to the last one closing), relays typing, and delivers events only to
// the connected members who may see the channel concerned.
class ChatHub : public QObject
{
    Q_OBJECT
public:
    // Largest frame and message a chat socket accepts: clients send only pings and typing notices.
    static constexpr qint64 CHAT_MAX_MESSAGE_BYTES = 64 * 1024;

    ChatHub(ServerDatabase &db, AuthService &auth, AccessControl &access, FaultSwitches *faults,
            QObject *parent = nullptr);
    ~ChatHub() override;

    void registerEndpoint(SocketGateway &gateway);

    // An event about a channel, to every connection of its organisation whose user may see it.
    // Message records (isMessage) get reacted_by_me set for each receiver.
    void sendToChannel(const QString &orgId, const QString &channelId, const QString &type, const QJsonObject &data,
                       bool isMessage);
    // An event to the given users' connections in one organisation.
    void sendToUsers(const QString &orgId, const QSet<QString> &userIds, const QJsonObject &envelope);
    // An event to every connection in each organisation the user belongs to.
    void sendToOrgsOf(const QString &userId, const QJsonObject &envelope);

    // Closes the connections whose sign-in session ended (4401) or whose user left the
    // organisation (4403). Run after anything that may have changed either.
    void recheckAccess();

    QStringList onlineUserIds(const QString &orgId) const;
    bool isOnline(const QString &userId) const { return m_connectionsPerUser.value(userId) > 0; }
    void dropAll();

    static QJsonObject envelope(const QString &type, const QString &channelId, const QJsonObject &data);

private:
    struct Connection
    {
        QString orgId;
        QString userId;
        AccessGrant grant;
    };

    void accept(QWebSocket *socket, const QString &orgId, const QUrlQuery &query);
    void receive(QWebSocket *socket, const QString &text);
    void relayTyping(const Connection &from, const QJsonObject &frame);
    void forget(QWebSocket *socket);
    void send(QWebSocket *socket, const QJsonObject &envelope);
    void deliver(const std::function<bool(const Connection &)> &wanted,
                 const std::function<QJsonObject(const Connection &)> &frameFor);

    ServerDatabase &m_db;
    AuthService &m_auth;
    AccessControl &m_access;
    FaultSwitches *m_faults;
    QHash<QWebSocket *, Connection> m_connections;
    QHash<QString, int> m_connectionsPerUser;
};

} // namespace vantu::server
