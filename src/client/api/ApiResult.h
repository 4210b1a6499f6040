#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantu::api {

// Messages per history page; also the first page read from the cache database.
inline constexpr int MESSAGE_PAGE_SIZE = 50;

// Why a request failed: an HTTP status outside 200–299, a transport / decoding problem, or a
// request the client refused to send because it was malformed (a programming error).
struct ApiError
{
    enum class Kind { Http, Fetch, Timeout, Parsing, Invalid };

    Kind kind = Kind::Fetch;
    int httpStatus = 0; // the reply's status (also kept for Parsing), 0 when no reply came
    QJsonValue data;    // decoded error body; the raw text for Parsing; null when none
    QString text;       // transport failure text, for logs

    // The status as the rest of the client compares it: the number, or "FETCH_ERROR",
    // "TIMEOUT_ERROR", "PARSING_ERROR", "INVALID_REQUEST".
    QJsonValue status() const;
    QString statusText() const;
    QJsonObject toJson() const;
};

// What was asked and answered; a result read from the cache database carries only fromCache.
struct ApiMeta
{
    bool fromCache = false;
    QString method;
    QUrl url;
    int httpStatus = 0;

    QJsonObject toJson() const;
    static ApiMeta offline()
    {
        ApiMeta meta;
        meta.fromCache = true;
        return meta;
    }
};

// Exactly one of data (an empty body decodes to null) or error, with meta either way.
struct ApiResult
{
    QJsonValue data;
    std::optional<ApiError> error;
    ApiMeta meta;

    bool ok() const { return !error.has_value(); }
    bool isHttpStatus(int status) const
    {
        return error && error->kind == ApiError::Kind::Http && error->httpStatus == status;
    }

    static ApiResult success(QJsonValue data, ApiMeta meta = {})
    {
        return ApiResult{std::move(data), std::nullopt, std::move(meta)};
    }
    static ApiResult failure(ApiError error, ApiMeta meta = {})
    {
        return ApiResult{QJsonValue(QJsonValue::Null), std::move(error), std::move(meta)};
    }
};

// True for "FETCH_ERROR" and "TIMEOUT_ERROR": the server was not reached.
bool isNetworkError(const ApiError &error);
bool isNetworkError(const ApiResult &result);

// The reason to show: the error body's "message", else "detail", else the fallback.
QString errorText(const ApiResult &result, const QString &fallback);
QString errorText(const ApiError &error, const QString &fallback);

} // namespace vantu::api

Q_DECLARE_METATYPE(vantu::api::ApiResult)
