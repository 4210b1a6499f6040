/*
 * Each accepted connection gets its own byte buffer in m_buffers, filled on every readyRead until
 * the headers and the body named by Content-Length have both arrived. The finished request is
 * appended to `received` and passed to `handler`, and the answer is written at once or the socket
 * is parked in m_held until releaseHeld. Every reply closes the connection, so each connection
 * carries one request. There is no factory for Hold, so a handler returns it by building the
 * struct with Kind::Hold.
 */
#pragma once

// A minimal HTTP/1.1 server on 127.0.0.1 whose answers the test scripts per request: a status
// with a JSON body, a dropped connection (the client sees a network failure), or an answer held
// back until released.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

struct ScriptedRequest
{
    QByteArray method;
    QByteArray path;
    QByteArray body;
};

struct ScriptedAnswer
{
    enum class Kind { Reply, Drop, Hold };
    Kind kind = Kind::Reply;
    int status = 200;
    QByteArray body;

    static ScriptedAnswer reply(int status, QByteArray body) { return {Kind::Reply, status, std::move(body)}; }
    static ScriptedAnswer drop() { return {Kind::Drop, 0, {}}; }
};

class ScriptedHttpServer : public QObject
{
    Q_OBJECT
public:
    std::function<ScriptedAnswer(const ScriptedRequest &)> handler;
    QList<ScriptedRequest> received;

    ScriptedHttpServer()
    {
        // Port 0 lets the system pick a free port, which baseUrl reads back through serverPort.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // readyRead can fire several times for one request, so readFrom only acts once the
                // buffered bytes make up a whole request.
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
                // The socket deletes itself after the peer disconnects, which is why m_held keeps
                // QPointers that turn null and are then skipped.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Answers every held request with `answer`.
    void releaseHeld(const ScriptedAnswer &answer)
    {
        // The list is emptied before writing, so each held request is answered once and requests
        // held after this call wait for the next release.
        const auto held = std::exchange(m_held, {});
        for (const QPointer<QTcpSocket> &socket : held)
            if (socket)
                write(socket, answer);
    }
    qsizetype heldCount() const { return m_held.size(); }

signals:
    void requestReceived();

private:
    void readFrom(QTcpSocket *socket)
    {
        // operator[] creates an empty buffer the first time a socket is read.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        qsizetype length = 0;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        for (const QByteArray &line : lines) {
            // The match ignores case, and mid(15) skips the 15 characters of "content-length:";
            // without the header the body length stays 0.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // For example, with headerEnd at 40 and Content-Length 5, the request is complete only
        // once the buffer holds 49 bytes.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        // In "POST /api/v1/x HTTP/1.1", value(0) is the method and value(1) the path; value gives
        // an empty array when a part is missing.
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        ScriptedRequest request{requestLine.value(0), requestLine.value(1), buffer.mid(headerEnd + 4, length)};
        // The buffer is dropped with the request, including any bytes past the body.
        m_buffers.remove(socket);
        received.append(request);
        // Without a handler every request gets a 404 with an empty JSON object.
        const ScriptedAnswer answer = handler ? handler(request) : ScriptedAnswer::reply(404, "{}");
        if (answer.kind == ScriptedAnswer::Kind::Hold)
            m_held.append(QPointer<QTcpSocket>(socket));
        else
            write(socket, answer);
        // Emitted after the request is recorded and answered or held, so listeners already find it
        // in `received`.
        emit requestReceived();
    }

    static void write(QTcpSocket *socket, const ScriptedAnswer &answer)
    {
        if (answer.kind == ScriptedAnswer::Kind::Drop) {
            // abort resets the connection without sending anything, so the client sees a network
            // error rather than an HTTP status.
            socket->abort();
            return;
        }
        QByteArray reply =
            "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: application/json\r\n" +
            "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
        socket->write(reply);
        // disconnectFromHost waits until the written reply is flushed before closing, which
        // matches the Connection: close header.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_held;
};
