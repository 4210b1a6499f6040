#pragma once

#include <QObject>

namespace vantu::api {

// Whether the program counts itself online, and when that changes. System reachability is used
// where a backend loads and reports it; otherwise the state follows what requests and sockets
// observe: a transport failure after a success means offline, the first success after a failure
// means online again.
class NetworkStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY onlineChanged)
public:
    enum class Source { SystemReachability, Observed };

    // With `useSystem` false only observations count (tests, headless machines).
    explicit NetworkStatus(bool useSystem = true, QObject *parent = nullptr);

    Source source() const { return m_source; }
    bool isOnline() const { return m_online; }

    // Observations from the request layer and the sockets; ignored while the system reports.
    void noteTransportFailure();
    void noteSuccess();

    // Sets the state directly, raising online/offline on a change.
    void setOnline(bool online);

signals:
    void online();
    void offline();
    void onlineChanged();

private:
    Source m_source = Source::Observed;
    bool m_online = true;
};

} // namespace vantu::api
