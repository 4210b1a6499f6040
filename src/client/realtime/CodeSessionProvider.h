// One code-session stream: the slate's shared document kept in step with the server over a
// binary WebSocket (sync step 1 / step 2 / update frames and awareness frames), with a fixed
// reconnection delay and status reports ("connecting", "synced", "offline") to its listeners.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWebSocket;

namespace vantu::crdt {
class Awareness;
class Doc;
} // namespace vantu::crdt

namespace vantu::realtime {

inline constexpr int CODE_SESSION_RECONNECT_MS = 2000;
inline constexpr auto CODE_SESSION_STATUS_CONNECTING = "connecting";
inline constexpr auto CODE_SESSION_STATUS_SYNCED = "synced";
inline constexpr auto CODE_SESSION_STATUS_OFFLINE = "offline";
// Close codes after which the stream ends until the slate is opened again.
inline constexpr int CODE_SESSION_CLOSE_UNAUTHORIZED = 4401;
inline constexpr int CODE_SESSION_CLOSE_FORBIDDEN = 4403;

class CodeSessionProvider : public QObject
{
    Q_OBJECT
public:
    using StatusListener = std::function<void(const QString &status)>;

    // `ydoc` must outlive the provider. Creates the awareness registry and subscribes to the
    // document's and the registry's updates; nothing is opened until connect().
    CodeSessionProvider(const QString &url, crdt::Doc &ydoc, QObject *parent = nullptr);
    // Runs destroy() when it has not run yet.
    ~CodeSessionProvider() override;

    // Adds the listener and calls it at once with the current status; the returned operation
    // removes it.
    std::function<void()> onStatus(StatusListener listener);
    // Clears `cancelled` and opens the socket.
    void connect();
    // One frame each while the socket is open; otherwise nothing (never queued).
    void sendSyncUpdate(const std::vector<uint8_t> &update);
    void sendAwarenessUpdate(const std::vector<uint64_t> &clientIds);
    // Ends the stream for good: the own cursor is withdrawn, the socket closes (right after it
    // opens when it is still connecting), and no reconnection follows.
    void destroy();

    QString url() const { return m_url; }
    crdt::Doc &ydoc() const { return m_doc; }
    crdt::Awareness &awareness() const { return *m_awareness; }
    QString status() const { return m_status; }
    bool connected() const { return m_connected; }
    bool cancelled() const { return m_cancelled; }
    // A reconnection is scheduled (diagnostics and tests).
    bool reconnectPending() const { return m_reconnectTimer.isActive(); }

signals:
    void statusChanged(const QString &status);
    void connectedChanged(bool connected);

private:
    void open();
    void onOpened(QWebSocket *socket);
    void onFrame(const QByteArray &frame);
    void onClosed(QWebSocket *socket);
    void setStatus(const QString &status);
    void setConnected(bool connected);
    void send(const std::vector<uint8_t> &frame);

    QString m_url;
    crdt::Doc &m_doc;
    std::unique_ptr<crdt::Awareness> m_awareness;
    QString m_status;
    bool m_connected = false;
    QPointer<QWebSocket> m_ws;
    QTimer m_reconnectTimer;
    QTimer m_awarenessTimer;
    bool m_cancelled = false;
    bool m_destroyed = false;
    std::map<uint64_t, StatusListener> m_listeners;
    uint64_t m_nextListenerId = 1;
    uint64_t m_docObserver = 0;
    uint64_t m_awarenessObserver = 0;
};

} // namespace vantu::realtime
