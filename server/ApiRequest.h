#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

namespace vantu::server {

// A copy of one HTTP request, decoded for handlers. Placeholders of the matched route are in params;
// userId is set once the request's token has been checked.
struct ApiRequest
{
    QByteArray method;
    QString path;         // percent-encoded, as received
    QStringList segments; // decoded path segments
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHash<QString, QString> params;
    QString userId;

    QByteArray header(const QByteArray &name) const;
    QString cookie(const QString &name) const;
    QString param(const QString &name) const { return params.value(name); }
    QString queryValue(const QString &name) const;
    bool hasQuery(const QString &name) const { return query.hasQueryItem(name); }

    // The body as a JSON object; throws ApiError 400 when it is not JSON, 422 when not an object.
    // An empty body reads as an empty object.
    QJsonObject jsonObject() const;
    // The body as application/x-www-form-urlencoded fields.
    QUrlQuery formFields() const;
    // The path with every token= query value hidden, for logs.
    QString redactedTarget() const;
};

} // namespace vantu::server
