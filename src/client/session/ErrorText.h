#pragma once

#include <QJsonValue>
#include <QString>

namespace vantu::session {

// The reason to show for a failed request: the error body's "message", else its "detail", else
// the caller's fallback.
QString errorTextFromBody(const QJsonValue &body, const QString &fallback);

} // namespace vantu::session
