#pragma once

#include <QJsonArray>
#include <QObject>
#include <QSize>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

// The message row's rules for QML (see MessageRowRules.h), and the clipboard.
class MessageRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int thumbnailMaxWidth READ thumbnailMaxWidth CONSTANT)
    Q_PROPERTY(int thumbnailMaxHeight READ thumbnailMaxHeight CONSTANT)
public:
    using QObject::QObject;

    int thumbnailMaxWidth() const;
    int thumbnailMaxHeight() const;

    Q_INVOKABLE QString authorName(const QVariantMap &message) const;
    Q_INVOKABLE QString avatarName(const QVariantMap &message) const;
    Q_INVOKABLE QString profileLabel(const QVariantMap &message) const;
    Q_INVOKABLE QString time(const QVariantMap &message, bool compact) const;
    Q_INVOKABLE bool isOwn(const QVariantMap &message, const QString &currentUserId) const;
    Q_INVOKABLE bool isEdited(const QVariantMap &message) const;
    Q_INVOKABLE bool isImage(const QVariantMap &attachment) const;
    // The attachment's file name as shown (attachmentName).
    Q_INVOKABLE QString fileName(const QVariantMap &attachment) const;
    Q_INVOKABLE QString deleteText(const QVariantMap &message) const;
    Q_INVOKABLE QString pinText(bool pinned) const;
    // The trimmed body to save, or "" when there is nothing to save.
    Q_INVOKABLE QString editToSave(const QString &text) const;
    Q_INVOKABLE QSize thumbnailSize(const QSize &imageSize) const;
    // Writes the text to the system clipboard; false when there is no clipboard to write to.
    Q_INVOKABLE bool copyText(const QString &text) const;
};

} // namespace vantu::ui
