/*
 * Wraps a QWebSocket for tests. The constructor hooks the text signal so that every frame is
 * parsed and stored, `open` and `waitForClose` block on the connection signals, and `waitFor`
 * reads stored frames from the cursor `m_next`, waiting for new ones when it runs out. Each frame
 * is inspected once, since the cursor also moves past frames that do not match.
 */
#include "EventSocket.h"

#include <QJsonDocument>
#include <QSignalSpy>

namespace vantu::testing {

namespace {
constexpr int EVENT_WAIT_MS = 15000;
}

EventSocket::EventSocket(QObject *parent)
    : QObject(parent)
{
    // Text that is not a JSON object is stored as an empty object, so frame indexes still line up
    // with the messages received.
    connect(&m_socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &text) { m_frames.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
}

bool EventSocket::open(const QUrl &url)
{
    QSignalSpy connected(&m_socket, &QWebSocket::connected);
    QSignalSpy disconnected(&m_socket, &QWebSocket::disconnected);
    m_socket.open(url);
    // Stops on connect, on disconnect or on a 15 s timeout; the state check also rejects a socket
    // that connected and then dropped.
    while (connected.isEmpty() && disconnected.isEmpty()) {
        if (!connected.wait(EVENT_WAIT_MS))
            break;
    }
    return !connected.isEmpty() && m_socket.state() == QAbstractSocket::ConnectedState;
}

int EventSocket::waitForClose()
{
    // An already closed socket would never emit `disconnected` again, so the wait is skipped for
    // it.
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        QSignalSpy disconnected(&m_socket, &QWebSocket::disconnected);
        disconnected.wait(EVENT_WAIT_MS);
    }
    return int(m_socket.closeCode());
}

void EventSocket::send(const QJsonObject &frame)
{
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

QJsonObject EventSocket::waitFor(const std::function<bool(const QJsonObject &)> &matches)
{
    while (true) {
        while (m_next < m_frames.size()) {
            const QJsonObject frame = m_frames.at(m_next++);
            if (matches(frame))
                return frame;
        }
        QSignalSpy received(&m_socket, &QWebSocket::textMessageReceived);
        // Each wait gives up after 15 s without any new frame, but restarts whenever any frame
        // arrives, so the total wait can be longer.
        if (!received.wait(EVENT_WAIT_MS))
            return {};
    }
}

QJsonObject EventSocket::waitForType(const QString &type)
{
    return waitFor(
        [&type](const QJsonObject &frame) { return frame.value(QStringLiteral("type")).toString() == type; });
}

} // namespace vantu::testing
