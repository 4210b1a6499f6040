#pragma once

#include <QJsonObject>
#include <QString>
#include <stdexcept>

namespace vantu::server {

// A refusal raised inside a request handler. Handlers throw it; the router turns it into the
// JSON error reply at the request boundary, so it never travels further than one request.
struct ApiError : std::runtime_error
{
    ApiError(int status, const QString &detail)
        : std::runtime_error(detail.toStdString())
        , status(status)
        , body{{QStringLiteral("detail"), detail}}
    {
    }
    ApiError(int status, QJsonObject body)
        : std::runtime_error("request refused")
        , status(status)
        , body(std::move(body))
    {
    }

    int status;
    QJsonObject body;
};

} // namespace vantu::server
