#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// Runs one vantu-server for a test suite: port 0, a temporary data folder, --dev.
class ServerFixture
{
public:
    ServerFixture() = default;
    ~ServerFixture();

    // Starts the program and reads the port from its first stdout line; dev adds --dev.
    // With captureLog the server's stderr is kept for log() instead of being passed through.
    bool start(const QStringList &extraArguments = {}, bool dev = true, bool captureLog = false);
    // The captured log once it holds needle (or the wait ran out).
    QByteArray logUntil(const QByteArray &needle);
    void stop();

    quint16 port() const { return m_port; }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QUrl url(const QString &pathAndQuery) const { return QUrl(origin() + pathAndQuery); }
    QString dataPath() const { return m_dataDir.path(); }

private:
    QTemporaryDir m_dataDir;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_log;
};
