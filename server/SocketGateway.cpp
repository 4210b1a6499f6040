/*
 * Keeps an ordered list of path patterns with their endpoints and routes upgraded WebSocket
 * connections to them. add fills the list, accepts lets the HTTP side check a path before
 * upgrading, and attach hooks a server's new-connection signal so takePending drains its queue.
 * The first matching entry in registration order wins, both for accepts and for dispatch.
 */
#include "SocketGateway.h"

#include <QAbstractHttpServer>
#include <QLoggingCategory>
#include <QWebSocket>

Q_LOGGING_CATEGORY(lcGateway, "vantu.server.sockets")

namespace vantu::server {

void SocketGateway::add(const QString &pattern, Endpoint endpoint)
{
    m_entries.push_back(Entry{PathPattern(pattern), std::move(endpoint)});
}

bool SocketGateway::accepts(const QString &encodedPath) const
{
    const QStringList segments = PathPattern::splitPath(encodedPath);
    for (const Entry &entry : m_entries) {
        // Passing nullptr skips capturing parameters, since only a yes or no is needed here.
        if (entry.pattern.match(segments, nullptr))
            return true;
    }
    return false;
}

void SocketGateway::attach(QAbstractHttpServer *server)
{
    // The server is captured so one gateway can be attached to several servers, each drained on
    // its own signal.
    connect(server, &QAbstractHttpServer::newWebSocketConnection, this, [this, server] { takePending(server); });
}

void SocketGateway::takePending(QAbstractHttpServer *server)
{
    // Loops until the queue is empty, so every socket queued by the time of this call is handled.
    while (server->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = server->nextPendingWebSocketConnection();
        if (!socket)
            continue;
        const QUrl url = socket->requestUrl();
        const QStringList segments = PathPattern::splitPath(url.path(QUrl::FullyEncoded));
        bool handled = false;
        for (const Entry &entry : m_entries) {
            QHash<QString, QString> params;
            if (entry.pattern.match(segments, &params)) {
                // release hands ownership to the endpoint; params is fresh per entry, so values
                // from a failed match never leak into the next one.
                entry.endpoint(socket.release(), params, QUrlQuery(url));
                handled = true;
                break;
            }
        }
        if (!handled) {
            qCInfo(lcGateway) << "socket for an unknown path closed:" << url.path();
            QWebSocket *orphan = socket.release();
            // An unmatched socket is closed with CloseCodePolicyViolated through the event loop,
            // and deleteLater then frees it since no owner holds it any more.
            QMetaObject::invokeMethod(
                orphan,
                [orphan] {
                    orphan->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Unknown path"));
                    orphan->deleteLater();
                },
                Qt::QueuedConnection);
        }
    }
}

} // namespace vantu::server
