/*
 * Builds the notification-area icon with a two-action menu and turns a menu choice, a plain click
 * and a balloon click into the showRequested, quitRequested and messageClicked signals.
 * showMessage stores the balloon's extra map so that the later click, which carries no data of its
 * own, can report it. setOverlay redraws the icon from the application's window icon on every
 * call.
 */
#include "Tray.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace vantu::shell {

Tray::Tray(QObject *parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
    , m_icon(new QSystemTrayIcon(this))
{
    // Each entry pairs an id with its label; QT_TR_NOOP only marks the label for translation, and
    // tr translates it when the action is made.
    const std::pair<const char *, const char *> items[] = {{"show", QT_TR_NOOP("Show Vantu Chat")},
                                                           {"quit", QT_TR_NOOP("Quit Vantu Chat")}};
    for (const auto &[id, label] : items) {
        QAction *action = m_menu->addAction(tr(label));
        action->setObjectName(QString::fromLatin1(id));
        // The id is copied into the capture, so a single handler learns which entry fired.
        connect(action, &QAction::triggered, this, [this, id = QString::fromLatin1(id)] { onMenuItem(id); });
    }
    m_icon->setObjectName(QStringLiteral("main-tray"));
    m_icon->setIcon(QGuiApplication::windowIcon());
    m_icon->setToolTip(tr("Vantu Chat"));
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click shows the window; the context menu opens through setContextMenu, and
        // other activation reasons are ignored.
        if (reason == QSystemTrayIcon::Trigger)
            emit showRequested();
    });
    // The extra sent here is whatever the last showMessage stored.
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, [this] { emit messageClicked(m_messageExtra); });
    m_icon->show();
}

Tray::~Tray() = default;

bool Tray::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void Tray::showMessage(const QString &title, const QString &body, const QVariantMap &extra)
{
    // Stored before showing, so a click on this balloon reports this message's extra.
    m_messageExtra = extra;
    m_icon->showMessage(title, body, QSystemTrayIcon::Information);
}

void Tray::onMenuItem(const QString &id)
{
    if (id == QLatin1String("show"))
        emit showRequested();
    else if (id == QLatin1String("quit"))
        emit quitRequested();
}

} // namespace vantu::shell

namespace vantu::shell {

void Tray::setOverlay(const QImage &overlay)
{
    const QIcon base = QGuiApplication::windowIcon();
    // Every call starts again from the window icon, so an earlier overlay is never left under a
    // new one.
    if (overlay.isNull()) {
        m_icon->setIcon(base);
        return;
    }
    QPixmap pixmap = base.pixmap(64, 64);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The overlay fills the bottom-right quarter: for a 64×64 pixmap that is QRect(32, 32, 32,
    // 32).
    painter.drawImage(QRect(pixmap.width() / 2, pixmap.height() / 2, pixmap.width() / 2, pixmap.height() / 2), overlay);
    painter.end();
    m_icon->setIcon(QIcon(pixmap));
}

} // namespace vantu::shell
