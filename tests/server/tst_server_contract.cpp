// Identity and organisation endpoints, channels and their members, direct conversations,
// code sessions, push and the development fault switches, each with its access rules.
#include "ApiClient.h"
#include "ServerFixture.h"

#include <QTest>

using namespace vantu::testing;

namespace {
// The smallest PNG header the server's content sniffing recognises as an image.
const QByteArray PNG_BYTES = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                                                 "1f15c4890000000d49444154789c6360000002000100ffff03000006000557bfabd4"
                                                 "0000000049454e44ae426082");
// Passed to the server at start-up, and compared in pushKeyAndSubscriptions with what the
// public-key endpoint returns.
const QString VAPID_KEY = QStringLiteral("BTestPublicKey_base64url");
} // namespace

// All slots share one server, one organisation and three users, and what one slot creates stays
// for the next. For example, rolesCarryPermissions expects exactly two members, so it must run
// before invitationsFollowPermissionsAndAddresses adds a third. Channel names must be unique
// across slots, because a taken name is refused with 409.
class ServerContractTest : public QObject
{
    Q_OBJECT

private slots:
    // Starts the server with a push public key. The owner creates the organisation and the member
    // joins it, while the outsider has no membership in it.
    void initTestCase();

    void organizationCreationIsValidated_data();
    void organizationCreationIsValidated();
    void organizationRoutesNeedMembership_data();
    void organizationRoutesNeedMembership();
    void rolesCarryPermissions();
    void invitationsFollowPermissionsAndAddresses();
    void channelCreationIsValidated_data();
    void channelCreationIsValidated();
    void publicChannelsStartWithEveryone();
    void channelManagementNeedsChannelRoles_data();
    void channelManagementNeedsChannelRoles();
    void membersStarMuteAndLeave();
    void archivedChannelsRefuseNewMessages();
    void channelIconsAreImagesSetByManagers();
    void directConversationsAreReusedPerMemberSet();
    void profileAndAvatar();
    void codeSessionsPostAndRemoveTheirCard();
    void pushKeyAndSubscriptions();
    void faultSwitchAnswersWithTheGivenStatus();
    void malformedBodiesAreRefused_data();
    void malformedBodiesAreRefused();

private:
    // Builds a path under the shared organisation. The suffix is appended as is, so it must begin
    // with '/', and the default "" gives the organisation root.
    QString org(const char *suffix = "") const
    {
        return QStringLiteral("/api/v1/organizations/") + m_org + QLatin1String(suffix);
    }
    QString createChannel(const TestUser &user, const QString &name, const QString &type,
                          const QJsonArray &members = {});
    // Maps "owner" and "member" to their users. Any other name, not only "outsider", maps to the
    // outsider.
    const TestUser &user(const QString &who) const;

    ServerFixture m_server;
    std::unique_ptr<ApiClient> m_api;
    TestUser m_owner, m_member, m_outsider;
    QString m_org;
};

void ServerContractTest::initTestCase()
{
    QVERIFY(m_server.start({QStringLiteral("--vapid-public-key"), VAPID_KEY}));
    m_api = std::make_unique<ApiClient>(m_server);
    m_owner = m_api->signIn(QStringLiteral("owner@example.com"));
    m_member = m_api->signIn(QStringLiteral("member@example.com"));
    m_outsider = m_api->signIn(QStringLiteral("outsider@example.com"));
    m_org = m_api->createOrganization(m_owner, QStringLiteral("Contract Co"));
    QVERIFY(!m_org.isEmpty());
    QVERIFY(m_api->join(m_owner, m_org, m_member));
}

const TestUser &ServerContractTest::user(const QString &who) const
{
    return who == QLatin1String("owner") ? m_owner : who == QLatin1String("member") ? m_member : m_outsider;
}

QString ServerContractTest::createChannel(const TestUser &creator, const QString &name, const QString &type,
                                          const QJsonArray &members)
{
    return m_api->createChannel(creator, m_org, name, type, members);
}

void ServerContractTest::organizationCreationIsValidated_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("slug");
    // The slug is derived from the name when not given: "Acme Inc." becomes "acme-inc".
    QTest::newRow("slug from name") << QJsonObject{{QStringLiteral("name"), QStringLiteral("Acme Inc.")}} << 201
                                    << "acme-inc";
    QTest::newRow("given slug") << QJsonObject{{QStringLiteral("name"), QStringLiteral("Beta")},
                                               {QStringLiteral("slug"), QStringLiteral("beta-2")}}
                                << 201 << "beta-2";
    // Rows run in order, so this row depends on "slug from name" having already created acme-inc.
    // A name that differs only in punctuation is refused with 409.
    QTest::newRow("slug taken") << QJsonObject{{QStringLiteral("name"), QStringLiteral("Acme, Inc")}} << 409 << "";
    // A given slug with a capital letter and a space is refused. So is a body with no name, or a
    // name made only of symbols.
    QTest::newRow("bad slug") << QJsonObject{{QStringLiteral("name"), QStringLiteral("X")},
                                             {QStringLiteral("slug"), QStringLiteral("Not OK")}}
                              << 422 << "";
    QTest::newRow("no name") << QJsonObject{{QStringLiteral("slug"), QStringLiteral("nameless")}} << 422 << "";
    QTest::newRow("only symbols") << QJsonObject{{QStringLiteral("name"), QStringLiteral("!!!")}} << 422 << "";
}

