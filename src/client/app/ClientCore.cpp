/*
 * Builds the services that last the whole run in dependency order and ties the signed-in user to a
 * UserSession. The constructor wires storage, secrets, tokens, network access, the store and the
 * chat API, installs the sign-in endpoints and then calls followSignedInUser. That call runs again
 * whenever the auth slice reports a change of authentication or user id. A change to a different
 * user id tears down the old session, detaching its slots from the store first, and builds a new
 * one from the shared services. The destructor releases these in a fixed order, and signing out
 * wipes the cache database on disk.
 */
#include "app/ClientCore.h"

#include "api/ChatApi.h"
#include "api/QueryCache.h"
#include "api/RequestLayer.h"
#include "app/Store.h"
#include "app/WorkspaceRuntime.h"
#include "config/DesktopServices.h"
#include "config/LocalStorage.h"
#include "config/Router.h"
#include "config/SecretStore.h"
#include "data/CacheDatabase.h"
#include "session/AuthOperations.h"
#include "session/AuthSlice.h"
#include "session/PersistentCookieJar.h"
#include "session/SessionGate.h"
#include "session/SessionRequests.h"
#include "session/TokenStore.h"

#include <QNetworkAccessManager>

namespace vantu::app {

namespace {
std::unique_ptr<config::SecretStore> openSecrets(const QString &file)
{
    // An empty path selects SecretStore::open(); any other path opens that file instead.
    return std::unique_ptr<config::SecretStore>(file.isEmpty() ? config::SecretStore::open()
                                                               : config::SecretStore::openFile(file));
}
} // namespace

// The initialisers run in member declaration order, and later members take references to earlier
// ones (m_tokens to *m_secrets and *m_storage, the chat API to the network and tokens), so
// reordering the declarations would hand out references to objects not yet built.
ClientCore::ClientCore(const config::ClientConfig &config, const Paths &paths, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_paths(paths)
    , m_storage(std::make_unique<config::LocalStorage>(
          paths.localStorageFile.isEmpty() ? config::LocalStorage::defaultPath() : paths.localStorageFile))
    , m_secrets(openSecrets(paths.secretFile))
    , m_tokens(std::make_unique<session::TokenStore>(*m_secrets, *m_storage))
    , m_network(std::make_unique<QNetworkAccessManager>())
    , m_sessionRequests(std::make_unique<session::SessionRequests>(*m_network, *m_tokens, m_config.apiBaseUrl))
    , m_store(std::make_unique<Store>(*m_storage, *m_tokens))
    , m_chatApi(std::make_unique<api::ChatApi>(*m_network, *m_tokens, &m_store->bus(),
                                               [store = m_store.get()] { return store->myUserId(); }))
{
    // The network access takes the jar as its child; it is Qt's to delete.
    m_network->setCookieJar(new session::PersistentCookieJar(*m_secrets));
    // The chat API's request layer is given the configured base URL in place of its default.
    m_chatApi->requests().setBaseUrl(m_config.apiBaseUrl);
    auto &auth = m_store->auth();
    // Noticed inside a token read, perhaps deep in a request of the session that has to end: the
    // sign-out waits for the event loop.
    m_tokens->setAnotherAccountHandler([this] {
        QMetaObject::invokeMethod(
            this, [this] { m_store->auth().signedInElsewhere(); }, Qt::QueuedConnection);
    });
    // Both signals lead to the same check, which does nothing while the resulting user id stays
    // the same.
    connect(&auth, &session::AuthSlice::isAuthenticatedChanged, this, &ClientCore::followSignedInUser);
    connect(&auth, &session::AuthSlice::userIdChanged, this, &ClientCore::followSignedInUser);
    installAuthEndpoints(m_chatApi->authEndpoints());
    // Called once now, so a user the auth slice already reports as signed in gets a session at
    // start.
    followSignedInUser();
}

ClientCore::~ClientCore()
{
    if (m_session) {
        // The slots are cleared before the session goes, so the store never holds pointers into a
        // destroyed session.
        m_store->setSessionSlots(nullptr, nullptr, nullptr);
        m_session.reset();
    }
    // The gate is released before the operations it was built on, and both before the chat API.
    m_sessionGate.reset();
    m_authOperations.reset();
    m_chatApi.reset();
    // Flushed after the session, gate, operations and chat API are gone.
    m_secrets->flush();
}

api::RequestLayer &ClientCore::requests()
{
    return m_chatApi->requests();
}

void ClientCore::installAuthEndpoints(const session::AuthEndpoints &endpoints)
{
    // The old gate was built on the old operations, so it goes before they are replaced.
    m_sessionGate.reset();
    m_authOperations =
        std::make_unique<session::AuthOperations>(m_store->auth(), *m_tokens, *m_sessionRequests, endpoints);
    // Signing out leaves nothing of the user's chats on the device.
    m_authOperations->setOnSignedOut([this] { signedOut(); });
    m_sessionGate = std::make_unique<session::SessionGate>(m_store->auth(), *m_authOperations, endpoints.getMeForced);
    emit authOperationsChanged();
}

void ClientCore::setDesktop(config::DesktopServices *desktop, UserSession::BadgeImage badgeImage)
{
    m_desktop = desktop;
    m_badgeImage = std::move(badgeImage);
    // A running session is updated at once; a session created later receives these through
    // Services.
    if (m_session) {
        m_session->workspace().setDesktop(desktop);
        m_session->taskbarBadge().setDesktop(desktop, m_badgeImage);
    }
}

void ClientCore::setRouter(config::Router *router)
{
    m_router = router;
    if (m_session)
        m_session->workspace().setRouter(router);
}

void ClientCore::followSignedInUser()
{
    const auto &auth = m_store->auth();
    // Not being authenticated counts as an empty id, so a sign-out ends any session and creates
    // none.
    const QString userId = auth.isAuthenticated() ? auth.userId() : QString();
    // If isAuthenticatedChanged and userIdChanged both fire for one sign-in, the second call finds
    // the same id here and returns.
    if (m_session && m_session->userId() == userId)
        return;
    if (m_session) {
        // Ending the session drops everything of it still in flight.
        m_store->setSessionSlots(nullptr, nullptr, nullptr);
        m_session.reset();
        emit sessionChanged();
    }
    if (userId.isEmpty())
        return;
    m_session = std::make_unique<UserSession>(
        userId,
        UserSession::Services{m_config, m_store->bus(), m_chatApi->requests(), m_chatApi->networkStatus(), *m_tokens,
                              m_store->workspace(), m_paths.cacheDatabaseFile, m_desktop, m_badgeImage, m_router});
    m_session->workspace().setNotificationSettings(&m_store->settings());
    // Queued: signing out ends the session whose runtime is still reporting.
    connect(
        &m_session->workspace(), &WorkspaceRuntime::sessionRefused, this,
        [this, refused = QPointer<UserSession>(m_session.get())] {
            // The QPointer and the comparison drop a refusal from a session that has since been
            // destroyed or replaced.
            if (refused && refused == m_session.get())
                m_store->auth().sessionRejected();
        },
        Qt::QueuedConnection);
    // Handed to the store only once the session is fully built and wired.
    m_store->setSessionSlots(&m_session->presence(), &m_session->outboxSlice(), &m_session->queryCache());
    emit sessionChanged();
}

void ClientCore::signedOut()
{
    // The session has ended with the sign-out, and its database with it (its queued writes have
    // finished); what it left on the device goes now.
    data::CacheDatabase database(m_paths.cacheDatabaseFile.isEmpty() ? data::CacheDatabase::defaultFilePath()
                                                                     : m_paths.cacheDatabaseFile);
    database.wipeCacheDatabase();
}

} // namespace vantu::app
