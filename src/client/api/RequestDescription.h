#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <variant>

namespace vantu::api {

// A file sent as the multipart part "file": either bytes in memory or a path on disk.
struct UploadFile
{
    QString fileName;
    QString mimeType;
    QByteArray bytes;
    QString path; // read from disk when set

    bool isValid() const { return !bytes.isNull() || !path.isEmpty(); }
};

// One REST call below "/api/v1": path, method, query parameters and body.
struct RequestDescription
{
    QString url; // begins with "/"
    QString method = QStringLiteral("GET");
    std::optional<QJsonObject> params; // every present entry is sent (clean them first)
    std::variant<std::monostate, QJsonValue, UploadFile> body;

    RequestDescription() = default;
    RequestDescription(QString path) // NOLINT: a bare path is a complete description
        : url(std::move(path))
    {
    }
    RequestDescription(QString httpMethod, QString path, QJsonValue json = QJsonValue::Undefined)
        : url(std::move(path))
        , method(std::move(httpMethod))
    {
        if (!json.isUndefined())
            body = std::move(json);
    }
};

// A copy of the parameters without null and empty-text values (false and 0 stay); nothing stays
// nothing, so no "?" is added.
std::optional<QJsonObject> cleanParams(const std::optional<QJsonObject> &params);

// One path segment, percent-encoded so an id or emoji can never change the path's shape.
QString pathSegment(const QString &value);

// Why a request path must not be sent, or empty: an empty segment ("/organizations//channels",
// a trailing "/") or a dot segment means an id argument was empty or malformed, and the request
// would address another resource. The query after "?" is not looked at.
QString requestPathFault(const QString &url);

} // namespace vantu::api
