// Two running copies of the program on one device, against the reference server: they share the
// stored session, and each signs in to its own account.

#include "ClientStack.h"
#include "ServerFixture.h"

#include "api/RequestLayer.h"
#include "app/ClientCore.h"
#include "app/Store.h"
#include "app/UserSession.h"
#include "session/AuthSlice.h"
#include "session/TokenStore.h"

#include <QTest>

using namespace vantu;

namespace {

std::optional<api::ApiResult> getMe(app::ClientCore &core)
{
    std::optional<api::ApiResult> result;
    core.requests().apiRequest(QStringLiteral("/users/me"), nullptr, [&](const api::ApiResult &r) { result = r; });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 10000);
    return result;
}

QString emailOf(const std::optional<api::ApiResult> &result)
{
    return result && result->ok() ? result->data.toObject().value(QStringLiteral("email")).toString() : QString();
}

} // namespace

class SessionCopiesTests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }

    // The last sign-in on the device wins: the copy signed in before it signs itself out at its
    // next request, which goes out with no other account's token, and leaves that account alone.
    void copiesSignedInToDifferentAccounts()
    {
        const QString alice = QStringLiteral("alice-copies@example.com");
        const QString bob = QStringLiteral("bob-copies@example.com");
        testing::ClientStack device(m_server.baseUrl());
        auto first = device.startClient();
        auto second = device.startClient();
        QVERIFY(device.signIn(*first, alice));
        QTRY_VERIFY(first->session());
        QCOMPARE(emailOf(getMe(*first)), alice);

        QVERIFY(device.signIn(*second, bob));
        QTRY_VERIFY(second->session());
        const auto answer = getMe(*first);
        QVERIFY(answer);
        QVERIFY(answer->isHttpStatus(401));
        QTRY_VERIFY(!first->store().auth().isAuthenticated());
        QVERIFY(!first->session());
        QCOMPARE(emailOf(getMe(*second)), bob);
        QVERIFY(second->store().auth().isAuthenticated());

        // Signing in again there turns it round; a restart finds the last account signed in.
        QVERIFY(device.signIn(*first, alice));
        QTRY_VERIFY(first->session());
        QCOMPARE(emailOf(getMe(*first)), alice);
        const auto refused = getMe(*second);
        QVERIFY(refused && refused->isHttpStatus(401));
        QTRY_VERIFY(!second->session());
        second.reset();
        auto restarted = device.startClient();
        QCOMPARE(restarted->store().auth().userId(), first->store().auth().userId());
        QCOMPARE(emailOf(getMe(*restarted)), alice);
    }

private:
    testing::ServerFixture m_server;
};

QTEST_GUILESS_MAIN(SessionCopiesTests)
#include "tst_session_copies.moc"
