#pragma once

#include <QObject>

#include <memory>

class QNetworkAccessManager;

namespace vantu::config {
class LocalStorage;
class SecretStore;
} // namespace vantu::config

namespace vantu::session {
class AuthOperations;
class SessionRequests;
class TokenStore;
struct AuthEndpoints;
} // namespace vantu::session

namespace vantu::api {
class ChatApi;
class QueryCache;
class RequestLayer;
} // namespace vantu::api

namespace vantu::data {

class CacheDatabase;
class CacheHydration;
class CacheWriteBack;
class OfflineReaders;
class OutboxRunner;
class OutboxSlice;
class QueryCacheBridge;
class Store;

// Everything the client keeps for the whole run: persisted storage, secrets, the network access
// with its cookie jar, the store, the request layer and query cache, and the sign-in operations.
class ClientCore : public QObject
{
    Q_OBJECT
public:
    struct Paths
    {
        QString localStorageFile;  // empty: the per-user default
        QString secretFile;        // non-empty: use this owner-only file instead of the keychain
        QString cacheDatabaseFile; // empty: the per-user default
    };

    explicit ClientCore(const Paths &paths = {}, QObject *parent = nullptr);
    ~ClientCore() override;

    config::LocalStorage &storage() { return *m_storage; }
    config::SecretStore &secrets() { return *m_secrets; }
    session::TokenStore &tokens() { return *m_tokens; }
    QNetworkAccessManager &network() { return *m_network; }
    session::SessionRequests &sessionRequests() { return *m_sessionRequests; }
    Store &store() { return *m_store; }
    api::ChatApi &chatApi() { return *m_chatApi; }
    api::RequestLayer &requests();
    api::QueryCache &queryCache();
    CacheDatabase &cacheDatabase() { return *m_cacheDatabase; }
    CacheHydration &hydration() { return *m_hydration; }
    OutboxSlice &outboxSlice() { return *m_outboxSlice; }
    OutboxRunner &outbox() { return *m_outbox; }
    // Present once the endpoints are installed.
    session::AuthOperations *authOperations() { return m_authOperations.get(); }
    void installAuthEndpoints(const session::AuthEndpoints &endpoints);

private:
    std::unique_ptr<config::LocalStorage> m_storage;
    config::SecretStore *m_secrets;
    std::unique_ptr<session::TokenStore> m_tokens;
    QNetworkAccessManager *m_network;
    session::SessionRequests *m_sessionRequests;
    Store *m_store;
    api::ChatApi *m_chatApi;
    CacheDatabase *m_cacheDatabase;
    std::unique_ptr<QueryCacheBridge> m_bridge;
    std::unique_ptr<CacheHydration> m_hydration;
    std::unique_ptr<OfflineReaders> m_offlineReaders;
    std::unique_ptr<CacheWriteBack> m_writeBack;
    int m_writeBackListener = 0;
    std::unique_ptr<OutboxSlice> m_outboxSlice;
    std::unique_ptr<OutboxRunner> m_outbox;
    std::unique_ptr<session::AuthOperations> m_authOperations;
};

} // namespace vantu::data
