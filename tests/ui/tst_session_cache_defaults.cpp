// View objects made in QML with no cache of their own ask the signed-in session's query cache,
// move to the next session's when another user signs in, and hold none once nobody is signed in;
// one given a cache in QML keeps it.
#include "AppContext.h"
#include "ClientStack.h"
#include "HttpFixture.h"

#include "api/QueryCache.h"
#include "app/ClientCore.h"
#include "app/Store.h"
#include "app/UserSession.h"
#include "session/TokenStore.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include "QmlModules.h"

using namespace vantu;

namespace {
// Reads the object's "cache" property as a QueryCache pointer. An object whose property is null or
// unset yields nullptr, which the comparisons below treat as holding no cache.
api::QueryCache *cacheOf(QObject *object)
{
    return object->property("cache").value<api::QueryCache *>();
}
} // namespace

class SessionCacheDefaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void followsTheSignedInSession_data();
    void followsTheSignedInSession();
};

void SessionCacheDefaultsTest::followsTheSignedInSession_data()
{
    QTest::addColumn<QString>("qml");
    // A true "follows" means the row leaves cache unset and expects it to track the session. The
    // single false row sets cache to null explicitly and expects nullptr after every step.
    QTest::addColumn<bool>("follows");
    QTest::newRow("query") << "Query { endpoint: 'getMe' }" << true;
    QTest::newRow("mutation") << "Mutation { endpoint: 'updateMe' }" << true;
    QTest::newRow("notification list") << "NotificationListModel {}" << true;
    QTest::newRow("conversation list") << "ConversationListModel { orgId: 'o1' }" << true;
    QTest::newRow("direct conversation") << "DirectConversation { orgId: 'o1'; channelId: 'd1' }" << true;
    QTest::newRow("organisation role") << "OrganizationRole { orgId: 'o1'; active: true }" << true;
    QTest::newRow("composer display") << "ComposerDisplay { orgId: 'o1'; channelId: 'c1' }" << true;
    QTest::newRow("invitation") << "InvitationAcceptance {}" << true;
    QTest::newRow("given none") << "Query { endpoint: 'getMe'; cache: null }" << false;
}

void SessionCacheDefaultsTest::followsTheSignedInSession()
{
    QFETCH(QString, qml);
    QFETCH(bool, follows);
    // Nothing is answered: what the objects ask for does not matter here, only where they ask.
    testing::HttpFixture server([](const testing::HttpExchange &) { return testing::HttpAnswer::held(); });
    testing::ClientStack device(server.baseUrl());
    std::unique_ptr<app::ClientCore> core = device.startClient();
    // Tokens are stored and a user with id "ann" is set before the session is checked. The address
    // of that session's query cache becomes the expected value for every following row.
    core->tokens().storeTokens(QStringLiteral("tok"), QStringLiteral("ref"));
    core->store().auth().setUser({{QStringLiteral("id"), QStringLiteral("ann")}});
    QVERIFY(core->session());
    api::QueryCache *first = &core->session()->queryCache();

    QQmlEngine engine;
    // Only the core slot of the context is filled; the other slots stay null, since these objects
    // are only asked where their cache is.
    ui::AppContext::attach(engine, {nullptr, nullptr, core.get(), nullptr, nullptr, nullptr});
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(("import QtQuick\nimport Vantu.Components\nimport Vantu.Sidebar\nimport Vantu.Composer\n"
                       "import Vantu.Account\n" +
                       qml)
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/session-cache-defaults.qml")));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(cacheOf(object.get()), follows ? first : nullptr);

    // A different user id must bring a new session with its own cache. A following object has to
    // report that second cache, so a property read once at creation and kept would fail here.
    core->store().auth().setUser({{QStringLiteral("id"), QStringLiteral("ben")}});
    QVERIFY(core->session());
    api::QueryCache *second = &core->session()->queryCache();
    QCOMPARE(cacheOf(object.get()), follows ? second : nullptr);

    // Once the session is rejected there is no session at all. Every row then expects a null
    // cache, the explicit-null row as much as the following ones.
    core->store().auth().sessionRejected();
    QVERIFY(!core->session());
    QCOMPARE(cacheOf(object.get()), nullptr);
    // Held requests are answered by dropping them before the fixture leaves scope. Until then the
    // objects' requests stay unanswered, because only where they ask is under test.
    server.releaseHeld(testing::HttpAnswer::dropped());
}

QTEST_MAIN(SessionCacheDefaultsTest)
#include "tst_session_cache_defaults.moc"
