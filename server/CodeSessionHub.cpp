/*
 * Runs the live side of code sessions ("slates") over WebSockets. An admitted socket is checked
 * against the session's channel, attached to a Room holding the session's CRDT document and
 * awareness registry, and sent the server's sync step 1 plus the cursors already present. Incoming
 * sync frames are applied to the room's document, and the document's update observer relays each
 * change, arms a delayed save and drives the channel's editing and changed events. Awareness
 * frames are filtered by which connection introduced each awareness id before they are applied and
 * relayed. m_connections and m_rooms stay in step: forget removes a socket from both, and a room
 * is saved and leaves memory when its last socket goes.
 */
#include "CodeSessionHub.h"

#include "AccessControl.h"
#include "ApiError.h"
#include "AuthService.h"
#include "ChatHub.h"
#include "Clock.h"
#include "FaultSwitches.h"
#include "ServerDatabase.h"
#include "SlateAwareness.h"
#include "SocketAdmission.h"
#include "SocketGateway.h"

#include <Crdt.h>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

Q_LOGGING_CATEGORY(lcSlates, "vantu.server.slates")

namespace vantu::server {

namespace {

// A non-owning view: it stays valid only while the QByteArray lives unchanged.
crdt::ByteView view(const QByteArray &bytes)
{
    return {reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())};
}

QByteArray toByteArray(const crdt::Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// For example, session "s1" and user "u7" give "s1/u7", the key of m_activity.
QString activityKey(const QString &sessionId, const QString &userId)
{
    return sessionId + QLatin1Char('/') + userId;
}

} // namespace

struct CodeSessionHub::Room
{
    QString sessionId;
    QString orgId;
    QString channelId;
    std::unique_ptr<crdt::Doc> doc;
    std::unique_ptr<crdt::Awareness> awareness;
    QList<QWebSocket *> sockets;
    std::map<uint64_t, QWebSocket *> awarenessOwners; // awareness id -> the connection that introduced it
    // Single-shot; started by the first unsaved edit and stopped by save.
    QTimer saveTimer;
    // Set by every document update, cleared by save, and set again when the write fails.
    bool dirty = false;
    // Stored as the row's last_active_at when the room is saved.
    qint64 lastEditMs = 0;
};

struct CodeSessionHub::Activity
{
    // Together with editingSent, this limits "code_session.editing" to one per
    // SLATE_EDITING_EVENT_INTERVAL_MS.
    qint64 lastEditingSentMs = 0;
    bool editingSent = false;
    // Deleted later: the activity ends inside this timer's own timeout.
    QTimer *idle = new QTimer;
    ~Activity() { idle->deleteLater(); }
};

CodeSessionHub::CodeSessionHub(ServerDatabase &db, AuthService &auth, AccessControl &access, ChatHub &hub, Clock &clock,
                               FaultSwitches *faults, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_auth(auth)
    , m_access(access)
    , m_hub(hub)
    , m_clock(clock)
    , m_faults(faults)
{
    // Only dev runs have fault switches, so only they can drop every slate socket on request.
    if (m_faults)
        connect(m_faults, &FaultSwitches::dropSocketsRequested, this, &CodeSessionHub::dropAll);
}

CodeSessionHub::~CodeSessionHub()
{
    // Every dirty room is written before teardown, so edits still inside the save delay are kept.
    for (auto &[id, room] : m_rooms)
        save(*room);
    // m_connections is emptied before the sockets are discarded, so any forget reached on the way
    // finds no connection and returns early.
    discardSockets(std::exchange(m_connections, {}).keys(), this);
}

void CodeSessionHub::registerEndpoint(SocketGateway &gateway)
{
    gateway.add(QStringLiteral("/api/v1/organizations/{orgId}/code-sessions/{sessionId}/ws"),
                [this](QWebSocket *socket, const QHash<QString, QString> &params, const QUrlQuery &query) {
                    accept(socket, params.value(QStringLiteral("orgId")), params.value(QStringLiteral("sessionId")),
                           query);
                });
}

int CodeSessionHub::activeConnections(const QString &sessionId) const
{
    const auto it = m_rooms.find(sessionId);
    // A session with no room open has no connections, hence 0.
    return it == m_rooms.end() ? 0 : int(it->second->sockets.size());
}

void CodeSessionHub::accept(QWebSocket *socket, const QString &orgId, const QString &sessionId, const QUrlQuery &query)
{
    // Both the frame limit and the message limit are raised to the maximum, so a whole document
    // sent in one sync step 2 is accepted.
    socket->setMaxAllowedIncomingMessageSize(quint64(SLATE_MAX_MESSAGE_BYTES));
    socket->setMaxAllowedIncomingFrameSize(quint64(SLATE_MAX_MESSAGE_BYTES));
    const AccessGrant grant = admitSocket(socket, this, m_auth, m_faults, query, [this](QWebSocket *s) { forget(s); });
    // An invalid grant ends accept without the socket being added to any room or connection.
    if (!grant.isValid())
        return;
    const QString &userId = grant.userId;
    const QString channelId = visibleChannelOf(orgId, sessionId, userId);
    // An unknown session, a session from another organization and a hidden channel are all refused
    // with the same CLOSE_FORBIDDEN, so the reply does not tell them apart.
    if (channelId.isEmpty()) {
        refuseSocket(socket, CLOSE_FORBIDDEN, QStringLiteral("Forbidden"));
        return;
    }

    Room *room = openRoom(sessionId, orgId, channelId);
    // The connection starts with no awareness ids; its display name is cached here and refreshed
    // by recheckAccess.
    m_connections.insert(socket, Connection{sessionId, userId, grant, displayNameOf(userId), {}});
    room->sockets.append(socket);
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray &frame) { receive(socket, frame); });
    qCInfo(lcSlates) << "slate socket open for user" << userId << "in session" << sessionId;