void ServerContractTest::organizationCreationIsValidated()
{
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    QFETCH(QString, slug);
    // Organisations are created by the outsider, so none of these affect membership in the shared
    // organisation.
    const ApiReply reply = m_api->post(QStringLiteral("/api/v1/organizations"), body, m_outsider.accessToken);
    QCOMPARE(reply.status, status);
    // Refused rows check only the status, since no organisation exists to look for.
    if (status != 201)
        return;
    QCOMPARE(reply.object().value(QStringLiteral("slug")).toString(), slug);
    bool listed = false;
    // The creator's own organisation list must include the new id, so creating an organisation
    // makes its creator a member.
    for (const QJsonValue &item : m_api->get(QStringLiteral("/api/v1/organizations"), m_outsider.accessToken).array())
        listed |= item.toObject().value(QStringLiteral("id")) == reply.object().value(QStringLiteral("id"));
    QVERIFY(listed);
    // The member did not create it and should not see it listed.
    QVERIFY(
        !m_api->get(QStringLiteral("/api/v1/organizations"), m_member.accessToken).array().contains(reply.object()));
}

void ServerContractTest::organizationRoutesNeedMembership_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("status");
    // Each path below is tried three ways, so nine paths give 27 rows.
    const QStringList paths{QStringLiteral("/members"),
                            QStringLiteral("/channels"),
                            QStringLiteral("/channels/browse"),
                            QStringLiteral("/roles"),
                            QStringLiteral("/roles/me"),
                            QStringLiteral("/chat/presence"),
                            QStringLiteral("/chat/presence-statuses"),
                            QStringLiteral("/channels/pinned"),
                            QStringLiteral("/channels/sent")};
    for (const QString &path : paths) {
        QTest::addRow("%s member", qPrintable(path)) << path << "member" << 200;
        QTest::addRow("%s outsider", qPrintable(path)) << path << "outsider" << 403;
        QTest::addRow("%s unknown org", qPrintable(path)) << path << "unknown" << 404;
    }
}

void ServerContractTest::organizationRoutesNeedMembership()
{
    QFETCH(QString, path);
    QFETCH(QString, who);
    QFETCH(int, status);
    // A fixed id used as an organisation that was never created, expected to answer 404 rather
    // than 403.
    const QString orgId =
        who == QLatin1String("unknown") ? QStringLiteral("00000000-0000-4000-8000-000000000000") : m_org;
    // The unknown-organisation rows use the member's token, so the 404 comes from the id and not
    // from a missing membership.
    const QString token = who == QLatin1String("outsider") ? m_outsider.accessToken : m_member.accessToken;
    const ApiReply reply = m_api->get(QStringLiteral("/api/v1/organizations/") + orgId + path, token);
    QCOMPARE(reply.status, status);
    // Every refusal carries a detail message, whether it is 403 or 404.
    if (status != 200)
        QVERIFY(!reply.detail().isEmpty());
}

void ServerContractTest::rolesCarryPermissions()
{
    // Collects the "key" of each entry in the role's permissions array.
    const auto keys = [](const ApiReply &reply) {
        QStringList list;
        for (const QJsonValue &permission : reply.object().value(QStringLiteral("permissions")).toArray())
            list.append(permission.toObject().value(QStringLiteral("key")).toString());
        return list;
    };
    const ApiReply owner = m_api->get(org("/roles/me"), m_owner.accessToken);
    QCOMPARE(owner.object().value(QStringLiteral("name")).toString(), QStringLiteral("owner"));
    // Only the owner's role grants invitation.create. The member's role lacks it, which is why the
    // member's invitation attempts fail later.
    QVERIFY(keys(owner).contains(QStringLiteral("invitation.create")));
    const ApiReply member = m_api->get(org("/roles/me"), m_member.accessToken);
    QCOMPARE(member.object().value(QStringLiteral("name")).toString(), QStringLiteral("member"));
    QVERIFY(!keys(member).contains(QStringLiteral("invitation.create")));
    QStringList names;
    for (const QJsonValue &role : m_api->get(org("/roles"), m_member.accessToken).array())
        names.append(role.toObject().value(QStringLiteral("name")).toString());
    // Roles are listed in this exact order. The invitation test relies on it when it picks a role
    // id.
    QCOMPARE(names, (QStringList{QStringLiteral("owner"), QStringLiteral("admin"), QStringLiteral("member")}));

    const QJsonArray members = m_api->get(org("/members"), m_member.accessToken).array();
    // The owner and the member are the only members at this point.
    QCOMPARE(members.size(), 2);
    const QJsonObject first = members.first().toObject();
    // The first member entry must have every field named here. Other entries are not inspected.
    for (const char *field : {"id", "user_id", "full_name", "email", "image", "role_name", "joined_at"})
        QVERIFY2(first.contains(QLatin1String(field)), field);
}

