/*
 * Starts the server program as a child process, learns its port from the first stdout line and
 * stops it with SIGTERM, falling back to kill. start() always calls stop() first, so the same
 * fixture can restart the server on the same data folder. When a log is captured, stderr is
 * appended to m_log as it arrives and logUntil() waits on further output.
 */
#include "ServerFixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace vantu::testing {

namespace {
// Used both for the start-up wait and for each wait in logUntil().
constexpr int START_WAIT_MS = 20000;
}

// m_ownFolder is declared before m_data, so it already exists when its path is taken here.
ServerFixture::ServerFixture()
    : m_data(m_ownFolder.filePath(QStringLiteral("server")))
{
}

ServerFixture::ServerFixture(QString dataFolder)
    : m_data(std::move(dataFolder))
{
}

ServerFixture::~ServerFixture()
{
    stop();
}

QString ServerFixture::program()
{
#ifdef VANTU_SERVER_PATH
    return QStringLiteral(VANTU_SERVER_PATH);
#else
    return QStringLiteral("vantu-server");
#endif
}

bool ServerFixture::start(const QStringList &extraArguments, bool dev, bool captureLog)
{
    stop();
    m_port = 0;
    m_log.clear();
    // Drops the reader from an earlier start, so a restart never appends twice or captures when
    // not asked to.
    QObject::disconnect(m_logReader);
    // ForwardedErrorChannel passes stderr straight through while stdout stays readable for the
    // port line.
    m_process.setProcessChannelMode(captureLog ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    if (captureLog) {
        // Read as it comes, so a chatty server never blocks on a full pipe.
        m_logReader = QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                                       [this] { m_log += m_process.readAllStandardError(); });
    }
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), m_data};
    if (dev)
        arguments.append(QStringLiteral("--dev"));
    arguments += extraArguments;
    m_process.start(program(), arguments);
    // The event loop keeps running meanwhile, for whatever else the test has going.
    if (!QTest::qWaitFor([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
                         START_WAIT_MS) ||
        !m_process.canReadLine()) {
        // Fails on timeout, and also when the program exited without printing a line.
        return false;
    }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    static const QRegularExpression shape(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$"));
    const auto match = shape.match(line);
    if (!match.hasMatch())
        return false;
    m_port = quint16(match.captured(1).toUInt());
    // A matched port of 0 still counts as not started.
    return m_port != 0;
}

QByteArray ServerFixture::logUntil(const QByteArray &needle)
{
    // The spy exists before the loop checks m_log, so output arriving in between is still seen.
    QSignalSpy more(&m_process, &QProcess::readyReadStandardError);
    while (!m_log.contains(needle)) {
        // On a 20 s silence the loop gives up and returns whatever was captured.
        if (!more.wait(START_WAIT_MS))
            break;
    }
    return m_log;
}

void ServerFixture::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Up to 10 s for a clean exit, then a kill with 5 s more.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

} // namespace vantu::testing
