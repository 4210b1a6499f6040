#pragma once

#include "api/ApiResult.h"
#include "api/RefreshLock.h"
#include "api/RequestDescription.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QHttpMultiPart;

namespace vantu::session {
class TokenStore;
}

namespace vantu::api {

using ResultCallback = std::function<void(const ApiResult &)>;

// Every REST call of the query cache: builds the request below API_BASE_URL + "/api/v1" with the
// bearer token and the origin's cookies, decodes the reply into an ApiResult and, on a 401,
// refreshes the tokens once for every waiting request. Results arrive through callbacks; a
// callback whose context object has gone is dropped.
class RequestLayer : public QObject
{
    Q_OBJECT
public:
    RequestLayer(QNetworkAccessManager &network, session::TokenStore &tokens, QObject *parent = nullptr);

    // API_BASE_URL by default.
    void setBaseUrl(const QString &baseUrl) { m_baseUrl = baseUrl; }
    const QString &baseUrl() const { return m_baseUrl; }

    // A request whose path has an empty or dot segment (an empty id argument) is never sent: it
    // fails with an INVALID_REQUEST error from the event loop, and a programming error is logged.

    // One request, no refresh handling.
    void rawRequest(const RequestDescription &request, QObject *context, ResultCallback done);
    // The same, with the single-flight refresh on a 401.
    void apiRequest(const RequestDescription &request, QObject *context, ResultCallback done);

    // For a request that went out with the access token `sentWith` and was answered 401 outside
    // apiRequest (an upload): takes part in the single-flight refresh (waits for one under way,
    // or sees that one has already renewed the token, or refreshes) and says whether a new access
    // token is stored. A failed refresh removes the tokens as apiRequest's does.
    void renewAfterUnauthorised(const QString &sentWith, QObject *context, std::function<void(bool renewed)> done);

    // The full URL a description resolves to.
    QUrl requestUrl(const RequestDescription &request) const;

    session::TokenStore &tokens() { return m_tokens; }
    QNetworkAccessManager &network() { return m_network; }
    const RefreshLock &refreshLock() const { return m_refreshLock; }
    // How many POST /auth/refresh this layer has sent (diagnostics and tests).
    int refreshRequestsSent() const { return m_refreshRequestsSent; }

    // A multipart body holding `file` as the part "file"; null when a file on disk cannot be opened.
    static QHttpMultiPart *multipartForFile(const UploadFile &file, QObject *parent);
    // The error of a reply that ended without an HTTP status, or nothing when one came.
    static ApiResult decodeReply(QNetworkReply *reply, const ApiMeta &meta);

signals:
    // A request got no answer from the server (transport failure or time-out).
    void transportFailed();
    // The server answered a request (any status).
    void serverAnswered();

private:
    bool refuseMalformed(const RequestDescription &request, const ResultCallback &done);
    void sendWithRefresh(const RequestDescription &request, const ResultCallback &done);
    void refreshAndRepeat(const RequestDescription &request, const ApiResult &unauthorised, const ResultCallback &done);
    // With refreshLock held: POST /auth/refresh; stores the new tokens, or removes them all when
    // there is no refresh token or the refresh fails. The lock stays held.
    void renewHoldingLock(std::function<void(bool renewed)> done);
    QNetworkRequest buildRequest(const RequestDescription &request) const;

    QNetworkAccessManager &m_network;
    session::TokenStore &m_tokens;
    QString m_baseUrl;
    RefreshLock m_refreshLock;
    int m_refreshRequestsSent = 0;
};

// Wraps `done` so it runs only while `context` lives (always when context is null).
ResultCallback guardedCallback(QObject *context, ResultCallback done);

} // namespace vantu::api
