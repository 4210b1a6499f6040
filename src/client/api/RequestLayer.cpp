/*
 * Sends REST calls below the API prefix and turns each reply into an ApiResult. rawRequest builds
 * the URL and headers, sends JSON, multipart or no body, and decodes the reply. apiRequest adds
 * the token refresh: it waits while a refresh holds the RefreshLock. On a 401 it either repeats
 * with tokens renewed in the meantime, or takes the lock, posts the refresh token and repeats
 * once. Malformed paths and unreadable files are answered from the event loop, never inside the
 * call.
 */
#include "api/RequestLayer.h"

#include "config/Config.h"
#include "session/TokenStore.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

Q_LOGGING_CATEGORY(lcRequests, "vantu.api.requests")

namespace vantu::api {

namespace {

const QString API_PREFIX = QStringLiteral("/api/v1");

QByteArray formEncode(const QString &text)
{
    // application/x-www-form-urlencoded: space as "+", everything else outside [A-Za-z0-9*-._] escaped.
    QByteArray encoded = QUrl::toPercentEncoding(text, "*-._ ");
    // The space is left unescaped by the call so it can become "+", while a literal "+" in the
    // text is percent-encoded.
    encoded.replace(' ', '+');
    return encoded;
}

// Renders a parameter value as text: booleans as true or false, numbers in their shortest exact
// form (3 as "3", 0.5 as "0.5"), null as "null", and arrays or objects as compact JSON.
QString scalarText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
        return QStringLiteral("null");
    default:
        // Wrapping the value in a one-element array lets QJsonDocument serialise it;
        // mid(1).chopped(1) strips the brackets.
        return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }
}

QByteArray serialiseJson(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar cannot be a document's root, so it is written inside an array whose brackets are
    // cut off: true becomes "[true]" and then "true".
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// Decodes any JSON text, scalars included; nothing when it is not exactly one JSON value.
std::optional<QJsonValue> decodeJson(const QByteArray &body)
{
    QJsonParseError error{};
    // The brackets let a bare scalar such as 42 parse. A body holding two values, such as "1,2",
    // parses as a two-element array and fails the size check.
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

} // namespace

// Without a context the callback is returned unchanged. With one, it runs only while the QPointer
// still sees the object.
ResultCallback guardedCallback(QObject *context, ResultCallback done)
{
    if (!context)
        return done;
    return [guard = QPointer<QObject>(context), done = std::move(done)](const ApiResult &result) {
        if (guard)
            done(result);
    };
}

RequestLayer::RequestLayer(QNetworkAccessManager &network, session::TokenStore &tokens, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_tokens(tokens)
    , m_baseUrl(config::apiBaseUrl())
{
}

QUrl RequestLayer::requestUrl(const RequestDescription &request) const
{
    // Base URL, prefix and path are joined as text, e.g. base + "/api/v1" + "/channels/7".
    QString url = m_baseUrl + API_PREFIX + request.url;
    if (request.params) {
        QByteArray query;
        for (auto it = request.params->begin(); it != request.params->end(); ++it) {
            // Undefined values are skipped here; null and empty text are dropped only by
            // cleanParams.
            if (it.value().isUndefined())
                continue;
            if (!query.isEmpty())
                query += '&';
            query += formEncode(it.key()) + '=' + formEncode(scalarText(it.value()));
        }
        if (!query.isEmpty())
            url += (request.url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
                   QString::fromLatin1(query);
    }
    // In StrictMode, malformed text leaves the URL invalid instead of being repaired.
    return QUrl(url, QUrl::StrictMode);
}

QNetworkRequest RequestLayer::buildRequest(const RequestDescription &request) const
{
    QNetworkRequest networkRequest(requestUrl(request));
    const QString token = m_tokens.accessToken();
    // Without a stored access token the request goes out with no Authorization header.
    if (!token.isEmpty())
        networkRequest.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // REST requests have no client-side time-out; the cookie jar supplies the origin's cookies.
    networkRequest.setTransferTimeout(0);
    return networkRequest;
}

QHttpMultiPart *RequestLayer::multipartForFile(const UploadFile &file, QObject *parent)
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType, parent);
    QHttpPart part;
    QString fileName = file.fileName;
    // A quote or line break in the name would break the Content-Disposition header, so quotes are
    // percent-encoded and line breaks removed.
    fileName.replace(QLatin1Char('"'), QLatin1String("%22")).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(fileName));
    part.setHeader(QNetworkRequest::ContentTypeHeader,
                   file.mimeType.isEmpty() ? QStringLiteral("application/octet-stream") : file.mimeType);
    if (!file.path.isEmpty()) {
        // The file is parented to the multipart object, so both are freed together. If it cannot
        // be opened, the half-built multipart is deleted and null is returned.
        auto *device = new QFile(file.path, multipart);
        if (!device->open(QIODevice::ReadOnly)) {
            delete multipart;
            return nullptr;
        }
        part.setBodyDevice(device);
    } else {
        part.setBody(file.bytes);
    }
    multipart->append(part);
    return multipart;
}

