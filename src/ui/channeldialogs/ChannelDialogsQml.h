// QML's view of the channel dialogs' rules, the channel icon's file chooser and the clipboard.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QFileDialog;

namespace vantu::ui {

class ChannelRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QString normaliseName(const QString &typed) const;
    Q_INVOKABLE bool isValidName(const QString &name) const;
    Q_INVOKABLE QJsonObject createArgs(const QString &orgId, const QString &name, bool makePrivate,
                                       const QString &topic, const QStringList &selectedIds,
                                       const QString &iconEmoji) const;
    Q_INVOKABLE bool managesChannel(const QJsonValue &members, const QString &userId, const QString &channelType) const;
    Q_INVOKABLE QJsonValue owner(const QJsonValue &members) const;
    // {roleControl, managerBadge, leave, remove} for one member's row.
    Q_INVOKABLE QVariantMap rowActions(const QJsonValue &member, const QJsonValue &members, const QString &selfId,
                                       const QString &channelType) const;
    Q_INVOKABLE QJsonValue matchingMembers(const QJsonValue &members, const QString &search) const;
    Q_INVOKABLE QJsonValue membersToAdd(const QJsonValue &orgMembers, const QJsonValue &channelMembers) const;
    Q_INVOKABLE QJsonValue otherOrgMembers(const QJsonValue &orgMembers, const QString &selfId) const;
    Q_INVOKABLE void copyToClipboard(const QString &text) const;
};

// The system file chooser for a channel icon: one PNG, JPEG, GIF or WebP image.
class ChannelIconChooser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;
    ~ChannelIconChooser() override;

    Q_INVOKABLE void open();

signals:
    void picked(const QString &path, const QUrl &url);

private:
    QPointer<QFileDialog> m_dialog;
};

} // namespace vantu::ui
