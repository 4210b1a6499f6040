/*
 * Shared steps for WebSocket endpoints. admitSocket ties a new socket's lifetime to its owner and
 * checks the access token in its address. refuseSocket and closeAdmittedSocket end sockets with
 * close codes and reasons, and discardSockets tears sockets down at shutdown.
 */
#include "SocketAdmission.h"

#include "AuthService.h"
#include "FaultSwitches.h"

#include <QWebSocket>

namespace vantu::server {

void refuseSocket(QWebSocket *socket, int code, const QString &reason)
{
    QMetaObject::invokeMethod(
        socket, [socket, code, reason] { socket->close(QWebSocketProtocol::CloseCode(code), reason); },
        Qt::QueuedConnection);
}

AccessGrant admitSocket(QWebSocket *socket, QObject *owner, AuthService &auth, FaultSwitches *faults,
                        const QUrlQuery &query, const std::function<void(QWebSocket *)> &forget)
{
    socket->setParent(owner);
    // Connected with owner as context, so discardSockets can cut this link before it deletes the
    // socket.
    QObject::connect(socket, &QWebSocket::disconnected, owner, [socket, forget] {
        forget(socket);
        socket->deleteLater();
    });
    if (faults && faults->refuseSockets()) {
        refuseSocket(socket, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Refused for testing"));
        return {};
    }
    // The token is read fully decoded from the query. An invalid grant is still returned to the
    // caller, with the close already queued.
    AccessGrant grant = auth.grant(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded));
    if (!grant.isValid())
        refuseSocket(socket, CLOSE_UNAUTHORIZED, QStringLiteral("Unauthorized"));
    return grant;
}

void closeAdmittedSocket(QWebSocket *socket, int code)
{
    socket->close(QWebSocketProtocol::CloseCode(code),
                  code == CLOSE_UNAUTHORIZED ? QStringLiteral("Signed out") : QStringLiteral("Forbidden"));
}

void discardSockets(const QList<QWebSocket *> &sockets, QObject *owner)
{
    for (QWebSocket *socket : sockets) {
        // Dropping the owner's connections first keeps abort from running forget and deleteLater
        // on a socket deleted on the next line.
        socket->disconnect(owner);
        socket->abort();
        delete socket;
    }
}

} // namespace vantu::server
