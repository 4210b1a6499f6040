/*
 * Builds and starts one server run. start makes the data folder (a temporary one when none is
 * configured), then builds the clock, database, mailbox, auth, access, record, file and hub
 * services in dependency order. It fills the shared context that every route group and the message
 * service receive, seeds demo data when asked, installs the routes, registers both socket
 * endpoints on the gateway and binds the HTTP listener. Each failure writes a message into *error
 * and returns 0. Route handlers report changes through the router's change listener, which batches
 * them into one access recheck of all chat and slate sockets per event-loop turn.
 */
#include "ChatServer.h"

#include "AccessControl.h"
#include "AuthRoutes.h"
#include "AuthService.h"
#include "ChannelRoutes.h"
#include "ChatHub.h"
#include "Clock.h"
#include "CodeSessionHub.h"
#include "CodeSessionRoutes.h"
#include "DemoActivity.h"
#include "DemoSeeder.h"
#include "DevRoutes.h"
#include "FaultSwitches.h"
#include "FileRoutes.h"
#include "FileStore.h"
#include "HttpFrontend.h"
#include "Mailbox.h"
#include "MessageRoutes.h"
#include "MessageService.h"
#include "OAuthRoutes.h"
#include "OrgRoutes.h"
#include "RecordBuilder.h"
#include "Router.h"
#include "ServerDatabase.h"
#include "SocketGateway.h"
#include "UpdateFeedRoutes.h"
#include "UserRoutes.h"

#include <QDir>
#include <QHostAddress>
#include <QTimer>

