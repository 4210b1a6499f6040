/*
 * Builds the common replies: compact JSON, a JSON error of the form {"detail": ...}, an empty 204,
 * an HTML page that may load nothing but inline styles and may not be framed, and a 302 redirect.
 */
#include "HttpReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vantu::server {

HttpReply HttpReply::json(const QJsonValue &value, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = "application/json";
    // A value that is neither array nor object, such as a string or a number, is written as the
    // body null.
    if (value.isArray())
        reply.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else if (value.isObject())
        reply.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else
        reply.body = "null";
    return reply;
}

HttpReply HttpReply::error(int status, const QString &detail)
{
    return json(QJsonObject{{QStringLiteral("detail"), detail}}, status);
}

// No content type is set, so the writer sends only Content-Length 0 and Cache-Control.
HttpReply HttpReply::noContent()
{
    HttpReply reply;
    reply.status = 204;
    return reply;
}

HttpReply HttpReply::html(const QString &page, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = page.toUtf8();
    reply.withHeader("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
    reply.withHeader("X-Frame-Options", "DENY");
    return reply;
}

HttpReply HttpReply::redirect(const QByteArray &location)
{
    HttpReply reply;
    reply.status = 302;
    reply.withHeader("Location", location);
    return reply;
}

} // namespace vantu::server
