/*
 * Loads the device preferences from local storage once, at construction, as one JSON object. It
 * keeps three typed fields and holds on to every other field untouched. After each setter it
 * writes the whole record back and, when a bus was given, publishes an action naming the setter.
 * Setters always save and publish, even when the value is unchanged, but emit their change signal
 * only when the value differs.
 */
#include "config/SettingsSlice.h"

#include "config/ActionBus.h"
#include "config/LocalStorage.h"
#include "config/StorageKeys.h"

#include <QJsonDocument>

namespace vantu::config {

namespace {
constexpr auto NOTIFICATIONS_ENABLED = "notificationsEnabled";
constexpr auto NOTIFICATION_SOUND = "notificationSound";
constexpr auto RUN_IN_BACKGROUND = "runInBackground";
} // namespace

SettingsSlice::SettingsSlice(LocalStorage &storage, ActionBus *bus, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_bus(bus)
{
    // Runs before any setter can be called, so the first save already carries whatever fields were
    // stored.
    load();
}

void SettingsSlice::load()
{
    // No stored record leaves every field at its default and the unknown fields empty.
    const auto stored = m_storage.getItem(QString::fromLatin1(keys::CHAT_SETTINGS));
    if (!stored)
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &error);
    // Text that does not parse, or parses to something other than an object (an array, say), is
    // ignored whole; the next save then writes only the three known fields.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    // Each take() below removes a known key, so what is left in `object` afterwards is exactly the
    // set of unknown fields.
    QJsonObject object = doc.object();
    // Stored values are taken as they are (an unknown sound simply plays nothing), but a value
    // of the wrong JSON type cannot be represented and keeps its default.
    const QJsonValue enabled = object.take(QLatin1String(NOTIFICATIONS_ENABLED));
    if (enabled.isBool())
        m_notificationsEnabled = enabled.toBool();
    const QJsonValue sound = object.take(QLatin1String(NOTIFICATION_SOUND));
    if (sound.isString())
        m_notificationSound = sound.toString();
    const QJsonValue background = object.take(QLatin1String(RUN_IN_BACKGROUND));
    if (background.isBool())
        m_runInBackground = background.toBool();
    // Kept so that record() writes these fields back unchanged.
    m_unknownFields = object;
}

QJsonObject SettingsSlice::record() const
{
    // Starts from the unknown fields and lays the known ones over them; load() removed the known
    // keys, so nothing is overwritten by accident.
    QJsonObject object = m_unknownFields;
    object.insert(QLatin1String(NOTIFICATIONS_ENABLED), m_notificationsEnabled);
    object.insert(QLatin1String(NOTIFICATION_SOUND), m_notificationSound);
    object.insert(QLatin1String(RUN_IN_BACKGROUND), m_runInBackground);
    return object;
}

void SettingsSlice::save(const QString &actionType, const QVariant &payload)
{
    // A failed write leaves the in-memory value changed; nothing is reported.
    m_storage.setItem(QString::fromLatin1(keys::CHAT_SETTINGS),
                      QString::fromUtf8(QJsonDocument(record()).toJson(QJsonDocument::Compact)));
    // The storage write happens first, so a listener on the bus already finds the new record
    // stored.
    if (m_bus)
        m_bus->publish({actionType, payload});
}

void SettingsSlice::setNotificationsEnabled(bool value)
{
    // Worked out before the assignment: setting true when it is already true still saves and
    // publishes, but emits nothing.
    const bool changed = m_notificationsEnabled != value;
    m_notificationsEnabled = value;
    save(QStringLiteral("settings/setNotificationsEnabled"), value);
    if (changed)
        emit notificationsEnabledChanged();
}

void SettingsSlice::setNotificationSound(const QString &value)
{
    const bool changed = m_notificationSound != value;
    m_notificationSound = value;
    save(QStringLiteral("settings/setNotificationSound"), value);
    if (changed)
        emit notificationSoundChanged();
}

void SettingsSlice::setRunInBackground(bool value)
{
    const bool changed = m_runInBackground != value;
    m_runInBackground = value;
    save(QStringLiteral("settings/setRunInBackground"), value);
    if (changed)
        emit runInBackgroundChanged();
}

} // namespace vantu::config
