#include "ServerFixture.h"

#include <QRegularExpression>
#include <QSignalSpy>

namespace {
// Bounds the start-up wait and every single wait for output, both here and in logUntil.
constexpr int START_WAIT_MS = 20000;
}

ServerFixture::~ServerFixture()
{
    stop();
}

bool ServerFixture::start(const QStringList &extraArguments, bool dev, bool captureLog)
{
    // Without a valid temporary directory there is no data folder to give the server.
    if (!m_dataDir.isValid())
        return false;
    m_process.setProcessChannelMode(captureLog ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    if (captureLog) {
        // Read as it comes, so a chatty server never blocks on a full pipe.
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { m_log += m_process.readAllStandardError(); });
    }
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                          m_dataDir.filePath(QStringLiteral("server"))};
    if (dev)
        arguments.append(QStringLiteral("--dev"));
    arguments += extraArguments;
    m_process.start(QStringLiteral(VANTU_SERVER_PATH), arguments);
    if (!m_process.waitForStarted(START_WAIT_MS))
        return false;
    // Output can come in pieces, so reading waits until a whole line is buffered.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(START_WAIT_MS))
            return false;
    }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    static const QRegularExpression shape(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$"));
    const auto match = shape.match(line);
    if (!match.hasMatch())
        return false;
    // A port that parses to 0 counts as a failed start.
    m_port = quint16(match.captured(1).toUInt());
    return m_port != 0;
}

QByteArray ServerFixture::logUntil(const QByteArray &needle)
{
    // The capture slot was connected in start, before this spy, so when a wait returns the new
    // bytes are already in m_log.
    QSignalSpy more(&m_process, &QProcess::readyReadStandardError);
    while (!m_log.contains(needle)) {
        if (!more.wait(START_WAIT_MS))
            break;
    }
    // Returns whatever was captured, even when the needle never appeared, so callers check the
    // content themselves.
    return m_log;
}

void ServerFixture::stop()
{
    // A process that never started or has already exited needs no stopping.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
