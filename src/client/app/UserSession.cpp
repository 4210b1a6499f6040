#include "app/UserSession.h"

#include "api/ChatEndpoints.h"
#include "api/QueryCache.h"
#include "app/OwnerCheckedFallback.h"
#include "app/WorkspaceRuntime.h"
#include "data/CacheDatabase.h"
#include "data/CacheEvents.h"
#include "data/CacheHydration.h"
#include "data/DraftStore.h"
#include "data/OfflineReaders.h"
#include "data/OutboxRunner.h"
#include "data/OutboxSlice.h"
#include "data/QueryCacheBridge.h"
#include "realtime/PresenceSlice.h"
#include "session/TokenStore.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUserSession, "vantu.app.session")

namespace vantu::app {

namespace {
std::unique_ptr<data::CacheDatabase> openCacheDatabase(const QString &file)
{
    return file.isEmpty() ? std::make_unique<data::CacheDatabase>() : std::make_unique<data::CacheDatabase>(file);
}
} // namespace

UserSession::UserSession(const QString &userId, const Services &services, QObject *parent)
    : QObject(parent)
    , m_userId(userId)
    , m_database(openCacheDatabase(services.cacheDatabaseFile))
    , m_queryCache(std::make_unique<api::QueryCache>(services.requests, &services.bus, &services.network))
    , m_bridge(std::make_unique<data::QueryCacheBridge>(*m_queryCache))
    , m_hydration(std::make_unique<data::CacheHydration>(*m_database, *m_bridge, m_queryCache.get()))
    , m_offlineReaders(std::make_unique<data::OfflineReaders>(*m_database, m_database.get()))
    , m_offlineFallback(std::make_unique<OwnerCheckedFallback>(*m_offlineReaders))
    , m_writeBack(std::make_unique<data::CacheWriteBack>(*m_database))
    , m_outboxSlice(std::make_unique<data::OutboxSlice>(&services.bus))
    , m_outbox(std::make_unique<data::OutboxRunner>(*m_database, *m_queryCache))
    , m_drafts(std::make_unique<data::DraftStore>(*m_database))
    , m_localSearch(std::make_unique<data::LocalSearch>(*m_database))
    , m_downloads(std::make_unique<AttachmentDownloads>(services.requests, services.config.apiBaseUrl))
    , m_presence(std::make_unique<realtime::PresenceSlice>(&services.bus))
{
    api::addChatEndpoints(*m_queryCache, [userId] { return userId; });
    m_outbox->setUserId(userId);
    m_queryCache->setOfflineFallback(m_offlineFallback.get());
    // Every server answer this session's query cache keeps is written through to its database;
    // answers of another session's cache never reach it.
    connect(m_queryCache.get(), &api::QueryCache::fulfilled, this, [this](const api::FulfilledNotice &notice) {
        m_writeBack->queryFulfilled(notice.endpoint, notice.args, notice.data, notice.fromCache());
    });

    session::TokenStore *tokens = &services.tokens;
    m_workspace = std::make_unique<WorkspaceRuntime>(
        WorkspaceRuntime::Parts{userId, *m_queryCache, *m_hydration, *m_database, *m_outbox, *m_presence,
                                services.workspace, [tokens] { return tokens->accessToken(); },
                                services.config.wsBaseUrl(), &services.network, services.router, services.desktop});
    m_taskbarBadge = std::make_unique<TaskbarBadge>(services.desktop, services.badgeImage);
    connect(m_workspace.get(), &WorkspaceRuntime::channelsChanged, m_taskbarBadge.get(),
            [this] { m_taskbarBadge->showChannels(m_workspace->channels()); });

    m_ownerRetry.setSingleShot(true);
    connect(&m_ownerRetry, &QTimer::timeout, this, &UserSession::checkCacheOwner);
    checkCacheOwner();
}

UserSession::~UserSession()
{
    m_workspace.reset();
    m_queryCache->setOfflineFallback(nullptr);
}

void UserSession::retryCacheOwnerCheck()
{
    if (m_cacheOwnerConfirmed)
        return;
    m_ownerRetry.stop();
    checkCacheOwner();
}

void UserSession::checkCacheOwner()
{
    if (m_ownerCheckRunning || m_cacheOwnerConfirmed)
        return;
    m_ownerCheckRunning = true;
    m_database->checkCacheOwner(m_userId, this, [this](const data::CacheResult<data::CacheDone> &result) {
        m_ownerCheckRunning = false;
        if (!result.ok()) {
            // The previous user's data may still be there: read nothing, send nothing, try again.
            m_ownerRetryDelayMs = m_ownerRetryDelayMs == 0 ? CACHE_OWNER_RETRY_FIRST_MS
                                                           : qMin(m_ownerRetryDelayMs * 2, CACHE_OWNER_RETRY_MAX_MS);
            qCWarning(lcUserSession) << "the cache owner check failed; trying again in" << m_ownerRetryDelayMs << "ms";
            m_offlineFallback->fail();
            m_ownerRetry.start(m_ownerRetryDelayMs);
            emit cacheOwnerCheckFailed(m_ownerRetryDelayMs);
            return;
        }
        m_cacheOwnerConfirmed = true;
        m_offlineFallback->confirm();
        // The outbox starts only now, so it never sends another user's messages.
        m_outbox->startOutbox(m_outboxSlice.get());
        m_workspace->cacheOwnerConfirmed();
        emit cacheOwnerConfirmedChanged();
    });
}

} // namespace vantu::app
