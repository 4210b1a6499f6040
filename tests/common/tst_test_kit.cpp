// The test kit's own behaviour, where a suite relying on it would fail in confusing ways.

#include "ApiClient.h"
#include "HttpFixture.h"
#include "ServerFixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace vantu::testing;

class TestKitTest : public QObject
{
    Q_OBJECT

private slots:
    void testModeIsOn() { QVERIFY(QStandardPaths::isTestModeEnabled()); }

    void heldAnswerWaitsForRelease()
    {
        // Aggregate order is status, body, hold: a 201 held back until release.
        HttpFixture http([](const HttpExchange &) { return HttpAnswer{201, R"({"ok":true})", true}; });
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(http.baseUrl() + "/a?b=1"))));
        // QTRY polls while the event loop runs, since the request reaches the fixture only through
        // that loop.
        QTRY_COMPARE(http.heldCount(), 1);
        // Nothing has been written to the held socket, so the client is still waiting.
        QVERIFY(!reply->isFinished());
        // path() cuts the query, so "/a?b=1" reads as "/a".
        QCOMPARE(http.received.first().path(), QByteArray("/a"));
        // With no argument each request gets the answer it was held with, here the 201.
        http.releaseHeld();
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(reply->readAll(), QByteArray(R"({"ok":true})"));
    }

    void droppedConnectionFailsTheRequest()
    {
        // A dropped answer aborts the socket, so the client sees a network error rather than a
        // status.
        HttpFixture http([](const HttpExchange &) { return HttpAnswer::dropped(); });
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(http.baseUrl() + "/a"))));
        QTRY_VERIFY(reply->isFinished());
        QVERIFY(reply->error() != QNetworkReply::NoError);
        // The request is recorded before the answer is carried out, so a drop still leaves it in
        // `received`.
        QVERIFY(!http.received.isEmpty());
    }

    // A fixture may go while a client still holds a connection to it.
    void destroyedWithAnOpenConnection()
    {
        auto http = std::make_unique<HttpFixture>([](const HttpExchange &) { return HttpAnswer::held(); });
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(http->baseUrl() + "/a"))));
        QTRY_COMPARE(http->heldCount(), 1);
        // Destroying the fixture closes the held connection, which must finish the reply with an
        // error and not leave it hanging.
        http.reset();
        QTRY_VERIFY(reply->isFinished());
        QVERIFY(reply->error() != QNetworkReply::NoError);
    }

    // The port comes from the server's first line; a restart on the same data keeps what it stored.
    void serverRestartsOnItsData()
    {
        ServerFixture server;
        QVERIFY(server.start());
        QVERIFY(server.port() != 0);
        ApiClient api(server);
        const TestUser first = api.signIn(QStringLiteral("kit@example.com"));
        QVERIFY(!first.accessToken.isEmpty());
        QVERIFY(!first.id.isEmpty());
        // stop() keeps the data folder, and the next start() runs on it.
        server.stop();
        QVERIFY(server.start());
        // An equal id means the user stored before the restart was found again.
        QCOMPARE(api.signIn(QStringLiteral("kit@example.com")).id, first.id);
    }
};

// A QCoreApplication main, as the tests need no widgets.
QTEST_GUILESS_MAIN(TestKitTest)
#include "tst_test_kit.moc"