    // Ask for what the client has that we lack, and show it the cursors already there.
    socket->sendBinaryMessage(toByteArray(crdt::encodeSyncStep1(room->doc->encodeStateVector())));
    // The server's own client id is left out; openRoom gives it no local state.
    std::vector<uint64_t> present;
    for (const auto &[client, state] : room->awareness->states())
        if (client != room->awareness->clientId())
            present.push_back(client);
    if (!present.empty())
        socket->sendBinaryMessage(toByteArray(crdt::encodeAwarenessFrame(room->awareness->encodeUpdate(present))));
    // The channel learns the new connection count, which now includes this socket.
    announceCount(*room);
}

QString CodeSessionHub::visibleChannelOf(const QString &orgId, const QString &sessionId, const QString &userId) const
{
    sqlite::SqlStatement row =
        m_db.prepare("SELECT channel_id FROM code_sessions WHERE id = ? AND organization_id = ?");
    row.bindAll(sessionId, orgId);
    if (!row.next())
        return {};
    const QString channelId = row.text(0);
    try {
        // Visibility failures come back as ApiError and are turned into an empty result instead of
        // propagating.
        m_access.requireVisibleChannel(orgId, channelId, userId);
    } catch (const ApiError &) {
        return {};
    }
    return channelId;
}

bool CodeSessionHub::isChannelMember(const Room &room, const QString &userId) const
{
    sqlite::SqlStatement row = m_db.prepare("SELECT 1 FROM channel_members WHERE channel_id = ? AND user_id = ?");
    row.bindAll(room.channelId, userId);
    return row.next();
}

QString CodeSessionHub::displayNameOf(const QString &userId) const
{
    // As the clients name people: the full name, else the address.
    sqlite::SqlStatement row = m_db.prepare("SELECT full_name, email FROM users WHERE id = ?");
    row.bindAll(userId);
    if (!row.next())
        return {};
    const QString fullName = row.text(0).trimmed();
    return fullName.isEmpty() ? row.text(1) : fullName;
}

