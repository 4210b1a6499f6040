// The account and workspace dialogs' rules, and QML's view of them with the clipboard and the
// sound preview. What the dialogs change (the signed-in user, a created organisation) is done by
// the auth slice and the workspace runtime.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vantu::account {

// "Acme Inc." → "acme-inc": lower-cased and trimmed, every run of other characters than a–z and
// 0–9 becomes one "-", and none is left at either end.
QString workspaceSlug(const QString &name);
// Every role except the one named "owner" (any case).
QJsonArray offeredRoles(const QJsonValue &roles);
// The role chosen for a new invitation: "member" (any case), else the first offered; empty without roles.
QString preselectedRoleId(const QJsonValue &roles);
// The status as sent: an empty field goes as null, a filled one exactly as typed.
QJsonObject statusBody(const QString &emoji, const QString &text);
// The reason a failed request gives in its error body (`message` first when asked for, then
// `detail`), or `fallback` when neither is a non-blank string.
QString failureText(const QVariantMap &error, bool messageFirst, const QString &fallback);

} // namespace vantu::account

namespace vantu::ui {

class AccountRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QString workspaceSlug(const QString &name) const { return account::workspaceSlug(name); }
    Q_INVOKABLE QJsonArray offeredRoles(const QJsonValue &roles) const { return account::offeredRoles(roles); }
    Q_INVOKABLE QString preselectedRoleId(const QJsonValue &roles) const { return account::preselectedRoleId(roles); }
    Q_INVOKABLE QJsonObject statusBody(const QString &emoji, const QString &text) const
    {
        return account::statusBody(emoji, text);
    }
    Q_INVOKABLE QString inviteFailureText(const QVariantMap &error) const;
    Q_INVOKABLE QString acceptFailureText(const QVariantMap &error) const;
    // The shareable address of an invitation.
    Q_INVOKABLE QString inviteLink(const QString &token) const;
    Q_INVOKABLE void copyToClipboard(const QString &text) const;
    // Plays a notification sound once ("off" plays nothing).
    Q_INVOKABLE void previewSound(const QString &value) const;
};

} // namespace vantu::ui
