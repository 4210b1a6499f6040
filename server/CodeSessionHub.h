#pragma once

#include "AuthService.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <map>
#include <memory>
#include <set>

class QWebSocket;

namespace vantu::crdt {
class Doc;
}

namespace vantu::server {

class AccessControl;
class ChatHub;
class Clock;
class FaultSwitches;
class ServerDatabase;
class SocketGateway;

// The slate sockets: one shared document per code session, kept in memory while anyone is
// connected and stored in code_sessions.document as one compacted update. Answers each
// connection's sync step 1, asks with its own, relays document updates and awareness to the
// session's other connections, and tells the channel who is editing.
//
// A frame that cannot be read or an update that cannot be applied is dropped and logged; the
// connection stays, as the clients' own rule for bad frames does. Nothing from a dropped frame
// is relayed.
class CodeSessionHub : public QObject
{
    Q_OBJECT
public:
    // Largest message a slate socket accepts; a whole document travels in one sync step 2.
    static constexpr qint64 SLATE_MAX_MESSAGE_BYTES = 8 * 1024 * 1024;
    // Cursors and names only: anything larger is not an awareness state we relay.
    static constexpr qint64 SLATE_MAX_AWARENESS_BYTES = 64 * 1024;
    // A client speaks for one awareness id per document; a few more leave room, unbounded would not.
    static constexpr size_t SLATE_MAX_AWARENESS_IDS_PER_CONNECTION = 8;
    // Edits are written this long after the first unsaved one, so a burst of keystrokes is one write.
    static constexpr int SLATE_SAVE_DELAY_MS = 1000;
    // "code_session.editing" at most this often per user and session; receivers expire it after 4 s.
    static constexpr int SLATE_EDITING_EVENT_INTERVAL_MS = 1500;
    // "code_session.changed" once a user has stopped editing for this long (after the editing
    // row has expired on the receivers).
    static constexpr int SLATE_CHANGED_AFTER_IDLE_MS = 5000;

    CodeSessionHub(ServerDatabase &db, AuthService &auth, AccessControl &access, ChatHub &hub, Clock &clock,
                   FaultSwitches *faults, QObject *parent = nullptr);
    // Stores every unsaved document and closes the sockets.
    ~CodeSessionHub() override;

    void registerEndpoint(SocketGateway &gateway);

    // Open connections to a session: its active_connection_count.
    int activeConnections(const QString &sessionId) const;
    // The session was deleted: its connections close as forbidden and nothing more is stored.
    void closeSession(const QString &sessionId);
    // Closes the connections whose sign-in session ended (4401) or whose user may no longer see
    // the slate's channel (4403). Run after anything that may have changed either.
    void recheckAccess();
    void dropAll();

private:
    struct Room;
    struct Connection
    {
        QString sessionId;
        QString userId;
        AccessGrant grant;
        QString displayName;                 // what its cursors are labelled with
        std::set<uint64_t> awarenessClients; // the awareness ids it introduced: only it may change them
    };
    struct Activity;

    void accept(QWebSocket *socket, const QString &orgId, const QString &sessionId, const QUrlQuery &query);
    // The channel of the session when the user may see it, else an empty text.
    QString visibleChannelOf(const QString &orgId, const QString &sessionId, const QString &userId) const;
    QString displayNameOf(const QString &userId) const;
    // Asked per update: a member who leaves a public channel keeps reading its slates, no longer writing.
    bool isChannelMember(const Room &room, const QString &userId) const;
    Room *openRoom(const QString &sessionId, const QString &orgId, const QString &channelId);
    void receive(QWebSocket *socket, const QByteArray &frame);
    void receiveAwareness(QWebSocket *socket, Connection &connection, Room &room, const QByteArray &frame);
    void onDocumentUpdate(Room &room, const QByteArray &update, const void *origin);
    void forget(QWebSocket *socket);
    void relay(Room &room, const QByteArray &frame, QWebSocket *except);
    void save(Room &room);
    void noteEditing(const Room &room, const QString &userId);
    void announceActivity(const QString &type, const QString &sessionId, const QString &userId);
    void announceCount(const Room &room);

    ServerDatabase &m_db;
    AuthService &m_auth;
    AccessControl &m_access;
    ChatHub &m_hub;
    Clock &m_clock;
    FaultSwitches *m_faults;
    QHash<QWebSocket *, Connection> m_connections;
    std::map<QString, std::unique_ptr<Room>> m_rooms;
    std::map<QString, std::unique_ptr<Activity>> m_activity; // by session id + user id
};

} // namespace vantu::server
