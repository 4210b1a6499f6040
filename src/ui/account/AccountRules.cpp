/*
 * Implements the account dialogs' rules as free functions: the workspace slug, the roles offered,
 * the status body and the failure text. It also implements the QML singleton's members, which add
 * translated fallbacks, the invitation address, the clipboard and the sound preview.
 */
#include "AccountRules.h"

#include "config/Config.h"
#include "realtime/NotificationSound.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vantu::account {

QString workspaceSlug(const QString &name)
{
    QString slug;
    // The dash waits for the next kept character, so a run of other characters becomes one dash
    // and a trailing run adds none. The empty-slug check drops a leading dash: "  Acme  Inc.!"
    // gives "acme-inc". Letters outside a–z, such as "é", count as other characters.
    bool pendingDash = false;
    for (const QChar c : name.trimmed().toLower()) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (!kept) {
            pendingDash = true;
            continue;
        }
        if (pendingDash && !slug.isEmpty())
            slug += u'-';
        pendingDash = false;
        slug += c;
    }
    return slug;
}

QJsonArray offeredRoles(const QJsonValue &roles)
{
    QJsonArray offered;
    for (const QJsonValue &role : roles.toArray()) {
        // Entries that are not objects are dropped without notice.
        if (!role.isObject())
            continue;
        if (role[QLatin1String("name")].toString().compare(QLatin1String("owner"), Qt::CaseInsensitive) != 0)
            offered.append(role);
    }
    return offered;
}

QString preselectedRoleId(const QJsonValue &roles)
{
    const QJsonArray offered = offeredRoles(roles);
    for (const QJsonValue &role : offered) {
        if (role[QLatin1String("name")].toString().compare(QLatin1String("member"), Qt::CaseInsensitive) == 0)
            return role[QLatin1String("id")].toString();
    }
    // With no roles, or only "owner", the result is an empty string.
    return offered.isEmpty() ? QString() : offered.first()[QLatin1String("id")].toString();
}

QJsonObject statusBody(const QString &emoji, const QString &text)
{
    const auto orNull = [](const QString &value) {
        // Only an empty string becomes null; a value of spaces is sent as typed.
        return value.isEmpty() ? QJsonValue() : QJsonValue(value);
    };
    return {{QStringLiteral("emoji"), orNull(emoji)}, {QStringLiteral("status_text"), orNull(text)}};
}

QString failureText(const QVariantMap &error, bool messageFirst, const QString &fallback)
{
    const QVariantMap body = error.value(QStringLiteral("data")).toMap();
    QStringList keys{QStringLiteral("detail")};
    if (messageFirst)
        keys.prepend(QStringLiteral("message"));
    for (const QString &key : keys) {
        const QVariant value = body.value(key);
        // A value that is a number or blank is skipped, so the search falls through to "detail"
        // and then to the fallback.
        if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty())
            return value.toString();
    }
    return fallback;
}

} // namespace vantu::account

namespace vantu::ui {

QString AccountRules::inviteFailureText(const QVariantMap &error) const
{
    // Invitation failures look only at "detail".
    return account::failureText(error, false, tr("Couldn't send that invitation."));
}

QString AccountRules::acceptFailureText(const QVariantMap &error) const
{
    // Acceptance failures check "message" before "detail".
    return account::failureText(error, true, tr("This invitation link is invalid or has expired."));
}

QString AccountRules::inviteLink(const QString &token) const
{
    return config::webUrl() + QStringLiteral("/invite/") + token;
}

void AccountRules::copyToClipboard(const QString &text) const
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void AccountRules::previewSound(const QString &value) const
{
    // Any value except "off" goes to the shared player.
    if (value != QLatin1String("off"))
        realtime::NotificationSoundPlayer::shared().play(value);
}

} // namespace vantu::ui
