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

} // namespace vantu::api
