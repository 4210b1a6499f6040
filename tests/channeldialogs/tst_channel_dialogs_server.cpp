/*
 * Runs one end-to-end test against a real server started by ServerFixture. ApiClient signs users
 * in over plain HTTP and builds the organisation, while a ClientCore from ClientStack signs in as
 * the owner and sends the same endpoints the dialogs send, through its session's query cache. The
 * outcome is then read back over HTTP with the owner's token, so it is checked on the server's
 * records rather than in the client's cache. The steps must run in order, because the icon upload
 * and the role change both need the id returned by channel creation.
 */
#include "ApiClient.h"
#include "ClientStack.h"
#include "ServerFixture.h"

#include "api/QueryCache.h"
#include "app/ClientCore.h"
#include "app/UserSession.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace vantu;

namespace {
constexpr int WAIT_MS = 15000;

// Runs one endpoint through the session's query cache, as the dialogs' mutations do.
api::ApiResult run(api::QueryCache &cache, const QString &endpoint, const QJsonObject &args)
{
    // Spins the event loop with qWaitFor until the callback fills `outcome`. On timeout it returns
    // a default-constructed ApiResult instead of a failing assertion, so each caller's `ok()`
    // check reports the failure.
    std::optional<api::ApiResult> outcome;
    QObject context;
    cache.startEndpoint(endpoint, args, true, &context, [&](const api::ApiResult &result) { outcome = result; });
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, WAIT_MS))
        return {};
    return *outcome;
}

// Returns an empty string when the user has no row, which is how the test shows that a user is not
// a member.
QString roleOf(const QJsonArray &members, const QString &userId)
{
    for (const QJsonValue &member : members) {
        if (member[QStringLiteral("user_id")].toString() == userId)
            return member[QStringLiteral("role")].toString();
    }
    return {};
}
} // namespace

// What the create and details dialogs send, checked on the server's records: a private channel
// with two chosen members and an uploaded icon, then one member made an admin.
class ChannelDialogsServerTests : public QObject
{
    Q_OBJECT
private slots:
    // Three users join the organisation, but only ann and bo are chosen, so cy is an organisation
    // member who must not end up in the channel.
    void createPrivateChannelWithIconThenChangeRole()
    {
        testing::ServerFixture server;
        QVERIFY(server.start());
        testing::ApiClient api(server);
        const testing::TestUser owner = api.signIn(QStringLiteral("owner@example.com"));
        const QString orgId = api.createOrganization(owner, QStringLiteral("Dialogs Co"));
        const testing::TestUser ann = api.signIn(QStringLiteral("ann@example.com"));
        const testing::TestUser bo = api.signIn(QStringLiteral("bo@example.com"));
        const testing::TestUser cy = api.signIn(QStringLiteral("cy@example.com"));
        QVERIFY(api.join(owner, orgId, ann));
        QVERIFY(api.join(owner, orgId, bo));
        QVERIFY(api.join(owner, orgId, cy));

        testing::ClientStack device(server.baseUrl());
        const std::unique_ptr<app::ClientCore> core = device.startClient();
        QVERIFY(device.signIn(*core, owner.email));
        // The session appears asynchronously after sign-in, so the test waits for it before taking
        // its query cache.
        QTRY_VERIFY_WITH_TIMEOUT(core->session(), WAIT_MS);
        api::QueryCache &cache = core->session()->queryCache();

        const api::ApiResult created = run(cache, QStringLiteral("createChannel"),
                                           {{QStringLiteral("orgId"), orgId},
                                            {QStringLiteral("name"), QStringLiteral("launch-planning")},
                                            {QStringLiteral("type"), QStringLiteral("private")},
                                            {QStringLiteral("topic"), QStringLiteral("Ship it")},
                                            {QStringLiteral("member_ids"), QJsonArray{ann.id, bo.id}}});
        QVERIFY2(created.ok(), "createChannel failed");
        // The new channel's id comes from the result data; every later call and both HTTP reads
        // use it.
        const QString channelId = created.data[QStringLiteral("id")].toString();
        QVERIFY(!channelId.isEmpty());

        QTemporaryDir folder;
        const QString iconPath = folder.filePath(QStringLiteral("icon.png"));
        // An 8×8 solid image saved as PNG (QImage picks the format from the ".png" suffix) gives
        // the upload a real file; the endpoint receives the local path, not the bytes.
        QImage icon(8, 8, QImage::Format_RGB32);
        icon.fill(Qt::magenta);
        QVERIFY(icon.save(iconPath));
        QVERIFY(run(cache, QStringLiteral("uploadChannelIcon"),
                    {{QStringLiteral("orgId"), orgId},
                     {QStringLiteral("channelId"), channelId},
                     {QStringLiteral("file"), iconPath}})
                    .ok());

        QVERIFY(run(cache, QStringLiteral("updateChannelMember"),
                    {{QStringLiteral("orgId"), orgId},
                     {QStringLiteral("channelId"), channelId},
                     {QStringLiteral("userId"), bo.id},
                     {QStringLiteral("role"), QStringLiteral("admin")}})
                    .ok());

        const QString channelPath = QStringLiteral("/api/v1/organizations/%1/channels/%2").arg(orgId, channelId);
        const QJsonObject channel = api.get(channelPath, owner.accessToken).object();
        QCOMPARE(channel[QStringLiteral("type")].toString(), QStringLiteral("private"));
        QCOMPARE(channel[QStringLiteral("topic")].toString(), QStringLiteral("Ship it"));
        QVERIFY(!channel[QStringLiteral("icon_image")].toString().isEmpty());

        const QJsonArray members = api.get(channelPath + QStringLiteral("/members"), owner.accessToken).array();
        // Three members: the owner, who created the channel, plus ann and bo; bo alone has been
        // promoted to admin.
        QCOMPARE(members.size(), 3);
        QCOMPARE(roleOf(members, owner.id), QStringLiteral("owner"));
        QCOMPARE(roleOf(members, ann.id), QStringLiteral("member"));
        QCOMPARE(roleOf(members, bo.id), QStringLiteral("admin"));
        QVERIFY(roleOf(members, cy.id).isEmpty());
    }
};

QTEST_GUILESS_MAIN(ChannelDialogsServerTests)
#include "tst_channel_dialogs_server.moc"
