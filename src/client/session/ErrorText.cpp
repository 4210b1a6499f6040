/*
 * Looks only at a JSON object body; a non-object body goes straight to the fallback, and a field
 * that is missing, not a string, or empty falls through to the next field and finally to the
 * fallback.
 */
#include "session/ErrorText.h"

#include <QJsonObject>

namespace vantu::session {

QString errorTextFromBody(const QJsonValue &body, const QString &fallback)
{
    if (!body.isObject())
        return fallback;
    const QJsonObject object = body.toObject();
    for (const auto *field : {"message", "detail"}) {
        const QJsonValue value = object.value(QLatin1String(field));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return fallback;
}

} // namespace vantu::session
