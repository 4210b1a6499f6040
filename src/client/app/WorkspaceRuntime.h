#pragma once

#include "realtime/ChatSocketProvider.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace vantu::api {
class NetworkStatus;
class Query;
class QueryCache;
} // namespace vantu::api
namespace vantu::config {
class DesktopServices;
class Router;
class SettingsSlice;
} // namespace vantu::config
namespace vantu::data {
class CacheDatabase;
class CacheHydration;
class OutboxRunner;
class WorkspaceSlice;
} // namespace vantu::data
namespace vantu::realtime {
class MessageNotifications;
class OutboxRunnerAcknowledger;
class PresenceSlice;
class QueryCacheRealtimeQueries;
} // namespace vantu::realtime

namespace vantu::app {

// The workspace of the signed-in user while the workspace layout is shown: the organisation list
// (answered from the cache database offline), hydration of the channel list once the session's
// cache owner is confirmed, the effective organisation, the organisation's chat socket (which
// flushes the outbox whenever it connects) and the channel a plain "/chat" opens. Views bind to
// its properties; nothing here knows QML.
class WorkspaceRuntime : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString orgId READ orgId NOTIFY orgIdChanged)
    Q_PROPERTY(QVariantList organizations READ organizationList NOTIFY organizationsChanged)
    Q_PROPERTY(QVariantMap activeOrganization READ activeOrganizationMap NOTIFY activeOrganizationChanged)
    Q_PROPERTY(bool channelsLoaded READ channelsLoaded NOTIFY channelsLoadedChanged)
    Q_PROPERTY(QString homeChannelId READ homeChannelId NOTIFY homeChannelIdChanged)
    Q_PROPERTY(vantu::realtime::ChatSocketProvider *chatSocket READ chatSocket NOTIFY chatSocketChanged)
public:
    enum class State {
        Inactive,        // the workspace layout is not shown
        Loading,         // the organisation list is loading
        Offline,         // no organisation list and the request failed
        NoOrganizations, // the user belongs to none: onboarding
        Ready,           // an effective organisation is chosen
    };
    Q_ENUM(State)

    struct Parts
    {
        QString userId;
        api::QueryCache &cache;
        data::CacheHydration &hydration;
        data::CacheDatabase &database;
        data::OutboxRunner &outbox;
        realtime::PresenceSlice &presence;
        data::WorkspaceSlice &workspace;
        std::function<QString()> accessToken;
        QString wsBaseUrl;
        api::NetworkStatus *network = nullptr;
        config::Router *router = nullptr;
        config::DesktopServices *desktop = nullptr;
    };

    explicit WorkspaceRuntime(const Parts &parts, QObject *parent = nullptr);
    // Closes the socket.
    ~WorkspaceRuntime() override;

    // The router whose channel route the chat socket follows, and the window services its
    // new-message notifications use.
    void setRouter(config::Router *router);
    void setDesktop(config::DesktopServices *desktop);
    // The preferences the chat socket's new-message notifications follow (defaults while unset).
    void setNotificationSettings(config::SettingsSlice *settings);

    // Shown or not; only a shown workspace asks the server anything.
    void setActive(bool active);
    bool isActive() const { return m_state != State::Inactive; }
    // The session's cache owner check has succeeded: hydration may read the cache database.
    void cacheOwnerConfirmed();

    State state() const { return m_state; }
    QString orgId() const { return m_orgId; }
    QJsonArray organizations() const { return m_organizationList; }
    QJsonObject activeOrganization() const { return m_activeOrganization; }
    QVariantList organizationList() const { return m_organizationList.toVariantList(); }
    QVariantMap activeOrganizationMap() const { return m_activeOrganization.toVariantMap(); }
    bool channelsLoaded() const { return m_channelsLoaded; }
    QString homeChannelId() const { return m_homeChannelId; }
    // The effective organisation's channel list as last answered; null while none is shown.
    QJsonValue channels() const { return m_channelList; }
    realtime::ChatSocketProvider *chatSocket() const { return m_chatSocket.get(); }

    // The offline notice's "Try again": asks for the organisation list again.
    Q_INVOKABLE void retry();
    // An organisation the user has just created joins the cached list at once, before the list is
    // fetched again; anything but a record is ignored.
    Q_INVOKABLE void addCreatedOrganization(const QJsonValue &organization);

    // The channel with the latest activity (last_message_at, else created_at); empty for none.
    static QString homeChannelOf(const QJsonValue &channels);

signals:
    void stateChanged();
    void orgIdChanged();
    void organizationsChanged();
    void activeOrganizationChanged();
    void channelsLoadedChanged();
    void homeChannelIdChanged();
    void channelsChanged();
    void chatSocketChanged();
    // The server refused the session on a workspace request after the token refresh had failed:
    // nothing more can be asked with these tokens, so the device signs out.
    void sessionRefused();

private:
    void checkRefusal(const api::Query *query);
    void evaluateOrganizations();
    void hydrate();
    void evaluateChannels();
    void updateChatSocket();
    void installMessageNotifier();
    void setState(State state);

    QString m_userId;
    api::QueryCache &m_cache;
    data::CacheHydration &m_hydration;
    data::CacheDatabase &m_database;
    data::OutboxRunner &m_outbox;
    realtime::PresenceSlice &m_presence;
    data::WorkspaceSlice &m_workspace;
    std::function<QString()> m_accessToken;
    QString m_wsBaseUrl;
    QPointer<api::NetworkStatus> m_network;
    QPointer<config::Router> m_router;
    QPointer<config::DesktopServices> m_desktop;
    QPointer<config::SettingsSlice> m_settings;

    bool m_ownerConfirmed = false;
    bool m_sessionRefused = false;
    QString m_hydratedOrgId;

    State m_state = State::Inactive;
    QString m_orgId;
    QJsonArray m_organizationList;
    QJsonObject m_activeOrganization;
    bool m_channelsLoaded = false;
    QString m_homeChannelId;
    QJsonValue m_channelList;

    std::unique_ptr<api::Query> m_organizations;
    std::unique_ptr<api::Query> m_channels;
    std::unique_ptr<realtime::QueryCacheRealtimeQueries> m_realtimeQueries;
    std::unique_ptr<realtime::OutboxRunnerAcknowledger> m_acknowledger;
    // Outlives the socket that calls it.
    std::unique_ptr<realtime::MessageNotifications> m_notifications;
    std::unique_ptr<realtime::ChatSocketProvider> m_chatSocket;
};

} // namespace vantu::app
