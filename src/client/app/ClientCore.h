#pragma once

#include "app/UserSession.h"
#include "config/Config.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QNetworkAccessManager;

namespace vantu::config {
class DesktopServices;
class LocalStorage;
class Router;
class SecretStore;
} // namespace vantu::config

namespace vantu::session {
class AuthOperations;
class SessionGate;
class SessionRequests;
class TokenStore;
struct AuthEndpoints;
} // namespace vantu::session

namespace vantu::api {
class ChatApi;
class RequestLayer;
} // namespace vantu::api

namespace vantu::app {

class Store;

// What the client keeps for the whole run: persisted storage, secrets and tokens, the network
// access with its cookie jar, the store, the request layer, the sign-in operations and the session
// gate. It holds the signed-in user's UserSession: one is created when a user is signed in with a
// known id, replaced when another user signs in, and destroyed at sign-out.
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

    explicit ClientCore(const config::ClientConfig &config, const Paths &paths = {}, QObject *parent = nullptr);
    ~ClientCore() override;

    const config::ClientConfig &config() const { return m_config; }
    config::LocalStorage &storage() { return *m_storage; }
    config::SecretStore &secrets() { return *m_secrets; }
    session::TokenStore &tokens() { return *m_tokens; }
    QNetworkAccessManager &network() { return *m_network; }
    session::SessionRequests &sessionRequests() { return *m_sessionRequests; }
    Store &store() { return *m_store; }
    api::RequestLayer &requests();
    // The sign-in operations and the session gate; replaced by installAuthEndpoints.
    session::AuthOperations *authOperations() { return m_authOperations.get(); }
    session::SessionGate &sessionGate() { return *m_sessionGate; }
    // Null while nobody is signed in (or the signed-in user's id is not known yet).
    UserSession *session() const { return m_session.get(); }

    // The server endpoints the sign-in operations use (tests put their own in).
    void installAuthEndpoints(const session::AuthEndpoints &endpoints);
    // Window services for the workspace's taskbar badge, and the router whose channel route the
    // chat socket follows; used by sessions created from now on.
    void setDesktop(config::DesktopServices *desktop, UserSession::BadgeImage badgeImage);
    void setRouter(config::Router *router);

signals:
    void sessionChanged();
    void authOperationsChanged();

private:
    void followSignedInUser();
    void signedOut();

    const config::ClientConfig m_config;
    const Paths m_paths;
    QPointer<config::DesktopServices> m_desktop;
    UserSession::BadgeImage m_badgeImage;
    QPointer<config::Router> m_router;

    // Declared in the order of construction; destroyed the other way round.
    std::unique_ptr<config::LocalStorage> m_storage;
    std::unique_ptr<config::SecretStore> m_secrets;
    std::unique_ptr<session::TokenStore> m_tokens;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<session::SessionRequests> m_sessionRequests;
    std::unique_ptr<Store> m_store;
    // The request layer and the query cache the sign-in operations use.
    std::unique_ptr<api::ChatApi> m_chatApi;
    std::unique_ptr<session::AuthOperations> m_authOperations;
    std::unique_ptr<session::SessionGate> m_sessionGate;
    std::unique_ptr<UserSession> m_session;
};

} // namespace vantu::app