namespace vantu::server {

ChatServer::ChatServer(ServerOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

ChatServer::~ChatServer() = default;

quint16 ChatServer::start(QString *error)
{
    // An empty dataDir means a throwaway run: the QTemporaryDir is kept as a member, so its folder
    // lasts as long as the server does.
    if (m_options.dataDir.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>();
        if (!m_tempDir->isValid()) {
            *error = QStringLiteral("couldn't create a temporary data folder");
            return 0;
        }
        m_dataDir = m_tempDir->path();
    } else {
        // The path is made absolute so later filePath calls do not depend on the working
        // directory; mkpath also succeeds when the folder already exists.
        m_dataDir = QDir(m_options.dataDir).absolutePath();
        if (!QDir().mkpath(m_dataDir)) {
            *error = QStringLiteral("couldn't create the data folder %1").arg(m_dataDir);
            return 0;
        }
    }

    // The order matters: each service takes references to ones built before it, for example
    // AuthService needs the database, clock and mailbox already in place.
    m_clock = std::make_unique<Clock>();
    m_db = std::make_unique<ServerDatabase>();
    if (!m_db->open(QDir(m_dataDir).filePath(QStringLiteral("vantu-server.sqlite")), error))
        return 0;
    m_mailbox = std::make_unique<Mailbox>(*m_clock);
    m_auth = std::make_unique<AuthService>(*m_db, *m_clock, *m_mailbox, m_options.accessTtlSeconds);
    m_access = std::make_unique<AccessControl>(*m_db);
    m_records = std::make_unique<RecordBuilder>(*m_db);
    m_files = std::make_unique<FileStore>(QDir(m_dataDir).filePath(QStringLiteral("files")));
    // Fault switches exist only in dev runs; the hubs and the frontend below receive a pointer
    // that is null otherwise.
    if (m_options.dev)
        m_faults = std::make_unique<FaultSwitches>();
    m_hub = std::make_unique<ChatHub>(*m_db, *m_auth, *m_access, m_faults.get());
    m_slates = std::make_unique<CodeSessionHub>(*m_db, *m_auth, *m_access, *m_hub, *m_clock, m_faults.get());
    // The record builder asks the slate hub for live connection counts, so this link can only be
    // set once both exist; the lambda keeps the raw hub pointer.
    m_records->setActiveConnectionCounter(
        [slates = m_slates.get()](const QString &sessionId) { return slates->activeConnections(sessionId); });

    // The context holds non-owning pointers to the members above, and it must be complete before
    // the message service, seeder, routes or demo activity receive it.
    m_ctx.options = &m_options;
    m_ctx.clock = m_clock.get();
    m_ctx.db = m_db.get();
    m_ctx.mailbox = m_mailbox.get();
    m_ctx.auth = m_auth.get();
    m_ctx.access = m_access.get();
    m_ctx.records = m_records.get();
    m_ctx.hub = m_hub.get();
    m_ctx.slates = m_slates.get();
    m_ctx.files = m_files.get();
    m_ctx.faults = m_faults.get();
    // MessageService is built from the context and only then added to it, so nothing constructed
    // from m_ctx earlier sees a message service.
    m_messages = std::make_unique<MessageService>(m_ctx);
    m_ctx.messages = m_messages.get();

    // Seeding runs before the listener opens, so no request meets a half-seeded database; any
    // exception it throws becomes the error text and a 0 return.
    if (m_options.seed == QLatin1String("demo")) {
        try {
            DemoSeeder(m_ctx).seed();
        } catch (const std::exception &e) {
            *error = QStringLiteral("seeding failed: %1").arg(QString::fromUtf8(e.what()));
            return 0;
        }
    }

    m_router = std::make_unique<Router>();
    m_gateway = std::make_unique<SocketGateway>();
    // Routes are installed before the frontend is built around the router and gateway.
    installRoutes();
    m_hub->registerEndpoint(*m_gateway);
    m_slates->registerEndpoint(*m_gateway);

    m_http = std::make_unique<HttpFrontend>(*m_router, *m_gateway, m_faults.get());
    // Only the literal "localhost" is translated; any other host text must parse as an IP address,
    // or QHostAddress is null, so a host name such as "example.org" takes the error path below.
    const QHostAddress address = m_options.host == QLatin1String("localhost") ? QHostAddress(QHostAddress::LocalHost)
                                                                              : QHostAddress(m_options.host);
    if (address.isNull()) {
        *error = QStringLiteral("--host must be an IP address or localhost, not %1").arg(m_options.host);
        return 0;
    }
    // The port returned here is what start hands back to its caller, with 0 meaning the listener
    // could not bind.
    const quint16 port = m_http->listen(address, m_options.port);
    if (port == 0) {
        *error = QStringLiteral("couldn't listen on %1:%2").arg(m_options.host).arg(m_options.port);
        return 0;
    }

    // Demo activity starts only after listening has succeeded, so a failed start leaves no
    // activity running.
    if (m_options.demoActivity) {
        m_activity = std::make_unique<DemoActivity>(m_ctx);
        m_activity->start();
    }
    return port;
}

void ChatServer::installRoutes()
{
    // Bearer tokens on requests are resolved through the auth service; any change a route reports
    // triggers the batched access recheck.
    m_router->setAuthenticator([this](const QString &token) { return m_auth->authenticate(token); });
    m_router->setChangeListener([this] { scheduleAccessCheck(); });
    AuthRoutes::install(*m_router, m_ctx);
    OAuthRoutes::install(*m_router, m_ctx);
    UserRoutes::install(*m_router, m_ctx);
    OrgRoutes::install(*m_router, m_ctx);
    FileRoutes::install(*m_router, m_ctx); // before ChannelRoutes: its paths are more specific
    MessageRoutes::install(*m_router, m_ctx);
    CodeSessionRoutes::install(*m_router, m_ctx);
    ChannelRoutes::install(*m_router, m_ctx);
    // Dev and update-feed routes exist only in dev runs, as do the fault switches they may rely
    // on.
    if (m_options.dev) {
        DevRoutes::install(*m_router, m_ctx);
        UpdateFeedRoutes::install(*m_router, m_ctx);
    }
}

void ChatServer::scheduleAccessCheck()
{
    // A recheck is already queued for this turn, so this request's change is covered by it.
    if (m_accessCheckPending)
        return;
    m_accessCheckPending = true;
    // A zero-delay single shot runs once control is back in the event loop, so many changes within
    // one request lead to one recheck; the flag is cleared first, so a change reported during the
    // recheck queues another.
    QTimer::singleShot(0, this, [this] {
        m_accessCheckPending = false;
        m_hub->recheckAccess();
        m_slates->recheckAccess();
    });
}

} // namespace vantu::server
