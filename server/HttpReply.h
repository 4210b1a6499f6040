#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace vantu::server {

// What a handler answers: status, body and headers, written by the HTTP front end.
struct HttpReply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;

    static HttpReply json(const QJsonValue &value, int status = 200);
    static HttpReply error(int status, const QString &detail);
    static HttpReply noContent();
    static HttpReply html(const QString &page, int status = 200);
    static HttpReply redirect(const QByteArray &location);

    HttpReply &withHeader(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
};

} // namespace vantu::server
