#pragma once

#include <QString>
#include <QStringList>

namespace vantu::server {

struct ServerContext;

// The demo data set: organisation "Acme" with five colleagues, channels, a direct conversation
// and a few days of history. Seeding twice into the same data folder adds nothing.
class DemoSeeder
{
public:
    struct Person
    {
        const char *email;
        const char *name;
        const char *title;
        const char *role;
        const char *statusEmoji;
        const char *statusText;
    };
    static const Person PEOPLE[5];
    static constexpr const char *ORG_SLUG = "acme";

    explicit DemoSeeder(ServerContext &ctx)
        : m_ctx(ctx)
    {
    }

    void seed();

private:
    void seedHistory(const QString &orgId, const QStringList &userIds);
    QString insertMessage(const QString &channelId, const QString &authorId, const QString &body, qint64 atMs,
                          const QString &parentId = {});
    void announceAccounts() const;

    ServerContext &m_ctx;
};

} // namespace vantu::server
