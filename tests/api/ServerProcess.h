#pragma once

// Starts the reference server for one test: any free port, a temporary data folder, the
// development mailbox on. The port comes from its first output line.

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class ServerProcess
{
public:
    explicit ServerProcess(const QStringList &extraArguments = {})
    {
        const QString binary = qEnvironmentVariable("VANTU_SERVER_BINARY");
        QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dev"),
                              QStringLiteral("--data"), m_data.path()};
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(binary, arguments + extraArguments);
    }
    ~ServerProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    // Waits for the "listening on" line; empty when the server did not start.
    QString waitForBaseUrl()
    {
        static const QRegularExpression listening(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+)"));
        QString url;
        (void)QTest::qWaitFor(
            [&] {
                url = match(listening);
                return !url.isEmpty() || m_process.state() == QProcess::NotRunning;
            },
            15000);
        return url;
    }

private:
    QString match(const QRegularExpression &pattern)
    {
        m_output += m_process.readAllStandardOutput();
        const QString firstLine = QString::fromUtf8(m_output).section(QLatin1Char('\n'), 0, 0);
        return m_output.contains('\n') ? pattern.match(firstLine).captured(1) : QString();
    }

    QTemporaryDir m_data;
    QProcess m_process;
    QByteArray m_output;
};