CodeSessionHub::Room *CodeSessionHub::openRoom(const QString &sessionId, const QString &orgId, const QString &channelId)
{
    // An existing room is reused as is: orgId and channelId are then ignored, since they were set
    // when the room opened.
    if (const auto it = m_rooms.find(sessionId); it != m_rooms.end())
        return it->second.get();

    auto room = std::make_unique<Room>();
    room->sessionId = sessionId;
    room->orgId = orgId;
    room->channelId = channelId;
    room->doc = std::make_unique<crdt::Doc>();
    room->awareness = std::make_unique<crdt::Awareness>(room->doc->clientId());
    room->awareness->setLocalState(std::nullopt); // the server has no cursor of its own

    sqlite::SqlStatement row = m_db.prepare("SELECT document FROM code_sessions WHERE id = ?");
    row.bindAll(sessionId);
    // A NULL document, one never saved, leaves the room with an empty document; an unreadable blob
    // is logged and the room still opens.
    if (row.next() && !row.isNull(0)) {
        const QByteArray stored = row.blob(0);
        const crdt::Status loaded = room->doc->applyUpdate(view(stored));
        if (!loaded.ok())
            qCWarning(lcSlates) << "stored document of session" << sessionId
                                << "could not be read:" << QString::fromStdString(loaded.error().message);
    }

    Room *raw = room.get();
    // The observer is attached only after the stored state is loaded, so loading neither relays
    // anything nor marks the room dirty; it captures the raw Room pointer, which lives as long as
    // the room is in m_rooms.
    raw->doc->observeUpdates([this, raw](const crdt::Bytes &update, const void *origin) {
        onDocumentUpdate(*raw, toByteArray(update), origin);
    });
    raw->saveTimer.setSingleShot(true);
    raw->saveTimer.setInterval(SLATE_SAVE_DELAY_MS);
    // The timer is a Room member, so this connection ends when the room is erased.
    connect(&raw->saveTimer, &QTimer::timeout, this, [this, raw] { save(*raw); });
    m_rooms.emplace(sessionId, std::move(room));
    return raw;
}

void CodeSessionHub::receive(QWebSocket *socket, const QByteArray &frame)
{
    const auto it = m_connections.find(socket);
    // Frames that arrive after forget removed the socket are ignored.
    if (it == m_connections.end())
        return;
    const auto roomIt = m_rooms.find(it->sessionId);
    if (roomIt == m_rooms.end())
        return;
    Room &room = *roomIt->second;

    crdt::Decoder decoder(view(frame));
    // Only the leading message type is read here; parseFrame below reads the whole frame again
    // from its start.
    const auto messageType = decoder.readVarUint();
    if (!messageType.ok())
        return;
    if (*messageType == crdt::MESSAGE_AWARENESS) {
        receiveAwareness(socket, *it, room, frame);
        return;
    }
    if (*messageType != crdt::MESSAGE_SYNC)
        return; // a message kind we do not speak: ignored

    const auto parsed = crdt::parseFrame(view(frame));
    if (!parsed.ok()) {
        qCInfo(lcSlates) << "unreadable sync frame dropped in session" << room.sessionId << ":"
                         << QString::fromStdString(parsed.error().message);
        return;
    }
    // Anyone who may see the channel may read along; writing takes membership, as on the REST side.
    if (parsed->kind != crdt::FrameKind::SyncStep1 && !isChannelMember(room, it->userId)) {
        qCInfo(lcSlates) << "update from non-member" << it->userId << "refused in session" << room.sessionId;
        return;
    }
    // Updates are applied with the socket as origin: the update observer relays them to everyone else.
    const auto answer = crdt::handleSyncFrame(*room.doc, *parsed, socket);
    if (!answer.ok()) {
        qCInfo(lcSlates) << "update dropped in session" << room.sessionId << ":"
                         << QString::fromStdString(answer.error().message);
        return;
    }
    // When handleSyncFrame produces a reply it goes only to the sender, and only if handling did
    // not drop that socket from m_connections.
    if (answer->has_value() && m_connections.contains(socket))
        socket->sendBinaryMessage(toByteArray(**answer));
}

