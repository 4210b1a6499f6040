// Desktop notifications through the desktop's own notification service (org.freedesktop.
// Notifications on the session bus): each notification offers the "default" action, keeps the
// extra map it was shown with, and replaces the previous one of its group instead of stacking.
// A missing or failing service is logged once; nothing is shown then. Where the service reads
// markup in bodies, a body is sent escaped, so a message's text is shown as written and an image
// tag in it loads nothing (the summary is plain text to every service).
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <deque>

class QDBusPendingCallWatcher;

namespace vantu::shell {

class DesktopNotifications : public QObject
{
    Q_OBJECT
public:
    // How many shown notifications keep their extra map for a later click.
    static constexpr int KEPT_NOTIFICATIONS = 64;

    explicit DesktopNotifications(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                  QObject *parent = nullptr);

    // `group`: a notification of the same non-empty group that is still shown is replaced.
    void show(const QString &title, const QString &body, const QVariantMap &extra, const QString &group);

signals:
    // The user clicked a notification shown by this object.
    void clicked(const QVariantMap &extra);
    // The service answered a Notify call with this id (for observers and tests).
    void shown(uint id);
    // Showing failed; only the first failure is logged.
    void failed(const QString &error);

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Waiting
    {
        QString title;
        QString body;
        QVariantMap extra;
        QString group;
    };
    enum class BodyMarkup { Unknown, Read, NotRead };

    void askCapabilities();
    void notify(const QString &title, const QString &body, const QVariantMap &extra, const QString &group);
    void notifyAnswered(QDBusPendingCallWatcher *watcher, const QVariantMap &extra, const QString &group);
    void keep(uint id, const QVariantMap &extra);
    void reportFailure(const QString &text);

    QDBusConnection m_bus;
    QHash<uint, QVariantMap> m_extras;
    std::deque<uint> m_order; // oldest first
    QHash<QString, uint> m_groups;
    bool m_failureLogged = false;
    BodyMarkup m_bodyMarkup = BodyMarkup::Unknown;
    // Shown before the service said whether it reads markup.
    QList<Waiting> m_waiting;
};

} // namespace vantu::shell
