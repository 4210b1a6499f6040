#pragma once

#include "ToastHost.h"
#include "ViewSettings.h"

#include "api/QueryCache.h"
#include "app/ClientCore.h"
#include "app/RouteGuard.h"
#include "app/Store.h"
#include "app/UserSession.h"
#include "app/WorkspaceRuntime.h"
#include "config/DesktopServices.h"
#include "config/Router.h"
#include "config/SettingsSlice.h"
#include "data/WorkspaceSlice.h"
#include "realtime/PresenceSlice.h"
#include "session/AuthOperations.h"
#include "session/AuthSlice.h"
#include "session/SessionGate.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vantu::ui {

// What QML sees of the running program: the shell's services, the client core with its store and
// the signed-in user's session, the router with its guards, toasts and view settings. The program
// owns these objects; this singleton only hands them out, typed.
class AppContext : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(vantu::config::DesktopServices *desktop READ desktop CONSTANT)
    Q_PROPERTY(vantu::app::ClientCore *core READ core CONSTANT)
    Q_PROPERTY(vantu::app::Store *store READ store CONSTANT)
    Q_PROPERTY(vantu::session::AuthSlice *auth READ auth CONSTANT)
    Q_PROPERTY(vantu::data::WorkspaceSlice *workspace READ workspace CONSTANT)
    Q_PROPERTY(vantu::config::SettingsSlice *settings READ settings CONSTANT)
    Q_PROPERTY(vantu::config::Router *router READ router CONSTANT)
    Q_PROPERTY(vantu::app::RouteGuard *routes READ routes CONSTANT)
    Q_PROPERTY(vantu::ui::ToastHost *toasts READ toasts CONSTANT)
    Q_PROPERTY(vantu::ui::ViewSettings *view READ view CONSTANT)
    Q_PROPERTY(vantu::session::AuthOperations *authOperations READ authOperations NOTIFY authOperationsChanged)
    Q_PROPERTY(vantu::session::SessionGate *sessionGate READ sessionGate NOTIFY sessionGateChanged)
    Q_PROPERTY(vantu::app::UserSession *session READ session NOTIFY sessionChanged)
    Q_PROPERTY(vantu::app::WorkspaceRuntime *workspaceRuntime READ workspaceRuntime NOTIFY workspaceRuntimeChanged)
    Q_PROPERTY(vantu::api::QueryCache *chatApi READ chatApi NOTIFY chatApiChanged)
    Q_PROPERTY(vantu::realtime::PresenceSlice *presence READ presence NOTIFY presenceChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    struct Parts
    {
        config::DesktopServices *desktop = nullptr;
        config::Router *router = nullptr;
        app::ClientCore *core = nullptr;
        app::RouteGuard *routes = nullptr;
        ToastHost *toasts = nullptr;
        ViewSettings *view = nullptr;
    };
    // Called by the program before the QML engine loads anything.
    static void install(const Parts &parts);
    static AppContext *create(QQmlEngine *, QJSEngine *);

    config::DesktopServices *desktop() const { return m_parts.desktop; }
    app::ClientCore *core() const { return m_parts.core; }
    app::Store *store() const;
    session::AuthSlice *auth() const;
    data::WorkspaceSlice *workspace() const;
    config::SettingsSlice *settings() const;
    config::Router *router() const { return m_parts.router; }
    app::RouteGuard *routes() const { return m_parts.routes; }
    ToastHost *toasts() const { return m_parts.toasts; }
    ViewSettings *view() const { return m_parts.view; }
    session::AuthOperations *authOperations() const;
    session::SessionGate *sessionGate() const;
    // The signed-in user's session and what belongs to it; null while nobody is signed in.
    app::UserSession *session() const;
    app::WorkspaceRuntime *workspaceRuntime() const;
    api::QueryCache *chatApi() const;
    realtime::PresenceSlice *presence() const;
    QString version() const;

signals:
    void authOperationsChanged();
    void sessionGateChanged();
    void sessionChanged();
    void workspaceRuntimeChanged();
    void chatApiChanged();
    void presenceChanged();

private:
    explicit AppContext(const Parts &parts);
    Parts m_parts;
};

} // namespace vantu::ui