void CodeSessionHub::receiveAwareness(QWebSocket *socket, Connection &connection, Room &room, const QByteArray &frame)
{
    // The size is checked before any parsing, so oversized awareness frames cost nothing further.
    if (frame.size() > SLATE_MAX_AWARENESS_BYTES)
        return;
    const auto parsed = crdt::parseFrame(view(frame));
    if (!parsed.ok())
        return;
    auto entries = decodeAwarenessEntries(parsed->payload);
    if (!entries.ok())
        return;

    // A connection speaks only for the awareness ids it introduced, and under its account's name:
    // entries for anyone else's id are dropped, the rest of the update still counts.
    std::vector<AwarenessEntry> kept;
    // Counts the ids this update would introduce, on top of those the connection holds: with 7
    // held, a first new id gives 7 + 1 = 8 and is kept, a second gives 7 + 2 = 9 and is dropped.
    size_t newIds = 0;
    for (AwarenessEntry &entry : *entries) {
        // Entries naming the server's own awareness id are never accepted from a client.
        if (entry.client == room.awareness->clientId())
            continue;
        const auto owner = room.awarenessOwners.find(entry.client);
        const bool ours = owner != room.awarenessOwners.end() && owner->second == socket;
        if (!ours) {
            // Only a state introduces an id; a removal of an id nobody holds changes nothing.
            if (owner != room.awarenessOwners.end() || entry.state.isNull())
                continue;
            if (connection.awarenessClients.size() + ++newIds > SLATE_MAX_AWARENESS_IDS_PER_CONNECTION)
                continue;
        }
        if (!entry.state.isNull()) {
            // States that are not JSON objects are dropped; the rest get the account's name and
            // user id written in, whatever the client sent.
            if (entry.state.kind() != crdt::JsonValue::Kind::Object)
                continue;
            entry.state = withAccountUser(std::move(entry.state), connection.displayName, connection.userId);
        }
        kept.push_back(std::move(entry));
    }
    if (kept.empty())
        return;

    crdt::AwarenessChange accepted;
    // The observer is attached only around this one apply, so accepted holds exactly what the
    // registry took from this update.
    const uint64_t observer = room.awareness->observeUpdates(
        [&accepted](const crdt::AwarenessChange &change, const void *) { accepted = change; });
    const crdt::Status applied = room.awareness->applyUpdate(encodeAwarenessEntries(kept), socket);
    room.awareness->unobserveUpdates(observer);
    if (!applied.ok() || accepted.empty())
        return;
    // An id is claimed by the first of its states the registry takes: an echo of someone else's
    // state (an old clock) never claims it.
    for (const std::vector<uint64_t> *ids : {&accepted.added, &accepted.updated}) {
        for (uint64_t client : *ids) {
            // emplace leaves an existing owner in place, so an id already held is not moved to
            // another socket.
            room.awarenessOwners.emplace(client, socket);
            connection.awarenessClients.insert(client);
        }
    }
    // Clients forward every awareness change they apply, so what they send back is mostly what we
    // relayed a moment ago: only news travels on, or each change would bounce round every peer.
    // What travels is the registry's copy, with the account's name in it.
    relay(room, toByteArray(crdt::encodeAwarenessFrame(room.awareness->encodeUpdate(accepted.all()))), socket);
}

void CodeSessionHub::onDocumentUpdate(Room &room, const QByteArray &update, const void *origin)
{
    // The origin is the socket given to handleSyncFrame for client updates; anything not found in
    // m_connections is relayed to every socket and counts as no one's editing.
    auto *from = static_cast<QWebSocket *>(const_cast<void *>(origin));
    const bool fromConnection = m_connections.contains(from);
    relay(room, toByteArray(crdt::encodeUpdateFrame(view(update))), fromConnection ? from : nullptr);

    room.dirty = true;
    room.lastEditMs = m_clock.nowMs();
    // The timer is not restarted by later edits: the save comes SLATE_SAVE_DELAY_MS after the
    // first unsaved edit, even while typing goes on.
    if (!room.saveTimer.isActive())
        room.saveTimer.start();
    if (fromConnection)
        noteEditing(room, m_connections.value(from).userId);
}

