#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QTcpServer;

namespace vantu::session {

// Receives the browser's redirect at the end of a browser sign-in: an HTTP listener on
// 127.0.0.1 at a port the system picks. Each listener reports the first GET of the redirect path,
// with its query, once and answers it with a fixed page that echoes nothing and loads nothing;
// every other request gets a 404 and is not reported.
class LoopbackListener : public QObject
{
    Q_OBJECT
public:
    explicit LoopbackListener(QObject *parent = nullptr);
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

    QByteArray m_redirectPath;
    QHash<int, QTcpServer *> m_servers;
    QHash<int, bool> m_delivered;
};

} // namespace vantu::session
