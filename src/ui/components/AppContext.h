#pragma once

#include "ToastHost.h"
#include "ViewSettings.h"

#include "api/QueryCacheSource.h"
#include "app/ClientCore.h"
#include "app/RouteGuard.h"
#include "app/Store.h"
#include "app/UserSession.h"
#include "app/WorkspaceRuntime.h"
#include "config/DesktopServices.h"
#include "config/Router.h"
#include "config/SettingsSlice.h"
#include "data/WorkspaceSlice.h"
#include "session/AuthOperations.h"
#include "session/AuthSlice.h"
#include "session/SessionGate.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vantu::ui {

// What QML sees of the running program, one path to each object: the shell's services, the
// client core with its run-long slices (auth, workspace, settings), the sign-in operations, the
// signed-in user's session (which holds what is that user's: presence, the workspace runtime,
// drafts, search), the router with its guards, toasts and view settings. The program makes one
// per QML engine with attach(); the engine's `App` singleton is that object.
class AppContext : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(vantu::config::DesktopServices *desktop READ desktop CONSTANT)
    Q_PROPERTY(vantu::app::ClientCore *core READ core CONSTANT)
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
    // Makes `engine`'s App from the parts, which outlive the engine; the engine owns it. Called
    // once per engine, before the engine loads anything.
    static AppContext *attach(QQmlEngine &engine, const Parts &parts);
    // The App of the engine that made `object`, or null.
    static AppContext *of(const QObject *object);
    // Where view objects made by `object`'s engine find the signed-in session's query cache when
    // they are given none; null where no client core is attached.
    static api::QueryCacheSource *cacheSourceOf(const QObject *object);
    // The engine's App; an engine nobody attached parts to gets one without any.
    static AppContext *create(QQmlEngine *engine, QJSEngine *);

    config::DesktopServices *desktop() const { return m_parts.desktop; }
    app::ClientCore *core() const { return m_parts.core; }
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
    QString version() const;

    // Where an image the server names by `path` loads from: a relative path from the API base, an
    // absolute address as it is; empty for none (or a relative path without a server to ask).
    Q_INVOKABLE QString mediaUrl(const QString &path) const;

signals:
    void authOperationsChanged();
    void sessionGateChanged();
    void sessionChanged();

private:
    AppContext(const Parts &parts, QObject *parent);
    Parts m_parts;
};

} // namespace vantu::ui
