#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QTcpServer;

namespace vantu::session {

// Receives the browser's redirect at the end of a browser sign-in: an HTTP listener on
// 127.0.0.1 at a port the system picks. Each listener reports the first request's path and query
// once and answers every request with a fixed page that echoes nothing and loads nothing.
class LoopbackListener : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~LoopbackListener() override;

    // The new listener's port, or 0 with `error` set.
    int start(QString *error = nullptr);
    void cancel(int port);
    bool isListening(int port) const { return m_servers.contains(port); }

signals:
    // `url` is "http://127.0.0.1:PORT" + the request's path and query.
    void urlReceived(int port, const QString &url);

private:
    void accept(int port);

    QHash<int, QTcpServer *> m_servers;
    QHash<int, bool> m_delivered;
};

} // namespace vantu::session
