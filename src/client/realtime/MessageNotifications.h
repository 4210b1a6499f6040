// The new-message alert: whether a message arriving over the chat socket alerts the user (own
// messages, the setting, the active organisation, mute and the channel's preference, the channel
// already on screen), its title and preview, and the desktop notification with its sound.
#pragma once

#include "realtime/MessageNotifier.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace vantu::config {
class DesktopServices;
class Router;
class SettingsSlice;
} // namespace vantu::config
namespace vantu::data {
class WorkspaceSlice;
}

namespace vantu::realtime {

constexpr int NOTIFICATION_PREVIEW_LIMIT = 140;

// The body of a message notification: plain text with mentions named, marks, images and link
// targets gone, whitespace collapsed, and at most `limit` characters (the last one "…" when cut).
QString notificationPreview(const QString &text, int limit = NOTIFICATION_PREVIEW_LIMIT);

// What the decision reads, taken at the moment the message is handled.
struct NotificationState
{
    QString myUserId; // empty when nobody is signed in
    bool notificationsEnabled = true;
    QString activeOrgId;
    QJsonValue channels;       // the active organisation's cached channel list
    bool windowActive = false; // focused and visible
    QString routePath;         // the router's path
};

struct MessageAlert
{
    QString title;
    QString body;
    QString channelId;
};

// The alert for `message`, or none when it must stay quiet.
std::optional<MessageAlert> decideMessageNotification(const QJsonObject &message, const NotificationState &state);

// Shows one notification whose click report carries the channel, and asks for the user's attention
// on the window. Failures stay inside the shell.
void showMessageNotification(config::DesktopServices *desktop, const QString &title, const QString &body,
                             const QString &channelId);

// The chat socket's notifier for one signed-in user: reads the store when asked and shows at most
// one notification and plays at most one sound per message.
class MessageNotifications final : public MessageNotifier
{
public:
    using ChannelList = std::function<QJsonValue(const QString &orgId)>;
    using SoundPlayer = std::function<void(const QString &value)>;

    struct Sources
    {
        QString myUserId;
        config::SettingsSlice *settings = nullptr; // null: the default settings
        data::WorkspaceSlice *workspace = nullptr;
        ChannelList channels; // the cached channel list, never fetched
        config::DesktopServices *desktop = nullptr;
        config::Router *router = nullptr;
        SoundPlayer playSound; // unset: the shared player
    };

    explicit MessageNotifications(Sources sources);

    void notifyNewMessage(const QJsonObject &message) override;
    NotificationState currentState() const;

private:
    Sources m_sources;
    QPointer<config::SettingsSlice> m_settings;
    QPointer<data::WorkspaceSlice> m_workspace;
    QPointer<config::DesktopServices> m_desktop;
    QPointer<config::Router> m_router;
};

} // namespace vantu::realtime
