#pragma once

#include "ServerContext.h"
#include "ServerOptions.h"

#include <QObject>
#include <QTemporaryDir>
#include <memory>

namespace vantu::server {

class DemoActivity;
class HttpFrontend;
class Router;
class SocketGateway;

// One server run: owns the database, the services, the routes and the listener.
class ChatServer : public QObject
{
    Q_OBJECT
public:
    explicit ChatServer(ServerOptions options, QObject *parent = nullptr);
    ~ChatServer() override;

    // Opens the data folder, seeds when asked, and starts listening; returns the port, 0 on failure.
    quint16 start(QString *error);

private:
    void installRoutes();
    // Once per turn of the event loop however many requests asked: open sockets are checked
    // against the sessions and memberships they stand on.
    void scheduleAccessCheck();

    ServerOptions m_options;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_dataDir;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<ServerDatabase> m_db;
    std::unique_ptr<Mailbox> m_mailbox;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<AccessControl> m_access;
    std::unique_ptr<RecordBuilder> m_records;
    std::unique_ptr<FileStore> m_files;
    std::unique_ptr<FaultSwitches> m_faults;
    std::unique_ptr<ChatHub> m_hub;
    std::unique_ptr<CodeSessionHub> m_slates;
    std::unique_ptr<MessageService> m_messages;
    std::unique_ptr<Router> m_router;
    std::unique_ptr<SocketGateway> m_gateway;
    std::unique_ptr<HttpFrontend> m_http;
    std::unique_ptr<DemoActivity> m_activity;
    ServerContext m_ctx;
    bool m_accessCheckPending = false;
};

} // namespace vantu::server
