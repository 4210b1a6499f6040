/*
 * Accepts HTTP requests on a loopback port that the system picks, and parses each one from a
 * buffer kept per socket. Each parsed request is appended to received, and handler is asked for an
 * answer. The answer is either written at once or parked with its socket until releaseHeld. Tests
 * set handler and read received, countOf and heldCount. requestReceived fires after each parsed
 * request, once its answer has been written or parked.
 */
#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for the request-layer and cache tests: it records every
// request and answers through a handler; answers can be held back and released together.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

struct HttpExchange
{
    QByteArray method;
    QByteArray target;                     // path with query
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    // Cuts the query off the target, so "/a?b=1" gives "/a"; a target with no '?' is returned
    // whole.
    QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
};

struct HttpAnswer
{
    int status = 200;
    QByteArray body;
    bool hold = false; // kept until releaseHeld()
    QByteArray contentType = "application/json";
};

class HttpFixture : public QObject
{
    Q_OBJECT
public:
    // The default answer is a 200 with an empty body typed as JSON.
    std::function<HttpAnswer(const HttpExchange &)> handler = [](const HttpExchange &) {
        return HttpAnswer{};
    };
    QList<HttpExchange> received;

    HttpFixture()
    {
        // Port 0 lets the system choose a free port, which baseUrl reads back through serverPort.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int heldCount() const { return int(m_held.size()); }
    int countOf(const QByteArray &method, const QByteArray &path) const
    {
        int n = 0;
        for (const HttpExchange &exchange : received)
            n += exchange.method == method && exchange.path() == path;
        return n;
    }

    void releaseHeld()
    {
        // The list is swapped out before writing, so it is empty afterwards; sockets destroyed in
        // the meantime read as null through QPointer and are skipped.
        const auto held = std::exchange(m_held, {});
        for (const auto &[socket, answer] : held)
            if (socket)
                write(socket, answer);
    }

signals:
    void requestReceived();

private:
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // Loops so that several requests arriving in one read are each handled. It returns when
        // the buffer lacks a complete header block or the whole body, keeping those bytes for the
        // next readyRead.
        for (;;) {
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            HttpExchange exchange;
            const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            exchange.method = requestLine.value(0);
            exchange.target = requestLine.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                if (colon > 0)
                    exchange.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                            lines.at(i).mid(colon + 1).trimmed());
            }
            // Without a content-length header the body is taken as empty. For example, headerEnd
            // 40 and length 10 need 54 bytes in the buffer.
            const qsizetype length = exchange.headers.value("content-length", "0").toLongLong();
            if (buffer.size() < headerEnd + 4 + length)
                return;
            exchange.body = buffer.mid(headerEnd + 4, length);
            // Only this request's bytes are dropped, so a following request already in the buffer
            // is kept for the next pass.
            buffer.remove(0, headerEnd + 4 + length);
            received.append(exchange);
            const HttpAnswer answer = handler(exchange);
            if (answer.hold)
                m_held.append({QPointer<QTcpSocket>(socket), answer});
            else
                write(socket, answer);
            emit requestReceived();
        }
    }

    static void write(QTcpSocket *socket, const HttpAnswer &answer)
    {
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
        // A 204 answer gets no type or length headers and no body.
        if (answer.status != 204)
            reply += "Content-Type: " + answer.contentType +
                     "\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        reply += "Connection: keep-alive\r\n\r\n";
        if (answer.status != 204)
            reply += answer.body;
        socket->write(reply);
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<std::pair<QPointer<QTcpSocket>, HttpAnswer>> m_held;
};
