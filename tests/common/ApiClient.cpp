/*
 * Implements the blocking test HTTP client. Every verb funnels through `request()`, which builds
 * the URL, sets the content type and bearer token, and passes the reply to `finish()`, which waits
 * for it and copies status, body and headers into an ApiReply. Higher helpers chain these calls
 * into server flows: sign-in by a one-time code read from the development mailbox, organisation
 * creation, joining through an invitation, and channel creation and lookup. Helpers signal failure
 * with empty strings or false rather than assertions, leaving the judgement to the test.
 */
#include "ApiClient.h"

#include "ServerFixture.h"

#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

namespace vantu::testing {

namespace {
constexpr int REPLY_WAIT_MS = 30000;

QByteArray compact(const QJsonObject &body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}
} // namespace

QByteArray ApiReply::header(const QByteArray &name) const
{
    // Header names compare case-insensitively and the first match is returned; an absent header
    // gives an empty array.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QJsonValue ApiReply::json() const
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Any body that is not a JSON array, including text that is not JSON at all, yields an object,
    // which is empty when parsing failed.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

ApiClient::ApiClient(const ServerFixture &server)
    : m_server(&server)
{
    // Redirects are handed back as ordinary replies with their 3xx status instead of being
    // followed.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ApiClient::ApiClient(QString origin)
    : m_origin(std::move(origin))
{
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QUrl ApiClient::url(const QString &pathAndQuery) const
{
    // The fixture is asked for the URL on every call, so a fixture-based client follows a
    // restarted server; an origin-based client just prefixes the path.
    return m_server ? m_server->url(pathAndQuery) : QUrl(m_origin + pathAndQuery);
}

ApiReply ApiClient::finish(QNetworkReply *reply)
{
    // A reply that has already finished would never emit `finished` again, so the spy is only set
    // up for a pending one. After a 30 s timeout the reply is read as it stands, and a missing
    // status attribute reads as 0.
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(REPLY_WAIT_MS);
    }
    ApiReply answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.headers = reply->rawHeaderPairs();
    // `deleteLater` rather than `delete`, because the reply may still be delivering queued
    // signals.
    reply->deleteLater();
    return answer;
}

ApiReply ApiClient::request(const QByteArray &method, const QString &path, const QByteArray &body, const QString &token,
                            const QByteArray &contentType)
{
    QNetworkRequest request(url(path));
    // The content type is only set when there is a body, so GET and DELETE go out without one.
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    // `sendCustomRequest` carries any verb, which lets one path serve GET, POST, PATCH, PUT and
    // DELETE.
    return finish(m_network.sendCustomRequest(request, method, body));
}

ApiReply ApiClient::post(const QString &path, const QJsonObject &body, const QString &token)
{
    return request("POST", path, compact(body), token);
}

ApiReply ApiClient::patch(const QString &path, const QJsonObject &body, const QString &token)
{
    return request("PATCH", path, compact(body), token);
}

ApiReply ApiClient::put(const QString &path, const QJsonObject &body, const QString &token)
{
    return request("PUT", path, compact(body), token);
}

ApiReply ApiClient::postForm(const QString &path, const QUrlQuery &form)
{
    // A form post sends no token and uses the URL-encoded form type instead of JSON.
    return request("POST", path, form.toString(QUrl::FullyEncoded).toUtf8(), {}, "application/x-www-form-urlencoded");
}

ApiReply ApiClient::upload(const QString &path, const QString &filename, const QByteArray &mimeType,
                           const QByteArray &data, const QString &token)
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(filename));
    part.setHeader(QNetworkRequest::ContentTypeHeader, mimeType);
    part.setBody(data);
    multipart->append(part);
    QNetworkRequest request(url(path));
    request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    QNetworkReply *reply = m_network.post(request, multipart);
    // The multipart body must outlive the upload, so it is parented to the reply and freed when
    // `finish()` schedules the reply for deletion.
    multipart->setParent(reply);
    return finish(reply);
}

QString ApiClient::latestCode(const QString &email)
{
    // The address is percent-encoded so characters such as "@" and "+" survive in the query
    // string.
    const ApiReply reply =
        get(QStringLiteral("/api/v1/dev/mailbox?email=") + QString::fromLatin1(QUrl::toPercentEncoding(email)));
    return reply.object().value(QStringLiteral("latest_code")).toString();
}

TestUser ApiClient::signIn(const QString &email)
{
    TestUser user;
    user.email = email;
    const ApiReply sent = post(QStringLiteral("/api/v1/auth/otp/send-login"), {{QStringLiteral("email"), email}});
    // If sending the code fails, the user comes back with only the email and empty tokens and id.
    // A failed verification is not checked; it shows as empty tokens.
    if (sent.status != 200)
        return user;
    const ApiReply verified = post(QStringLiteral("/api/v1/auth/otp/verify-login"),
                                   {{QStringLiteral("email"), email}, {QStringLiteral("otp"), latestCode(email)}});
    user.accessToken = verified.object().value(QStringLiteral("access_token")).toString();
    user.refreshToken = verified.object().value(QStringLiteral("refresh_token")).toString();
    user.id = get(QStringLiteral("/api/v1/users/me"), user.accessToken).object().value(QStringLiteral("id")).toString();
    return user;
}

QString ApiClient::createOrganization(const TestUser &owner, const QString &name)
{
    const ApiReply reply =
        post(QStringLiteral("/api/v1/organizations"), {{QStringLiteral("name"), name}}, owner.accessToken);
    return reply.object().value(QStringLiteral("id")).toString();
}

bool ApiClient::join(const TestUser &owner, const QString &orgId, const TestUser &user)
{
    const QString base = QStringLiteral("/api/v1/organizations/%1").arg(orgId);
    QString memberRole;
    // Finds the organisation role named "member"; if several share that name, the last one wins,
    // and if none does, an empty role id is sent.
    for (const QJsonValue &role : get(base + QStringLiteral("/roles"), owner.accessToken).array()) {
        if (role.toObject().value(QStringLiteral("name")).toString() == QLatin1String("member"))
            memberRole = role.toObject().value(QStringLiteral("id")).toString();
    }
    const ApiReply invited =
        post(base + QStringLiteral("/invitations"),
             {{QStringLiteral("email"), user.email}, {QStringLiteral("role_id"), memberRole}}, owner.accessToken);
    // The invitation must answer 201; its token is then accepted with the invited user's own
    // access token.
    if (invited.status != 201)
        return false;
    const ApiReply accepted =
        post(QStringLiteral("/api/v1/invitations/accept"),
             {{QStringLiteral("token"), invited.object().value(QStringLiteral("token"))}}, user.accessToken);
    return accepted.status == 200;
}

QString ApiClient::channelId(const TestUser &user, const QString &orgId, const QString &name)
{
    const ApiReply channels = get(QStringLiteral("/api/v1/organizations/%1/channels").arg(orgId), user.accessToken);
    // Returns the id of the first channel with that name in the listing order, or an empty string
    // when none matches.
    for (const QJsonValue &channel : channels.array()) {
        if (channel.toObject().value(QStringLiteral("name")).toString() == name)
            return channel.toObject().value(QStringLiteral("id")).toString();
    }
    return {};
}

QString ApiClient::createChannel(const TestUser &user, const QString &orgId, const QString &name, const QString &type,
                                 const QJsonArray &memberIds)
{
    const ApiReply reply = post(
        QStringLiteral("/api/v1/organizations/%1/channels").arg(orgId),
        {{QStringLiteral("name"), name}, {QStringLiteral("type"), type}, {QStringLiteral("member_ids"), memberIds}},
        user.accessToken);
    // Any status other than 201 gives an empty id, whatever the body says.
    return reply.status == 201 ? reply.object().value(QStringLiteral("id")).toString() : QString();
}

} // namespace vantu::testing
