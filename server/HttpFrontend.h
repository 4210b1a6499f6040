#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>

namespace vantu::server {

class FaultSwitches;
class Router;
class SocketGateway;
struct ApiRequest;
struct HttpReply;

// The HTTP listener: turns each request into an ApiRequest, applies body limits and the
// development fault switches, routes it, logs it without secrets and writes the reply.
// WebSocket upgrades for paths the gateway knows are left unanswered, which is how the
// HTTP server hands the connection over to the gateway.
class HttpFrontend : public QAbstractHttpServer
{
    Q_OBJECT
public:
    HttpFrontend(Router &router, SocketGateway &gateway, FaultSwitches *faults, QObject *parent = nullptr);

    // Listens through a GuardedTcpServer, so request sizes are enforced while the bytes arrive
    // (the base class's listen would buffer any body whole). Returns the port, 0 on failure.
    quint16 listen(const QHostAddress &address, quint16 port);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    HttpReply answer(ApiRequest &request) const;

    Router &m_router;
    SocketGateway &m_gateway;
    FaultSwitches *m_faults;
};

} // namespace vantu::server
