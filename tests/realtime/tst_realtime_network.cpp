// The chat socket as an observation of the network: where no system reachability is known, a
// socket that opens after a transport failure means the program is online again.

#include "ManualClock.h"
#include "RealtimeTestSupport.h"
#include "api/NetworkStatus.h"
#include "realtime/ChatSocketProvider.h"
#include "realtime/PresenceSlice.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace vantu::realtime;

class TestRealtimeNetwork : public QObject
{
    Q_OBJECT

private slots:
    void openedSocketCountsAsOnline()
    {
        QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        RecordingQueries queries;
        PresenceSlice presence;
        ManualClock clock;
        vantu::api::NetworkStatus network(false);
        network.noteTransportFailure();
        QVERIFY(!network.isOnline());
        QSignalSpy online(&network, &vantu::api::NetworkStatus::online);

        ChatSocketProvider provider(queries, presence, [] { return QStringLiteral("token"); });
        provider.setWsBaseUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort()));
        provider.setClock(clock);
        provider.setNetworkStatus(&network);
        provider.setIdentity(QStringLiteral("org1"), QStringLiteral("me"));
        QTRY_VERIFY(provider.connected());
        QCOMPARE(online.count(), 1);
        QVERIFY(network.isOnline());
    }
};

QTEST_GUILESS_MAIN(TestRealtimeNetwork)
#include "tst_realtime_network.moc"
