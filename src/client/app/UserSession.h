#pragma once

#include "app/AttachmentDownloads.h"
#include "app/TaskbarBadge.h"
#include "app/WorkspaceRuntime.h"
#include "config/Config.h"
#include "data/DraftStore.h"
#include "data/LocalSearch.h"
#include "realtime/PresenceSlice.h"

#include <QImage>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace vantu::api {
class NetworkStatus;
class QueryCache;
class RequestLayer;
} // namespace vantu::api
namespace vantu::config {
class ActionBus;
class DesktopServices;
class Router;
} // namespace vantu::config
namespace vantu::data {
class CacheDatabase;
class CacheHydration;
class CacheWriteBack;
class OfflineReaders;
class OutboxRunner;
class OutboxSlice;
class QueryCacheBridge;
class WorkspaceSlice;
} // namespace vantu::data
namespace vantu::session {
class TokenStore;
}

namespace vantu::app {

class OwnerCheckedFallback;

// Everything one signed-in user's work needs: the query cache with its subscriptions, the cache
// database with its write-back, offline readers and hydration, the outbox, presence, the
// workspace runtime and the taskbar badge it feeds. Created when a user is signed in with a known
// id, destroyed at sign-out or when another user signs in: requests, socket frames and database
// results still on their way die with it, so nothing of this user's can reach the next user's
// state or database.
//
// Nothing reads the cache database for this user (offline answers, hydration, the outbox) before
// the owner check has confirmed it holds this user's data or has wiped another's; an offline
// answer asked for meanwhile waits for the check. A check that fails is tried again later.
class UserSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString userId READ userId CONSTANT)
    Q_PROPERTY(bool cacheOwnerConfirmed READ cacheOwnerConfirmed NOTIFY cacheOwnerConfirmedChanged)
    Q_PROPERTY(vantu::app::WorkspaceRuntime *workspace READ workspacePointer CONSTANT)
    Q_PROPERTY(vantu::realtime::PresenceSlice *presence READ presencePointer CONSTANT)
    Q_PROPERTY(vantu::data::DraftStore *drafts READ draftsPointer CONSTANT)
    Q_PROPERTY(vantu::data::LocalSearch *localSearch READ localSearchPointer CONSTANT)
    Q_PROPERTY(vantu::app::AttachmentDownloads *downloads READ downloadsPointer CONSTANT)
public:
    static constexpr int CACHE_OWNER_RETRY_FIRST_MS = 2000;
    static constexpr int CACHE_OWNER_RETRY_MAX_MS = 60000;

    using BadgeImage = TaskbarBadge::BadgeImage;

    // What the session borrows from the program; all of it outlives the session.
    struct Services
    {
        config::ClientConfig config;
        config::ActionBus &bus;
        api::RequestLayer &requests;
        api::NetworkStatus &network;
        session::TokenStore &tokens;
        data::WorkspaceSlice &workspace;
        QString cacheDatabaseFile; // empty: the per-user default
        config::DesktopServices *desktop = nullptr;
        BadgeImage badgeImage;
        config::Router *router = nullptr;
    };

    UserSession(const QString &userId, const Services &services, QObject *parent = nullptr);
    ~UserSession() override;

    QString userId() const { return m_userId; }
    bool cacheOwnerConfirmed() const { return m_cacheOwnerConfirmed; }

    api::QueryCache &queryCache() { return *m_queryCache; }
    data::CacheDatabase &cacheDatabase() { return *m_database; }
    data::CacheHydration &hydration() { return *m_hydration; }
    data::OutboxSlice &outboxSlice() { return *m_outboxSlice; }
    data::OutboxRunner &outbox() { return *m_outbox; }
    realtime::PresenceSlice &presence() { return *m_presence; }
    realtime::PresenceSlice *presencePointer() const { return m_presence.get(); }
    WorkspaceRuntime &workspace() { return *m_workspace; }
    WorkspaceRuntime *workspacePointer() const { return m_workspace.get(); }
    TaskbarBadge &taskbarBadge() { return *m_taskbarBadge; }
    data::DraftStore &drafts() { return *m_drafts; }
    data::DraftStore *draftsPointer() const { return m_drafts.get(); }
    data::LocalSearch &localSearch() { return *m_localSearch; }
    data::LocalSearch *localSearchPointer() const { return m_localSearch.get(); }
    AttachmentDownloads &downloads() { return *m_downloads; }
    AttachmentDownloads *downloadsPointer() const { return m_downloads.get(); }

    // Checks the cache owner now instead of waiting for the next automatic try.
    void retryCacheOwnerCheck();
    bool isCacheOwnerRetryPending() const { return m_ownerRetry.isActive(); }

signals:
    void cacheOwnerConfirmedChanged();
    // The owner check failed; the next try is in `delayMs`.
    void cacheOwnerCheckFailed(int delayMs);

private:
    void checkCacheOwner();

    const QString m_userId;
    bool m_cacheOwnerConfirmed = false;
    bool m_ownerCheckRunning = false;
    int m_ownerRetryDelayMs = 0;
    QTimer m_ownerRetry;

    // Declared in the order of construction; destroyed the other way round, the runtime (socket,
    // subscriptions) first and the database (which lets queued writes finish) last.
    std::unique_ptr<data::CacheDatabase> m_database;
    std::unique_ptr<api::QueryCache> m_queryCache;
    std::unique_ptr<data::QueryCacheBridge> m_bridge;
    std::unique_ptr<data::CacheHydration> m_hydration;
    std::unique_ptr<data::OfflineReaders> m_offlineReaders;
    std::unique_ptr<OwnerCheckedFallback> m_offlineFallback;
    std::unique_ptr<data::CacheWriteBack> m_writeBack;
    std::unique_ptr<data::OutboxSlice> m_outboxSlice;
    std::unique_ptr<data::OutboxRunner> m_outbox;
    std::unique_ptr<data::DraftStore> m_drafts;
    std::unique_ptr<data::LocalSearch> m_localSearch;
    // Downloads still running end with the session; their partial files are removed.
    std::unique_ptr<AttachmentDownloads> m_downloads;
    std::unique_ptr<realtime::PresenceSlice> m_presence;
    std::unique_ptr<WorkspaceRuntime> m_workspace;
    std::unique_ptr<TaskbarBadge> m_taskbarBadge;
};

} // namespace vantu::app
