#pragma once

#include <QObject>
#include <QString>

namespace vantu::config {
class ActionBus;
class LocalStorage;
} // namespace vantu::config

namespace vantu::data {

// Which organisation the user works in, and the last channel remembered for it; both persisted.
class WorkspaceSlice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString activeOrgId READ activeOrgId NOTIFY activeOrgIdChanged)
    Q_PROPERTY(QString lastChannelId READ lastChannelId NOTIFY lastChannelIdChanged)
public:
    WorkspaceSlice(config::LocalStorage &storage, config::ActionBus *bus = nullptr, QObject *parent = nullptr);

    // Empty means none.
    QString activeOrgId() const { return m_activeOrgId; }
    QString lastChannelId() const { return m_lastChannelId; }

    // An empty id clears the choice and removes the key; either way the last channel is forgotten.
    Q_INVOKABLE void setActiveOrg(const QString &orgId);
    Q_INVOKABLE void setLastChannel(const QString &channelId);

    // The organisation to work in, given the server's list in its order: the active one when the
    // list holds it, else the first; empty for an empty list.
    static QString effectiveOrganization(const QStringList &orgIds, const QString &activeOrgId);

signals:
    void activeOrgIdChanged();
    void lastChannelIdChanged();

private:
    config::LocalStorage &m_storage;
    config::ActionBus *m_bus;
    QString m_activeOrgId;
    QString m_lastChannelId;
};

} // namespace vantu::data
