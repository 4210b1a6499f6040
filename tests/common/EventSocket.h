#pragma once

#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <QWebSocket>
#include <functional>

namespace vantu::testing {

// A chat socket for tests: keeps every received frame and waits for the one a test expects.
class EventSocket : public QObject
{
    Q_OBJECT
public:
    explicit EventSocket(QObject *parent = nullptr);

    // True once the socket is open; false when the server closed or refused it.
    bool open(const QUrl &url);
    // Waits until the socket closes; returns the close code.
    int waitForClose();
    void send(const QJsonObject &frame);
    void close() { m_socket.close(); }

    // The first frame (from the first unread one on) that matches; an empty object if none
    // arrives in time. Frames before it are passed over.
    QJsonObject waitFor(const std::function<bool(const QJsonObject &)> &matches);
    QJsonObject waitForType(const QString &type);
    // Every frame received so far.
    const QList<QJsonObject> &frames() const { return m_frames; }

private:
    QWebSocket m_socket;
    QList<QJsonObject> m_frames;
    qsizetype m_next = 0;
};

} // namespace vantu::testing
