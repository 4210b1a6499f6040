#include "MessageRules.h"

#include "MessageRowRules.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>

namespace vantu::ui {

namespace {
QJsonObject record(const QVariantMap &map)
{
    return QJsonObject::fromVariantMap(map);
}
} // namespace

int MessageRules::thumbnailMaxWidth() const
{
    return THUMBNAIL_MAX_WIDTH;
}

int MessageRules::thumbnailMaxHeight() const
{
    return THUMBNAIL_MAX_HEIGHT;
}

QString MessageRules::authorName(const QVariantMap &message) const
{
    return authorDisplayName(record(message));
}

QString MessageRules::avatarName(const QVariantMap &message) const
{
    return authorAvatarName(record(message));
}

QString MessageRules::profileLabel(const QVariantMap &message) const
{
    return profileButtonLabel(record(message));
}

QString MessageRules::time(const QVariantMap &message, bool compact) const
{
    return messageTime(message.value(QStringLiteral("created_at")).toString(), compact);
}

bool MessageRules::isOwn(const QVariantMap &message, const QString &currentUserId) const
{
    return isOwnMessage(record(message), currentUserId);
}

bool MessageRules::isEdited(const QVariantMap &message) const
{
    return vantu::ui::isEdited(record(message));
}

bool MessageRules::isImage(const QVariantMap &attachment) const
{
    return isImageAttachment(record(attachment));
}

QString MessageRules::fileName(const QVariantMap &attachment) const
{
    return attachmentName(attachment.value(QStringLiteral("filename")).toString());
}

QString MessageRules::deleteText(const QVariantMap &message) const
{
    return deleteConfirmationText(hasAttachments(record(message)));
}

QString MessageRules::pinText(bool pinned) const
{
    return pinToggleText(pinned);
}

QString MessageRules::editToSave(const QString &text) const
{
    return vantu::ui::editToSave(text).value_or(QString());
}

QSize MessageRules::thumbnailSize(const QSize &imageSize) const
{
    return vantu::ui::thumbnailSize(imageSize);
}

bool MessageRules::copyText(const QString &text) const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return clipboard->text() == text;
}

} // namespace vantu::ui
