#pragma once

// The reference server for the outbox's integration tests: started with --port 0 on a data
// folder that outlives it, so it can be stopped and started again with everything it stored.
// Also a small JSON client for the set-up calls (sign-in through the development mailbox,
// organisation and channels).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include <optional>

class OutboxTestServer
{
public:
    explicit OutboxTestServer(QString dataFolder)
        : m_data(std::move(dataFolder))
    {
    }
    ~OutboxTestServer() { stop(); }

    // Starts the server; the base URL once it listens, empty when it did not start.
    QString start()
    {
        stop();
        m_output.clear();
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(qEnvironmentVariable("VANTU_SERVER_BINARY"),
                        {"--port", "0", "--dev", "--access-ttl", "86400", "--data", m_data});
        static const QRegularExpression listening(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+)"));
        QString url;
        (void)QTest::qWaitFor(
            [&] {
                m_output += m_process.readAllStandardOutput();
                if (m_output.contains('\n'))
                    url = listening.match(QString::fromUtf8(m_output).section(QLatin1Char('\n'), 0, 0)).captured(1);
                return !url.isEmpty() || m_process.state() == QProcess::NotRunning;
            },
            20000);
        m_baseUrl = url;
        return url;
    }

    // Stops it cleanly (SIGTERM), keeping its data folder.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    QString baseUrl() const { return m_baseUrl; }
    QString databasePath() const { return m_data + QStringLiteral("/vantu-server.sqlite"); }

    // One JSON request; the decoded body, or nothing when the status was not 2xx.
    std::optional<QJsonValue> call(const QByteArray &method, const QString &path, const QJsonObject &body = {},
                                   const QString &token = {})
    {
        QNetworkRequest request(QUrl(m_baseUrl + QStringLiteral("/api/v1") + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply *reply =
            m_network.sendCustomRequest(request, method, method == "GET" ? QByteArray() : QJsonDocument(body).toJson());
        (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray data = reply->readAll();
        reply->deleteLater();
        if (status < 200 || status > 299)
            return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(data);
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }

    // E-mail code sign-in; the access token, or empty. The user's id goes to `userId`.
    QString signIn(const QString &email, QString *userId = nullptr)
    {
        if (!call("POST", "/auth/otp/send-login", {{"email", email}}))
            return {};
        QUrlQuery query;
        query.addQueryItem("email", email);
        const auto mailbox = call("GET", "/dev/mailbox?" + query.toString(QUrl::FullyEncoded));
        if (!mailbox)
            return {};
        const QString code = mailbox->toObject().value("latest_code").toString();
        const auto tokens = call("POST", "/auth/otp/verify-login", {{"email", email}, {"otp", code}});
        if (!tokens)
            return {};
        const QString token = tokens->toObject().value("access_token").toString();
        if (userId) {
            const auto me = call("GET", "/users/me", {}, token);
            *userId = me ? me->toObject().value("id").toString() : QString();
        }
        return token;
    }

private:
    QString m_data;
    QString m_baseUrl;
    QProcess m_process;
    QByteArray m_output;
    QNetworkAccessManager m_network;
};