void CodeSessionHub::relay(Room &room, const QByteArray &frame, QWebSocket *except)
{
    // Chosen first, sent after: a send that fails can close a socket and change the list.
    QList<QPointer<QWebSocket>> targets;
    for (QWebSocket *socket : std::as_const(room.sockets))
        if (socket != except)
            targets.append(socket);
    for (const QPointer<QWebSocket> &socket : targets)
        if (socket && m_connections.contains(socket.data()))
            socket->sendBinaryMessage(frame);
}

void CodeSessionHub::forget(QWebSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // The connection is copied because erase invalidates the iterator it is read through.
    const Connection connection = *it;
    m_connections.erase(it);
    const auto roomIt = m_rooms.find(connection.sessionId);
    if (roomIt == m_rooms.end())
        return;
    Room &room = *roomIt->second;
    room.sockets.removeAll(socket);

    // The cursors this connection spoke for leave with it, and their ids are free again.
    for (uint64_t client : connection.awarenessClients)
        room.awarenessOwners.erase(client);
    // The ids are released before their states are removed, and the removal goes to every socket
    // still in the room; this one has already left room.sockets.
    const std::vector<uint64_t> gone(connection.awarenessClients.begin(), connection.awarenessClients.end());
    if (!gone.empty()) {
        room.awareness->removeStates(gone, socket);
        relay(room, toByteArray(crdt::encodeAwarenessFrame(room.awareness->encodeUpdate(gone))), nullptr);
    }
    qCInfo(lcSlates) << "slate socket closed for user" << connection.userId << "in session" << connection.sessionId;

    announceCount(room);
    // Erasing the room destroys its document, registry and timer, and with them the observer and
    // timeout lambdas that hold its raw pointer.
    if (room.sockets.isEmpty()) {
        // Nobody is editing: the document goes to the database and leaves memory.
        save(room);
        m_rooms.erase(roomIt);
    }
}

void CodeSessionHub::save(Room &room)
{
    // The timer is stopped first, so a pending timeout cannot write again after a direct save.
    room.saveTimer.stop();
    if (!room.dirty)
        return;
    room.dirty = false;
    // The whole state as one update: whatever arrived as many small ones is stored compacted.
    const QByteArray document = toByteArray(room.doc->encodeStateAsUpdate());
    try {
        sqlite::SqlStatement update =
            m_db.prepare("UPDATE code_sessions SET document = ?, last_active_at = ? WHERE id = ?");
        update.bindAll(document, Clock::isoFromMs(room.lastEditMs), room.sessionId).run();
    } catch (const std::exception &error) {
        // A failed write leaves the room dirty; the timer is not restarted, so the retry waits for
        // the next edit or for the room to close.
        room.dirty = true;
        qCWarning(lcSlates) << "couldn't store the document of session" << room.sessionId << ":" << error.what();
    }
}

void CodeSessionHub::noteEditing(const Room &room, const QString &userId)
{
    const QString key = activityKey(room.sessionId, userId);
    auto it = m_activity.find(key);
    // The first edit by a user in a session creates its Activity, whose idle timer fires once
    // editing has paused.
    if (it == m_activity.end()) {
        auto activity = std::make_unique<Activity>();
        activity->idle->setSingleShot(true);
        activity->idle->setInterval(SLATE_CHANGED_AFTER_IDLE_MS);
        const QString sessionId = room.sessionId;
        // On timeout the channel hears "code_session.changed" and the Activity is erased; its
        // destructor defers the timer's deletion because this lambda runs inside that timer's own
        // timeout.
        connect(activity->idle, &QTimer::timeout, this, [this, key, sessionId, userId] {
            announceActivity(QStringLiteral("code_session.changed"), sessionId, userId);
            m_activity.erase(key);
        });
        it = m_activity.emplace(key, std::move(activity)).first;
    }
    Activity &activity = *it->second;
    const qint64 now = m_clock.nowMs();
    // With a 1500 ms interval, edits at 0, 1000 and 1600 ms send "editing" at 0 and 1600 only.
    if (!activity.editingSent || now - activity.lastEditingSentMs >= SLATE_EDITING_EVENT_INTERVAL_MS) {
        activity.editingSent = true;
        activity.lastEditingSentMs = now;
        announceActivity(QStringLiteral("code_session.editing"), room.sessionId, userId);
    }
    // Restarted on every edit, so "changed" fires SLATE_CHANGED_AFTER_IDLE_MS after the user's
    // last edit.
    activity.idle->start();
}

