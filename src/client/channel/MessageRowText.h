// What a message row shows of a record, in the system's own words: the author line, times, the
// delete confirmation. Used once per changed record by the list model.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace vantu::channel {

// A record's timestamp in local time; invalid for a missing or malformed one.
QDateTime localTime(const QString &iso);

// The author line's name: author_name, else "Unknown".
QString authorDisplayName(const QJsonObject &message);
// The name the avatar draws its initials from: author_name, else "?".
QString authorAvatarName(const QJsonObject &message);
// The avatar button's accessible label.
QString profileButtonLabel(const QJsonObject &message);
// created_at as "h:mm a" on a full row, "h:mm" in a compact row's hover; empty when unreadable.
QString messageTime(const QString &createdAt, bool compact);
QString messageTime(const QDateTime &local, bool compact);

bool isOwnMessage(const QJsonObject &message, const QString &currentUserId);
bool isEdited(const QJsonObject &message);
bool hasAttachments(const QJsonObject &message);
bool isImageAttachment(const QJsonObject &attachment);

// The delete confirmation's text, which warns about attachments when there are some.
QString deleteConfirmationText(bool withAttachments);

} // namespace vantu::channel
