/*
 * Keeps the organisation chat WebSockets. Each socket is mapped to its organisation, user and
 * access grant, and a per-user count of open sockets drives presence. A socket is admitted only
 * with a valid grant and organisation membership. Its text frames are parsed for typing notices,
 * which go to the channel's other members. Outgoing events pass through deliver, which picks the
 * target connections from the table first and sends afterwards. recheckAccess later closes sockets
 * whose session ended or whose user left the organisation.
 */
#include "ChatHub.h"

#include "AccessControl.h"
#include "AuthService.h"
#include "FaultSwitches.h"
#include "RecordBuilder.h"
#include "ServerDatabase.h"
#include "SocketAdmission.h"
#include "SocketGateway.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QWebSocket>

Q_LOGGING_CATEGORY(lcHub, "vantu.server.chat")

namespace vantu::server {

ChatHub::ChatHub(ServerDatabase &db, AuthService &auth, AccessControl &access, FaultSwitches *faults, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_auth(auth)
    , m_access(access)
    , m_faults(faults)
{
    // With no FaultSwitches, dropAll is still callable directly but nothing triggers it.
    if (m_faults)
        connect(m_faults, &FaultSwitches::dropSocketsRequested, this, &ChatHub::dropAll);
}

ChatHub::~ChatHub()
{
    // The table is emptied before the sockets are discarded. Any forget that runs during the
    // discard then finds nothing and sends no offline presence.
    discardSockets(std::exchange(m_connections, {}).keys(), this);
}

void ChatHub::registerEndpoint(SocketGateway &gateway)
{
    gateway.add(QStringLiteral("/api/v1/organizations/{orgId}/chat/ws"),
                [this](QWebSocket *socket, const QHash<QString, QString> &params, const QUrlQuery &query) {
                    accept(socket, params.value(QStringLiteral("orgId")), query);
                });
}

QJsonObject ChatHub::envelope(const QString &type, const QString &channelId, const QJsonObject &data)
{
    QJsonObject frame{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}};
    // Frames not about a channel, such as presence events, are built with an empty channel id and
    // carry no channel_id key.
    if (!channelId.isEmpty())
        frame.insert(QStringLiteral("channel_id"), channelId);
    return frame;
}

void ChatHub::accept(QWebSocket *socket, const QString &orgId, const QUrlQuery &query)
{
    // The size limits are set before admission, so they apply from the socket's first incoming
    // frame.
    socket->setMaxAllowedIncomingMessageSize(quint64(CHAT_MAX_MESSAGE_BYTES));
    socket->setMaxAllowedIncomingFrameSize(quint64(CHAT_MAX_MESSAGE_BYTES));
    // admitSocket is handed a callback that forgets the socket. An invalid grant returns without
    // adding the socket to the table.
    const AccessGrant grant = admitSocket(socket, this, m_auth, m_faults, query, [this](QWebSocket *s) { forget(s); });
    if (!grant.isValid())
        return;
    const QString &userId = grant.userId;
    if (!m_access.isOrgMember(orgId, userId)) {
        refuseSocket(socket, CLOSE_FORBIDDEN, QStringLiteral("Forbidden"));
        return;
    }

    // The grant is stored with the connection so recheckAccess can ask later whether its session
    // has ended.
    m_connections.insert(socket, Connection{orgId, userId, grant});
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { receive(socket, text); });
    const int count = ++m_connectionsPerUser[userId];
    qCInfo(lcHub) << "chat socket open for user" << userId << "in" << orgId;
    // Only a user's first open socket announces them online. Opening a second tab raises the count
    // to 2 and sends nothing.
    if (count == 1) {
        sendToOrgsOf(userId,
                     envelope(QStringLiteral("presence.online"), {}, QJsonObject{{QStringLiteral("user_id"), userId}}));
    }
}

void ChatHub::forget(QWebSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const QString userId = it->userId;
    m_connections.erase(it);
    // The last socket closing drops the count to zero, removes the user's entry and announces them
    // offline. A socket not in the table is ignored, so forgetting it twice changes nothing.
    if (--m_connectionsPerUser[userId] <= 0) {
        m_connectionsPerUser.remove(userId);
        sendToOrgsOf(
            userId, envelope(QStringLiteral("presence.offline"), {}, QJsonObject{{QStringLiteral("user_id"), userId}}));
    }
}

void ChatHub::recheckAccess()
{
    // The keys are copied and each one is looked up again, because closing one socket can remove
    // entries from the table during the loop.
    const auto sockets = m_connections.keys();
    for (QWebSocket *socket : sockets) {
        const auto it = m_connections.constFind(socket);
        if (it == m_connections.constEnd())
            continue;
        int code = 0;
        // A revoked session is checked before organisation membership, so a socket that fails both
        // closes as unauthorized.
        if (m_auth.isRevoked(it->grant))
            code = CLOSE_UNAUTHORIZED;
        else if (!m_access.isOrgMember(it->orgId, it->userId))
            code = CLOSE_FORBIDDEN;
        if (code == 0)
            continue;
        qCInfo(lcHub) << "chat socket of user" << it->userId << "in" << it->orgId << "closed with" << code;
        // Forgotten first, so nothing more reaches it while the close handshake runs.
        forget(socket);
        closeAdmittedSocket(socket, code);
    }
}