void CodeSessionHub::announceActivity(const QString &type, const QString &sessionId, const QString &userId)
{
    sqlite::SqlStatement row =
        m_db.prepare("SELECT organization_id, channel_id, title FROM code_sessions WHERE id = ?");
    row.bindAll(sessionId);
    if (!row.next())
        return; // deleted meanwhile
    // Session id and title come from the row, so the event carries the title current at sending
    // time.
    m_hub.sendToChannel(row.text(0), row.text(1), type,
                        QJsonObject{{QStringLiteral("user_id"), userId},
                                    {QStringLiteral("session_id"), sessionId},
                                    {QStringLiteral("title"), row.text(2)}},
                        false);
}

void CodeSessionHub::announceCount(const Room &room)
{
    // Cards and the picker show how many people are connected; they refetch on this event.
    m_hub.sendToChannel(room.orgId, room.channelId, QStringLiteral("code_session.updated"),
                        QJsonObject{{QStringLiteral("session_id"), room.sessionId}}, false);
}

void CodeSessionHub::closeSession(const QString &sessionId)
{
    const auto it = m_rooms.find(sessionId);
    if (it == m_rooms.end())
        return;
    Room &room = *it->second;
    // Clearing dirty keeps the forget that follows each close from writing a document for the
    // deleted row.
    room.dirty = false; // the row is gone; nothing to store
    // The socket list is copied because closing a socket may lead to forget, which changes
    // room.sockets.
    const QList<QWebSocket *> sockets = room.sockets;
    for (QWebSocket *socket : sockets)
        socket->close(QWebSocketProtocol::CloseCode(CLOSE_FORBIDDEN), QStringLiteral("Deleted"));
}

void CodeSessionHub::recheckAccess()
{
    // The keys are copied because forget erases entries during the loop; each socket is looked up
    // again and skipped if already gone.
    const auto sockets = m_connections.keys();
    for (QWebSocket *socket : sockets) {
        const auto it = m_connections.find(socket);
        if (it == m_connections.end())
            continue;
        const auto roomIt = m_rooms.find(it->sessionId);
        int code = 0;
        // A revoked sign-in wins over visibility; a session without an open room is treated as
        // forbidden.
        if (m_auth.isRevoked(it->grant))
            code = CLOSE_UNAUTHORIZED;
        else if (roomIt == m_rooms.end() ||
                 visibleChannelOf(roomIt->second->orgId, it->sessionId, it->userId).isEmpty())
            code = CLOSE_FORBIDDEN;
        if (code == 0) {
            it->displayName = displayNameOf(it->userId); // a renamed account labels its next cursor move
            continue;
        }
        qCInfo(lcSlates) << "slate socket of user" << it->userId << "in session" << it->sessionId << "closed with"
                         << code;
        // Forgotten first: its cursors leave at once and nothing more reaches it.
        forget(socket);
        closeAdmittedSocket(socket, code);
    }
}

void CodeSessionHub::dropAll()
{
    // The keys are copied because aborting a socket can lead to forget removing it from
    // m_connections.
    const auto sockets = m_connections.keys();
    for (QWebSocket *socket : sockets)
        socket->abort();
}

} // namespace vantu::server
