/*
 * Runs a tiny HTTP/1.1 server on a loopback port for tests: each accepted socket buffers bytes in
 * readFrom until one whole request has arrived. That request is parsed into an HttpExchange,
 * appended to `received` and passed to `handler`. The resulting HttpAnswer is written at once, or
 * parked in m_held with a guarded socket pointer until releaseHeld() writes it. write() closes the
 * connection after every answer, so each connection carries exactly one request.
 */
#include "HttpFixture.h"

#include <QTcpSocket>

namespace vantu::testing {

HttpFixture::HttpFixture(Handler handler, QObject *parent)
    : QObject(parent)
    , handler(std::move(handler))
{
    // Port 0 lets the system pick a free port; baseUrl() reads the one actually bound.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // Drains every pending connection, since one newConnection signal can stand for several.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                // deleteLater because the socket is still emitting the signal that brought us
                // here.
                socket->deleteLater();
            });
        }
    });
}

QString HttpFixture::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

int HttpFixture::countOf(const QByteArray &method, const QByteArray &path) const
{
    int n = 0;
    for (const HttpExchange &exchange : received)
        n += exchange.method == method && exchange.path() == path;
    return n;
}

void HttpFixture::releaseHeld()
{
    // Takes the list out first, so heldCount() is 0 afterwards and any request held during the
    // release lands in a fresh list.
    const auto held = std::exchange(m_held, {});
    for (const auto &[socket, answer] : held) {
        // The QPointer is null once the client's socket has been deleted after it disconnected;
        // such entries are skipped.
        if (socket)
            write(socket, answer);
    }
}

void HttpFixture::releaseHeld(const HttpAnswer &answer)
{
    const auto held = std::exchange(m_held, {});
    for (const auto &entry : held) {
        if (entry.first)
            write(entry.first, answer);
    }
}

void HttpFixture::readFrom(QTcpSocket *socket)
{
    // Bytes accumulate per socket across readyRead calls until the headers and body are complete.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    HttpExchange exchange;
    // Lines split on '\n'; the trailing '\r' of each is removed by trimmed().
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    exchange.method = requestLine.value(0);
    exchange.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            exchange.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    // No Content-Length means no body. Example: headers ending at 40 with length 5 need 40+4+5 =
    // 49 buffered bytes.
    const qsizetype length = exchange.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    exchange.body = buffer.mid(headerEnd + 4, length);
    m_buffers.remove(socket);
    received.append(exchange);
    // Without a handler the default answer is 200, empty body, application/json.
    const HttpAnswer answer = handler ? handler(exchange) : HttpAnswer{};
    if (answer.hold)
        m_held.append({QPointer<QTcpSocket>(socket), answer});
    else
        write(socket, answer);
    emit requestReceived();
}

void HttpFixture::write(QTcpSocket *socket, const HttpAnswer &answer)
{
    if (answer.drop) {
        socket->abort();
        return;
    }
    // The reason phrase is fixed; clients go by the status number.
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
    for (const auto &[name, value] : answer.headers)
        reply += name + ": " + value + "\r\n";
    // A 204 gets neither content headers nor a body.
    if (answer.status != 204) {
        reply += "Content-Type: " + answer.contentType +
                 "\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    }
    reply += "Connection: close\r\n\r\n";
    if (answer.status != 204)
        reply += answer.body;
    socket->write(reply);
    socket->disconnectFromHost();
}

} // namespace vantu::testing
