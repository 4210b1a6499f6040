#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vantu::config {
class DesktopServices;
class Router;
} // namespace vantu::config
namespace vantu::data {
class ClientCore;
class Store;
} // namespace vantu::data

namespace vantu::ui {

// What QML sees of the running program: the shell's services, the store and the router. The
// program owns these objects; this singleton only hands them out.
class AppContext : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(QObject *desktop READ desktop CONSTANT)
    Q_PROPERTY(QObject *store READ store CONSTANT)
    Q_PROPERTY(QObject *auth READ auth CONSTANT)
    Q_PROPERTY(QObject *workspace READ workspace CONSTANT)
    Q_PROPERTY(QObject *settings READ settings CONSTANT)
    Q_PROPERTY(QObject *router READ router CONSTANT)
    Q_PROPERTY(QObject *toasts READ toasts CONSTANT)
    Q_PROPERTY(QObject *view READ view CONSTANT)
    Q_PROPERTY(QObject *core READ core CONSTANT)
    Q_PROPERTY(QObject *chatApi READ chatApi CONSTANT)
    Q_PROPERTY(QObject *authOperations READ authOperations NOTIFY authOperationsChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    struct Parts
    {
        config::DesktopServices *desktop = nullptr;
        data::Store *store = nullptr;
        config::Router *router = nullptr;
        data::ClientCore *core = nullptr;
        QObject *toasts = nullptr;
        QObject *view = nullptr;
    };
    // Called by the program before the QML engine loads anything.
    static void install(const Parts &parts);
    static AppContext *create(QQmlEngine *, QJSEngine *);

    QObject *desktop() const;
    QObject *store() const;
    QObject *auth() const;
    QObject *workspace() const;
    QObject *settings() const;
    QObject *router() const;
    QString version() const;
    QObject *toasts() const { return m_parts.toasts; }
    QObject *view() const { return m_parts.view; }
    QObject *core() const;
    QObject *chatApi() const;
    // The sign-in operations, present once the server endpoints are wired.
    QObject *authOperations() const;

signals:
    void authOperationsChanged();

private:
    explicit AppContext(const Parts &parts);
    Parts m_parts;
};

} // namespace vantu::ui
