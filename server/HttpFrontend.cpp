/*
 * Receives every HTTP request and copies its method, path, query, headers and body into an
 * ApiRequest. A WebSocket upgrade on a gateway path is left unanswered; every other request is
 * answered through answer and the router. answer applies an injected fault status first, then the
 * body size limit for the content type, then dispatch. The reply is logged and then written at
 * once, or after a delay from the fault switches; development paths are never delayed or faulted.
 */
#include "HttpFrontend.h"

#include "ApiRequest.h"
#include "FaultSwitches.h"
#include "HttpReply.h"
#include "RequestGuard.h"
#include "Router.h"
#include "SocketGateway.h"

#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

Q_LOGGING_CATEGORY(lcHttp, "vantu.server.http")

namespace vantu::server {

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

// Every reply carries Content-Length and Cache-Control: no-store. The reply's own headers follow,
// so a header of the same name is written in addition, not in place.
void writeReply(QHttpServerResponder &responder, const HttpReply &reply)
{
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    if (!reply.contentType.isEmpty())
        responder.writeHeader("Content-Type", reply.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    for (const auto &[name, value] : reply.headers)
        responder.writeHeader(name, value);
    responder.writeBody(reply.body);
}

} // namespace

HttpFrontend::HttpFrontend(Router &router, SocketGateway &gateway, FaultSwitches *faults, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_router(router)
    , m_gateway(gateway)
    , m_faults(faults)
{
    m_gateway.attach(this);
}

quint16 HttpFrontend::listen(const QHostAddress &address, quint16 port)
{
    // The server is a child of this object, so it lives as long as the front end; after a failed
    // listen it is deleted at once.
    auto *server = new GuardedTcpServer(this);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

bool HttpFrontend::handleRequest(const QHttpServerRequest &httpRequest, QTcpSocket *socket)
{
    QElapsedTimer timer;
    timer.start();

    ApiRequest request;
    request.method = methodName(httpRequest.method());
    // The path stays percent-encoded, so an encoded slash such as %2F is still encoded when the
    // segments are split.
    request.path = httpRequest.url().path(QUrl::FullyEncoded);
    request.segments = PathPattern::splitPath(request.path);
    request.query = httpRequest.query();
    request.headers = httpRequest.headers();

    // The Upgrade header is compared case-insensitively, so "WebSocket" counts too.
    const bool upgrade = request.header("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    const bool socketPath = m_gateway.accepts(request.path);
    if (upgrade && socketPath) {
        qCInfo(lcHttp).noquote() << "UPGRADE" << request.redactedTarget();
        return true; // unanswered: the server passes the socket to the gateway
    }
    // The body is copied only once the request is known to be answered here.
    request.body = httpRequest.body();

    // A gateway path without an upgrade gets 426 and never reaches the router.
    HttpReply reply = socketPath
                          ? HttpReply::error(426, QStringLiteral("This address takes WebSocket connections only"))
                          : answer(request);
    // The request is logged before any injected delay, so the time shown excludes it.
    qCInfo(lcHttp).noquote() << request.method << request.redactedTarget() << "->" << reply.status
                             << QStringLiteral("(%1 ms)").arg(timer.elapsed());

    QHttpServerResponder responder = makeResponder(httpRequest, socket);
    const bool devPath = request.path.startsWith(QLatin1String("/api/v1/dev/"));
    const int delay = (m_faults && !devPath) ? m_faults->delayFor(request.path) : 0;
    if (delay <= 0) {
        writeReply(responder, reply);
        return true;
    }
    // The responder is move-only; a shared pointer lets the timer's lambda own it until the timer
    // fires.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> guard(socket);
    // The timer is tied to this object, so it is dropped along with the front end. The QPointer
    // turns null if the socket is destroyed, and a connection that is no longer open gets no
    // reply.
    QTimer::singleShot(delay, this, [held, guard, reply] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState)
            writeReply(*held, reply);
    });
    return true;
}

HttpReply HttpFrontend::answer(ApiRequest &request) const
{
    const bool devPath = request.path.startsWith(QLatin1String("/api/v1/dev/"));
    if (m_faults && !devPath) {
        // An injected status wins over everything else, even an oversized body.
        if (const auto status = m_faults->statusFor(request.method, request.path))
            return HttpReply::error(*status, QStringLiteral("Fault injected for testing"));
    }
    if (request.body.size() > RequestLimits::bodyLimitFor(request.header("Content-Type")))
        return HttpReply::error(413, QStringLiteral("Request body too large"));
    return m_router.dispatch(request);
}

void HttpFrontend::missingHandler(const QHttpServerRequest &httpRequest, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(httpRequest, socket);
    writeReply(responder, HttpReply::error(404, QStringLiteral("Not found")));
}

} // namespace vantu::server
