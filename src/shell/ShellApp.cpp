/*
 * Owns the program's long-lived objects and connects them. The constructor builds the core,
 * router, services and interface helpers, each taking references to objects built before it.
 * start() creates the tray, loads Main.qml, takes its first root as the main window and attaches
 * the close rule, the frame resizer and the optional screenshot taker. The run-in-background
 * setting travels from the settings slice through invokeSetRunInBackground into the
 * RunInBackground object that CloseRule reads.
 */
#include "ShellApp.h"

#include "AppContext.h"
#include "BadgeOverlay.h"
#include "CloseRule.h"
#include "FrameResizer.h"
#include "RunInBackground.h"
#include "ScreenshotTaker.h"
#include "ShellServices.h"
#include "ToastHost.h"
#include "TrayHost.h"
#include "ViewSettings.h"

#include "app/ClientCore.h"
#include "app/RouteGuard.h"
#include "app/Store.h"
#include "config/Config.h"
#include "config/Router.h"
#include "config/SettingsSlice.h"
#include "realtime/AppEvents.h"
#include "realtime/NotificationClickRouter.h"
#include "session/SessionGate.h"
#include "session/UpdateCheck.h"
#include "session/UpdateInstaller.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace vantu::shell {

// Members are initialised in declaration order, so each one is built after the objects passed to
// it by reference, such as m_routes after m_core and m_router.
ShellApp::ShellApp(const Options &options)
    : m_options(options)
    , m_runInBackground(std::make_unique<RunInBackground>())
    , m_core(std::make_unique<app::ClientCore>(config::ClientConfig::fromBuildAndEnvironment()))
    , m_router(std::make_unique<config::Router>())
    , m_routes(std::make_unique<app::RouteGuard>(*m_core, *m_router))
    , m_services(std::make_unique<ShellServices>(*m_runInBackground))
    , m_toasts(std::make_unique<ui::ToastHost>())
    , m_view(std::make_unique<ui::ViewSettings>(m_core->storage()))
    , m_events(std::make_unique<realtime::AppEvents>())
    , m_notificationClicks(std::make_unique<realtime::NotificationClickRouter>(*m_services, *m_events, *m_router))
{
    m_core->setRouter(m_router.get());
    m_core->setDesktop(m_services.get(), [](int total) { return ui::BadgeOverlay::draw(total); });
}

ShellApp::~ShellApp()
{
    // The window and its QML go first: they hold pointers into everything below.
    m_engine.reset();
    // The tray is reset explicitly after the engine; the remaining members are then destroyed in
    // reverse declaration order.
    m_tray.reset();
}

bool ShellApp::start()
{
    m_tray = std::make_unique<TrayHost>();
    connect(m_tray.get(), &TrayHost::showRequested, m_services.get(), &ShellServices::showMainWindow);
    connect(m_tray.get(), &TrayHost::quitRequested, this, [] { QCoreApplication::exit(0); });
    connect(m_services.get(), &ShellServices::overlayIconChanged, m_tray.get(), &TrayHost::setOverlay);
    connect(m_services.get(), &ShellServices::trayMessageRequested, m_tray.get(), &TrayHost::showMessage);
    connect(m_tray.get(), &TrayHost::messageClicked, m_services.get(), &ShellServices::notificationClicked);
    // The services learn now whether a tray exists; the trayAppeared connection below updates both
    // them and the close rule later.
    m_services->setTrayAvailable(m_tray->hasTray());

    // Restores a session from the refresh cookie when no token is stored, once for this start.
    m_core->sessionGate().start();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    ui::AppContext::attach(
        *m_engine, {m_services.get(), m_router.get(), m_core.get(), m_routes.get(), m_toasts.get(), m_view.get()});
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    m_engine->load(QUrl(QStringLiteral("qrc:/Vantu/Shell/Main.qml")));
    const auto roots = m_engine->rootObjects();
    // A failed load leaves no root objects, and a first root that is not a QQuickWindow is treated
    // as a failure too.
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!m_window)
        return false;
    m_window->setObjectName(QStringLiteral("main"));
    m_services->setWindow(m_window);

    // Parented to this object, so the close rule lives as long as the app without needing a
    // member.
    auto *closeRule = new CloseRule(*m_window, *m_runInBackground, m_tray->hasTray(), this);
    connect(m_tray.get(), &TrayHost::trayAppeared, closeRule, [this, closeRule] {
        closeRule->setTrayAvailable(true);
        m_services->setTrayAvailable(true);
    });
    new FrameResizer(*m_window, this);
    // Queued, so the exit runs only after the close event has finished its way through the filter
    // and the window.
    connect(
        closeRule, &CloseRule::closeAccepted, this, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);

    auto &settings = m_core->store().settings();
    connect(&settings, &config::SettingsSlice::runInBackgroundChanged, this, &ShellApp::pushRunInBackground);
    // Pushed once now so that the flag, which starts true, matches the stored setting before any
    // close.
    pushRunInBackground();

    if (!m_options.screenshotPath.isEmpty())
        new ScreenshotTaker(*m_window, m_options.screenshotPath, m_options.screenshotDelayMs, this);
    // Queued and single-shot: the check starts once, after the first frame, outside the emission
    // of the swap signal.
    connect(m_window, &QQuickWindow::frameSwapped, this, &ShellApp::startUpdateCheck,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    return true;
}

void ShellApp::startUpdateCheck()
{
    const auto settings = session::UpdateSettings::fromBuild(m_core->storage());
    // A window on screen is this program's healthy start; an update it installed is kept.
    session::UpdateInstaller(settings.programPath).confirmHealthyStart();
    m_updates = std::make_unique<session::UpdateCheck>(settings);
    connect(m_updates.get(), &session::UpdateCheck::downloading, this,
            [this](const QString &text) { m_updateToast = m_toasts->loading(text); });
    connect(m_updates.get(), &session::UpdateCheck::ready, this,
            [this](const QString &text, const QString &description, const QString &action) {
                m_toasts->updateWithAction(m_updateToast, QStringLiteral("success"), text, description, action);
            });
    connect(m_toasts.get(), &ui::ToastHost::actionTriggered, this, [this](int id) {
        // Actions from every toast arrive on this signal, so the id is compared before restarting.
        if (id == m_updateToast)
            m_services->restart();
    });
    m_updates->checkForUpdateAtStart();
}

void ShellApp::pushRunInBackground()
{
    // A rejected call leaves the shell's flag as it was; nothing to report.
    m_services->invokeSetRunInBackground({{QStringLiteral("value"), m_core->store().settings().runInBackground()}});
}

} // namespace vantu::shell
