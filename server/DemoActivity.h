#pragma once

#include <QObject>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimer>

namespace vantu::server {

struct ServerContext;

// --demo-activity: now and then a demo colleague types in a public channel, then posts, or
// reacts to a recent message, so that realtime features can be seen without a second person.
class DemoActivity : public QObject
{
    Q_OBJECT
public:
    explicit DemoActivity(ServerContext &ctx, QObject *parent = nullptr);
    void start();

private:
    void scheduleNext();
    void act();
    void post(const QString &orgId, const QString &channelId, const QString &userId);

    ServerContext &m_ctx;
    QTimer m_timer;
    QRandomGenerator m_random;
};

} // namespace vantu::server