void ServerContractTest::invitationsFollowPermissionsAndAddresses()
{
    QString memberRole, ownerRole;
    // Any role not named owner is written into memberRole, so the last one listed wins. With the
    // order owner, admin, member, that is the member role's id.
    for (const QJsonValue &role : m_api->get(org("/roles"), m_owner.accessToken).array()) {
        const QJsonObject r = role.toObject();
        (r.value(QStringLiteral("name")).toString() == QLatin1String("owner") ? ownerRole : memberRole) =
            r.value(QStringLiteral("id")).toString();
    }
    // Posts an invitation as the given user for an address and a role id.
    const auto invite = [&](const TestUser &by, const QString &email, const QString &role) {
        return m_api->post(org("/invitations"), {{QStringLiteral("email"), email}, {QStringLiteral("role_id"), role}},
                           by.accessToken);
    };
    // The member's role lacks invitation.create, so both creating and listing invitations are
    // refused.
    QCOMPARE(invite(m_member, QStringLiteral("new@example.com"), memberRole).status, 403);
    QCOMPARE(m_api->get(org("/invitations"), m_member.accessToken).status, 403);
    // A malformed address, an unknown role id and the address of someone already in the
    // organisation are refused before anything is stored.
    QCOMPARE(invite(m_owner, QStringLiteral("not an address"), memberRole).status, 422);
    QCOMPARE(invite(m_owner, QStringLiteral("new@example.com"), QStringLiteral("no-such-role")).status, 422);
    QCOMPARE(invite(m_owner, m_member.email, memberRole).status, 409);

    const ApiReply created = invite(m_owner, QStringLiteral("  New@Example.com "), memberRole);
    QCOMPARE(created.status, 201);
    QCOMPARE(created.object().value(QStringLiteral("email")).toString(), QStringLiteral("new@example.com"));
    QCOMPARE(created.object().value(QStringLiteral("role_name")).toString(), QStringLiteral("member"));
    // The plain token appears in the creation reply, and accepting the invitation needs it.
    const QString token = created.object().value(QStringLiteral("token")).toString();
    QVERIFY(!token.isEmpty());
    const QJsonArray pending = m_api->get(org("/invitations"), m_owner.accessToken).array();
    // Only one invitation is pending, since none of the refused attempts above stored one.
    QCOMPARE(pending.size(), 1);
    // Tokens are kept hashed; only the creation reply can show one.
    QVERIFY(!pending.first().toObject().contains(QStringLiteral("token")));

    const QJsonObject accept{{QStringLiteral("token"), token}};
    // The outsider holds the token but is not the invited address, so the accept is refused with
    // 403. An unknown token gets 404.
    QCOMPARE(m_api->post(QStringLiteral("/api/v1/invitations/accept"), accept, m_outsider.accessToken).status, 403);
    QCOMPARE(m_api
                 ->post(QStringLiteral("/api/v1/invitations/accept"),
                        {{QStringLiteral("token"), QStringLiteral("bogus")}}, m_outsider.accessToken)
                 .status,
             404);
    // Signing in with the invited address gives the user the invitation is for.
    const TestUser invited = m_api->signIn(QStringLiteral("new@example.com"));
    const ApiReply accepted = m_api->post(QStringLiteral("/api/v1/invitations/accept"), accept, invited.accessToken);
    QCOMPARE(accepted.status, 200);
    QCOMPARE(accepted.object().value(QStringLiteral("organization_id")).toString(), m_org);
    // A second accept with the same token finds nothing, so a token works once.
    QCOMPARE(m_api->post(QStringLiteral("/api/v1/invitations/accept"), accept, invited.accessToken).status, 404);
    // Accepting places the new member in the general channel.
    QVERIFY(!m_api->channelId(invited, m_org, QStringLiteral("general")).isEmpty());

    const ApiReply second = invite(m_owner, QStringLiteral("later@example.com"), memberRole);
    const QString path = org("/invitations/") + second.object().value(QStringLiteral("id")).toString();
    // Only a user allowed to manage invitations may withdraw one. A second delete of the same one
    // finds nothing.
    QCOMPARE(m_api->del(path, m_member.accessToken).status, 403);
    QCOMPARE(m_api->del(path, m_owner.accessToken).status, 204);
    QCOMPARE(m_api->del(path, m_owner.accessToken).status, 404);
}

