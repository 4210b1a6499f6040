/*
 * Turns request outcomes into the forms the rest of the client compares and logs: the status as a
 * number or a fixed error name, JSON views of errors and metadata, a test for a server that was
 * not reached, and the text to show a user.
 */
#include "api/ApiResult.h"

#include "session/ErrorText.h"

namespace vantu::api {

QString ApiError::statusText() const
{
    switch (kind) {
    case Kind::Http:
        return QString::number(httpStatus);
    case Kind::Fetch:
        return QStringLiteral("FETCH_ERROR");
    case Kind::Timeout:
        return QStringLiteral("TIMEOUT_ERROR");
    case Kind::Parsing:
        return QStringLiteral("PARSING_ERROR");
    case Kind::Invalid:
        return QStringLiteral("INVALID_REQUEST");
    }
    // Reached only for a kind value outside the enum.
    return {};
}

QJsonValue ApiError::status() const
{
    if (kind == Kind::Http)
        return httpStatus;
    return statusText();
}

QJsonObject ApiError::toJson() const
{
    // status is a number for Http and a string otherwise; a Parsing error also keeps the real HTTP
    // status under originalStatus.
    QJsonObject object{{QStringLiteral("status"), status()}, {QStringLiteral("data"), data}};
    if (kind == Kind::Parsing)
        object.insert(QStringLiteral("originalStatus"), httpStatus);
    if (!text.isEmpty())
        object.insert(QStringLiteral("error"), text);
    return object;
}

QJsonObject ApiMeta::toJson() const
{
    if (fromCache)
        return {{QStringLiteral("fromCache"), true}};
    // The query is dropped from the URL, so query parameters never reach this object.
    return {{QStringLiteral("method"), method},
            {QStringLiteral("url"), url.toString(QUrl::RemoveQuery)},
            {QStringLiteral("status"), httpStatus}};
}

bool isNetworkError(const ApiError &error)
{
    return error.kind == ApiError::Kind::Fetch || error.kind == ApiError::Kind::Timeout;
}

bool isNetworkError(const ApiResult &result)
{
    return result.error && isNetworkError(*result.error);
}

QString errorText(const ApiError &error, const QString &fallback)
{
    // A parsing failure carries the raw text, not a decoded body.
    if (error.kind == ApiError::Kind::Parsing)
        return fallback;
    return session::errorTextFromBody(error.data, fallback);
}

QString errorText(const ApiResult &result, const QString &fallback)
{
    return result.error ? errorText(*result.error, fallback) : fallback;
}

} // namespace vantu::api
