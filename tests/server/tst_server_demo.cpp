// The demo data set as a newcomer meets it: sign in as a demo colleague and find a lived-in
// organisation with channels, history, threads, reactions, a pin, a mention and a file.
#include "ApiClient.h"
#include "ServerFixture.h"

#include <QTest>

using namespace vantu::testing;

// QTest runs these private slots in declaration order against one server, and every test reads the
// organisation id and Maya's token stored by initTestCase, so that slot must pass before the
// others mean anything.
class ServerDemoTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void demoOrganizationHasItsChannels();
    void historySpansSeveralDaysWithThreadsAndReactions();
    void launchChannelHoldsTheMentionAndTheFile();
    void privateLaunchChannelIsHiddenFromOthers();

private:
    // Builds an organisation-scoped path by plain concatenation, so a non-empty suffix must start
    // with a slash; the empty default yields the organisation's own path.
    QString org(const QString &suffix = {}) const { return QStringLiteral("/api/v1/organizations/") + m_org + suffix; }
    // Reads one page of a channel's messages with Maya's token; the default limit of 200 leaves
    // room for the at least 50 messages the history test requires.
    QJsonArray page(const QString &channelId, int limit = 200);

    ServerFixture m_server;
    std::unique_ptr<ApiClient> m_api;
    TestUser m_maya;
    QString m_org;
};

void ServerDemoTest::initTestCase()
{
    // Starts the server seeded with the demo data set; if it fails to start, the whole case stops
    // here.
    QVERIFY(m_server.start({QStringLiteral("--seed"), QStringLiteral("demo")}));
    m_api = std::make_unique<ApiClient>(m_server);
    m_maya = m_api->signIn(QStringLiteral("maya@acme.example"));
    // An empty token means sign-in failed, and every later request depends on this token.
    QVERIFY(!m_maya.accessToken.isEmpty());
    const QJsonArray orgs = m_api->get(QStringLiteral("/api/v1/organizations"), m_maya.accessToken).array();
    // Exactly one organisation is expected, so its id can safely be taken from the first entry.
    QCOMPARE(orgs.size(), 1);
    QCOMPARE(orgs.first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Acme"));
    m_org = orgs.first().toObject().value(QStringLiteral("id")).toString();
}

QJsonArray ServerDemoTest::page(const QString &channelId, int limit)
{
    return m_api
        ->get(org(QStringLiteral("/channels/%1/messages?limit=%2").arg(channelId).arg(limit)), m_maya.accessToken)
        .array();
}

void ServerDemoTest::demoOrganizationHasItsChannels()
{
    QStringList names;
    int directs = 0;
    // Direct-message channels are counted rather than named, because only their number is checked.
    for (const QJsonValue &value : m_api->get(org(QStringLiteral("/channels")), m_maya.accessToken).array()) {
        const QJsonObject channel = value.toObject();
        if (channel.value(QStringLiteral("type")).toString() == QLatin1String("dm"))
            ++directs;
        else
            names.append(channel.value(QStringLiteral("name")).toString());
    }
    // Sorting makes the comparison independent of the order in which the server lists channels.
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("general"), QStringLiteral("launch"), QStringLiteral("random")}));
    QCOMPARE(directs, 1);
    QCOMPARE(m_api->get(org(QStringLiteral("/members")), m_maya.accessToken).array().size(), 5);
    QVERIFY(!m_api->get(org(QStringLiteral("/chat/presence-statuses")), m_maya.accessToken).array().isEmpty());
}

void ServerDemoTest::historySpansSeveralDaysWithThreadsAndReactions()
{
    const QJsonArray messages = page(m_api->channelId(m_maya, m_org, QStringLiteral("general")));
    QVERIFY(messages.size() >= 50);
    // Treats the first entry as newest and the last as oldest; for example, an oldest of Monday
    // 09:00 and a newest of Thursday 10:00 gives daysTo of 3, which passes.
    const QString newest = messages.first().toObject().value(QStringLiteral("created_at")).toString();
    const QString oldest = messages.last().toObject().value(QStringLiteral("created_at")).toString();
    QVERIFY(QDateTime::fromString(oldest, Qt::ISODateWithMs).daysTo(QDateTime::fromString(newest, Qt::ISODateWithMs)) >=
            3);
    bool thread = false, reaction = false, pinned = false;
    for (const QJsonValue &value : messages) {
        const QJsonObject message = value.toObject();
        // Each flag is ORed across the whole page, so one matching message anywhere is enough for
        // each feature.
        thread |= message.value(QStringLiteral("reply_count")).toInt() > 0;
        reaction |= !message.value(QStringLiteral("reactions")).toArray().isEmpty();
        pinned |= message.value(QStringLiteral("is_pinned")).toBool();
    }
    QVERIFY(thread);
    QVERIFY(reaction);
    QVERIFY(pinned);
}

void ServerDemoTest::launchChannelHoldsTheMentionAndTheFile()
{
    const QString launch = m_api->channelId(m_maya, m_org, QStringLiteral("launch"));
    const QJsonObject channel = m_api->get(org(QStringLiteral("/channels/") + launch), m_maya.accessToken).object();
    QCOMPARE(channel.value(QStringLiteral("type")).toString(), QStringLiteral("private"));
    // The mention flag is read from Maya's view of the channel.
    QCOMPARE(channel.value(QStringLiteral("has_unread_mention")).toBool(), true);
    QString fileUrl;
    // Later messages overwrite fileUrl, so the first attachment of the last message that has
    // attachments is the one fetched.
    for (const QJsonValue &value : page(launch)) {
        const QJsonArray attachments = value.toObject().value(QStringLiteral("attachments")).toArray();
        if (!attachments.isEmpty())
            fileUrl = attachments.first().toObject().value(QStringLiteral("url")).toString();
    }
    QVERIFY(!fileUrl.isEmpty());
    // The token travels in the query string here, not as a separate argument.
    const ApiReply file = m_api->get(fileUrl + QStringLiteral("?token=") + m_maya.accessToken);
    QCOMPARE(file.status, 200);
    // The body is checked only for its leading bytes, not compared in full.
    QVERIFY(file.body.startsWith("# Launch checklist"));
}

void ServerDemoTest::privateLaunchChannelIsHiddenFromOthers()
{
    const TestUser tom = m_api->signIn(QStringLiteral("tom@acme.example"));
    // Tom's lookup of the launch channel by name must come back empty.
    QVERIFY(m_api->channelId(tom, m_org, QStringLiteral("launch")).isEmpty());
    const QString launch = m_api->channelId(m_maya, m_org, QStringLiteral("launch"));
    // Tom cannot look the id up, so Maya's id is reused to show that a direct request for the
    // messages is still refused with 403.
    QCOMPARE(m_api->get(org(QStringLiteral("/channels/%1/messages").arg(launch)), tom.accessToken).status, 403);
}

QTEST_MAIN(ServerDemoTest)
#include "tst_server_demo.moc"