void ServerContractTest::channelCreationIsValidated_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");
    // The one accepted row, with an emoji icon that the test reads back.
    QTest::newRow("public") << QJsonObject{{QStringLiteral("name"), QStringLiteral("design")},
                                           {QStringLiteral("type"), QStringLiteral("public")},
                                           {QStringLiteral("icon_emoji"), QStringLiteral("🎨")}}
                            << 201;
    // "General" clashes with the existing "general", so names are compared without regard to case.
    QTest::newRow("name taken, other case") << QJsonObject{{QStringLiteral("name"), QStringLiteral("General")},
                                                           {QStringLiteral("type"), QStringLiteral("public")}}
                                            << 409;
    QTest::newRow("no name") << QJsonObject{{QStringLiteral("type"), QStringLiteral("public")}} << 422;
    QTest::newRow("unknown type") << QJsonObject{{QStringLiteral("name"), QStringLiteral("x")},
                                                 {QStringLiteral("type"), QStringLiteral("dm")}}
                                  << 422;
    // member_ids must name people in the organisation, and must be a list rather than a string.
    QTest::newRow("stranger as member") << QJsonObject{{QStringLiteral("name"), QStringLiteral("y")},
                                                       {QStringLiteral("type"), QStringLiteral("private")},
                                                       {QStringLiteral("member_ids"),
                                                        QJsonArray{QStringLiteral("someone-else")}}}
                                        << 422;
    QTest::newRow("members not a list") << QJsonObject{{QStringLiteral("name"), QStringLiteral("z")},
                                                       {QStringLiteral("type"), QStringLiteral("private")},
                                                       {QStringLiteral("member_ids"), QStringLiteral("abc")}}
                                        << 422;
}

void ServerContractTest::channelCreationIsValidated()
{
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    // Channels here are created by the member, not the owner, so the creator's role can be told
    // apart below.
    const ApiReply reply = m_api->post(org("/channels"), body, m_member.accessToken);
    QCOMPARE(reply.status, status);
    if (status != 201)
        return;
    const QJsonObject channel = reply.object();
    // Every field named here must be present in the creation reply.
    for (const char *field : {"id", "organization_id", "type", "name", "topic", "description", "icon_emoji",
                              "icon_image", "is_archived", "is_starred", "is_muted", "unread_count",
                              "has_unread_mention", "member_count", "last_message_at", "created_at"})
        QVERIFY2(channel.contains(QLatin1String(field)), field);
    QCOMPARE(channel.value(QStringLiteral("icon_emoji")).toString(), QStringLiteral("🎨"));
    const QJsonArray members =
        m_api
            ->get(org("/channels/") + channel.value(QStringLiteral("id")).toString() + QStringLiteral("/members"),
                  m_member.accessToken)
            .array();
    // The creator is the channel's owner and everyone else is a plain member. Since the channel is
    // public and the organisation's members are added, the organisation owner appears here with
    // role "member".
    for (const QJsonValue &member : members) {
        const QJsonObject m = member.toObject();
        QCOMPARE(m.value(QStringLiteral("role")).toString(),
                 m.value(QStringLiteral("user_id")).toString() == m_member.id ? QStringLiteral("owner")
                                                                              : QStringLiteral("member"));
    }
}

void ServerContractTest::publicChannelsStartWithEveryone()
{
    const QString open = createChannel(m_owner, QStringLiteral("everyone"), QStringLiteral("public"));
    const QString closed = createChannel(m_owner, QStringLiteral("closed"), QStringLiteral("private"));
    // The organisation's size is read now, because other slots may have added members.
    const int orgSize = int(m_api->get(org("/members"), m_owner.accessToken).array().size());
    // A public channel starts with every member of the organisation.
    QCOMPARE(m_api->get(org("/channels/") + open, m_member.accessToken)
                 .object()
                 .value(QStringLiteral("member_count"))
                 .toInt(),
             orgSize);
    // A private channel starts with its creator alone, and others cannot read it.
    QCOMPARE(m_api->get(org("/channels/") + closed, m_owner.accessToken)
                 .object()
                 .value(QStringLiteral("member_count"))
                 .toInt(),
             1);
    QCOMPARE(m_api->get(org("/channels/") + closed, m_member.accessToken).status, 403);

    QStringList browsed;
    // Browsing lists public channels the member could join, but not private ones they are outside
    // of.
    for (const QJsonValue &channel : m_api->get(org("/channels/browse"), m_member.accessToken).array())
        browsed.append(channel.toObject().value(QStringLiteral("id")).toString());
    QVERIFY(browsed.contains(open));
    QVERIFY(!browsed.contains(closed));
}

