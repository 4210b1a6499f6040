#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vantu::server {

// Command-line settings of one server run.
struct ServerOptions
{
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 8787;
    QString dataDir; // empty: a temporary folder for this run
    QString seed;    // "demo" or empty
    bool demoActivity = false;
    int accessTtlSeconds = 900;
    bool dev = false;       // development mailbox endpoint and fault switches
    QString vapidPublicKey; // base64url; empty when push is not configured
    QString updateDir;      // with dev: folder served as the release file host under /chat/

    // Parses the program's arguments; on failure returns nothing and fills error.
    static std::optional<ServerOptions> parse(const QStringList &arguments, QString *error);
};

} // namespace vantu::server
