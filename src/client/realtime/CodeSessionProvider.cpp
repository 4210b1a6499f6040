/*
 * Keeps a shared CRDT document in step with a server over one binary WebSocket at a time, and
 * reconnects after a fixed delay. connect() clears the cancel flag and open() builds a socket.
 * onOpened() sends sync step 1 and the local awareness state, onFrame() answers or applies what
 * arrives, and onClosed() reports offline and schedules the next attempt. Local document and
 * awareness changes go out through the observers set up in the constructor, and send() lets them
 * through only while connected. m_ws names the current socket, and each socket callback compares
 * against it so events from a replaced socket are ignored.
 */
#include "realtime/CodeSessionProvider.h"

#include <Crdt.h>
#include <QLoggingCategory>
#include <QUrl>
#include <QWebSocket>

Q_LOGGING_CATEGORY(lcCodeSession, "vantu.realtime.slate")

namespace vantu::realtime {

namespace {

// A whole document arrives in one sync step 2; anything larger is not a slate.
constexpr qint64 MAX_INCOMING_MESSAGE_BYTES = 32 * 1024 * 1024;

// Wraps the array's bytes without copying, so the view is usable only while `bytes` lives
// unchanged.
crdt::ByteView view(const QByteArray &bytes)
{
    return {reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())};
}

} // namespace

CodeSessionProvider::CodeSessionProvider(const QString &url, crdt::Doc &ydoc, QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_doc(ydoc)
    , m_awareness(std::make_unique<crdt::Awareness>(ydoc.clientId()))
    , m_status(QString::fromLatin1(CODE_SESSION_STATUS_CONNECTING))
{
    // Local edits go out once each; what this provider applied from the server is not sent back.
    m_docObserver = m_doc.observeUpdates([this](const crdt::Bytes &update, const void *origin) {
        if (origin != this)
            sendSyncUpdate(update);
    });
    // Every awareness change, whatever its origin, is forwarded.
    m_awarenessObserver = m_awareness->observeUpdates(
        [this](const crdt::AwarenessChange &change, const void *) { sendAwarenessUpdate(change.all()); });

    // Single-shot, so each handled close schedules at most one attempt, and its timeout builds a
    // fresh socket through open().
    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.setInterval(CODE_SESSION_RECONNECT_MS);
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, &CodeSessionProvider::open);
    m_awarenessTimer.setInterval(int(crdt::AWARENESS_CHECK_INTERVAL_MS));
    // Remote awareness states are checked for timeout on a fixed period, whether or not a socket
    // is open.
    QObject::connect(&m_awarenessTimer, &QTimer::timeout, this, [this] { m_awareness->checkTimeouts(); });
    m_awarenessTimer.start();
}

CodeSessionProvider::~CodeSessionProvider()
{
    // destroy() runs while both observers are still subscribed, so withdrawing the local awareness
    // state can still reach the open socket before the subscriptions go.
    if (!m_destroyed)
        destroy();
    m_awareness->unobserveUpdates(m_awarenessObserver);
    m_doc.unobserveUpdates(m_docObserver);
}

std::function<void()> CodeSessionProvider::onStatus(StatusListener listener)
{
    const uint64_t id = m_nextListenerId++;
    // m_listeners is a std::map, so this reference to the stored copy stays valid while the
    // listener is called.
    const StatusListener &stored = m_listeners.emplace(id, std::move(listener)).first->second;
    stored(m_status);
    // The remover holds a QPointer, so calling it after the provider is gone does nothing.
    return [self = QPointer<CodeSessionProvider>(this), id] {
        if (self)
            self->m_listeners.erase(id);
    };
}

void CodeSessionProvider::connect()
{
    // Lifts the cancellation left by destroy(), which open() would otherwise honour.
    m_cancelled = false;
    open();
}

