/*
 * Sends notifications to the freedesktop notification service over D-Bus. show() holds requests
 * until a single GetCapabilities answer tells whether bodies are read as markup, and notify() then
 * sends each Notify call asynchronously. notifyAnswered() records the returned id with its extra
 * map and group. The ActionInvoked and NotificationClosed signals, subscribed in the constructor,
 * map ids back to extra maps for clicks and end group replacement. m_extras and m_order together
 * form a bounded, oldest-first store of ids.
 */
#include "DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcDesktopNotifications, "vantu.shell.notifications")

namespace vantu::shell {

namespace {
const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");
const QString DEFAULT_ACTION = QStringLiteral("default");
const QString BODY_MARKUP = QStringLiteral("body-markup");

QString escapeMarkup(QString text)
{
    // The ampersand is replaced first, so the entities added for < and > are not escaped again:
    // "a<b&c" becomes "a&lt;b&amp;c".
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}
} // namespace

DesktopNotifications::DesktopNotifications(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected()) {
        reportFailure(QStringLiteral("no session bus"));
        return;
    }
    m_bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotifications::show(const QString &title, const QString &body, const QVariantMap &extra,
                                const QString &group)
{
    if (!m_bus.isConnected()) {
        reportFailure(QStringLiteral("no session bus"));
        return;
    }
    if (m_bodyMarkup == BodyMarkup::Unknown) {
        m_waiting.append({title, body, extra, group});
        // Only the first queued request starts the query; later ones wait for the same answer,
        // which sends the whole queue.
        if (m_waiting.size() == 1)
            askCapabilities();
        return;
    }
    notify(title, m_bodyMarkup == BodyMarkup::Read ? escapeMarkup(body) : body, extra, group);
}

void DesktopNotifications::askCapabilities()
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        // Without an answer the waiting ones go out escaped, and the next one asks again.
        const bool readsMarkup = reply.isError() || reply.value().contains(BODY_MARKUP);
        if (!reply.isError())
            m_bodyMarkup = readsMarkup ? BodyMarkup::Read : BodyMarkup::NotRead;
        // Taking the queue empties m_waiting, so a show() made after a failed query, with the
        // state still Unknown, starts a fresh query.
        const QList<Waiting> waiting = std::exchange(m_waiting, {});
        for (const Waiting &w : waiting)
            notify(w.title, readsMarkup ? escapeMarkup(w.body) : w.body, w.extra, w.group);
    });
}

void DesktopNotifications::notify(const QString &title, const QString &body, const QVariantMap &extra,
                                  const QString &group)
{
    // Zero asks the service for a new notification; a stored group id asks it to replace that one
    // in place.
    const uint replaces = group.isEmpty() ? 0 : m_groups.value(group, 0);
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("vantu-chat")},
                            {QStringLiteral("category"), QStringLiteral("im.received")}};
    // Notify arguments in the specification's order: application name, id to replace, icon,
    // summary, body, actions as key and label pairs, hints, and an expiry of -1 that leaves the
    // timeout to the service.
    call << QCoreApplication::applicationName() << replaces << QStringLiteral("vantu-chat") << title << body
         << QStringList{DEFAULT_ACTION, tr("Open")} << hints << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, extra, group](QDBusPendingCallWatcher *finished) { notifyAnswered(finished, extra, group); });
}

void DesktopNotifications::notifyAnswered(QDBusPendingCallWatcher *watcher, const QVariantMap &extra,
                                          const QString &group)
{
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        reportFailure(reply.error().name() + QStringLiteral(": ") + reply.error().message());
        return;
    }
    const uint id = reply.value();
    keep(id, extra);
    if (!group.isEmpty())
        m_groups.insert(group, id);
    emit shown(id);
}

void DesktopNotifications::keep(uint id, const QVariantMap &extra)
{
    // An id that comes back, as with a replaced notification, moves to the back rather than
    // appearing twice; the find cannot miss, since both containers hold the same ids.
    if (m_extras.contains(id))
        m_order.erase(std::find(m_order.begin(), m_order.end(), id));
    m_extras.insert(id, extra);
    m_order.push_back(id);
    // With 64 kept, the 65th id evicts the oldest id's extra map, and a later click on that
    // notification is ignored.
    while (m_order.size() > size_t(KEPT_NOTIFICATIONS)) {
        m_extras.remove(m_order.front());
        m_order.pop_front();
    }
}

void DesktopNotifications::onActionInvoked(uint id, const QString &actionKey)
{
    // The signal reaches every client of the service; only our own ids are ours to answer.
    const auto it = m_extras.constFind(id);
    if (actionKey != DEFAULT_ACTION || it == m_extras.constEnd())
        return;
    emit clicked(*it);
}

void DesktopNotifications::onNotificationClosed(uint id, uint /*reason*/)
{
    // A closed notification cannot be replaced any more: the group's next one is a new one. Its
    // extra map stays, since some services report the click after the close.
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        if (it.value() == id)
            it = m_groups.erase(it);
        else
            ++it;
    }
}

void DesktopNotifications::reportFailure(const QString &text)
{
    emit failed(text);
    // Every failure reaches failed(); the warning is written only once per object.
    if (m_failureLogged)
        return;
    m_failureLogged = true;
    qCWarning(lcDesktopNotifications) << "desktop notifications are not available:" << text;
}

} // namespace vantu::shell
