/*
 * Builds one session's server access: a request layer, a network status, and a query cache over
 * both with the chat endpoints registered. It also hands out sign-in endpoints bound to that
 * cache, so they stay valid only while this object keeps the cache alive.
 */
#include "api/ChatApi.h"

#include "api/AuthEndpointsBuilder.h"
#include "api/NetworkStatus.h"
#include "api/QueryCache.h"
#include "api/RequestLayer.h"

namespace vantu::api {

ChatApi::ChatApi(QNetworkAccessManager &network, session::TokenStore &tokens, config::ActionBus *bus, MyUserId myUserId,
                 QObject *parent)
    : QObject(parent)
    , m_requests(new RequestLayer(network, tokens, this))
    , m_network(new NetworkStatus(true, this))
    , m_cache(new QueryCache(*m_requests, bus, m_network, this))
{
    addChatEndpoints(*m_cache, std::move(myUserId));
}

// The cache goes first: its pending callbacks are guarded by it.
ChatApi::~ChatApi()
{
    delete m_cache;
}

session::AuthEndpoints ChatApi::authEndpoints()
{
    return makeAuthEndpoints(*m_cache);
}

} // namespace vantu::api
