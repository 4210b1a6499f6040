/*
 * Starts the server process: sets the log format and application name, makes a shutdown signal
 * quit the event loop, parses the options, starts the server and runs the loop until quit.
 */
#include "ChatServer.h"
#include "ServerOptions.h"
#include "ShutdownSignals.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Timestamped log lines unless QT_MESSAGE_PATTERN says otherwise.
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-ddThh:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}"));
    QCoreApplication::setApplicationName(QStringLiteral("vantu-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTU_VERSION));
    vantu::server::ShutdownSignals stopSignals;
    QObject::connect(&stopSignals, &vantu::server::ShutdownSignals::shutdownRequested, &app, &QCoreApplication::quit);

    QString error;
    const auto options = vantu::server::ServerOptions::parse(QCoreApplication::arguments(), &error);
    // Exit code 2 for bad arguments and 1 when the server cannot start, so a calling script can
    // tell them apart.
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }

    vantu::server::ChatServer server(*options);
    const quint16 port = server.start(&error);
    // start returns port 0 on failure, with the reason written to error.
    if (port == 0) {
        std::fprintf(stderr, "vantu-server: %s\n", qPrintable(error));
        return 1;
    }
    // The first line of stdout is the contract with scripts and tests that start us on port 0.
    std::printf("listening on http://%s:%u\n", qPrintable(options->host), unsigned(port));
    // Flushed at once because stdout to a pipe is block-buffered, and a script waiting for this
    // line would otherwise not see it.
    std::fflush(stdout);
    return app.exec();
}
