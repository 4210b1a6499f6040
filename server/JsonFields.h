#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace vantu::server::fields {

// Readers for request bodies; each throws ApiError 422 naming the field when it does not fit.

// A text field that must be present and non-blank after trimming.
QString requiredText(const QJsonObject &body, const char *key, int maxLength);
// A text field that may be absent (returns nothing), null or empty (returns an empty text).
std::optional<QString> optionalText(const QJsonObject &body, const char *key, int maxLength);
// A boolean that may be absent.
std::optional<bool> optionalBool(const QJsonObject &body, const char *key);
// A list of texts that may be absent (an empty list), each kept once. A list of more than maxItems
// entries is refused before any is read.
QStringList textList(const QJsonObject &body, const char *key, qsizetype maxItems);

} // namespace vantu::server::fields
