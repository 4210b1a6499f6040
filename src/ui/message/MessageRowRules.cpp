#include "MessageRowRules.h"

#include "DisplayRules.h"

#include <QDateTime>
#include <QRegularExpression>

namespace vantu::ui {

namespace {
QString textField(const QJsonObject &record, const char *key)
{
    const QJsonValue value = record.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

} // namespace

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
    const QDateTime time = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    return formatDatePattern(time, compact ? QStringLiteral("h:mm") : QStringLiteral("h:mm a"));
}

bool isOwnMessage(const QJsonObject &message, const QString &currentUserId)
{
    return !currentUserId.isEmpty() && textField(message, "author_id") == currentUserId;
}

bool isEdited(const QJsonObject &message)
{
    return !textField(message, "edited_at").isEmpty();
}

bool hasAttachments(const QJsonObject &message)
{
    return !message.value(QLatin1String("attachments")).toArray().isEmpty();
}

bool isImageAttachment(const QJsonObject &attachment)
{
    return textField(attachment, "mime_type").toLower().startsWith(QLatin1String("image/"));
}

QString deleteConfirmationText(bool withAttachments)
{
    return withAttachments ? QStringLiteral("This message and its attachments will be permanently deleted for "
                                            "everyone. This can't be undone.")
                           : QStringLiteral("This message will be permanently deleted for everyone. This can't be "
                                            "undone.");
}

QString pinToggleText(bool pinned)
{
    return pinned ? QStringLiteral("Unpin from channel") : QStringLiteral("Pin to channel");
}

std::optional<QString> editToSave(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QSize thumbnailSize(const QSize &imageSize)
{
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return {};
    if (imageSize.width() <= THUMBNAIL_MAX_WIDTH && imageSize.height() <= THUMBNAIL_MAX_HEIGHT)
        return imageSize;
    return imageSize.scaled(THUMBNAIL_MAX_WIDTH, THUMBNAIL_MAX_HEIGHT, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QString attachmentName(const QString &filename)
{
    QString kept;
    kept.reserve(filename.size());
    // By code point, so format characters outside the first plane (tags) go too.
    for (const char32_t c : filename.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Other_Surrogate)
            continue;
        kept += QString::fromUcs4(&c, 1);
    }
    return kept.trimmed();
}

QString withEditedMark(const QString &richText, const QColor &muted)
{
    // Block closers only: the mark goes after a closing link or emphasis, not into it.
    static const QRegularExpression trailingClosers(
        QStringLiteral(
            "(\\s*</(?:p|li|td|th|tr|thead|tbody|table|ul|ol|blockquote|pre|div|body|html|h[1-6])\\s*>)*\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString mark =
        QStringLiteral(" <span style=\"color:%1; font-size:12px;\">(edited)</span>").arg(muted.name(QColor::HexRgb));
    const QRegularExpressionMatch match = trailingClosers.match(richText);
    const qsizetype at = match.hasMatch() ? match.capturedStart() : richText.size();
    return richText.left(at) + mark + richText.mid(at);
}

} // namespace vantu::ui
