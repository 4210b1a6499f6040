/*
 * Builds the demo organisation and its history once per data folder. seed first looks the
 * organisation up by ORG_SLUG; if it is found, seed only prints the account list. Otherwise it
 * finds or creates the users, fills in their profiles, creates the organisation with the first
 * person as creator, adds the others with their roles and writes the history, all before one
 * commit. seedHistory uses a fixed-seed generator, so texts, authors and spacing repeat on every
 * fresh seed while timestamps follow the clock.
 */
#include "DemoSeeder.h"

#include "AuthService.h"
#include "Clock.h"
#include "FileStore.h"
#include "OrgService.h"
#include "Secrets.h"
#include "ServerContext.h"
#include "ServerDatabase.h"

#include <QRandomGenerator>
#include <cstdio>
#include <iterator>

namespace vantu::server {

namespace {

// History covers the five days before now, with 14 top-level messages per channel and day.
constexpr int HISTORY_DAYS = 5;
constexpr int MESSAGES_PER_CHANNEL_DAY = 14;
constexpr qint64 DAY_MS = 24LL * 60 * 60 * 1000;

const char *const CHATTER[] = {
    "Morning all! Coffee machine on the 3rd floor is fixed ☕",
    "Has anyone seen the latest numbers from the pilot customers?",
    "Pushed the fix for the login redirect, please pull before testing.",
    "Standup in 5 minutes, same room as yesterday.",
    "I'll be a bit late today, dentist appointment.",
    "The **staging** build is green again 🎉",
    "Can someone review my PR? It's the one about search paging.",
    "Reminder: retro on Friday, add your notes to the board.",
    "Lunch at the Thai place? 12:30?",
    "Updated the onboarding doc with the new VPN steps.",
    "Customer call went well, they want the export feature next quarter.",
    "Who owns the flaky upload test? It failed twice tonight.",
    "Heads-up: the design review moved to Thursday.",
    "Nice work on the release notes, very readable.",
    "I'm looking into the memory spike from yesterday.",
    "Quick poll: tabs or spaces for the new service? 😄",
    "The metrics dashboard now shows p95 latency per endpoint.",
    "Let's keep the launch checklist in #launch from now on.",
    "Does anybody have the slides from the all-hands?",
    "Deploy window tonight is 19:00 to 20:00 UTC.",
    "Found a typo on the pricing page, fixing it now.",
    "Thanks everyone for jumping on the incident so quickly 🙏",
    "I'll write a short summary of the incident for the wiki.",
    "The new laptops arrive next week.",
};

const char *const REPLIES[] = {
    "Agreed 👍",
    "On it.",
    "Thanks for the heads-up!",
    "Can we pair on this later?",
    "Done, have a look.",
    "Makes sense to me.",
    "I'll check and get back to you.",
    "Good catch!",
    "+1",
    "Let's discuss at standup.",
};

const char *const EMOJI[] = {"👍", "🎉", "❤️", "😄", "👀", "🚀"};

} // namespace

// Index 0 creates the organisation, so seed's role loop skips it, and DemoActivity never picks it.
const DemoSeeder::Person DemoSeeder::PEOPLE[5] = {
    {"maya@acme.example", "Maya Chen", "Head of Product", "owner", "🚀", "Shipping the launch"},
    {"jonas@acme.example", "Jonas Weber", "Engineering Lead", "admin", nullptr, nullptr},
    {"priya@acme.example", "Priya Raman", "Backend Engineer", "member", "🎧", "Focus time"},
    {"tom@acme.example", "Tom Okafor", "Designer", "member", "🌴", "Out until Monday"},
    {"lena@acme.example", "Lena Fischer", "Customer Success", "member", nullptr, nullptr},
};

void DemoSeeder::seed()
{
    ServerDatabase &db = *m_ctx.db;
    sqlite::SqlStatement existing = db.prepare("SELECT 1 FROM organizations WHERE slug = ?");
    existing.bindAll(ORG_SLUG);
    // Already seeded: nothing is written again, only the account list is printed.
    if (existing.next()) {
        announceAccounts();
        return;
    }

    // Every write below, history included, is made inside this transaction and committed at the
    // end.
    sqlite::SqlTransaction tx(db.connection());
    QStringList userIds;
    for (const Person &person : PEOPLE) {
        const QString id = m_ctx.auth->findOrCreateUser(QString::fromUtf8(person.email));
        // A null status emoji or status text is stored as SQL NULL, as for the second and fifth
        // entries.
        db.exec("UPDATE users SET full_name = ?, title = ?, status_emoji = ?, status_text = ? WHERE id = ?",
                QString::fromUtf8(person.name), QString::fromUtf8(person.title),
                person.statusEmoji ? QVariant(QString::fromUtf8(person.statusEmoji)) : QVariant(),
                person.statusText ? QVariant(QString::fromUtf8(person.statusText)) : QVariant(), id);
        userIds.append(id);
    }
    OrgService orgs(m_ctx);
    // userIds[0] creates the organisation; the loop below starts at 1 and looks up each role id by
    // its PEOPLE role name.
    const QString orgId = orgs.createOrganization(QStringLiteral("Acme"), QLatin1String(ORG_SLUG), userIds[0]);
    for (int i = 1; i < userIds.size(); ++i)
        orgs.addMember(orgId, userIds[i], orgs.roleId(orgId, QString::fromUtf8(PEOPLE[i].role)));
    seedHistory(orgId, userIds);
    tx.commit();
    announceAccounts();
}

void DemoSeeder::seedHistory(const QString &orgId, const QStringList &userIds)
{
    ServerDatabase &db = *m_ctx.db;
    OrgService orgs(m_ctx);
    // Fixed seed: the same sequence of choices every time history is seeded.
    QRandomGenerator random(20261216);

    // general is not created here; it is looked up by name in the new organisation.
    sqlite::SqlStatement general = db.prepare("SELECT id FROM channels WHERE organization_id = ? AND name = 'general'");
    general.bindAll(orgId);
    general.next();
    const QString generalId = general.text(0);
    const QString randomId =
        orgs.createChannel(orgId, QStringLiteral("public"), QStringLiteral("random"), userIds[1], {},
                           QStringLiteral("Non-work banter and water-cooler talk"), QStringLiteral("🎲"));
    const QString launchId =
        orgs.createChannel(orgId, QStringLiteral("private"), QStringLiteral("launch"), userIds[0],
                           {userIds[1], userIds[2]}, QStringLiteral("Launch prep for v2"), QStringLiteral("🚀"));
    // The direct conversation between the first two people is filled like a channel, using the
    // first value of the returned pair as its id.
    const QString dmId = orgs.openDirectConversation(orgId, userIds[0], {userIds[1]}).first;

    const qint64 start = m_ctx.clock->nowMs() - HISTORY_DAYS * DAY_MS;
    // Authors per channel: everyone in general and random, the first three in launch (its
    // members), the first two in the direct conversation.
    const QList<std::pair<QString, QStringList>> channels = {
        {generalId, userIds}, {randomId, userIds}, {launchId, userIds.mid(0, 3)}, {dmId, userIds.mid(0, 2)}};
    QStringList topLevel;
    for (const auto &[channelId, authors] : channels) {
        for (int day = 0; day < HISTORY_DAYS; ++day) {
            // Each day's messages begin nine hours after that day's offset from start; for
            // example, day 2 begins at start + 2 × DAY_MS + 32,400,000 ms.
            qint64 at = start + day * DAY_MS + 9 * 60 * 60 * 1000;
            for (int i = 0; i < MESSAGES_PER_CHANNEL_DAY; ++i) {
                // Each message is 1 to 40 minutes after the one before, so a day's 14 messages
                // fall 14 to 560 minutes after that nine-hour mark.
                at += 60 * 1000 * (1 + random.bounded(40));
                const QString author = authors[random.bounded(int(authors.size()))];
                const QString id = insertMessage(
                    channelId, author, QString::fromUtf8(CHATTER[random.bounded(int(std::size(CHATTER)))]), at);
                topLevel.append(id);
                // One message in eight gets 1 to 3 replies, 3, 6 and 9 minutes after it, with its
                // id as parent.
                if (random.bounded(8) == 0) {
                    const int replies = 1 + random.bounded(3);
                    for (int r = 0; r < replies; ++r) {
                        insertMessage(channelId, authors[random.bounded(int(authors.size()))],
                                      QString::fromUtf8(REPLIES[random.bounded(int(std::size(REPLIES)))]),
                                      at + (r + 1) * 3 * 60 * 1000, id);
                    }
                }
                // One message in six gets reactions: each possible author reacts with a
                // one-in-three chance.
                if (random.bounded(6) == 0) {
                    for (const QString &userId : authors) {
                        if (random.bounded(3) == 0)
                            db.exec("INSERT OR IGNORE INTO reactions(message_id, user_id, emoji, created_seq) VALUES "
                                    "(?, ?, ?, ?)",
                                    id, userId, QString::fromUtf8(EMOJI[random.bounded(int(std::size(EMOJI)))]), at);
                    }
                }
            }
        }
    }

    // These last messages come after all generated history, whose latest message is at most start
    // + 4 days + 9 h + 560 min = now − 5 h 40 min.
    const qint64 recent = m_ctx.clock->nowMs() - 30 * 60 * 1000;
    const QString pinned =
        insertMessage(generalId, userIds[0],
                      QStringLiteral("📌 Launch date is set: **next Tuesday**. Details in the launch doc."), recent);
    db.exec("UPDATE messages SET is_pinned = 1, pinned_at = ? WHERE id = ?", Clock::isoFromMs(recent + 60000), pinned);
    // The body mentions the first person in the form @{user id}.
    insertMessage(launchId, userIds[2],
                  QStringLiteral("@{%1} could you sign off the launch checklist today?").arg(userIds[0]),
                  recent + 2 * 60000);
    const QString withFile =
        insertMessage(launchId, userIds[1], QStringLiteral("Here is the checklist as it stands."), recent + 3 * 60000);
    // The checklist text goes into the file store and is linked as an attachment of the message
    // just written; size is its byte length.
    const QByteArray checklist =
        "# Launch checklist\n\n- [x] Release notes\n- [x] Staging sign-off\n- [ ] Status page\n"
        "- [ ] Customer e-mail\n";
    db.exec("INSERT INTO attachments(id, message_id, filename, mime_type, size, stored_name, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            secrets::newId(), withFile, QStringLiteral("launch-checklist.md"), QStringLiteral("text/markdown"),
            qint64(checklist.size()), m_ctx.files->store(checklist, QStringLiteral("text/markdown")),
            Clock::isoFromMs(recent + 3 * 60000));

    // Everyone has read everything except the last stretch, so unread counts show.
    db.exec("UPDATE channel_members SET last_read_seq = (SELECT COALESCE(MAX(seq), 0) - 3 FROM messages m "
            "WHERE m.channel_id = channel_members.channel_id)");
    // After last_read_seq above, which leaves each channel's newest three seq values unread (a
    // maximum of 120 gives 117), each channel of this organisation gets its newest created_at as
    // last_message_at.
    db.exec("UPDATE channels SET last_message_at = (SELECT MAX(created_at) FROM messages m WHERE m.channel_id = "
            "channels.id) "
            "WHERE organization_id = ?",
            orgId);
}

QString DemoSeeder::insertMessage(const QString &channelId, const QString &authorId, const QString &body, qint64 atMs,
                                  const QString &parentId)
{
    // Every message gets a fresh id. An empty parentId binds NULL, so top-level rows have no
    // parent, which is what DemoActivity's latest-message query filters on.
    const QString id = secrets::newId();
    m_ctx.db->exec("INSERT INTO messages(id, channel_id, parent_message_id, author_id, body, created_at) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   id, channelId, parentId.isEmpty() ? QVariant() : QVariant(parentId), authorId, body,
                   Clock::isoFromMs(atMs));
    return id;
}

void DemoSeeder::announceAccounts() const
{
    for (const Person &person : PEOPLE) {
        std::fprintf(stderr, "demo account: %s <%s> (%s)\n", person.name, person.email, person.role);
    }
    std::fprintf(stderr, "demo accounts sign in with a one-time code; codes appear here as \"mailbox:\" lines\n");
    std::fflush(stderr);
}

} // namespace vantu::server
