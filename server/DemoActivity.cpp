/*
 * Runs a self-rescheduling loop of fake activity by demo colleagues. start arms a single-shot
 * timer. When it fires, act picks a colleague and one of that colleague's public, unarchived
 * channels in the demo organisation. It then either reacts to the channel's latest top-level
 * message, or sends a typing event and later posts a stock line through post. Each branch re-arms
 * the timer only when it is finished, so at most one step is pending at a time.
 */
#include "DemoActivity.h"

#include "ChatHub.h"
#include "DemoSeeder.h"
#include "MessageService.h"
#include "ServerContext.h"
#include "ServerDatabase.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <iterator>

Q_LOGGING_CATEGORY(lcDemo, "vantu.server.demo")

namespace vantu::server {

namespace {

constexpr int PAUSE_MIN_MS = 8000;
constexpr int PAUSE_SPREAD_MS = 12000;
// Gap between the typing event and the post that follows it.
constexpr int TYPING_MS = 3500;

const char *const LINES[] = {
    "Quick update: the staging deploy just finished ✅",
    "Anyone up for a coffee break?",
    "I just merged the search fix, let me know if anything looks off.",
    "The customer demo went great 🎉",
    "Reminder to fill in the launch checklist!",
    "Heads-up: CI is a bit slow right now.",
    "Has anyone tried the new slate editor yet?",
    "Back from lunch 🍜",
};
const char *const EMOJI[] = {"👍", "🎉", "👀", "❤️"};

} // namespace

DemoActivity::DemoActivity(ServerContext &ctx, QObject *parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_random(QRandomGenerator::securelySeeded())
{
    // Single-shot, so a new pause starts only when a step has finished, never while a typing delay
    // is still running.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DemoActivity::act);
}

void DemoActivity::start()
{
    scheduleNext();
}

void DemoActivity::scheduleNext()
{
    // bounded(12000) returns 0 to 11999, so each pause is between 8000 and 19999 ms.
    m_timer.start(PAUSE_MIN_MS + m_random.bounded(PAUSE_SPREAD_MS));
}

void DemoActivity::act()
{
    try {
        ServerDatabase &db = *m_ctx.db;
        // A random demo colleague (not the owner, who is the usual person signed in) in a public channel.
        const int who = 1 + m_random.bounded(int(std::size(DemoSeeder::PEOPLE)) - 1);
        // With five PEOPLE, bounded(4) gives 0 to 3, so who is 1 to 4. The query joins channel
        // membership, so only channels the colleague belongs to qualify, and random() with LIMIT 1
        // picks one of them.
        sqlite::SqlStatement pick =
            db.prepare("SELECT u.id, c.organization_id, c.id FROM users u JOIN organizations o ON o.slug = ? "
                       "JOIN channels c ON c.organization_id = o.id AND c.type = 'public' AND c.is_archived = 0 "
                       "JOIN channel_members cm ON cm.channel_id = c.id AND cm.user_id = u.id "
                       "WHERE u.email = ? ORDER BY random() LIMIT 1");
        pick.bindAll(QLatin1String(DemoSeeder::ORG_SLUG), QString::fromUtf8(DemoSeeder::PEOPLE[who].email));
        // No matching channel: skip this round but keep the loop going.
        if (!pick.next()) {
            scheduleNext();
            return;
        }
        const QString userId = pick.text(0);
        const QString orgId = pick.text(1);
        const QString channelId = pick.text(2);

        // One round in three reacts instead of typing and posting.
        if (m_random.bounded(3) == 0) {
            sqlite::SqlStatement recent =
                db.prepare("SELECT id FROM messages WHERE channel_id = ? AND parent_message_id IS "
                           "NULL ORDER BY created_at DESC LIMIT 1");
            recent.bindAll(channelId);
            if (recent.next()) {
                // INSERT OR IGNORE lets a repeated reaction pass without error; changes() then
                // reads 0 and no reaction.added event is sent.
                db.exec("INSERT OR IGNORE INTO reactions(message_id, user_id, emoji, created_seq) VALUES (?, ?, ?, ?)",
                        recent.text(0), userId, QString::fromUtf8(EMOJI[m_random.bounded(int(std::size(EMOJI)))]),
                        qint64(0));
                if (db.changes() > 0)
                    m_ctx.messages->announce(orgId, channelId, recent.text(0), QStringLiteral("reaction.added"));
            }
            scheduleNext();
            return;
        }

        // The typing event goes to every other member of the channel, not to the colleague who is
        // typing.
        QSet<QString> others;
        sqlite::SqlStatement members =
            db.prepare("SELECT user_id FROM channel_members WHERE channel_id = ? AND user_id <> ?");
        members.bindAll(channelId, userId);
        while (members.next())
            others.insert(members.text(0));
        m_ctx.hub->sendToUsers(
            orgId, others,
            ChatHub::envelope(QStringLiteral("typing"), channelId, QJsonObject{{QStringLiteral("user_id"), userId}}));
        // The post runs after TYPING_MS only if this object still exists; the next pause is armed
        // inside post, not here.
        QPointer<DemoActivity> guard(this);
        QTimer::singleShot(TYPING_MS, this, [this, guard, orgId, channelId, userId] {
            if (guard)
                post(orgId, channelId, userId);
        });
    } catch (const std::exception &error) {
        // A failed round is skipped and the timer re-armed, so the loop does not stop.
        qCWarning(lcDemo) << "demo activity failed:" << error.what();
        scheduleNext();
    }
}

void DemoActivity::post(const QString &orgId, const QString &channelId, const QString &userId)
{
    try {
        m_ctx.messages->post(orgId, channelId, userId,
                             QString::fromUtf8(LINES[m_random.bounded(int(std::size(LINES)))]), QString(), QString());
    } catch (const std::exception &error) {
        qCWarning(lcDemo) << "demo post failed:" << error.what();
    }
    // Re-arms whether or not the post succeeded.
    scheduleNext();
}

} // namespace vantu::server
