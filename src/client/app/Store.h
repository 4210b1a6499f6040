#pragma once

#include "api/QueryCache.h"
#include "api/QueryCacheSource.h"
#include "config/ActionBus.h"
#include "config/SettingsSlice.h"
#include "data/OutboxSlice.h"
#include "data/WorkspaceSlice.h"
#include "realtime/PresenceSlice.h"
#include "session/AuthSlice.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace vantu::config {
class LocalStorage;
}
namespace vantu::session {
class TokenStore;
}

namespace vantu::app {

// The client's state in six slots: auth, workspace and settings live for the whole run; presence,
// outbox and chatApi belong to the signed-in user's session and are empty without one. Every
// applied action passes through bus() to the listeners in stage order (cache write-back, then
// thunks, then the query cache).
class Store : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vantu::session::AuthSlice *auth READ authSlice CONSTANT)
    Q_PROPERTY(vantu::data::WorkspaceSlice *workspace READ workspaceSlice CONSTANT)
    Q_PROPERTY(vantu::config::SettingsSlice *settings READ settingsSlice CONSTANT)
    Q_PROPERTY(vantu::realtime::PresenceSlice *presence READ presence NOTIFY presenceChanged)
    Q_PROPERTY(vantu::data::OutboxSlice *outbox READ outbox NOTIFY outboxChanged)
    Q_PROPERTY(vantu::api::QueryCache *chatApi READ chatApi NOTIFY chatApiChanged)
public:
    Store(config::LocalStorage &storage, session::TokenStore &tokens, QObject *parent = nullptr);
    ~Store() override;

    config::ActionBus &bus() { return m_bus; }
    session::AuthSlice &auth() { return *m_auth; }
    data::WorkspaceSlice &workspace() { return *m_workspace; }
    config::SettingsSlice &settings() { return *m_settings; }
    session::AuthSlice *authSlice() const { return m_auth.get(); }
    data::WorkspaceSlice *workspaceSlice() const { return m_workspace.get(); }
    config::SettingsSlice *settingsSlice() const { return m_settings.get(); }
    // Null while nobody is signed in.
    realtime::PresenceSlice *presence() const { return m_presence; }
    data::OutboxSlice *outbox() const { return m_outbox; }
    api::QueryCache *chatApi() const { return m_chatApi.cache(); }
    // The chatApi slot itself, for view objects that follow whichever session is signed in.
    api::QueryCacheSource &chatApiSource() { return m_chatApi; }

    // Points the session's slots at a new session's slices (all null when it ends).
    void setSessionSlots(realtime::PresenceSlice *presence, data::OutboxSlice *outbox, api::QueryCache *chatApi);

    // The signed-in user's id, or empty.
    QString myUserId() const;

signals:
    void presenceChanged();
    void outboxChanged();
    void chatApiChanged();

private:
    config::ActionBus m_bus;
    std::unique_ptr<session::AuthSlice> m_auth;
    std::unique_ptr<data::WorkspaceSlice> m_workspace;
    std::unique_ptr<config::SettingsSlice> m_settings;
    QPointer<realtime::PresenceSlice> m_presence;
    QPointer<data::OutboxSlice> m_outbox;
    api::QueryCacheSource m_chatApi;
};

} // namespace vantu::app
