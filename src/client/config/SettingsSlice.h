#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace vantu::config {

class ActionBus;
class LocalStorage;

// The user's device preferences, loaded once at start and saved whole after every change.
// Fields this program does not know are kept and written back.
class SettingsSlice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY notificationsEnabledChanged)
    Q_PROPERTY(QString notificationSound READ notificationSound NOTIFY notificationSoundChanged)
    Q_PROPERTY(bool runInBackground READ runInBackground NOTIFY runInBackgroundChanged)
public:
    SettingsSlice(LocalStorage &storage, ActionBus *bus = nullptr, QObject *parent = nullptr);

    bool notificationsEnabled() const { return m_notificationsEnabled; }
    QString notificationSound() const { return m_notificationSound; }
    bool runInBackground() const { return m_runInBackground; }
    // The whole record as stored.
    QJsonObject record() const;

    Q_INVOKABLE void setNotificationsEnabled(bool value);
    Q_INVOKABLE void setNotificationSound(const QString &value);
    Q_INVOKABLE void setRunInBackground(bool value);

signals:
    void notificationsEnabledChanged();
    void notificationSoundChanged();
    void runInBackgroundChanged();

private:
    void load();
    void save(const QString &actionType, const QVariant &payload);

    LocalStorage &m_storage;
    ActionBus *m_bus;
    QJsonObject m_unknownFields;
    bool m_notificationsEnabled = true;
    QString m_notificationSound = QStringLiteral("ping");
    bool m_runInBackground = true;
};

} // namespace vantu::config