void CodeSessionProvider::open()
{
    // Also stops a reconnect timeout from building a socket after destroy().
    if (m_cancelled)
        return;
    // Parented to the provider, so a socket still held when the provider is deleted goes with it;
    // destroy() reparents the current one first.
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Frames and messages above 32 MiB are refused by the socket before onFrame() sees them.
    socket->setMaxAllowedIncomingFrameSize(quint64(MAX_INCOMING_MESSAGE_BYTES));
    socket->setMaxAllowedIncomingMessageSize(quint64(MAX_INCOMING_MESSAGE_BYTES));
    // From here on, callbacks from any earlier socket fail their comparison with m_ws.
    m_ws = socket;
    QObject::connect(socket, &QWebSocket::connected, this, [this, socket] { onOpened(socket); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &frame) {
        if (socket == m_ws)
            onFrame(frame);
    });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] { onClosed(socket); });
    // A socket error closes the socket. One that never opened reports no close of its own, so it
    // counts as closed here, before the abort.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket](QAbstractSocket::SocketError) {
                         // onClosed() runs first and clears m_ws, so a disconnected signal raised
                         // by the abort finds the socket already handled.
                         onClosed(socket);
                         socket->abort();
                     });
    socket->open(QUrl(m_url));
}

void CodeSessionProvider::onOpened(QWebSocket *socket)
{
    // A connection that completes after a newer socket replaced this one is ignored.
    if (socket != m_ws)
        return;
    // Set before sending, because send() drops every frame while m_connected is false.
    setConnected(true);
    // Sends this document's state vector; the server's step 2 answer carries what is missing here.
    send(crdt::encodeSyncStep1(m_doc.encodeStateVector()));
    // Only this client's own entry is announced, and only when it has a local state.
    if (m_awareness->localState())
        send(crdt::encodeAwarenessFrame(m_awareness->encodeUpdate({m_awareness->clientId()})));
}

void CodeSessionProvider::onFrame(const QByteArray &frame)
{
    // Only the leading message type is read here for dispatch; parseFrame() decodes the whole
    // frame again from its start.
    crdt::Decoder decoder(view(frame));
    const auto messageType = decoder.readVarUint();
    if (!messageType.ok())
        return;

    if (*messageType == crdt::MESSAGE_SYNC) {
        // Read only to recognise step 2 for the synced status; a failure here does not stop
        // parseFrame() from handling the frame.
        const auto syncType = decoder.readVarUint();
        const auto parsed = crdt::parseFrame(view(frame));
        if (!parsed.ok()) {
            if (parsed.error().code == crdt::ErrorCode::UnknownMessage)
                qCWarning(lcCodeSession) << "Unknown message type";
            else
                qCWarning(lcCodeSession) << "Caught error while handling a Yjs update:"
                                         << QString::fromStdString(parsed.error().message);
        } else if (parsed->kind == crdt::FrameKind::SyncStep1) {
            // The server's step 1 is answered with an update covering what its state vector lacks;
            // an unreadable vector is logged and nothing is sent.
            const auto answer = m_doc.encodeStateAsUpdate(parsed->payload);
            if (answer.ok())
                send(crdt::encodeSyncStep2(*answer));
            else
                qCWarning(lcCodeSession) << "unreadable state vector in sync step 1:"
                                         << QString::fromStdString(answer.error().message);
        } else {
            // Step 2 and update payloads are applied with this provider as origin, which the
            // document observer uses to avoid sending them back.
            const crdt::Status applied = m_doc.applyUpdate(parsed->payload, this);
            if (!applied.ok())
                qCWarning(lcCodeSession) << "Caught error while handling a Yjs update:"
                                         << QString::fromStdString(applied.error().message);
        }
        // Synced once the server's answer has been handled, even one that could not be applied.
        if (syncType.ok() && *syncType == crdt::SYNC_STEP2)
            setStatus(QString::fromLatin1(CODE_SESSION_STATUS_SYNCED));
        return;
    }

    if (*messageType == crdt::MESSAGE_AWARENESS) {
        const auto parsed = crdt::parseFrame(view(frame));
        // A parse failure and an apply failure both end in the same log line; neither closes the
        // socket.
        const crdt::Status applied =
            parsed.ok() ? m_awareness->applyUpdate(parsed->payload, this) : crdt::Status(parsed.error());
        if (!applied.ok())
            qCWarning(lcCodeSession) << "awareness frame dropped:" << QString::fromStdString(applied.error().message);
    }
    // Other message kinds are ignored.
}

