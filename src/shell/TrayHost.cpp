/*
 * Creates the Tray as soon as the probe reports a system tray and relays the tray's signals as its
 * own. When there is no tray at construction, a timer asks again until one appears. The last
 * overlay is kept, so a tray built later shows it at once.
 */
#include "TrayHost.h"

#include "Tray.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTrayHost, "vantu.shell.tray")

namespace vantu::shell {

TrayHost::TrayHost(QObject *parent)
    : TrayHost(&Tray::available, TRAY_POLL_MS, parent)
{
}

TrayHost::TrayHost(Probe probe, int pollMs, QObject *parent)
    : QObject(parent)
    , m_probe(std::move(probe))
{
    // With a tray at start the timer is never started and trayAppeared is never emitted.
    if (tryCreate())
        return;
    qCInfo(lcTrayHost) << "no system tray yet: closing the window minimises it while running in the background";
    m_poll.setInterval(pollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        if (!tryCreate())
            return;
        // Stopped after the first success, so the tray is built only once.
        m_poll.stop();
        qCInfo(lcTrayHost) << "a system tray appeared: closing the window now hides it to the tray";
        emit trayAppeared();
    });
    m_poll.start();
}

TrayHost::~TrayHost() = default;

bool TrayHost::tryCreate()
{
    if (!m_probe())
        return false;
    m_tray = std::make_unique<Tray>();
    connect(m_tray.get(), &Tray::showRequested, this, &TrayHost::showRequested);
    connect(m_tray.get(), &Tray::quitRequested, this, &TrayHost::quitRequested);
    connect(m_tray.get(), &Tray::messageClicked, this, &TrayHost::messageClicked);
    // A null image means no overlay was set, so the new tray keeps the plain icon.
    if (!m_overlay.isNull())
        m_tray->setOverlay(m_overlay);
    return true;
}

void TrayHost::setOverlay(const QImage &overlay)
{
    m_overlay = overlay;
    if (m_tray)
        m_tray->setOverlay(overlay);
}

void TrayHost::showMessage(const QString &title, const QString &body, const QVariantMap &extra)
{
    if (m_tray)
        m_tray->showMessage(title, body, extra);
}

} // namespace vantu::shell