void ServerContractTest::channelManagementNeedsChannelRoles_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // Each row runs against a new channel the owner created, so the owner holds the channel's
    // owner role and no row sees another row's changes.
    QTest::newRow("member renames") << "member" << QByteArray("PATCH") << "" << QByteArray("{\"topic\":\"x\"}") << 403;
    QTest::newRow("owner renames") << "owner" << QByteArray("PATCH") << "" << QByteArray("{\"topic\":\"New topic\"}")
                                   << 200;
    QTest::newRow("member archives") << "member" << QByteArray("POST") << "/archive" << QByteArray() << 403;
    // {member} and {owner} in a suffix are replaced with user ids before the request is sent.
    QTest::newRow("member promotes self")
        << "member" << QByteArray("PATCH") << "/members/{member}" << QByteArray("{\"role\":\"admin\"}") << 403;
    QTest::newRow("owner promotes member")
        << "owner" << QByteArray("PATCH") << "/members/{member}" << QByteArray("{\"role\":\"admin\"}") << 200;
    // An unknown role name is refused with 422 even when the caller may change roles.
    QTest::newRow("bad role") << "owner" << QByteArray("PATCH") << "/members/{member}"
                              << QByteArray("{\"role\":\"boss\"}") << 422;
    QTest::newRow("member removes owner")
        << "member" << QByteArray("DELETE") << "/members/{owner}" << QByteArray() << 403;
    QTest::newRow("outsider reads") << "outsider" << QByteArray("GET") << "" << QByteArray() << 403;
    QTest::newRow("member deletes") << "member" << QByteArray("DELETE") << "" << QByteArray() << 403;
    QTest::newRow("owner deletes") << "owner" << QByteArray("DELETE") << "" << QByteArray() << 204;
}

void ServerContractTest::channelManagementNeedsChannelRoles()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, method);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // Gives each row's channel a new name, "managed-1", "managed-2" and so on, because a repeated
    // name would be refused with 409 and the row would fail for the wrong reason.
    static int rows = 0;
    const QString channel = createChannel(m_owner, QStringLiteral("managed-%1").arg(++rows), QStringLiteral("public"));
    QVERIFY(!channel.isEmpty());
    suffix.replace(QLatin1String("{member}"), m_member.id).replace(QLatin1String("{owner}"), m_owner.id);
    // The body is sent as raw bytes through the generic request, whatever the method.
    const ApiReply reply = m_api->request(method, org("/channels/") + channel + suffix, body, user(who).accessToken);
    QCOMPARE(reply.status, status);
}

void ServerContractTest::membersStarMuteAndLeave()
{
    const QString channel = createChannel(m_owner, QStringLiteral("starred"), QStringLiteral("public"));
    const QString members = org("/channels/") + channel + QStringLiteral("/members/");
    // A member may not set flags on someone else's membership.
    QCOMPARE(m_api->patch(members + m_owner.id, {{QStringLiteral("is_starred"), true}}, m_member.accessToken).status,
             403);
    // is_starred must be a JSON boolean. The string "yes" is refused.
    QCOMPARE(m_api
                 ->patch(members + m_member.id, {{QStringLiteral("is_starred"), QStringLiteral("yes")}},
                         m_member.accessToken)
                 .status,
             422);
    QCOMPARE(m_api
                 ->patch(members + m_member.id,
                         {{QStringLiteral("is_starred"), true}, {QStringLiteral("is_muted"), true}},
                         m_member.accessToken)
                 .status,
             200);
    // Star and mute are per member: the member sees both set while the owner's view stays
    // unstarred.
    const QJsonObject mine = m_api->get(org("/channels/") + channel, m_member.accessToken).object();
    QCOMPARE(mine.value(QStringLiteral("is_starred")).toBool(), true);
    QCOMPARE(mine.value(QStringLiteral("is_muted")).toBool(), true);
    QCOMPARE(m_api->get(org("/channels/") + channel, m_owner.accessToken)
                 .object()
                 .value(QStringLiteral("is_starred"))
                 .toBool(),
             false);

    // A member may remove their own membership, after which the channel leaves their channel list.
    QCOMPARE(m_api->del(members + m_member.id, m_member.accessToken).status, 204);
    QVERIFY(m_api->channelId(m_member, m_org, QStringLiteral("starred")).isEmpty());
    // Public channels can be joined again by oneself, without a role.
    QCOMPARE(m_api
                 ->post(org("/channels/") + channel + QStringLiteral("/members"),
                        {{QStringLiteral("user_id"), m_member.id}}, m_member.accessToken)
                 .status,
             201);
    // Adding someone outside the organisation is refused with 422 even when the owner asks.
    QCOMPARE(m_api
                 ->post(org("/channels/") + channel + QStringLiteral("/members"),
                        {{QStringLiteral("user_id"), m_outsider.id}}, m_owner.accessToken)
                 .status,
             422);
}

void ServerContractTest::archivedChannelsRefuseNewMessages()
{
    const QString channel = createChannel(m_owner, QStringLiteral("old-news"), QStringLiteral("public"));
    const QString base = org("/channels/") + channel;
    // The archive reply is the updated channel, with is_archived now true.
    QCOMPARE(m_api->post(base + QStringLiteral("/archive"), {}, m_owner.accessToken)
                 .object()
                 .value(QStringLiteral("is_archived"))
                 .toBool(),
             true);
    // Posting to an archived channel is refused with 409 Conflict.
    QCOMPARE(m_api
                 ->post(base + QStringLiteral("/messages"), {{QStringLiteral("body"), QStringLiteral("late")}},
                        m_member.accessToken)
                 .status,
             409);
    // Archived channels stay listed for their members.
    QVERIFY(!m_api->channelId(m_member, m_org, QStringLiteral("old-news")).isEmpty());
    // Unarchiving lets the same member post again.
    QCOMPARE(m_api->post(base + QStringLiteral("/unarchive"), {}, m_owner.accessToken).status, 200);
    QCOMPARE(m_api
                 ->post(base + QStringLiteral("/messages"), {{QStringLiteral("body"), QStringLiteral("back")}},
                        m_member.accessToken)
                 .status,
             201);
}

