#include "data/ClientCore.h"

#include "config/LocalStorage.h"
#include "config/SecretStore.h"
#include "data/Store.h"
#include "session/AuthOperations.h"
#include "session/PersistentCookieJar.h"
#include "session/SessionRequests.h"
#include "session/TokenStore.h"

#include <QNetworkAccessManager>

namespace vantu::data {

ClientCore::ClientCore(const Paths &paths, QObject *parent)
    : QObject(parent)
    , m_storage(std::make_unique<config::LocalStorage>(paths.localStorageFile.isEmpty()
                                                            ? config::LocalStorage::defaultPath()
                                                            : paths.localStorageFile))
    , m_secrets(paths.secretFile.isEmpty() ? config::SecretStore::open(this)
                                           : config::SecretStore::openFile(paths.secretFile, this))
    , m_tokens(std::make_unique<session::TokenStore>(*m_secrets, *m_storage))
    , m_network(new QNetworkAccessManager(this))
    , m_sessionRequests(new session::SessionRequests(*m_network, *m_tokens, this))
    , m_store(new Store(*m_storage, *m_tokens, this))
{
    m_network->setCookieJar(new session::PersistentCookieJar(*m_secrets, m_network));
}

ClientCore::~ClientCore()
{
    m_authOperations.reset();
    m_secrets->flush();
}

void ClientCore::installAuthEndpoints(const session::AuthEndpoints &endpoints)
{
    m_authOperations = std::make_unique<session::AuthOperations>(m_store->auth(), *m_tokens, *m_sessionRequests,
                                                                 endpoints);
}

} // namespace vantu::data
