#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace vantu::testing {

// Runs vantu-server for a test: port 0, a data folder, --dev unless asked otherwise. The port
// comes from the first line the program prints on stdout, "listening on http://127.0.0.1:PORT"
// (`./run demo` reads it the same way). It can be stopped and started again on the same data.
class ServerFixture
{
public:
    // A temporary data folder that lives as long as the fixture.
    ServerFixture();
    // `dataFolder` belongs to the caller and may outlive the fixture.
    explicit ServerFixture(QString dataFolder);
    ~ServerFixture();
    ServerFixture(const ServerFixture &) = delete;
    ServerFixture &operator=(const ServerFixture &) = delete;

    // Starts the program (stopping a running one first) and waits for its port; false when it did
    // not come up. With captureLog its stderr is kept for logUntil() instead of being passed through.
    bool start(const QStringList &extraArguments = {}, bool dev = true, bool captureLog = false);
    // The captured log once it holds needle (or the wait ran out).
    QByteArray logUntil(const QByteArray &needle);
    // SIGTERM, so the server stores what it holds; the data folder stays.
    void stop();

    quint16 port() const { return m_port; }
    // The running program's process id (0 when it is not running), for reading its resource use.
    qint64 processId() const { return m_process.processId(); }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString baseUrl() const { return origin(); }
    QString wsBaseUrl() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_port); }
    QUrl url(const QString &pathAndQuery) const { return QUrl(origin() + pathAndQuery); }
    // The folder handed to --data.
    QString dataPath() const { return m_data; }
    QString databasePath() const { return m_data + QStringLiteral("/vantu-server.sqlite"); }

    // The program the fixture runs: the build's vantu-server.
    static QString program();

private:
    QTemporaryDir m_ownFolder;
    QString m_data;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_log;
    QMetaObject::Connection m_logReader;
};

} // namespace vantu::testing