void ServerContractTest::channelIconsAreImagesSetByManagers()
{
    const QString channel = createChannel(m_owner, QStringLiteral("iconic"), QStringLiteral("public"));
    const QString path = org("/channels/") + channel + QStringLiteral("/icon");
    // A plain member may not set the icon, even with a valid image.
    QCOMPARE(m_api->upload(path, QStringLiteral("i.png"), "image/png", PNG_BYTES, m_member.accessToken).status, 403);
    // SVG is refused with 415 even from the owner, so only the image types the server sniffs are
    // accepted.
    QCOMPARE(m_api
                 ->upload(path, QStringLiteral("i.svg"), "image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg'/>",
                          m_owner.accessToken)
                 .status,
             415);
    const ApiReply set = m_api->upload(path, QStringLiteral("i.png"), "image/png", PNG_BYTES, m_owner.accessToken);
    QCOMPARE(set.status, 200);
    // The channel now reports the same icon path the upload returned.
    const QString icon = m_api->get(org("/channels/") + channel, m_member.accessToken)
                             .object()
                             .value(QStringLiteral("icon_image"))
                             .toString();
    QCOMPARE(icon, set.object().value(QStringLiteral("icon_image")).toString());
    // The icon path is fetched with no token argument and must be served.
    QCOMPARE(m_api->get(icon).status, 200);
    // A new icon replaces the old file.
    const ApiReply replaced = m_api->upload(path, QStringLiteral("j.png"), "image/png", PNG_BYTES, m_owner.accessToken);
    // After a new upload, the old icon path answers 404 and only the new one is served.
    QCOMPARE(m_api->get(icon).status, 404);
    QCOMPARE(m_api->get(replaced.object().value(QStringLiteral("icon_image")).toString()).status, 200);
}

void ServerContractTest::directConversationsAreReusedPerMemberSet()
{
    // Opens or reuses a direct conversation as the owner with the given member ids.
    const auto open = [this](const QJsonArray &ids) {
        return m_api->post(org("/dms"), {{QStringLiteral("member_ids"), ids}}, m_owner.accessToken);
    };
    // Opening with the member gives a new "dm" channel of two, since the caller counts as a
    // member.
    const ApiReply first = open({m_member.id});
    QCOMPARE(first.status, 201);
    QCOMPARE(first.object().value(QStringLiteral("type")).toString(), QStringLiteral("dm"));
    QCOMPARE(first.object().value(QStringLiteral("member_count")).toInt(), 2);
    // The member opening one with the owner gets the same channel back with 200 rather than 201,
    // so it is found by its set of members, whoever opens it.
    const ApiReply again =
        m_api->post(org("/dms"), {{QStringLiteral("member_ids"), QJsonArray{m_owner.id}}}, m_member.accessToken);
    QCOMPARE(again.status, 200);
    QCOMPARE(again.object().value(QStringLiteral("id")), first.object().value(QStringLiteral("id")));

    // A conversation with oneself is its own channel of one.
    const ApiReply self = open({m_owner.id});
    QCOMPARE(self.status, 201);
    QCOMPARE(self.object().value(QStringLiteral("member_count")).toInt(), 1);
    // An empty list and an outsider are both refused with 422. The outsider also cannot read the
    // existing conversation.
    QCOMPARE(open({}).status, 422);
    QCOMPARE(open({m_outsider.id}).status, 422);
    QCOMPARE(
        m_api->get(org("/channels/") + first.object().value(QStringLiteral("id")).toString(), m_outsider.accessToken)
            .status,
        403);
}

