/*
 * Sends the refresh and logout POSTs, each with an empty body, straight through the shared network
 * manager to the configured base URL. Both rely on the cookie jar: authRequest turns on automatic
 * cookie loading and saving, so the stored refresh cookie goes out and any cookie the server sets
 * in its answer is kept. Each reply is scheduled for deletion from its own finished handler.
 */
#include "session/SessionRequests.h"

#include "session/TokenStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace vantu::session {

SessionRequests::SessionRequests(QNetworkAccessManager &network, TokenStore &tokens, QString apiBaseUrl,
                                 QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_tokens(tokens)
    , m_apiBaseUrl(std::move(apiBaseUrl))
{
}

QNetworkRequest SessionRequests::authRequest(const char *path) const
{
    QNetworkRequest request(QUrl(m_apiBaseUrl + QLatin1String(path)));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Automatic);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Automatic);
    return request;
}

void SessionRequests::cookieRefresh(std::function<void(bool)> done)
{
    QNetworkReply *reply = m_network.post(authRequest("/api/v1/auth/refresh"), QByteArray());
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A transport error or any status outside 200–299 ends the restore as failed without
        // reading the body.
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            done(false);
            return;
        }
        // A body that is not a JSON object parses to an empty object, which then fails the
        // access-token check.
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        const QString access = body.value(QLatin1String("access_token")).toString();
        if (access.isEmpty()) {
            done(false);
            return;
        }
        const QJsonValue refresh = body.value(QLatin1String("refresh_token"));
        // The refresh token is passed on only when it is a non-empty string; otherwise nullopt is
        // passed.
        m_tokens.storeTokensIfPresent(access, refresh.isString() && !refresh.toString().isEmpty()
                                                  ? std::optional<QString>(refresh.toString())
                                                  : std::nullopt);
        done(true);
    });
}

void SessionRequests::logout(std::function<void()> done)
{
    QNetworkReply *reply = m_network.post(authRequest("/api/v1/auth/logout"), QByteArray());
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        // Called whatever the reply, so sign-out goes ahead even when the server cannot be
        // reached.
        done();
    });
}

} // namespace vantu::session
