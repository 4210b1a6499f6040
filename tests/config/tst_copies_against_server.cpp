// Two running copies of the program on one device, against vantu-server: a token refresh by one
// serves the other, and neither signs the other out.
#include "ApiClient.h"
#include "RequestStack.h"
#include "ServerFixture.h"

#include <QTest>

using namespace vantu;

namespace {
api::ApiResult getMe(testing::RequestStack &copy)
{
    std::optional<api::ApiResult> result;
    copy.requests.apiRequest(api::RequestDescription(QStringLiteral("/users/me")), nullptr,
                             [&](const api::ApiResult &r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 15000))
        return api::ApiResult::failure({});
    return *result;
}
} // namespace

class CopiesAgainstServerTests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }

    void refreshByOneCopyServesTheOther()
    {
        testing::ApiClient api(m_server);
        const testing::TestUser user = api.signIn(QStringLiteral("two-copies@example.com"));
        QVERIFY(!user.refreshToken.isEmpty());
        QTemporaryDir device;
        testing::RequestStack first(m_server.baseUrl(), device.path());
        testing::RequestStack second(m_server.baseUrl(), device.path());
        // The stored access token is no longer accepted; the refresh token is good.
        first.tokens.storeTokens(QStringLiteral("run-out"), user.refreshToken);

        QVERIFY(getMe(first).ok());
        QCOMPARE(first.requests.refreshRequestsSent(), 1);
        // The second copy uses the first one's new tokens instead of spending the old refresh token.
        QVERIFY(getMe(second).ok());
        QCOMPARE(second.requests.refreshRequestsSent(), 0);
        QVERIFY(first.tokens.hasToken());
        QVERIFY(first.tokens.refreshToken() != user.refreshToken);
        QCOMPARE(second.tokens.refreshToken(), first.tokens.refreshToken());
    }

private:
    testing::ServerFixture m_server;
};

QTEST_GUILESS_MAIN(CopiesAgainstServerTests)
#include "tst_copies_against_server.moc"