void ChatHub::receive(QWebSocket *socket, const QString &text)
{
    // Frames from sockets no longer in the table, for example ones already forgotten by
    // recheckAccess, are dropped.
    const auto it = m_connections.constFind(socket);
    if (it == m_connections.constEnd())
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return; // not a frame we understand: ignored, the connection stays
    const QJsonObject frame = doc.object();
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("typing")) {
        // Failures are logged and swallowed, so one bad typing notice does not escape the signal
        // handler and the socket stays open.
        try {
            relayTyping(*it, frame);
        } catch (const std::exception &error) {
            qCWarning(lcHub) << "typing relay failed:" << error.what();
        }
    }
    // "presence.ping" keeps the connection alive; presence itself follows the connection.
}

void ChatHub::relayTyping(const Connection &from, const QJsonObject &frame)
{
    const QString channelId = frame.value(QStringLiteral("channel_id")).toString();
    if (channelId.isEmpty())
        return;
    // The sender must belong to the channel, and the channel must be in the sender's organisation.
    // Otherwise the notice is dropped without a reply.
    sqlite::SqlStatement member =
        m_db.prepare("SELECT 1 FROM channel_members cm JOIN channels c ON c.id = cm.channel_id "
                     "WHERE cm.channel_id = ? AND cm.user_id = ? AND c.organization_id = ?");
    member.bindAll(channelId, from.userId, from.orgId);
    if (!member.next())
        return;

    QJsonObject data{{QStringLiteral("user_id"), from.userId}};
    const QJsonValue threadId = frame.value(QStringLiteral("thread_id"));
    // A thread_id must name a message of the same channel, or the whole notice is dropped. An
    // empty or non-text thread_id is treated as no thread.
    if (threadId.isString() && !threadId.toString().isEmpty()) {
        sqlite::SqlStatement thread = m_db.prepare("SELECT 1 FROM messages WHERE id = ? AND channel_id = ?");
        thread.bindAll(threadId.toString(), channelId);
        if (!thread.next())
            return;
        data.insert(QStringLiteral("thread_id"), threadId.toString());
    }

    QSet<QString> others;
    sqlite::SqlStatement members =
        m_db.prepare("SELECT user_id FROM channel_members WHERE channel_id = ? AND user_id <> ?");
    members.bindAll(channelId, from.userId);
    while (members.next())
        others.insert(members.text(0));
    // The sender is left out of the recipients, and sendToUsers limits delivery to sockets in the
    // sender's organisation.
    sendToUsers(from.orgId, others, envelope(QStringLiteral("typing"), channelId, data));
}

void ChatHub::send(QWebSocket *socket, const QJsonObject &frame)
{
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void ChatHub::sendToChannel(const QString &orgId, const QString &channelId, const QString &type,
                            const QJsonObject &data, bool isMessage)
{
    // The audience is read once per event. When isMessage is set, each receiver gets a copy
    // personalised for their own user id.
    const QSet<QString> audience = m_access.channelAudience(channelId);
    deliver([&](const Connection &c) { return c.orgId == orgId && audience.contains(c.userId); },
            [&](const Connection &c) {
                return envelope(type, channelId, isMessage ? RecordBuilder::personalise(data, c.userId) : data);
            });
}

void ChatHub::sendToUsers(const QString &orgId, const QSet<QString> &userIds, const QJsonObject &frame)
{
    deliver([&](const Connection &c) { return c.orgId == orgId && userIds.contains(c.userId); },
            [&](const Connection &) { return frame; });
}

void ChatHub::sendToOrgsOf(const QString &userId, const QJsonObject &frame)
{
    const QStringList orgIds = m_access.orgIdsOf(userId);
    deliver([&](const Connection &c) { return orgIds.contains(c.orgId); }, [&](const Connection &) { return frame; });
}

void ChatHub::deliver(const std::function<bool(const Connection &)> &wanted,
                      const std::function<QJsonObject(const Connection &)> &frameFor)
{
    // Chosen first, sent after: a send that fails can close a socket and change the table.
    QList<std::pair<QPointer<QWebSocket>, QJsonObject>> outgoing;
    // QPointer lets the second loop skip a socket that has been destroyed since it was chosen. The
    // table check also skips one that was forgotten.
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (wanted(*it))
            outgoing.append({QPointer<QWebSocket>(it.key()), frameFor(*it)});
    }
    for (const auto &[socket, frame] : outgoing) {
        if (socket && m_connections.contains(socket.data()))
            send(socket.data(), frame);
    }
}

QStringList ChatHub::onlineUserIds(const QString &orgId) const
{
    QStringList ids;
    sqlite::SqlStatement members =
        m_db.prepare("SELECT user_id FROM org_members WHERE organization_id = ? ORDER BY user_id");
    members.bindAll(orgId);
    while (members.next()) {
        if (isOnline(members.text(0)))
            ids.append(members.text(0));
    }
    return ids;
}

void ChatHub::dropAll()
{
    // The keys are copied first, so changes to the table during the aborts do not disturb the
    // loop.
    const auto sockets = m_connections.keys();
    for (QWebSocket *socket : sockets)
        socket->abort();
}

} // namespace vantu::server
