/*
 * Helpers that read the request's raw pieces on demand: headers looked up case-insensitively,
 * cookies split out of the Cookie header, the body decoded as JSON or form fields, and a loggable
 * target with secret query values masked. Nothing is cached, so each call parses again.
 */
#include "ApiRequest.h"

#include "ApiError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

namespace vantu::server {

QByteArray ApiRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        // The first header with a matching name wins, and a missing one gives an empty array.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString ApiRequest::cookie(const QString &name) const
{
    const QByteArray cookies = header("Cookie");
    for (const QByteArray &part : cookies.split(';')) {
        const QByteArray item = part.trimmed();
        const qsizetype eq = item.indexOf('=');
        // eq > 0 skips items with no '=' or an empty name. Values are taken as Latin-1 without
        // percent-decoding, and the first match wins.
        if (eq > 0 && QString::fromLatin1(item.left(eq)) == name)
            return QString::fromLatin1(item.mid(eq + 1));
    }
    return {};
}

QString ApiRequest::queryValue(const QString &name) const
{
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

QJsonObject ApiRequest::jsonObject() const
{
    if (body.trimmed().isEmpty())
        return {};
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw ApiError(400, QStringLiteral("Malformed JSON body: %1").arg(parseError.errorString()));
    if (!doc.isObject())
        throw ApiError(422, QStringLiteral("The body must be a JSON object"));
    return doc.object();
}

QUrlQuery ApiRequest::formFields() const
{
    // '+' means a space in form bodies; QUrlQuery leaves it alone.
    QByteArray text = body;
    text.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(text));
}

QString ApiRequest::redactedTarget() const
{
    if (query.isEmpty())
        return path;
    QUrlQuery shown;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyEncoded)) {
        // Values of token, code, code_verifier and refresh_token become ***, while others keep
        // their encoded form and order. For example, ?token=abc&page=2 logs as ?token=***&page=2.
        const bool secret = key == QLatin1String("token") || key == QLatin1String("code") ||
                            key == QLatin1String("code_verifier") || key == QLatin1String("refresh_token");
        shown.addQueryItem(key, secret ? QStringLiteral("***") : value);
    }
    return path + QLatin1Char('?') + shown.toString(QUrl::FullyEncoded);
}

} // namespace vantu::server
