#pragma once

#include "PathPattern.h"

#include <QHash>
#include <QObject>
#include <QUrlQuery>
#include <functional>
#include <vector>

class QAbstractHttpServer;
class QWebSocket;

namespace vantu::server {

// The one place where WebSocket paths are registered. The HTTP front end asks it whether an
// upgrade request's path belongs to a socket endpoint; accepted sockets are then handed to
// the endpoint whose pattern matches. Each endpoint takes ownership of the socket it gets.
class SocketGateway : public QObject
{
    Q_OBJECT
public:
    using Endpoint =
        std::function<void(QWebSocket *socket, const QHash<QString, QString> &params, const QUrlQuery &query)>;

    explicit SocketGateway(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    void add(const QString &pattern, Endpoint endpoint);
    bool accepts(const QString &encodedPath) const;
    void attach(QAbstractHttpServer *server);

private:
    void takePending(QAbstractHttpServer *server);

    struct Entry
    {
        PathPattern pattern;
        Endpoint endpoint;
    };
    std::vector<Entry> m_entries;
};

} // namespace vantu::server
