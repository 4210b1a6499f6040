/*
 * Turns the program arguments into a ServerOptions value, checking each setting as it is read and
 * stopping at the first bad one. A failure and a help request both return no options and put the
 * text to show in error, so the caller prints it in either case. Port, token lifetime, seed name
 * and the update-folder rule are validated here. Host and folders are taken as given.
 */
#include "ServerOptions.h"

#include <QCommandLineParser>
#include <QProcessEnvironment>

namespace vantu::server {

std::optional<ServerOptions> ServerOptions::parse(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vantu Chat reference server"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Address to listen on."),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: any free port)."),
                                  QStringLiteral("port"), QStringLiteral("8787"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Folder for the database and files."),
                                  QStringLiteral("dir"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed data set (demo)."),
                                  QStringLiteral("name"));
    const QCommandLineOption activity(QStringLiteral("demo-activity"),
                                      QStringLiteral("Let demo colleagues type, post and react."));
    const QCommandLineOption ttl(QStringLiteral("access-ttl"), QStringLiteral("Access token lifetime."),
                                 QStringLiteral("seconds"), QStringLiteral("900"));
    const QCommandLineOption dev(QStringLiteral("dev"),
                                 QStringLiteral("Enable the development mailbox and fault switches."));
    const QCommandLineOption vapid(QStringLiteral("vapid-public-key"),
                                   QStringLiteral("Web Push application key (base64url)."), QStringLiteral("key"));
    const QCommandLineOption updateDir(QStringLiteral("update-dir"),
                                       QStringLiteral("With --dev: folder served as the update host under /chat/."),
                                       QStringLiteral("dir"));
    parser.addOptions({host, port, data, seed, activity, ttl, dev, vapid, updateDir});
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    // Help is checked only after a successful parse, so --help together with an unknown option
    // reports the parse error instead.
    if (parser.isSet(help)) {
        *error = parser.helpText();
        return std::nullopt;
    }

    ServerOptions options;
    options.host = parser.value(host);
    bool ok = false;
    // toUInt fails on "-1" or "80a". 70000 parses but is refused, and 0 is allowed, meaning any
    // free port.
    const uint portValue = parser.value(port).toUInt(&ok);
    if (!ok || portValue > 65535) {
        *error = QStringLiteral("--port must be a number from 0 to 65535");
        return std::nullopt;
    }
    options.port = quint16(portValue);
    options.dataDir = parser.value(data);
    options.seed = parser.value(seed);
    // Without --seed the value is empty, which passes.
    if (!options.seed.isEmpty() && options.seed != QLatin1String("demo")) {
        *error = QStringLiteral("--seed knows only \"demo\"");
        return std::nullopt;
    }
    options.demoActivity = parser.isSet(activity);
    // "0", "-5" and "abc" are all refused, and the default "900" passes.
    options.accessTtlSeconds = parser.value(ttl).toInt(&ok);
    if (!ok || options.accessTtlSeconds <= 0) {
        *error = QStringLiteral("--access-ttl must be a positive number of seconds");
        return std::nullopt;
    }
    options.dev = parser.isSet(dev);
    options.updateDir = parser.value(updateDir);
    // Checked only after dev is read, because this rule depends on it.
    if (!options.updateDir.isEmpty() && !options.dev) {
        *error = QStringLiteral("--update-dir needs --dev");
        return std::nullopt;
    }
    // An explicit option wins over VANTU_VAPID_PUBLIC_KEY, even when it is given empty. With
    // neither, the key stays empty.
    options.vapidPublicKey =
        parser.isSet(vapid) ? parser.value(vapid)
                            : QProcessEnvironment::systemEnvironment().value(QStringLiteral("VANTU_VAPID_PUBLIC_KEY"));
    return options;
}

} // namespace vantu::server
