#include "AppContext.h"

#include "config/Config.h"

#include <QQmlEngine>

namespace vantu::ui {

namespace {
AppContext::Parts installed;
}

void AppContext::install(const Parts &parts)
{
    installed = parts;
}

AppContext *AppContext::create(QQmlEngine *, QJSEngine *)
{
    auto *context = new AppContext(installed);
    QJSEngine::setObjectOwnership(context, QJSEngine::JavaScriptOwnership);
    return context;
}

AppContext::AppContext(const Parts &parts)
    : m_parts(parts)
{
    if (!m_parts.core)
        return;
    connect(m_parts.core, &app::ClientCore::authOperationsChanged, this, [this] {
        emit authOperationsChanged();
        emit sessionGateChanged();
    });
    connect(m_parts.core, &app::ClientCore::sessionChanged, this, [this] {
        emit sessionChanged();
        emit workspaceRuntimeChanged();
    });
    auto &store = m_parts.core->store();
    connect(&store, &app::Store::chatApiChanged, this, &AppContext::chatApiChanged);
    connect(&store, &app::Store::presenceChanged, this, &AppContext::presenceChanged);
}

app::Store *AppContext::store() const
{
    return m_parts.core ? &m_parts.core->store() : nullptr;
}
session::AuthSlice *AppContext::auth() const
{
    return m_parts.core ? &m_parts.core->store().auth() : nullptr;
}
data::WorkspaceSlice *AppContext::workspace() const
{
    return m_parts.core ? &m_parts.core->store().workspace() : nullptr;
}
config::SettingsSlice *AppContext::settings() const
{
    return m_parts.core ? &m_parts.core->store().settings() : nullptr;
}
session::AuthOperations *AppContext::authOperations() const
{
    return m_parts.core ? m_parts.core->authOperations() : nullptr;
}
session::SessionGate *AppContext::sessionGate() const
{
    return m_parts.core ? &m_parts.core->sessionGate() : nullptr;
}
app::UserSession *AppContext::session() const
{
    return m_parts.core ? m_parts.core->session() : nullptr;
}
app::WorkspaceRuntime *AppContext::workspaceRuntime() const
{
    app::UserSession *current = session();
    return current ? &current->workspace() : nullptr;
}
api::QueryCache *AppContext::chatApi() const
{
    return m_parts.core ? m_parts.core->store().chatApi() : nullptr;
}
realtime::PresenceSlice *AppContext::presence() const
{
    return m_parts.core ? m_parts.core->store().presence() : nullptr;
}
QString AppContext::version() const
{
    return QString::fromLatin1(config::APP_VERSION_TEXT);
}

} // namespace vantu::ui
