#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace vantu::config {
class Router;
}
namespace vantu::app {
class ClientCore;
class RouteGuard;
} // namespace vantu::app
namespace vantu::realtime {
class AppEvents;
class NotificationClickRouter;
} // namespace vantu::realtime
namespace vantu::session {
class UpdateCheck;
}
namespace vantu::ui {
class ToastHost;
class ViewSettings;
} // namespace vantu::ui

namespace vantu::shell {

class CloseRule;
class RunInBackground;
class ShellServices;
class TrayHost;

// The native host: builds the client core, the shell services, the tray and the main window,
// and wires the close rule and the run-in-background command.
class ShellApp : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString screenshotPath;
        int screenshotDelayMs = 1500;
    };

    explicit ShellApp(const Options &options);
    ~ShellApp() override;

    // Loads the interface; false when the main window could not be created.
    bool start();

private:
    void pushRunInBackground();
    // Once the window has shown: confirms this program's start and runs this start's update check.
    void startUpdateCheck();

    Options m_options;
    std::unique_ptr<RunInBackground> m_runInBackground;
    std::unique_ptr<app::ClientCore> m_core;
    std::unique_ptr<config::Router> m_router;
    std::unique_ptr<app::RouteGuard> m_routes;
    std::unique_ptr<ShellServices> m_services;
    std::unique_ptr<ui::ToastHost> m_toasts;
    std::unique_ptr<ui::ViewSettings> m_view;
    std::unique_ptr<realtime::AppEvents> m_events;
    std::unique_ptr<realtime::NotificationClickRouter> m_notificationClicks;
    std::unique_ptr<TrayHost> m_tray;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    std::unique_ptr<session::UpdateCheck> m_updates;
    int m_updateToast = 0;
};

} // namespace vantu::shell
