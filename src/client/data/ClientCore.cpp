/*
 * Builds the client's long-lived objects and wires them together, then tears them down in an order
 * that keeps callbacks away from deleted objects. The initializer list follows the members'
 * declaration order. Storage and secrets come first, then the token store built on both, the
 * network manager and session requests, the store, and the chat API publishing on the store's bus.
 * The cache database and the layers that read and write it come next, and the outbox last. The
 * constructor body links the parts, which needs all of them to exist, and the destructor unhooks
 * them in reverse dependency order.
 */
#include "data/ClientCore.h"

#include "api/ChatApi.h"
#include "api/QueryCache.h"
#include "api/RequestLayer.h"
#include "config/LocalStorage.h"
#include "config/SecretStore.h"
#include "data/CacheDatabase.h"
#include "data/CacheEvents.h"
#include "data/CacheHydration.h"
#include "data/OfflineReaders.h"
#include "data/OutboxRunner.h"
#include "data/OutboxSlice.h"
#include "data/QueryCacheBridge.h"
#include "data/Store.h"
#include "session/AuthOperations.h"
#include "session/PersistentCookieJar.h"
#include "session/SessionRequests.h"
#include "session/TokenStore.h"

#include <QNetworkAccessManager>
#include <QPointer>

namespace vantu::data {

// Empty paths fall back to LocalStorage::defaultPath, the keychain-backed SecretStore::open and
// CacheDatabase's own default. ChatApi gets a lambda that asks the store for the user id on each
// call.
ClientCore::ClientCore(const Paths &paths, QObject *parent)
    : QObject(parent)
    , m_storage(std::make_unique<config::LocalStorage>(
          paths.localStorageFile.isEmpty() ? config::LocalStorage::defaultPath() : paths.localStorageFile))
    , m_secrets(paths.secretFile.isEmpty() ? config::SecretStore::open(this)
                                           : config::SecretStore::openFile(paths.secretFile, this))
    , m_tokens(std::make_unique<session::TokenStore>(*m_secrets, *m_storage))
    , m_network(new QNetworkAccessManager(this))
    , m_sessionRequests(new session::SessionRequests(*m_network, *m_tokens, this))
    , m_store(new Store(*m_storage, *m_tokens, this))
    , m_chatApi(new api::ChatApi(
          *m_network, *m_tokens, &m_store->bus(), [store = m_store] { return store->myUserId(); }, this))
    , m_cacheDatabase(paths.cacheDatabaseFile.isEmpty() ? new CacheDatabase(this)
                                                        : new CacheDatabase(paths.cacheDatabaseFile, this))
    , m_bridge(std::make_unique<QueryCacheBridge>(m_chatApi->cache()))
    , m_hydration(std::make_unique<CacheHydration>(*m_cacheDatabase, *m_bridge, &m_chatApi->cache()))
    , m_offlineReaders(std::make_unique<OfflineReaders>(*m_cacheDatabase, m_cacheDatabase))
    , m_writeBack(std::make_unique<CacheWriteBack>(*m_cacheDatabase))
    , m_outboxSlice(std::make_unique<OutboxSlice>(&m_store->bus()))
    , m_outbox(std::make_unique<OutboxRunner>(*m_cacheDatabase, m_chatApi->cache()))
{
    m_network->setCookieJar(new session::PersistentCookieJar(*m_secrets, m_network));
    m_store->setChatApi(&m_chatApi->cache());
    m_store->setOutbox(m_outboxSlice.get());
    // OfflineReaders, built on m_cacheDatabase, becomes the query cache's offline fallback; the
    // destructor clears this again before the query cache goes.
    m_chatApi->cache().setOfflineFallback(m_offlineReaders.get());
    // Every server answer the query cache keeps is written through to the cache database.
    m_writeBackListener = m_store->bus().addListener(
        [writeBack = m_writeBack.get()](const config::Action &action) {
            // Only actions FulfilledNotice recognises reach the write-back; every other action on
            // the bus passes through this listener untouched.
            if (const auto notice = api::FulfilledNotice::fromAction(action))
                writeBack->queryFulfilled(notice->endpoint, notice->args, notice->data, notice->fromCache());
        },
        config::ActionBus::Stage::WriteBack);
    // The chat API's endpoints are installed at once, so authOperations() is non-null after
    // construction; a later installAuthEndpoints replaces the AuthOperations.
    installAuthEndpoints(m_chatApi->authEndpoints());
}

ClientCore::~ClientCore()
{
    // AuthOperations goes first because its sign-out callback holds a raw pointer to the
    // write-back, and the bus listener holding the same pointer is removed next.
    m_authOperations.reset();
    m_store->bus().removeListener(m_writeBackListener);
    // The outbox and hydration were built with references to the chat API's query cache, so they
    // are destroyed before it.
    m_outbox.reset();
    m_outboxSlice.reset();
    m_hydration.reset();
    if (m_chatApi)
        m_chatApi->cache().setOfflineFallback(nullptr);
    // The query cache publishes on the store's bus, so it goes before the store.
    delete m_chatApi;
    m_chatApi = nullptr;
    // Pending secret writes are flushed while the SecretStore still exists.
    m_secrets->flush();
}

api::RequestLayer &ClientCore::requests()
{
    return m_chatApi->requests();
}
api::QueryCache &ClientCore::queryCache()
{
    return m_chatApi->cache();
}

void ClientCore::installAuthEndpoints(const session::AuthEndpoints &endpoints)
{
    // The sign-out callback reaches the slice through a QPointer and skips it once the slice is
    // gone; the write-back is captured as a plain pointer.
    m_authOperations =
        std::make_unique<session::AuthOperations>(m_store->auth(), *m_tokens, *m_sessionRequests, endpoints);
    // Signing out leaves nothing of the user's chats on the device.
    m_authOperations->setOnSignedOut(
        [writeBack = m_writeBack.get(), slice = QPointer<OutboxSlice>(m_outboxSlice.get())] {
            writeBack->logoutFinished();
            if (slice)
                slice->outboxLoaded({});
        });
}

} // namespace vantu::data