// No HTTP status means no server answer: a timeout or a transport error. A body that is not JSON
// gives a parsing error. Otherwise any 2xx is a success and every other status is an HTTP error
// that carries the decoded body. An empty or whitespace-only body decodes to null.
ApiResult RequestLayer::decodeReply(QNetworkReply *reply, const ApiMeta &requestMeta)
{
    ApiMeta meta = requestMeta;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        ApiError error;
        error.kind = reply->error() == QNetworkReply::TimeoutError ? ApiError::Kind::Timeout : ApiError::Kind::Fetch;
        error.text = reply->errorString();
        error.data = QJsonValue::Null;
        return ApiResult::failure(error, meta);
    }
    const int status = statusAttribute.toInt();
    meta.httpStatus = status;
    const QByteArray body = reply->readAll();
    QJsonValue data = QJsonValue::Null;
    if (!body.trimmed().isEmpty()) {
        const auto decoded = decodeJson(body);
        if (!decoded) {
            ApiError error;
            error.kind = ApiError::Kind::Parsing;
            error.httpStatus = status;
            error.data = QString::fromUtf8(body);
            error.text = QStringLiteral("the reply is not valid JSON");
            return ApiResult::failure(error, meta);
        }
        data = *decoded;
    }
    if (status >= 200 && status <= 299)
        return ApiResult::success(data, meta);
    ApiError error;
    error.kind = ApiError::Kind::Http;
    error.httpStatus = status;
    error.data = data;
    return ApiResult::failure(error, meta);
}

bool RequestLayer::refuseMalformed(const RequestDescription &request, const ResultCallback &done)
{
    const QString fault = requestPathFault(request.url);
    if (fault.isEmpty())
        return false;
    // Only the path is logged: ids, never a query that could carry a credential.
    const QString path = request.url.left(request.url.indexOf(QLatin1Char('?')));
    qCCritical(lcRequests).noquote() << "programming error: request refused, its path" << fault << "-" << request.method
                                     << path;
    ApiError error;
    error.kind = ApiError::Kind::Invalid;
    error.data = QJsonValue::Null;
    error.text = QStringLiteral("the request path ") + fault;
    ApiMeta meta;
    meta.method = request.method.toUpper();
    const ApiResult result = ApiResult::failure(error, meta);
    // Answered from the event loop like any other request, never inside the caller.
    QMetaObject::invokeMethod(
        this, [done, result] { done(result); }, Qt::QueuedConnection);
    return true;
}

void RequestLayer::rawRequest(const RequestDescription &request, QObject *context, ResultCallback done)
{
    // The guard is applied once here, so the refused path, the unreadable-file path and the reply
    // path all respect the context.
    done = guardedCallback(context, std::move(done));
    if (refuseMalformed(request, done))
        return;
    QNetworkRequest networkRequest = buildRequest(request);
    ApiMeta meta;
    meta.method = request.method.toUpper();
    // decodeReply copies this meta, with the uppercased method and the final URL, into every
    // result.
    meta.url = networkRequest.url();

    QNetworkReply *reply = nullptr;
    const QByteArray verb = meta.method.toLatin1();
    if (const auto *json = std::get_if<QJsonValue>(&request.body)) {
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = m_network.sendCustomRequest(networkRequest, verb, serialiseJson(*json));
    } else if (const auto *file = std::get_if<UploadFile>(&request.body)) {
        QHttpMultiPart *multipart = multipartForFile(*file, nullptr);
        if (!multipart) {
            ApiError error;
            error.kind = ApiError::Kind::Fetch;
            error.text = QStringLiteral("the file cannot be read");
            const ApiResult result = ApiResult::failure(error, meta);
            QMetaObject::invokeMethod(
                this, [done, result] { done(result); }, Qt::QueuedConnection);
            return;
        }
        reply = m_network.sendCustomRequest(networkRequest, verb, multipart);
        // The multipart is created without a parent and then handed to the reply, so it lives as
        // long as the upload.
        multipart->setParent(reply);
    } else if (verb == "GET") {
        reply = m_network.get(networkRequest);
    } else {
        reply = m_network.sendCustomRequest(networkRequest, verb);
    }

    connect(reply, &QNetworkReply::finished, this, [this, reply, meta, done] {
        // deleteLater keeps the reply alive while decodeReply reads it, until control returns to
        // the event loop.
        reply->deleteLater();
        const ApiResult result = decodeReply(reply, meta);
        // Each reply emits exactly one of transportFailed or serverAnswered before the callback
        // runs.
        if (isNetworkError(result)) {
            qCDebug(lcRequests) << "no answer for" << meta.method << meta.url.path() << result.error->text;
            emit transportFailed();
        } else {
            emit serverAnswered();
        }
        done(result);
    });
}

void RequestLayer::apiRequest(const RequestDescription &request, QObject *context, ResultCallback done)
{
    // `done` is wrapped before the lock wait, so a long refresh cannot deliver to a destroyed
    // context.
    done = guardedCallback(context, std::move(done));
    if (refuseMalformed(request, done))
        return;
    // A refresh in progress holds back every new request.
    m_refreshLock.waitForUnlock([this, request, done] { sendWithRefresh(request, done); });
}

