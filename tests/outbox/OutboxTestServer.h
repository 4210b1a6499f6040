#pragma once

// The reference server for the outbox's integration tests, on a data folder that outlives it, so
// it can be stopped and started again with everything it stored; with JSON calls for the set-up
// (sign-in through the development mailbox, organisation and channels).

#include "ApiClient.h"
#include "ServerFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <optional>

class OutboxTestServer
{
public:
    explicit OutboxTestServer(QString dataFolder)
        : m_server(std::move(dataFolder))
        , m_api(m_server)
    {
    }

    // Starts the server; the base URL once it listens, empty when it did not start. Access tokens
    // last a day, so a long test never needs a refresh.
    QString start()
    {
        return m_server.start({QStringLiteral("--access-ttl"), QStringLiteral("86400")}) ? m_server.baseUrl()
                                                                                         : QString();
    }
    // Stops it cleanly (SIGTERM), keeping its data folder.
    void stop() { m_server.stop(); }

    QString baseUrl() const { return m_server.baseUrl(); }
    QString databasePath() const { return m_server.databasePath(); }

    // One JSON request under /api/v1; the decoded body, or nothing when the status was not 2xx.
    std::optional<QJsonValue> call(const QByteArray &method, const QString &path, const QJsonObject &body = {},
                                   const QString &token = {})
    {
        const vantu::testing::ApiReply reply =
            m_api.request(method, QStringLiteral("/api/v1") + path,
                          method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact), token);
        if (reply.status < 200 || reply.status > 299)
            return std::nullopt;
        return reply.json();
    }

    // E-mail code sign-in; the access token, or empty. The user's id goes to `userId`, the
    // refresh token to `refreshToken`.
    QString signIn(const QString &email, QString *userId = nullptr, QString *refreshToken = nullptr)
    {
        const vantu::testing::TestUser user = m_api.signIn(email);
        if (userId)
            *userId = user.id;
        if (refreshToken)
            *refreshToken = user.refreshToken;
        return user.accessToken;
    }

private:
    vantu::testing::ServerFixture m_server;
    vantu::testing::ApiClient m_api;
};
