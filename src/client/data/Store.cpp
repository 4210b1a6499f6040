/*
 * Builds the auth, workspace and settings slices as children of the store, each wired to its bus.
 * The other three slots are held as guarded pointers and plugged in later.
 */
#include "data/Store.h"

#include "config/SettingsSlice.h"
#include "data/WorkspaceSlice.h"
#include "session/AuthSlice.h"

namespace vantu::data {

Store::Store(config::LocalStorage &storage, session::TokenStore &tokens, QObject *parent)
    : QObject(parent)
    , m_auth(new session::AuthSlice(tokens, &m_bus, this))
    , m_workspace(new WorkspaceSlice(storage, &m_bus, this))
    , m_settings(new config::SettingsSlice(storage, &m_bus, this))
{
}

Store::~Store() = default;

void Store::setPresence(QObject *slice)
{
    // Each setter emits slotsChanged, which serves as the notify signal for all three plugged-in
    // properties at once.
    m_presence = slice;
    emit slotsChanged();
}

void Store::setOutbox(QObject *slice)
{
    m_outbox = slice;
    emit slotsChanged();
}

void Store::setChatApi(QObject *cache)
{
    m_chatApi = cache;
    emit slotsChanged();
}

QString Store::myUserId() const
{
    return m_auth->userId();
}
QObject *Store::authObject() const
{
    return m_auth;
}
QObject *Store::workspaceObject() const
{
    return m_workspace;
}
QObject *Store::settingsObject() const
{
    return m_settings;
}

} // namespace vantu::data
