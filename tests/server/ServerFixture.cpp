#include "ServerFixture.h"

#include <QRegularExpression>

namespace {
constexpr int START_WAIT_MS = 20000;
}

ServerFixture::~ServerFixture()
{
    stop();
}

bool ServerFixture::start(const QStringList &extraArguments, bool dev)
{
    if (!m_dataDir.isValid())
        return false;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                          m_dataDir.filePath(QStringLiteral("server"))};
    if (dev)
        arguments.append(QStringLiteral("--dev"));
    arguments += extraArguments;
    m_process.start(QStringLiteral(VANTU_SERVER_PATH), arguments);
    if (!m_process.waitForStarted(START_WAIT_MS))
        return false;
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(START_WAIT_MS))
            return false;
    }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    static const QRegularExpression shape(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$"));
    const auto match = shape.match(line);
    if (!match.hasMatch())
        return false;
    m_port = quint16(match.captured(1).toUInt());
    return m_port != 0;
}

void ServerFixture::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
