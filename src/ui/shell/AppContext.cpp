/*
 * Hands QML one shared set of objects the program built. install keeps them in a file-level copy,
 * and create builds each context from that copy, so install must run before QML first asks for
 * App. The accessors pass the stored pointers through. They reach into the store and the core only
 * when those are set, and return null otherwise.
 */
#include "AppContext.h"

#include "config/Config.h"
#include "config/DesktopServices.h"
#include "config/Router.h"
#include "config/SettingsSlice.h"
#include "data/ClientCore.h"
#include "data/Store.h"
#include "data/WorkspaceSlice.h"
#include "session/AuthOperations.h"
#include "session/AuthSlice.h"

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
    // The context copies the parts as installed at this moment; a later install does not reach
    // contexts already created.
    auto *context = new AppContext(installed);
    QJSEngine::setObjectOwnership(context, QJSEngine::JavaScriptOwnership);
    return context;
}

AppContext::AppContext(const Parts &parts)
    : m_parts(parts)
{
}

QObject *AppContext::desktop() const
{
    return m_parts.desktop;
}
QObject *AppContext::store() const
{
    return m_parts.store;
}
QObject *AppContext::auth() const
{
    return m_parts.store ? &m_parts.store->auth() : nullptr;
}
QObject *AppContext::workspace() const
{
    return m_parts.store ? &m_parts.store->workspace() : nullptr;
}
QObject *AppContext::settings() const
{
    return m_parts.store ? &m_parts.store->settings() : nullptr;
}
QObject *AppContext::router() const
{
    return m_parts.router;
}
QObject *AppContext::core() const
{
    return m_parts.core;
}
QObject *AppContext::chatApi() const
{
    return m_parts.store ? m_parts.store->chatApi() : nullptr;
}
QObject *AppContext::authOperations() const
{
    return m_parts.core ? m_parts.core->authOperations() : nullptr;
}
QString AppContext::version() const
{
    return QString::fromLatin1(config::APP_VERSION_TEXT);
}

} // namespace vantu::ui
