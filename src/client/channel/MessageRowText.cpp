/*
 * Turns a message record's JSON fields into the strings and flags a message row shows: author
 * names with fallbacks, a 12-hour clock time, own, edited and attachment tests, and the delete
 * confirmation. Fields are read through textField, so a missing or non-string value counts as
 * empty and picks the fallback.
 */
#include "channel/MessageRowText.h"

#include <QJsonArray>

namespace vantu::channel {

namespace {
// Returns empty both for an absent key and for a value of any other JSON type, such as a number or
// null, so callers only need to test isEmpty.
QString textField(const QJsonObject &record, const char *key)
{
    const QJsonValue value = record.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}
} // namespace

QDateTime localTime(const QString &iso)
{
    // The millisecond form is tried first and plain ISO second. A string that matches neither
    // gives an invalid QDateTime, which messageTime turns into empty text.
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(iso, Qt::ISODate);
    return time.isValid() ? time.toLocalTime() : QDateTime();
}

QString authorDisplayName(const QJsonObject &message)
{
    const QString name = textField(message, "author_name");
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

QString authorAvatarName(const QJsonObject &message)
{
    const QString name = textField(message, "author_name");
    return name.isEmpty() ? QStringLiteral("?") : name;
}

QString profileButtonLabel(const QJsonObject &message)
{
    const QString name = textField(message, "author_name");
    return QStringLiteral("View ") + (name.isEmpty() ? QStringLiteral("user") : name) + QStringLiteral("'s profile");
}

QString messageTime(const QString &createdAt, bool compact)
{
    return messageTime(localTime(createdAt), compact);
}

QString messageTime(const QDateTime &local, bool compact)
{
    if (!local.isValid())
        return {};
    const QTime time = local.time();
    // Maps the 24-hour hour onto 1..12. Hours 0 and 12 both reduce to 0 and are shown as 12. For
    // 13:05 this gives "1:05 PM", or "1:05" when compact.
    const int hour = time.hour() % 12;
    QString text = QString::number(hour == 0 ? 12 : hour) + QLatin1Char(':') +
                   QString::number(time.minute()).rightJustified(2, QLatin1Char('0'));
    // AM or PM is decided from the 24-hour hour, not from the reduced one, so 12:30 is "12:30 PM".
    if (!compact)
        text += time.hour() < 12 ? QLatin1String(" AM") : QLatin1String(" PM");
    return text;
}

bool isOwnMessage(const QJsonObject &message, const QString &currentUserId)
{
    // An empty current user id never matches, so a record without author_id is not taken as own
    // while nobody is signed in.
    return !currentUserId.isEmpty() && textField(message, "author_id") == currentUserId;
}

bool isEdited(const QJsonObject &message)
{
    // Any non-empty edited_at string counts as edited; the timestamp itself is not parsed.
    return !textField(message, "edited_at").isEmpty();
}

bool hasAttachments(const QJsonObject &message)
{
    // A missing or non-array attachments value converts to an empty array, so it reads as no
    // attachments.
    return !message.value(QLatin1String("attachments")).toArray().isEmpty();
}

bool isImageAttachment(const QJsonObject &attachment)
{
    // The MIME type is lower-cased first, so "Image/PNG" still counts as an image.
    return textField(attachment, "mime_type").toLower().startsWith(QLatin1String("image/"));
}

QString deleteConfirmationText(bool withAttachments)
{
    return withAttachments ? QStringLiteral("This message and its attachments will be permanently deleted for "
                                            "everyone. This can't be undone.")
                           : QStringLiteral("This message will be permanently deleted for everyone. This can't be "
                                            "undone.");
}

} // namespace vantu::channel
