#pragma once

#include "api/ChatEndpoints.h"

#include <QObject>

#include <memory>

class QNetworkAccessManager;

namespace vantu::config {
class ActionBus;
}
namespace vantu::session {
class TokenStore;
struct AuthEndpoints;
} // namespace vantu::session

namespace vantu::api {

class NetworkStatus;
class QueryCache;
class RequestLayer;

// The server access of one signed-in session, assembled: the request layer, the network status
// and the query cache with every endpoint. The network access and token store are borrowed.
class ChatApi : public QObject
{
    Q_OBJECT
public:
    ChatApi(QNetworkAccessManager &network, session::TokenStore &tokens, config::ActionBus *bus, MyUserId myUserId,
            QObject *parent = nullptr);
    ~ChatApi() override;

    RequestLayer &requests() { return *m_requests; }
    NetworkStatus &networkStatus() { return *m_network; }
    QueryCache &cache() { return *m_cache; }
    session::AuthEndpoints authEndpoints();

private:
    RequestLayer *m_requests;
    NetworkStatus *m_network;
    QueryCache *m_cache;
};

} // namespace vantu::api
