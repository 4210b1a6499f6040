/*
 * Tracks whether the program counts itself online. The constructor adopts system reachability only
 * when a backend exists, supports it and reports a known value. Otherwise the source stays
 * Observed and the note calls drive setOnline. setOnline emits on real changes only.
 */
#include "api/NetworkStatus.h"

#include <QNetworkInformation>

namespace vantu::api {

NetworkStatus::NetworkStatus(bool useSystem, QObject *parent)
    : QObject(parent)
{
    if (!useSystem)
        return;
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    QNetworkInformation *information = QNetworkInformation::instance();
    if (!information || !information->supports(QNetworkInformation::Feature::Reachability) ||
        information->reachability() == QNetworkInformation::Reachability::Unknown)
        return;
    m_source = Source::SystemReachability;
    // Any value other than Disconnected, such as Local or Site, counts as online.
    m_online = information->reachability() != QNetworkInformation::Reachability::Disconnected;
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                // Unknown reports are skipped, keeping the last known state.
                if (reachability != QNetworkInformation::Reachability::Unknown)
                    setOnline(reachability != QNetworkInformation::Reachability::Disconnected);
            });
}

void NetworkStatus::noteTransportFailure()
{
    if (m_source == Source::Observed)
        setOnline(false);
}

void NetworkStatus::noteSuccess()
{
    if (m_source == Source::Observed)
        setOnline(true);
}

void NetworkStatus::setOnline(bool online)
{
    if (online == m_online)
        return;
    m_online = online;
    emit onlineChanged();
    if (online)
        emit this->online();
    else
        emit offline();
}

} // namespace vantu::api
