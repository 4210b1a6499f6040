/*
 * Reads typed fields out of a request's JSON object, trimming text and enforcing lengths and
 * counts. At the first field that does not fit, it throws ApiError 422 with the field name in the
 * message.
 */
#include "JsonFields.h"

#include "ApiError.h"

#include <QJsonArray>
#include <QSet>

namespace vantu::server::fields {

QString requiredText(const QJsonObject &body, const char *key, int maxLength)
{
    const QJsonValue value = body.value(QLatin1String(key));
    // Whitespace-only text counts as missing: "  " gives "is required" rather than a length error.
    if (!value.isString() || value.toString().trimmed().isEmpty())
        throw ApiError(422, QStringLiteral("%1 is required").arg(QLatin1String(key)));
    const QString text = value.toString().trimmed();
    // Length is measured after trimming, in UTF-16 units.
    if (text.size() > maxLength)
        throw ApiError(422, QStringLiteral("%1 is longer than %2 characters").arg(QLatin1String(key)).arg(maxLength));
    return text;
}

std::optional<QString> optionalText(const QJsonObject &body, const char *key, int maxLength)
{
    if (!body.contains(QLatin1String(key)))
        return std::nullopt;
    const QJsonValue value = body.value(QLatin1String(key));
    // Null gives an empty text, which callers can tell apart from absence (nullopt).
    if (value.isNull())
        return QString();
    if (!value.isString())
        throw ApiError(422, QStringLiteral("%1 must be a text or null").arg(QLatin1String(key)));
    const QString text = value.toString().trimmed();
    if (text.size() > maxLength)
        throw ApiError(422, QStringLiteral("%1 is longer than %2 characters").arg(QLatin1String(key)).arg(maxLength));
    return text;
}

std::optional<bool> optionalBool(const QJsonObject &body, const char *key)
{
    if (!body.contains(QLatin1String(key)))
        return std::nullopt;
    const QJsonValue value = body.value(QLatin1String(key));
    if (!value.isBool())
        throw ApiError(422, QStringLiteral("%1 must be true or false").arg(QLatin1String(key)));
    return value.toBool();
}

QStringList textList(const QJsonObject &body, const char *key, qsizetype maxItems)
{
    const QJsonValue value = body.value(QLatin1String(key));
    // Absent and null both give an empty list.
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw ApiError(422, QStringLiteral("%1 must be a list of ids").arg(QLatin1String(key)));
    const QJsonArray items = value.toArray();
    // The count includes duplicates, so ["a","a"] with maxItems 1 is refused.
    if (items.size() > maxItems)
        throw ApiError(422, QStringLiteral("%1 holds more than %2 ids").arg(QLatin1String(key)).arg(maxItems));
    QStringList list;
    QSet<QString> seen;
    for (const QJsonValue &item : items) {
        // An empty text or a non-text entry refuses the whole list.
        if (!item.isString() || item.toString().isEmpty())
            throw ApiError(422, QStringLiteral("%1 must be a list of ids").arg(QLatin1String(key)));
        // The first occurrence keeps its place: ["b","a","b"] gives ["b","a"].
        if (!seen.contains(item.toString())) {
            seen.insert(item.toString());
            list.append(item.toString());
        }
    }
    return list;
}

} // namespace vantu::server::fields
