#include "app/Store.h"

namespace vantu::app {

Store::Store(config::LocalStorage &storage, session::TokenStore &tokens, QObject *parent)
    : QObject(parent)
    , m_auth(std::make_unique<session::AuthSlice>(tokens, &m_bus))
    , m_workspace(std::make_unique<data::WorkspaceSlice>(storage, &m_bus))
    , m_settings(std::make_unique<config::SettingsSlice>(storage, &m_bus))
{
    connect(&m_chatApi, &api::QueryCacheSource::cacheChanged, this, &Store::chatApiChanged);
}

Store::~Store() = default;

void Store::setSessionSlots(realtime::PresenceSlice *presence, data::OutboxSlice *outbox, api::QueryCache *chatApi)
{
    const bool presenceMoved = presence != m_presence;
    const bool outboxMoved = outbox != m_outbox;
    m_presence = presence;
    m_outbox = outbox;
    if (presenceMoved)
        emit presenceChanged();
    if (outboxMoved)
        emit outboxChanged();
    m_chatApi.setCache(chatApi); // announces itself through chatApiChanged
}

QString Store::myUserId() const
{
    return m_auth->userId();
}

} // namespace vantu::app
