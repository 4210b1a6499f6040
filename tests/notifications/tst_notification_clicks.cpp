/*
 * Runs the desktop-notification path against a private message bus. initTestCase starts a
 * dbus-daemon, points this process's session bus at it, and exports FakeNotificationService on a
 * second connection, which records every Notify it receives. The tests drive DesktopNotifications
 * either directly or through MessageNotifications and ShellServices, then check what reached the
 * fake service. invokeAction plays the service's click signal back so NotificationClickRouter can
 * be seen opening the channel. Test functions run in declaration order, and
 * missingServiceIsLoggedOnce relies on that: the service name is claimed only later, in
 * clickOpensTheChannel, and then stays claimed.
 */
#include "DesktopNotifications.h"
#include "RunInBackground.h"
#include "ShellServices.h"

#include "config/LocalStorage.h"
#include "config/Router.h"
#include "config/SettingsSlice.h"
#include "data/WorkspaceSlice.h"
#include "realtime/AppEvents.h"
#include "realtime/MessageNotifications.h"
#include "realtime/NotificationClickRouter.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace vantu;

namespace {
const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

// The desktop's notification service as the test plays it: records each Notify and answers with
// an id, the same one when asked to replace.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call as received; replaces is the id the caller asked to replace, zero for a new
    // notification.
    struct Shown
    {
        uint id;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
    };
    // Every Notify in arrival order; bodyIsShownAsWritten clears it for each row, and the other
    // checks read it by index.
    QList<Shown> shown;
    // What GetCapabilities answers; bodyIsShownAsWritten swaps it per row to decide whether the
    // body should arrive escaped.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};

public slots:
    uint Notify(const QString & /*appName*/, uint replacesId, const QString & /*appIcon*/, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap & /*hints*/, int /*timeout*/)
    {
        // A nonzero replacesId is answered with itself, so a replacement keeps its id; otherwise
        // ids count up from 1, e.g. 1, 2, 3 for three new notifications.
        const uint id = replacesId != 0 ? replacesId : m_nextId++;
        shown.append({id, replacesId, summary, body, actions});
        return id;
    }
    QStringList GetCapabilities() { return capabilities; }
    void CloseNotification(uint /*id*/) {}

private:
    uint m_nextId = 1;
};

class NotificationClicksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void missingServiceIsLoggedOnce();
    void clickOpensTheChannel();
    void bodyIsShownAsWritten_data();
    void bodyIsShownAsWritten();

private:
    void invokeAction(uint id, const QString &key);

    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_serviceBus;
    FakeNotificationService m_service;
};

void NotificationClicksTest::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed, so there is no private session bus for this test");
    // --print-address=1 writes the bus address to standard output, which is read below; --nofork
    // keeps the daemon as this QProcess's own child so cleanupTestCase can stop it.
    m_daemon.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    QVERIFY(m_daemon.waitForStarted());
    // The address line can arrive after the process has started, so wait until a whole line is
    // readable.
    QTRY_VERIFY(m_daemon.canReadLine());
    const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    // The program's own session bus is this one: nothing has connected to a session bus yet.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    // A separate named connection plays the notification service, so its name ownership and its
    // signals come from a different peer than the program's own session-bus connection.
    m_serviceBus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QStringLiteral("fake-notification-service")));
    QVERIFY(m_serviceBus->isConnected());
    // ExportAllSlots puts Notify, GetCapabilities and CloseNotification on the bus at the standard
    // notifications path.
    QVERIFY(m_serviceBus->registerObject(PATH, &m_service, QDBusConnection::ExportAllSlots));
}

void NotificationClicksTest::cleanupTestCase()
{
    // Drops the service connection before the daemon is stopped.
    if (m_serviceBus)
        QDBusConnection::disconnectFromBus(m_serviceBus->name());
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
}

void NotificationClicksTest::invokeAction(uint id, const QString &key)
{
    // Emits the service's ActionInvoked signal carrying a notification id and an action key, the
    // way a desktop reports a click.
    QDBusMessage signal = QDBusMessage::createSignal(PATH, SERVICE, QStringLiteral("ActionInvoked"));
    signal << id << key;
    QVERIFY(m_serviceBus->send(signal));
}

void NotificationClicksTest::missingServiceIsLoggedOnce()
{
    // No one owns the service name yet.
    shell::DesktopNotifications notifications;
    // failed is expected once for each show while nobody owns the service name.
    QSignalSpy failed(&notifications, &shell::DesktopNotifications::failed);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("desktop notifications are not available"));
    // Together with ignoreMessage above, the first warning is absorbed and any second one fails
    // the test, so two failed shows may log only once.
    QTest::failOnWarning(QRegularExpression("desktop notifications"));
    notifications.show("a", "b", {}, "c1");
    notifications.show("a", "b", {}, "c1");
    QTRY_COMPARE(failed.count(), 2);
}

