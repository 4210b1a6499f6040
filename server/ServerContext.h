#pragma once

namespace vantu::server {

class AccessControl;
class AuthService;
class ChatHub;
class CodeSessionHub;
class Clock;
class FaultSwitches;
class FileStore;
class Mailbox;
class MessageService;
class RecordBuilder;
class ServerDatabase;
struct ServerOptions;

// The services one server run owns, handed to every route group. faults is null without --dev.
struct ServerContext
{
    const ServerOptions *options = nullptr;
    Clock *clock = nullptr;
    ServerDatabase *db = nullptr;
    Mailbox *mailbox = nullptr;
    AuthService *auth = nullptr;
    AccessControl *access = nullptr;
    RecordBuilder *records = nullptr;
    ChatHub *hub = nullptr;
    CodeSessionHub *slates = nullptr;
    MessageService *messages = nullptr;
    FileStore *files = nullptr;
    FaultSwitches *faults = nullptr;
};

} // namespace vantu::server
