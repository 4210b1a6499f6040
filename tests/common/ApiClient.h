#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrlQuery>

namespace vantu::testing {

class ServerFixture;

// One HTTP answer, decoded for assertions.
struct ApiReply
{
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    // The body as an object or an array, whichever it is.
    QJsonValue json() const;
    QString detail() const { return object().value(QStringLiteral("detail")).toString(); }
    QByteArray header(const QByteArray &name) const;
};

// A signed-in test user.
struct TestUser
{
    QString email;
    QString id;
    QString accessToken;
    QString refreshToken;
};

// A small blocking HTTP client for test set-up and the server's contract tests, with the sign-in
// through the development mailbox. Redirects are not followed, so tests can look at them; cookies
// are kept per client like a browser would.
class ApiClient
{
public:
    // Follows the server across restarts (its port changes).
    explicit ApiClient(const ServerFixture &server);
    explicit ApiClient(QString origin);

    ApiReply request(const QByteArray &method, const QString &path, const QByteArray &body = {},
                     const QString &token = {}, const QByteArray &contentType = "application/json");
    ApiReply get(const QString &path, const QString &token = {}) { return request("GET", path, {}, token); }
    ApiReply post(const QString &path, const QJsonObject &body, const QString &token = {});
    ApiReply patch(const QString &path, const QJsonObject &body, const QString &token = {});
    ApiReply put(const QString &path, const QJsonObject &body, const QString &token = {});
    ApiReply del(const QString &path, const QString &token = {}) { return request("DELETE", path, {}, token); }
    ApiReply postForm(const QString &path, const QUrlQuery &form);
    ApiReply upload(const QString &path, const QString &filename, const QByteArray &mimeType, const QByteArray &data,
                    const QString &token);

    // The newest code the development mailbox holds for the address.
    QString latestCode(const QString &email);
    // Asks for a code, reads it from the mailbox and verifies it.
    TestUser signIn(const QString &email);
    // Signs in and creates an organisation; returns its id.
    QString createOrganization(const TestUser &owner, const QString &name);

    // Invites the user by e-mail as a member and accepts the invitation as that user.
    bool join(const TestUser &owner, const QString &orgId, const TestUser &user);
    // Creates a channel as the user; returns its id, empty on refusal.
    QString createChannel(const TestUser &user, const QString &orgId, const QString &name, const QString &type,
                          const QJsonArray &memberIds = {});
    // The id of the organisation's channel with that name, as the user lists them.
    QString channelId(const TestUser &user, const QString &orgId, const QString &name);

    QNetworkAccessManager &network() { return m_network; }

private:
    ApiReply finish(class QNetworkReply *reply);
    QUrl url(const QString &pathAndQuery) const;

    const ServerFixture *m_server = nullptr;
    QString m_origin;
    QNetworkAccessManager m_network;
};

} // namespace vantu::testing
