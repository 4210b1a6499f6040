/*
 * Shapes a request before it is sent: it cleans parameters, encodes path segments and checks the
 * path's shape.
 */
#include "api/RequestDescription.h"

#include <QUrl>

namespace vantu::api {

std::optional<QJsonObject> cleanParams(const std::optional<QJsonObject> &params)
{
    if (!params)
        return std::nullopt;
    QJsonObject cleaned;
    for (auto it = params->begin(); it != params->end(); ++it) {
        const QJsonValue value = it.value();
        // Null, undefined and empty strings are dropped; false, 0 and empty arrays or objects are
        // kept.
        if (value.isNull() || value.isUndefined() || (value.isString() && value.toString().isEmpty()))
            continue;
        cleaned.insert(it.key(), value);
    }
    return cleaned;
}

QString pathSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString requestPathFault(const QString &url)
{
    const qsizetype queryAt = url.indexOf(QLatin1Char('?'));
    // Only the part before the first "?" is checked. "/a//b?x=1" splits into "a", "", "b" and
    // fails on the empty segment; "/" alone splits into one empty segment.
    const QStringView path = QStringView(url).left(queryAt < 0 ? url.size() : queryAt);
    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("does not begin with \"/\"");
    for (const QStringView segment : path.mid(1).split(QLatin1Char('/'))) {
        if (segment.isEmpty())
            return QStringLiteral("has an empty segment");
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return QStringLiteral("has a dot segment");
    }
    return {};
}

} // namespace vantu::api
