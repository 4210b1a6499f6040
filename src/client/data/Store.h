#pragma once

#include "config/ActionBus.h"

#include <QObject>
#include <QPointer>

namespace vantu::config {
class LocalStorage;
class SettingsSlice;
} // namespace vantu::config

namespace vantu::session {
class AuthSlice;
class TokenStore;
} // namespace vantu::session

namespace vantu::data {

class WorkspaceSlice;

// The client's state for the whole run, in six slots: auth, workspace, presence, outbox, settings
// and chatApi. Slices own their fields; every applied action passes through bus() to the
// listeners in stage order (cache write-back, then thunks, then the query cache).
class Store : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *auth READ authObject CONSTANT)
    Q_PROPERTY(QObject *workspace READ workspaceObject CONSTANT)
    Q_PROPERTY(QObject *settings READ settingsObject CONSTANT)
    Q_PROPERTY(QObject *presence READ presence NOTIFY slotsChanged)
    Q_PROPERTY(QObject *outbox READ outbox NOTIFY slotsChanged)
    Q_PROPERTY(QObject *chatApi READ chatApi NOTIFY slotsChanged)
public:
    Store(config::LocalStorage &storage, session::TokenStore &tokens, QObject *parent = nullptr);
    ~Store() override;

    config::ActionBus &bus() { return m_bus; }
    session::AuthSlice &auth() { return *m_auth; }
    WorkspaceSlice &workspace() { return *m_workspace; }
    config::SettingsSlice &settings() { return *m_settings; }
    QObject *presence() const { return m_presence; }
    QObject *outbox() const { return m_outbox; }
    QObject *chatApi() const { return m_chatApi; }

    // The slots whose slices are owned elsewhere are plugged in once those exist.
    void setPresence(QObject *slice);
    void setOutbox(QObject *slice);
    void setChatApi(QObject *cache);

    // The signed-in user's id, or empty.
    QString myUserId() const;

signals:
    void slotsChanged();

private:
    QObject *authObject() const;
    QObject *workspaceObject() const;
    QObject *settingsObject() const;

    config::ActionBus m_bus;
    session::AuthSlice *m_auth;
    WorkspaceSlice *m_workspace;
    config::SettingsSlice *m_settings;
    QPointer<QObject> m_presence;
    QPointer<QObject> m_outbox;
    QPointer<QObject> m_chatApi;
};

} // namespace vantu::data