void ServerContractTest::profileAndAvatar()
{
    const ApiReply updated = m_api->patch(QStringLiteral("/api/v1/users/me"),
                                          {{QStringLiteral("full_name"), QStringLiteral("  Morgan Member ")},
                                           {QStringLiteral("title"), QJsonValue::Null},
                                           {QStringLiteral("phone"), QStringLiteral("+1 555 0100")}},
                                          m_member.accessToken);
    QCOMPARE(updated.status, 200);
    // The name is trimmed, and a null title is kept as null rather than as an empty string.
    QCOMPARE(updated.object().value(QStringLiteral("full_name")).toString(), QStringLiteral("Morgan Member"));
    QVERIFY(updated.object().value(QStringLiteral("title")).isNull());
    // A 51-character phone number is refused with 422.
    QCOMPARE(m_api
                 ->patch(QStringLiteral("/api/v1/users/me"), {{QStringLiteral("phone"), QString(51, QLatin1Char('1'))}},
                         m_member.accessToken)
                 .status,
             422);

    // The declared type says PNG but the bytes are text, so the server checks the content itself
    // and answers 415.
    QCOMPARE(m_api
                 ->upload(QStringLiteral("/api/v1/users/me/avatar"), QStringLiteral("a.txt"), "image/png",
                          "not an image", m_member.accessToken)
                 .status,
             415);
    const ApiReply avatar = m_api->upload(QStringLiteral("/api/v1/users/me/avatar"), QStringLiteral("me.png"),
                                          "image/png", PNG_BYTES, m_member.accessToken);
    QCOMPARE(avatar.status, 200);
    const QString image = avatar.object().value(QStringLiteral("image")).toString();
    // The stored avatar is served from the media path and returned byte for byte with an image/png
    // type.
    QVERIFY(image.startsWith(QLatin1String("/api/v1/media/")));
    const ApiReply served = m_api->get(image);
    QCOMPARE(served.status, 200);
    QCOMPARE(served.header("Content-Type"), QByteArray("image/png"));
    QCOMPARE(served.body, PNG_BYTES);
    // A media name that, once percent-decoded, climbs out of the media directory is answered with
    // 404.
    QCOMPARE(m_api->get(QStringLiteral("/api/v1/media/..%2F..%2Fvantu-server.sqlite")).status, 404);
}

void ServerContractTest::codeSessionsPostAndRemoveTheirCard()
{
    const QString channel = createChannel(m_owner, QStringLiteral("slates"), QStringLiteral("public"));
    const QString sessions = org("/channels/") + channel + QStringLiteral("/code-sessions");
    // Only channel members may start a code session.
    QCOMPARE(m_api->post(sessions, {{QStringLiteral("title"), QStringLiteral("x")}}, m_outsider.accessToken).status,
             403);
    const ApiReply created = m_api->post(sessions,
                                         {{QStringLiteral("title"), QStringLiteral("Untitled")},
                                          {QStringLiteral("language"), QStringLiteral("plaintext")}},
                                         m_member.accessToken);
    QCOMPARE(created.status, 201);
    const QJsonObject session = created.object();
    const QString id = session.value(QStringLiteral("id")).toString();
    for (const char *field : {"id", "title", "status", "active_connection_count", "created_at", "last_active_at"})
        QVERIFY2(session.contains(QLatin1String(field)), field);
    // The id is expected to be lower case already, since lowering it changes nothing.
    QCOMPARE(id, id.toLower());

    // Creating a session posts a message whose whole body is this card text, and deleting the
    // session removes it.
    const QString cardBody = QStringLiteral("[code-session:%1]").arg(id);
    // Scans the channel's message list as the owner for a message whose body equals the card.
    const auto cardPresent = [&] {
        for (const QJsonValue &item :
             m_api->get(org("/channels/") + channel + QStringLiteral("/messages"), m_owner.accessToken).array())
            if (item.toObject().value(QStringLiteral("body")).toString() == cardBody)
                return true;
        return false;
    };
    QVERIFY(cardPresent());
    // The channel was created for this test, so its one session is this one.
    QCOMPARE(m_api->get(sessions, m_owner.accessToken).array().size(), 1);
    QCOMPARE(m_api
                 ->patch(sessions + QLatin1Char('/') + id, {{QStringLiteral("title"), QStringLiteral("API notes")}},
                         m_owner.accessToken)
                 .object()
                 .value(QStringLiteral("title"))
                 .toString(),
             QStringLiteral("API notes"));
    // A title of only a space is refused with 422.
    QCOMPARE(m_api
                 ->patch(sessions + QLatin1Char('/') + id, {{QStringLiteral("title"), QStringLiteral(" ")}},
                         m_owner.accessToken)
                 .status,
             422);
    // The member who created the session deletes it. Both its card and the session are then gone.
    QCOMPARE(m_api->del(sessions + QLatin1Char('/') + id, m_member.accessToken).status, 204);
    QVERIFY(!cardPresent());
    QCOMPARE(m_api->get(sessions + QLatin1Char('/') + id, m_owner.accessToken).status, 404);
}

