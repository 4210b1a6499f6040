/*
 * Runs one localhost HTTP server per sign-in attempt, keyed in m_servers by the port the system
 * assigned, so several attempts can wait at once and each can be cancelled on its own. Each
 * accepted socket keeps the bytes it has sent in its "head" property until readLoopbackRequest
 * calls the head complete, gets exactly one reply, and is then closed. A redirect is reported
 * through urlReceived only the first time per port, which m_delivered records. cancel forgets both
 * the server and that record.
 */
#include "session/LoopbackListener.h"

#include "session/DesktopSignIn.h"
#include "session/LoopbackRequest.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace vantu::session {

namespace {
// A connection still open after 10 s is aborted, so a client that never completes its request does
// not hold a socket.
constexpr int SOCKET_TIMEOUT_MS = 10000;

const QByteArray PAGE = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Vantu Chat</title></head>"
                        "<body style=\"font-family:sans-serif;text-align:center;margin-top:20vh\">"
                        "<p>Please return to the app.</p></body></html>";
const QByteArray NOT_FOUND_PAGE = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Not found</title></head>"
                                  "<body></body></html>";
} // namespace

LoopbackListener::LoopbackListener(QObject *parent)
    : QObject(parent)
    , m_redirectPath(DESKTOP_REDIRECT_PATH)
{
}

LoopbackListener::~LoopbackListener()
{
    for (QTcpServer *server : std::as_const(m_servers))
        server->close();
}

int LoopbackListener::start(QString *error)
{
    auto *server = new QTcpServer(this);
    // Port 0 lets the system pick a free port; on failure the server is deleted and 0 returned,
    // and m_servers is left unchanged.
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        if (error)
            *error = server->errorString();
        delete server;
        return 0;
    }
    const int port = server->serverPort();
    m_servers.insert(port, server);
    // The lambda carries the port, so accept looks the server up again and does nothing once
    // cancel has removed it.
    connect(server, &QTcpServer::newConnection, this, [this, port] { accept(port); });
    return port;
}

void LoopbackListener::cancel(int port)
{
    if (QTcpServer *server = m_servers.take(port)) {
        server->close();
        server->deleteLater();
    }
    m_delivered.remove(port);
}

void LoopbackListener::accept(int port)
{
    QTcpServer *server = m_servers.value(port);
    if (!server)
        return;
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(SOCKET_TIMEOUT_MS, socket, [guard] {
            if (guard)
                guard->abort();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, port] {
            // Bytes that arrive after the reply has been written are ignored.
            if (socket->property("answered").toBool())
                return;
            const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
            const LoopbackRequest request = readLoopbackRequest(head, m_redirectPath);
            if (!request.complete) {
                socket->setProperty("head", head);
                return;
            }
            socket->setProperty("answered", true);
            const bool isRedirect = request.isRedirect;
            const QByteArray status = isRedirect ? "200 OK" : "404 Not Found";
            const QByteArray body = isRedirect ? PAGE : NOT_FOUND_PAGE;
            socket->write("HTTP/1.1 " + status +
                          "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                          "Content-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
            if (isRedirect && !m_delivered.value(port)) {
                m_delivered.insert(port, true);
                emit urlReceived(port,
                                 QStringLiteral("http://127.0.0.1:%1").arg(port) + QString::fromLatin1(request.target));
            }
        });
    }
}

} // namespace vantu::session
