#pragma once

#include <QObject>

class QSocketNotifier;

namespace vantu::server {

// Turns SIGINT and SIGTERM into a normal event-loop exit, so the temporary data folder and
// the database are closed properly when a script or test stops the server.
class ShutdownSignals : public QObject
{
    Q_OBJECT
public:
    explicit ShutdownSignals(QObject *parent = nullptr);
    ~ShutdownSignals() override;

signals:
    void shutdownRequested();

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace vantu::server
