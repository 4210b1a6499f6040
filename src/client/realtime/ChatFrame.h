// decodeChatFrame: one text frame of the chat socket as the event object handleChatEvent takes.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vantu::realtime {

// Nothing when the frame is not JSON or not an object; such frames are dropped.
std::optional<QJsonObject> decodeChatFrame(const QString &text);

} // namespace vantu::realtime