void ServerContractTest::pushKeyAndSubscriptions()
{
    // The push key endpoint is called without a token and returns the key the server was started
    // with.
    QCOMPARE(m_api->get(QStringLiteral("/api/v1/push/vapid-public-key"))
                 .object()
                 .value(QStringLiteral("public_key"))
                 .toString(),
             VAPID_KEY);
    const QJsonObject keys{{QStringLiteral("p256dh"), QStringLiteral("BKey")},
                           {QStringLiteral("auth"), QStringLiteral("secret")}};
    // An http endpoint is refused with 422, and so is a subscription without keys. Only https with
    // keys is accepted.
    QCOMPARE(m_api
                 ->post(QStringLiteral("/api/v1/users/me/push-subscriptions"),
                        {{QStringLiteral("endpoint"), QStringLiteral("http://push.example/1")},
                         {QStringLiteral("keys"), keys}},
                        m_member.accessToken)
                 .status,
             422);
    QCOMPARE(m_api
                 ->post(QStringLiteral("/api/v1/users/me/push-subscriptions"),
                        {{QStringLiteral("endpoint"), QStringLiteral("https://push.example/1")}}, m_member.accessToken)
                 .status,
             422);
    QCOMPARE(m_api
                 ->post(QStringLiteral("/api/v1/users/me/push-subscriptions"),
                        {{QStringLiteral("endpoint"), QStringLiteral("https://push.example/1")},
                         {QStringLiteral("keys"), keys}},
                        m_member.accessToken)
                 .status,
             201);
    // Unsubscribing names the endpoint in a JSON body, so the generic request is used, since del
    // takes no body.
    QCOMPARE(m_api
                 ->request("DELETE", QStringLiteral("/api/v1/users/me/push-subscriptions"),
                           QByteArray("{\"endpoint\":\"https://push.example/1\"}"), m_member.accessToken)
                 .status,
             204);
}

void ServerContractTest::faultSwitchAnswersWithTheGivenStatus()
{
    // Sets up a fault: GET requests whose path matches the pattern are answered with 503. The
    // method is given in lower case.
    QCOMPARE(m_api
                 ->post(QStringLiteral("/api/v1/dev/faults/status"),
                        {{QStringLiteral("path_pattern"), QStringLiteral("/users/me$")},
                         {QStringLiteral("status"), 503},
                         {QStringLiteral("method"), QStringLiteral("get")}})
                 .status,
             204);
    QCOMPARE(m_api->get(QStringLiteral("/api/v1/users/me"), m_member.accessToken).status, 503);
    // Paths that do not match the pattern are unaffected.
    QCOMPARE(m_api->get(QStringLiteral("/api/v1/organizations"), m_member.accessToken).status, 200);
    // An unbalanced "(" is refused with 422 as a pattern.
    QCOMPARE(m_api
                 ->post(QStringLiteral("/api/v1/dev/faults/status"),
                        {{QStringLiteral("path_pattern"), QStringLiteral("(")}, {QStringLiteral("status"), 500}})
                 .status,
             422);
    // Deleting the faults resource clears every fault, so /users/me answers normally again.
    QCOMPARE(m_api->del(QStringLiteral("/api/v1/dev/faults")).status, 204);
    QCOMPARE(m_api->get(QStringLiteral("/api/v1/users/me"), m_member.accessToken).status, 200);
}

void ServerContractTest::malformedBodiesAreRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("create organization") << QByteArray("POST") << QStringLiteral("/api/v1/organizations");
    QTest::newRow("update profile") << QByteArray("PATCH") << QStringLiteral("/api/v1/users/me");
    QTest::newRow("set status") << QByteArray("PUT") << QStringLiteral("/api/v1/users/me/presence-status");
    QTest::newRow("subscribe push") << QByteArray("POST") << QStringLiteral("/api/v1/users/me/push-subscriptions");
    QTest::newRow("accept invitation") << QByteArray("POST") << QStringLiteral("/api/v1/invitations/accept");
    // {org} stands for the shared organisation and is filled in by the test.
    QTest::newRow("create channel") << QByteArray("POST") << QStringLiteral("/api/v1/organizations/{org}/channels");
    QTest::newRow("open direct conversation")
        << QByteArray("POST") << QStringLiteral("/api/v1/organizations/{org}/dms");
    QTest::newRow("create invitation") << QByteArray("POST")
                                       << QStringLiteral("/api/v1/organizations/{org}/invitations");
    // The refresh and client registration routes must also reject these bodies.
    QTest::newRow("refresh") << QByteArray("POST") << QStringLiteral("/api/v1/auth/refresh");
    QTest::newRow("register client") << QByteArray("POST") << QStringLiteral("/api/v1/oauth/register");
}

void ServerContractTest::malformedBodiesAreRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    // Fills the organisation placeholder with the shared organisation's id.
    path.replace(QLatin1String("{org}"), m_org);
    // Three bodies that are not valid JSON. The first is cut off, the second begins with two raw
    // bytes before "{}", and the third has an extra closing brace.
    for (const QByteArray &body : {QByteArray("{\"name\": "), QByteArray("\xff\xfe{}"), QByteArray("{\"a\":1}}")}) {
        // Sent with the owner's token, so a refusal cannot be put down to missing authentication.
        const ApiReply reply = m_api->request(method, path, body, m_owner.accessToken);
        QCOMPARE(reply.status, 400);
        // A malformed body is answered with 400 and a JSON error object, not an empty body.
        QVERIFY(!reply.object().isEmpty());
    }
}

QTEST_MAIN(ServerContractTest)
#include "tst_server_contract.moc"
