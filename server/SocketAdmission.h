#pragma once

#include "AuthService.h"

#include <QList>
#include <QString>
#include <QUrlQuery>
#include <functional>

class QObject;
class QWebSocket;

namespace vantu::server {

class FaultSwitches;

inline constexpr int CLOSE_UNAUTHORIZED = 4401;
inline constexpr int CLOSE_FORBIDDEN = 4403;

// Closes a socket on the next turn of the event loop: the HTTP server is still handing the
// connection over while an endpoint runs.
void refuseSocket(QWebSocket *socket, int code, const QString &reason);

// The first steps every socket endpoint takes: the socket becomes a child of `owner`, `forget`
// runs when it disconnects (the socket is deleted afterwards), the refusal test switch and the
// token in the address are checked. Returns the token's grant, or an invalid one once a refusal is on
// its way (4401 for a missing or bad token). The grant is kept to check the socket again later.
AccessGrant admitSocket(QWebSocket *socket, QObject *owner, AuthService &auth, FaultSwitches *faults,
                        const QUrlQuery &query, const std::function<void(QWebSocket *)> &forget);

// Ends an admitted socket whose standing is gone: CLOSE_UNAUTHORIZED once its sign-in session
// ended, CLOSE_FORBIDDEN once its user may no longer see what it carries.
void closeAdmittedSocket(QWebSocket *socket, int code);

// Ends sockets at shutdown without running their endpoint's disconnect handling.
void discardSockets(const QList<QWebSocket *> &sockets, QObject *owner);

} // namespace vantu::server