void NotificationClicksTest::clickOpensTheChannel()
{
    // Claims the service name for the rest of the run; bodyIsShownAsWritten checks ownership
    // rather than claiming it again.
    QVERIFY(m_serviceBus->registerService(SERVICE));

    shell::RunInBackground flag;
    shell::ShellServices services(flag);
    QWindow window;
    services.setWindow(&window);
    config::Router router;
    realtime::AppEvents events;
    realtime::NotificationClickRouter clicks(services, events, router);
    QSignalSpy gotoChannel(&events, &realtime::AppEvents::gotoChannel);

    QTemporaryDir folder;
    config::LocalStorage storage(folder.filePath("storage.json"));
    config::SettingsSlice settings(storage);
    settings.setNotificationSound("knock");
    data::WorkspaceSlice workspace(storage);
    workspace.setActiveOrg("o1");
    QStringList sounds;
    realtime::MessageNotifications notifier(
        {"me", &settings, &workspace,
         [](const QString &orgId) {
             // The channel lookup knows only org o1, with one channel c1 named general; any other
             // org gets a null value.
             return orgId == "o1" ? QJsonArray{QJsonObject{{"id", "c1"}, {"name", "general"}}} : QJsonValue();
         },
         &services, &router,
         [&sounds](const QString &value) {
             sounds << value;
         }});

    notifier.notifyNewMessage(
        {{"id", "m1"}, {"author_id", "ann"}, {"author_name", "Ann"}, {"channel_id", "c1"}, {"body", "**Hi** there"}});
    // The DesktopNotifications that ShellServices holds as a child; its shown signal marks that
    // the service has answered.
    auto *desktop = services.findChild<shell::DesktopNotifications *>();
    QVERIFY(desktop);
    QSignalSpy shown(desktop, &shell::DesktopNotifications::shown);
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(m_service.shown.size(), 1);
    // The summary joins the author name and the channel name from the lookup; the body arrives
    // with its markdown marks stripped.
    QCOMPARE(m_service.shown[0].summary, "Ann · #general");
    QCOMPARE(m_service.shown[0].body, "Hi there");
    QVERIFY(m_service.shown[0].actions.contains("default"));
    // The settings' sound value is handed to the sound callback once for the notification.
    QCOMPARE(sounds, QStringList{"knock"});

    // A newer message of the channel replaces its notification.
    notifier.notifyNewMessage(
        {{"id", "m2"}, {"author_id", "bo"}, {"author_name", "Bo"}, {"channel_id", "c1"}, {"body", "again"}});
    QTRY_COMPARE(shown.count(), 2);
    // The second notification asks to replace the first one's id, so the channel keeps a single
    // notification on the desktop.
    QCOMPARE(m_service.shown[1].replaces, m_service.shown[0].id);
    QCOMPARE(m_service.shown[1].summary, "Bo · #general");

    // The window starts hidden so the click can be seen raising it.
    QVERIFY(!window.isVisible());
    // Another program's notification and another action are not ours to answer.
    invokeAction(m_service.shown[1].id + 100, "default");
    invokeAction(m_service.shown[1].id, "reply");
    invokeAction(m_service.shown[1].id, "default");
    // Only the third signal, the default action on our own id, routes: the path becomes /chat/c1
    // and gotoChannel fires exactly once.
    QTRY_COMPARE(router.path(), "/chat/c1");
    QCOMPARE(gotoChannel.count(), 1);
    QCOMPARE(gotoChannel.first().first().toString(), "c1");
    QVERIFY(window.isVisible());
}

void NotificationClicksTest::bodyIsShownAsWritten_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    const QString written = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"> Tom & <b>Ann</b>");
    // With body-markup the expected body has <, > and & escaped while quotes stay as they are;
    // without it, the body goes as written.
    QTest::newRow("service reads markup")
        << QStringList{"actions", "body", "body-markup"}
        << "&lt;img src=\"http://127.0.0.1:9/x.png\"&gt; Tom &amp; &lt;b&gt;Ann&lt;/b&gt;";
    QTest::newRow("service shows bodies as they are") << QStringList{"actions", "body"} << written;
}

// A message body reaches a service that reads markup escaped, so its tags are shown, not obeyed;
// the summary is plain text to every service and goes as it is.
void NotificationClicksTest::bodyIsShownAsWritten()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    // The name stays claimed from clickOpensTheChannel and from the previous row, so it is claimed
    // here only when nobody owns it yet.
    if (!m_serviceBus->interface()->isServiceRegistered(SERVICE))
        QVERIFY(m_serviceBus->registerService(SERVICE));
    m_service.capabilities = capabilities;
    // Each row starts from an empty record so the two shows below are the only entries counted.
    m_service.shown.clear();

    shell::DesktopNotifications notifications;
    QSignalSpy shown(&notifications, &shell::DesktopNotifications::shown);
    const QString text = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"> Tom & <b>Ann</b>");
    // Both before and after the service has said what it reads.
    notifications.show("<b>Tom</b> · #general", text, {}, {});
    QTRY_COMPARE(shown.count(), 1);
    notifications.show("<b>Tom</b> · #general", text, {}, {});
    QTRY_COMPARE(shown.count(), 2);
    QCOMPARE(m_service.shown.size(), 2);
    // Both shows must match, whichever of them went out before the capabilities answer arrived.
    for (const auto &one : std::as_const(m_service.shown)) {
        QCOMPARE(one.summary, "<b>Tom</b> · #general");
        QCOMPARE(one.body, body);
    }
}

QTEST_MAIN(NotificationClicksTest)
#include "tst_notification_clicks.moc"
