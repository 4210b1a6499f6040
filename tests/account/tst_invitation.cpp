/*
 * Runs one invitation end to end against a started test server. The owner, acting through the raw
 * API client, creates an organisation and invites a new address with the role that
 * account::preselectedRoleId picks from the role list. A client stack then signs that address in.
 * Two InvitationAcceptance objects use the same token: the first is expected to join exactly once,
 * and the second is expected to fail.
 */
#include "ClientStack.h"
#include "InvitationAcceptance.h"
#include "ServerFixture.h"

#include "AccountRules.h"
#include "app/Store.h"
#include "app/UserSession.h"
#include "app/WorkspaceRuntime.h"

#include <QSignalSpy>
#include <QTest>

using namespace vantu;

namespace {
constexpr int WAIT_MS = 20000;
}

class InvitationTest : public QObject
{
    Q_OBJECT
private slots:
    // A new address is invited with the preselected role, accepts through the invitation screen's
    // logic, and the workspace opens on the organisation it joined.
    void invitedUserJoinsTheWorkspace()
    {
        testing::ServerFixture server;
        QVERIFY(server.start());
        testing::ApiClient api(server);
        const testing::TestUser owner = api.signIn(QStringLiteral("owner@example.com"));
        const QString orgId = api.createOrganization(owner, QStringLiteral("Joining Co"));
        const QString base = QStringLiteral("/api/v1/organizations/%1").arg(orgId);
        const QString roleId =
            account::preselectedRoleId(api.get(base + QStringLiteral("/roles"), owner.accessToken).json());
        QVERIFY(!roleId.isEmpty());
        const testing::ApiReply invited = api.post(
            base + QStringLiteral("/invitations"),
            {{QStringLiteral("email"), QStringLiteral("newcomer@example.com")}, {QStringLiteral("role_id"), roleId}},
            owner.accessToken);
        QCOMPARE(invited.status, 201);
        const QString token = invited.object().value(QStringLiteral("token")).toString();
        QVERIFY(!token.isEmpty());

        testing::ClientStack device(server.baseUrl());
        const std::unique_ptr<app::ClientCore> core = device.startClient();
        QVERIFY(device.signIn(*core, QStringLiteral("newcomer@example.com")));
        // The acceptance needs the session's query cache, so the test waits until a session exists
        // and its cache owner is confirmed before taking a reference to it.
        QTRY_VERIFY_WITH_TIMEOUT(core->session() && core->session()->cacheOwnerConfirmed(), WAIT_MS);
        app::UserSession &session = *core->session();

        ui::InvitationAcceptance acceptance;
        acceptance.setProperty("cache", QVariant::fromValue(&session.queryCache()));
        acceptance.setProperty("workspace", QVariant::fromValue(&core->store().workspace()));
        QSignalSpy joined(&acceptance, &ui::InvitationAcceptance::joined);
        acceptance.accept(token);
        // The screen may ask again while it re-renders: the link is used once.
        acceptance.accept(token);
        QTRY_COMPARE_WITH_TIMEOUT(acceptance.state(), ui::InvitationAcceptance::State::Joined, WAIT_MS);
        // Two accept calls on one token must still give a single joined signal, and the store's
        // active organisation must become the invited one.
        QCOMPARE(joined.count(), 1);
        QCOMPARE(core->store().workspace().activeOrgId(), orgId);

        // The session workspace is activated and then polled until its orgId matches the
        // organisation that was joined.
        session.workspace().setActive(true);
        QTRY_COMPARE_WITH_TIMEOUT(session.workspace().orgId(), orgId, WAIT_MS);

        // The same link again: the server's own reason is shown.
        ui::InvitationAcceptance again;
        // This second object is given only the cache; the test expects it to end in Failed with
        // non-empty error text.
        again.setProperty("cache", QVariant::fromValue(&session.queryCache()));
        again.accept(token);
        QTRY_COMPARE_WITH_TIMEOUT(again.state(), ui::InvitationAcceptance::State::Failed, WAIT_MS);
        QVERIFY(!again.errorText().isEmpty());
        qInfo() << "reused link:" << again.errorText();
    }
};

QTEST_MAIN(InvitationTest)
#include "tst_invitation.moc"
