/*
 * Decides whether a chat message alerts the user and what the alert says, then shows it.
 * MessageNotifications builds a NotificationState snapshot from settings, workspace, channel
 * cache, desktop and router, and passes it with the message to decideMessageNotification(). Only
 * when an alert comes back does it show the desktop notification and play the sound. The decision
 * and preview functions read no store, only their arguments. The QPointer members let a source be
 * deleted, and a missing source leaves the NotificationState default in place.
 */
#include "realtime/MessageNotifications.h"

#include "config/DesktopServices.h"
#include "config/Router.h"
#include "config/SettingsSlice.h"
#include "data/WorkspaceSlice.h"
#include "realtime/ChatSocketProvider.h"
#include "realtime/NotificationSound.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QRegularExpression>

namespace vantu::realtime {

namespace {

// A missing key or a value that is not a string gives an empty string.
QString text(const QJsonObject &object, QLatin1StringView key)
{
    return object.value(key).toString();
}

// A linear scan; an empty id, or a value that is not an array, gives an empty object, which the
// decision treats as an unknown channel.
QJsonObject findChannel(const QJsonValue &channels, const QString &channelId)
{
    if (channelId.isEmpty())
        return {};
    for (const QJsonValue &value : channels.toArray()) {
        const QJsonObject channel = value.toObject();
        if (text(channel, QLatin1StringView("id")) == channelId)
            return channel;
    }
    return {};
}

} // namespace

QString notificationPreview(const QString &text, int limit)
{
    static const QRegularExpression mention(QStringLiteral("@\\{[0-9a-fA-F-]{36}\\}"));
    static const QRegularExpression marks(QStringLiteral("[*_`~>#]"));
    // Images are removed before links are reduced to their text, so "![a](x)" vanishes rather than
    // turning into "!a". Because marks are removed first, "see [docs](u) **now**" becomes "see
    // docs now".
    static const QRegularExpression image(QStringLiteral("!\\[[^\\]]*\\]\\([^)]*\\)"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]*)\\]\\([^)]*\\)"));
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);

    QString preview = text;
    preview.replace(mention, QStringLiteral("@mention"));
    preview.remove(marks);
    preview.remove(image);
    preview.replace(link, QStringLiteral("\\1"));
    preview.replace(whitespace, QStringLiteral(" "));
    preview = preview.trimmed();
    if (preview.size() <= limit)
        return preview;
    // A 150-character preview with limit 140 keeps 139 characters plus "…", which makes 140.
    qsizetype keep = qMax(0, limit - 1);
    // A cut between the halves of a surrogate pair would leave half a character.
    if (keep > 0 && preview.at(keep - 1).isHighSurrogate())
        --keep;
    return preview.left(keep) + QChar(0x2026);
}

std::optional<MessageAlert> decideMessageNotification(const QJsonObject &message, const NotificationState &state)
{
    const QString me = state.myUserId;
    // Own messages, signed-out state and the disabled setting are checked first, before any
    // channel lookup.
    if (me.isEmpty() || text(message, QLatin1StringView("author_id")) == me || !state.notificationsEnabled)
        return std::nullopt;
    if (state.activeOrgId.isEmpty())
        return std::nullopt;

    const QString channelId = text(message, QLatin1StringView("channel_id"));
    const QJsonObject channel = findChannel(state.channels, channelId);
    // A channel missing from the cache stays as quiet as a muted one.
    if (channel.isEmpty() || channel.value(QLatin1StringView("is_muted")).toBool(false))
        return std::nullopt;

    const QString body = text(message, QLatin1StringView("body"));
    // A mention counts only in the literal "@{id}" form inside the body.
    const bool mentioned = body.contains(QStringLiteral("@{") + me + QLatin1Char('}'));
    const QJsonValue pref = channel.value(QLatin1StringView("notification_pref"));
    // A missing or non-string preference counts as "all"; only "none", and "mentions" without a
    // mention, silence the channel.
    const QString preference = pref.isString() ? pref.toString() : QStringLiteral("all");
    if (preference == QLatin1StringView("none") || (preference == QLatin1StringView("mentions") && !mentioned))
        return std::nullopt;

    // Silenced only when the window is active and the route shows this channel; an unfocused
    // window still alerts.
    if (state.windowActive && ChatSocketProvider::routeChannelIdOf(state.routePath) == channelId)
        return std::nullopt;

    QString author = text(message, QLatin1StringView("author_name"));
    if (author.isEmpty())
        author = QCoreApplication::translate("MessageNotifications", "New message");
    const QString name = text(channel, QLatin1StringView("name"));
    // A channel with no name is titled as a direct message. An author "A" in channel "general"
    // gives the title "A · #general".
    const QString where = name.isEmpty() ? QCoreApplication::translate("MessageNotifications", "Direct message")
                                         : QLatin1Char('#') + name;
    return MessageAlert{author + QStringLiteral(" · ") + where, notificationPreview(body), channelId};
}

void showMessageNotification(config::DesktopServices *desktop, const QString &title, const QString &body,
                             const QString &channelId)
{
    if (!desktop)
        return;
    // The channel id rides in the notification's data, so a click on it can lead back to the
    // channel.
    desktop->showNotification(title, body, {{QStringLiteral("channelId"), channelId}});
    desktop->requestAttention();
}

MessageNotifications::MessageNotifications(Sources sources)
    : m_sources(std::move(sources))
    , m_settings(m_sources.settings)
    , m_workspace(m_sources.workspace)
    , m_desktop(m_sources.desktop)
    , m_router(m_sources.router)
{
    // An unset player falls back to the shared one, so notifyNewMessage() can call it without a
    // check.
    if (!m_sources.playSound)
        m_sources.playSound = [](const QString &value) {
            NotificationSoundPlayer::shared().play(value);
        };
}

NotificationState MessageNotifications::currentState() const
{
    NotificationState state;
    state.myUserId = m_sources.myUserId;
    if (m_settings)
        state.notificationsEnabled = m_settings->notificationsEnabled();
    if (m_workspace)
        state.activeOrgId = m_workspace->activeOrgId();
    // The channel list is fetched only for a non-empty organisation; without one the decision
    // stops before reading it.
    if (!state.activeOrgId.isEmpty() && m_sources.channels)
        state.channels = m_sources.channels(state.activeOrgId);
    // False when the desktop service is gone.
    state.windowActive = m_desktop && m_desktop->isWindowActive();
    if (m_router)
        state.routePath = m_router->path();
    return state;
}

void MessageNotifications::notifyNewMessage(const QJsonObject &message)
{
    const std::optional<MessageAlert> alert = decideMessageNotification(message, currentState());
    if (!alert)
        return;
    showMessageNotification(m_desktop, alert->title, alert->body, alert->channelId);
    // "ping" is used when the settings are gone. The sound plays even when there is no desktop to
    // show the notification.
    m_sources.playSound(m_settings ? m_settings->notificationSound() : QStringLiteral("ping"));
}

} // namespace vantu::realtime