void RequestLayer::sendWithRefresh(const RequestDescription &request, const ResultCallback &done)
{
    // The token sent is remembered, so a 401 can tell whether the tokens have changed since.
    const QString sentWith = m_tokens.accessToken();
    rawRequest(request, this, [this, request, done, sentWith](const ApiResult &result) {
        if (!result.isHttpStatus(401)) {
            done(result);
            return;
        }
        // A refresh is already running, so the request is repeated once after it ends through
        // rawRequest; a second 401 is returned as it is, with no further refresh.
        if (m_refreshLock.isLocked()) {
            m_refreshLock.waitForUnlock([this, request, done] { rawRequest(request, this, done); });
            return;
        }
        // Another request refreshed while this one was on the wire: its tokens are already new,
        // so repeat once with them instead of spending the rotated refresh token again.
        const QString current = m_tokens.accessToken();
        if (!current.isEmpty() && current != sentWith) {
            rawRequest(request, this, done);
            return;
        }
        // The lock was just seen free, so tryAcquire takes it and this request leads the refresh.
        // Requests arriving through apiRequest now wait until it is released.
        m_refreshLock.tryAcquire();
        refreshAndRepeat(request, result, done);
    });
}

// A failed renewal returns the original 401 to the caller. A successful one repeats the request
// once and returns that answer, whatever it is.
void RequestLayer::refreshAndRepeat(const RequestDescription &request, const ApiResult &unauthorised,
                                    const ResultCallback &done)
{
    renewHoldingLock([this, request, unauthorised, done](bool renewed) {
        if (!renewed) {
            m_refreshLock.release();
            done(unauthorised);
            return;
        }
        // The lock is held until the repeated request has its answer.
        rawRequest(request, this, [this, done](const ApiResult &repeated) {
            m_refreshLock.release();
            done(repeated);
        });
    });
}

// Runs the refresh under a lock the caller holds and never releases it. A missing refresh token, a
// failed refresh or a reply without an access token clears the stored tokens and reports false.
void RequestLayer::renewHoldingLock(std::function<void(bool renewed)> done)
{
    const QString refreshToken = m_tokens.refreshToken();
    if (refreshToken.isEmpty()) {
        m_tokens.clearTokens();
        done(false);
        return;
    }
    ++m_refreshRequestsSent;
    const RequestDescription refresh(QStringLiteral("POST"), QStringLiteral("/auth/refresh"),
                                     QJsonObject{{QStringLiteral("refresh_token"), refreshToken}});
    // The refresh goes through rawRequest, not apiRequest, so it does not wait on the lock it runs
    // under, and a 401 on it is never refreshed again.
    rawRequest(refresh, this, [this, done](const ApiResult &refreshed) {
        const QJsonObject reply = refreshed.ok() ? refreshed.data.toObject() : QJsonObject();
        const QString access = reply.value(QStringLiteral("access_token")).toString();
        if (access.isEmpty()) {
            qCInfo(lcRequests) << "token refresh failed; the tokens are removed";
            m_tokens.clearTokens();
            done(false);
            return;
        }
        // Only a non-empty string is passed on as the new refresh token; anything else is passed
        // as nullopt.
        const QJsonValue rotated = reply.value(QStringLiteral("refresh_token"));
        m_tokens.storeTokensIfPresent(access, rotated.isString() && !rotated.toString().isEmpty()
                                                  ? std::optional<QString>(rotated.toString())
                                                  : std::nullopt);
        done(true);
    });
}

// Reports whether tokens newer than `sentWith` are now stored. It waits for a running refresh or
// starts one itself. Unlike refreshAndRepeat it repeats no request, and it releases the lock as
// soon as the refresh ends.
void RequestLayer::renewAfterUnauthorised(const QString &sentWith, QObject *context,
                                          std::function<void(bool renewed)> done)
{
    const auto guard = QPointer<QObject>(context);
    const bool guarded = context != nullptr;
    // The same guard as guardedCallback, for a bool callback: with a context, the answer is
    // dropped once that object is destroyed.
    auto answer = [guard, guarded, done = std::move(done)](bool renewed) {
        if (!guarded || guard)
            done(renewed);
    };
    const auto renewedSince = [this, sentWith] {
        const QString current = m_tokens.accessToken();
        return !current.isEmpty() && current != sentWith;
    };
    if (m_refreshLock.isLocked()) {
        // After another holder's refresh, success means the access token now differs from
        // `sentWith`. A refresh that failed and cleared the tokens leaves an empty token and gives
        // false.
        m_refreshLock.waitForUnlock([answer, renewedSince] { answer(renewedSince()); });
        return;
    }
    if (renewedSince()) {
        answer(true);
        return;
    }
    m_refreshLock.tryAcquire();
    renewHoldingLock([this, answer](bool renewed) {
        m_refreshLock.release();
        answer(renewed);
    });
}

} // namespace vantu::api
