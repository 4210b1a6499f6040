/*
 * Implements the App singleton. attach makes it a direct child of the QML engine, and of() finds
 * it again among that engine's direct children. The slice and session accessors go through the
 * client core and return null when no core was given. The core's auth-operation and session
 * changes are re-emitted as this object's notify signals.
 */
#include "AppContext.h"

#include "api/MediaUrls.h"
#include "config/Config.h"

#include <QQmlEngine>

namespace vantu::ui {

AppContext *AppContext::attach(QQmlEngine &engine, const Parts &parts)
{
    Q_ASSERT_X(!of(&engine), "AppContext::attach", "the engine has its App already");
    // The engine's child, so it goes with the engine; never the script engine's to collect.
    auto *context = new AppContext(parts, &engine);
    QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
    return context;
}

AppContext *AppContext::of(const QObject *object)
{
    const QQmlEngine *engine = qobject_cast<const QQmlEngine *>(object);
    // Accepts either the engine itself or any object a QML engine created; any other object yields
    // null.
    if (!engine)
        engine = qmlEngine(object);
    // Only direct children are searched, so an AppContext deeper in the engine's object tree is
    // not found.
    return engine ? engine->findChild<AppContext *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

api::QueryCacheSource *AppContext::cacheSourceOf(const QObject *object)
{
    const AppContext *context = of(object);
    return context && context->core() ? &context->core()->store().chatApiSource() : nullptr;
}

AppContext *AppContext::create(QQmlEngine *engine, QJSEngine *)
{
    if (AppContext *attached = of(engine))
        return attached;
    // QML calls this when the singleton is first used. An engine that was never attached gets an
    // App with every part null. Since attach parents it to the engine, later of() calls return
    // that same App.
    return attach(*engine, {});
}

AppContext::AppContext(const Parts &parts, QObject *parent)
    : QObject(parent)
    , m_parts(parts)
{
    if (!m_parts.core)
        return;
    connect(m_parts.core, &app::ClientCore::authOperationsChanged, this, [this] {
        // The gate is announced together with the operations, so bindings on either re-read when
        // the core swaps its auth operations.
        emit authOperationsChanged();
        emit sessionGateChanged();
    });
    connect(m_parts.core, &app::ClientCore::sessionChanged, this, &AppContext::sessionChanged);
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
QString AppContext::version() const
{
    return QString::fromLatin1(config::APP_VERSION_TEXT);
}

QString AppContext::mediaUrl(const QString &path) const
{
    // Without a core only addresses starting with "http" go on, with an empty base; "/media/a.png"
    // with no core gives an empty string.
    if (!m_parts.core && !path.startsWith(QLatin1String("http")))
        return {};
    const QString base = m_parts.core ? m_parts.core->config().apiBaseUrl : QString();
    return api::mediaUrl(path, base).value_or(QString());
}

} // namespace vantu::ui
