/*
 * Parses one socket text frame as UTF-8 JSON and yields its top-level object; parse errors and
 * non-object documents such as arrays give nothing.
 */
#include "realtime/ChatFrame.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace vantu::realtime {

std::optional<QJsonObject> decodeChatFrame(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace vantu::realtime
