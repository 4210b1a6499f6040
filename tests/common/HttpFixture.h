#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace vantu::testing {

// One request as the fixture received it.
struct HttpExchange
{
    QByteArray method;
    QByteArray target;                     // path with query
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
};

// What the fixture does with a request: answer it, hold it back until releaseHeld(), or drop the
// connection (the client sees a network failure).
struct HttpAnswer
{
    int status = 200;
    QByteArray body;
    bool hold = false;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray contentType = "application/json";
    bool drop = false;

    static HttpAnswer reply(int status, QByteArray body = {}) { return {status, std::move(body)}; }
    static HttpAnswer held() { return {200, {}, true}; }
    static HttpAnswer dropped()
    {
        HttpAnswer answer;
        answer.drop = true;
        return answer;
    }
};

// A scripted HTTP/1.1 server on 127.0.0.1 for unit tests: it records every request and answers
// through `handler` (200 with an empty body when there is none). One request per connection.
class HttpFixture : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpAnswer(const HttpExchange &)>;

    explicit HttpFixture(Handler handler = {}, QObject *parent = nullptr);

    Handler handler;
    QList<HttpExchange> received;

    QString baseUrl() const;
    int heldCount() const { return int(m_held.size()); }
    int countOf(const QByteArray &method, const QByteArray &path) const;

    // Answers every held request with the answer it was held with.
    void releaseHeld();
    // Answers every held request with `answer` instead.
    void releaseHeld(const HttpAnswer &answer);

signals:
    void requestReceived();

private:
    void readFrom(QTcpSocket *socket);
    static void write(QTcpSocket *socket, const HttpAnswer &answer);

    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<std::pair<QPointer<QTcpSocket>, HttpAnswer>> m_held;
    // Last, so it goes first: its open sockets still report their disconnection to the members above.
    QTcpServer m_server;
};

} // namespace vantu::testing