void CodeSessionProvider::onClosed(QWebSocket *socket)
{
    if (socket != m_ws)
        return; // this socket was handled already
    // Cleared first because the error and disconnected paths both arrive here, and only the first
    // may act.
    m_ws = nullptr;
    // Deferred, because the socket is still emitting the signal that led here and its close code
    // is read on the next line.
    socket->deleteLater();
    const int code = int(socket->closeCode());
    setConnected(false);
    setStatus(QString::fromLatin1(CODE_SESSION_STATUS_OFFLINE));
    // Remote awareness states are removed with this provider as origin once the connection is
    // lost.
    m_awareness->removeRemoteStates(this);
    // Cancellation and the 4401 and 4403 closes end the stream; any other close schedules one new
    // attempt after 2000 ms.
    if (m_cancelled || code == CODE_SESSION_CLOSE_UNAUTHORIZED || code == CODE_SESSION_CLOSE_FORBIDDEN)
        return;
    m_reconnectTimer.start();
}

void CodeSessionProvider::sendSyncUpdate(const std::vector<uint8_t> &update)
{
    send(crdt::encodeUpdateFrame(update));
}

void CodeSessionProvider::sendAwarenessUpdate(const std::vector<uint64_t> &clientIds)
{
    send(crdt::encodeAwarenessFrame(m_awareness->encodeUpdate(clientIds)));
}

void CodeSessionProvider::send(const std::vector<uint8_t> &frame)
{
    // Frames are dropped, not queued, unless m_connected is set and the current socket reports
    // ConnectedState.
    if (!m_connected || !m_ws || m_ws->state() != QAbstractSocket::ConnectedState)
        return;
    m_ws->sendBinaryMessage(QByteArray(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size())));
}

void CodeSessionProvider::destroy()
{
    // m_destroyed only keeps the destructor from repeating this; m_cancelled makes open() return
    // without building a socket.
    m_destroyed = true;
    m_cancelled = true;
    m_reconnectTimer.stop();
    m_awarenessTimer.stop();
    // While the socket is open this sends the removal, so the others drop this cursor.
    if (m_awareness->localState())
        m_awareness->setLocalState(std::nullopt);

    if (QWebSocket *socket = m_ws.data()) {
        m_ws = nullptr;
        // Removes every connection between the socket and the provider, so its later close neither
        // reaches onClosed() nor schedules a reconnect.
        socket->disconnect(this);
        // The socket may outlive the provider: it finishes its close on its own and then goes.
        socket->setParent(nullptr);
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                         &QObject::deleteLater);
        // Connected: close now and delete on disconnected. Unconnected: nothing more will come, so
        // delete now. Still connecting: close once it connects, or delete on its error.
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->close();
        } else if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        } else {
            QObject::connect(socket, &QWebSocket::connected, socket, [socket] { socket->close(); });
        }
    }
    // setStatus() is not called here, so listeners hear no offline report from destroy().
    m_listeners.clear();
    setConnected(false);
}

void CodeSessionProvider::setStatus(const QString &status)
{
    // Repeated reports of the same status reach no listener and emit nothing.
    if (status == m_status)
        return;
    m_status = status;
    const auto listeners = m_listeners; // a listener may unsubscribe while being called
    for (const auto &[id, listener] : listeners)
        listener(status);
    emit statusChanged(status);
}

void CodeSessionProvider::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    emit connectedChanged(connected);
}

} // namespace vantu::realtime
