#pragma once

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vantu::api {
class Query;
}
namespace vantu::config {
class DesktopServices;
}
namespace vantu::data {
class ClientCore;
}
namespace vantu::realtime {
class ChatSocketProvider;
class OutboxRunnerAcknowledger;
class QueryCacheRealtimeQueries;
} // namespace vantu::realtime
namespace vantu::config {
class Router;
}

namespace vantu::ui {

// What the workspace layout runs: the organisation list (from the cache database when offline),
// the cache owner check followed by hydration of the channel list, the choice of the effective
// organisation, the organisation's chat socket (which flushes the outbox whenever it connects),
// and the taskbar unread badge. `state` tells the view what to draw: "loading",
// "offline" (no list and the request failed), "onboarding" (no organisations) or "ready".
class WorkspaceController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *core READ core WRITE setCore NOTIFY coreChanged)
    Q_PROPERTY(QObject *desktop READ desktop WRITE setDesktop NOTIFY coreChanged)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString orgId READ orgId NOTIFY stateChanged)
    Q_PROPERTY(QJsonValue organizations READ organizations NOTIFY stateChanged)
    Q_PROPERTY(QJsonValue activeOrganization READ activeOrganization NOTIFY stateChanged)
    Q_PROPERTY(int unreadTotal READ unreadTotal NOTIFY unreadTotalChanged)
    Q_PROPERTY(QObject *router READ router WRITE setRouter NOTIFY coreChanged)
    // The organisation's chat socket while the workspace is shown; null otherwise.
    Q_PROPERTY(QObject *chatSocket READ chatSocket NOTIFY chatSocketChanged)
public:
    explicit WorkspaceController(QObject *parent = nullptr);
    ~WorkspaceController() override;

    QObject *core() const;
    void setCore(QObject *core);
    QObject *desktop() const;
    void setDesktop(QObject *desktop);

    QString state() const { return m_state; }
    QString orgId() const { return m_orgId; }
    QJsonValue organizations() const;
    QJsonValue activeOrganization() const;
    int unreadTotal() const { return m_unreadTotal; }
    QObject *router() const;
    void setRouter(QObject *router);
    QObject *chatSocket() const;

    // Unread messages over the channels that are not muted (a missing count is 0).
    static int unreadTotalOf(const QJsonValue &channels);

signals:
    void coreChanged();
    void stateChanged();
    void unreadTotalChanged();
    void chatSocketChanged();

private:
    void rebuild();
    void evaluateOrganizations();
    void prepareCache();
    void evaluateBadge();
    void setBadge(int total);
    void updateChatSocket();

    QPointer<data::ClientCore> m_core;
    QPointer<config::DesktopServices> m_desktop;
    QPointer<config::Router> m_router;
    std::unique_ptr<api::Query> m_organizations;
    std::unique_ptr<api::Query> m_channels;
    std::unique_ptr<realtime::QueryCacheRealtimeQueries> m_realtimeQueries;
    std::unique_ptr<realtime::OutboxRunnerAcknowledger> m_acknowledger;
    std::unique_ptr<realtime::ChatSocketProvider> m_chatSocket;
    QString m_state = QStringLiteral("loading");
    QString m_orgId;
    QString m_preparedFor; // "user/org" whose owner check and hydration have been started
    int m_unreadTotal = 0;
    int m_badgeLast = -1;
};

} // namespace vantu::ui
