// A member whose name carries an image tag, as every other member sees them: the sidebar, the
// conversation's header, the profile, the mention list, message search, the activity strip, the
// notification list and the members dialog show the name as written, and nothing fetches the
// address in it. A listener on loopback records every request; a label that does read rich text,
// drawn after each view, proves the listener would have heard a fetch.
#include "ApiClient.h"
#include "AppContext.h"
#include "ClientStack.h"
#include "ServerFixture.h"
#include "ToastHost.h"
#include "ViewSettings.h"

#include "app/ClientCore.h"
#include "app/UserSession.h"
#include "config/LocalStorage.h"
#include "config/Router.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "QmlModules.h"

using namespace vantu;

namespace {
constexpr int WAIT_MS = 15000;

void collect(QQuickItem *item, QList<QQuickItem *> &out)
{
    out.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, out);
}

bool shown(QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem())
        if (!at->isVisible() || at->opacity() <= 0)
            return false;
    return true;
}

// The shown item whose text holds `text`, popups included.
QQuickItem *showing(QQuickWindow &window, const QString &text)
{
    QList<QQuickItem *> all;
    collect(window.contentItem(), all);
    for (QQuickItem *item : all)
        if (item->property("text").toString().contains(text) && shown(item))
            return item;
    return nullptr;
}

// What the window shows, for a failure's message.
QString shownTexts(QQuickWindow &window)
{
    QList<QQuickItem *> all;
    collect(window.contentItem(), all);
    QStringList texts;
    for (QQuickItem *item : all)
        if (const QString text = item->property("text").toString(); !text.isEmpty() && shown(item))
            texts.append(text);
    return texts.join(QStringLiteral(" | "));
}

QQuickItem *named(QQuickWindow &window, const QString &name)
{
    QList<QQuickItem *> all;
    collect(window.contentItem(), all);
    for (QQuickItem *item : all)
        if (item->objectName() == name)
            return item;
    return nullptr;
}
} // namespace

class PlainNamesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nameIsShownAsWrittenAndFetchesNothing_data();
    void nameIsShownAsWrittenAndFetchesNothing();

private:
    QString address(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_listener.serverPort()).arg(path);
    }

    testing::ServerFixture m_server;
    std::unique_ptr<testing::ApiClient> m_api;
    testing::TestUser m_owner, m_peer;
    QString m_org, m_channel, m_direct, m_name;
    std::unique_ptr<testing::ClientStack> m_device;
    std::unique_ptr<app::ClientCore> m_core;
    std::unique_ptr<config::LocalStorage> m_storage;
    std::unique_ptr<ui::ViewSettings> m_view;
    config::Router m_router;
    ui::ToastHost m_toasts;
    // Where an image tag would send the client; every request's path, in arrival order.
    QTcpServer m_listener;
    QStringList m_requests;
};

void PlainNamesTest::initTestCase()
{
    QVERIFY(m_listener.listen(QHostAddress::LocalHost, 0));
    connect(&m_listener, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine())
                    return;
                // "GET /path HTTP/1.1"
                m_requests.append(QString::fromLatin1(socket->readLine()).section(QLatin1Char(' '), 1, 1));
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // A tab, not a space, inside the tag: views that show a first name show the whole tag too.
    m_name = QStringLiteral("<img\tsrc=\"%1\">Tom").arg(address(QStringLiteral("x.png")));

    QVERIFY(m_server.start());
    m_api = std::make_unique<testing::ApiClient>(m_server);
    m_owner = m_api->signIn(QStringLiteral("owner@example.com"));
    m_org = m_api->createOrganization(m_owner, QStringLiteral("Plain Co"));
    m_peer = m_api->signIn(QStringLiteral("tom@example.com"));
    QVERIFY(m_api->join(m_owner, m_org, m_peer));
    QCOMPARE(m_api->patch("/api/v1/users/me", {{"full_name", m_name}}, m_peer.accessToken).status, 200);
    m_channel =
        m_api->createChannel(m_owner, m_org, QStringLiteral("plain"), QStringLiteral("public"), QJsonArray{m_peer.id});
    QVERIFY(!m_channel.isEmpty());
    const auto dm = m_api->post(QStringLiteral("/api/v1/organizations/%1/dms").arg(m_org),
                                {{"member_ids", QJsonArray{m_owner.id}}}, m_peer.accessToken);
    m_direct = dm.object().value(QStringLiteral("id")).toString();
    QVERIFY2(!m_direct.isEmpty(), dm.body.constData());
    // A mention, for the notification list and the search.
    const auto posted =
        m_api->post(QStringLiteral("/api/v1/organizations/%1/channels/%2/messages").arg(m_org, m_channel),
                    {{"body", "@{" + m_owner.id + "} plain words"}}, m_peer.accessToken);
    QCOMPARE(posted.status / 100, 2);

    m_device = std::make_unique<testing::ClientStack>(m_server.baseUrl());
    m_core = m_device->startClient();
    QVERIFY(m_device->signIn(*m_core, m_owner.email));
    QTRY_VERIFY_WITH_TIMEOUT(m_core->session() && m_core->session()->cacheOwnerConfirmed(), WAIT_MS);
    m_core->store().workspace().setActiveOrg(m_org);
    m_core->session()->workspace().setActive(true);
    m_storage = std::make_unique<config::LocalStorage>(m_device->filePath(QStringLiteral("view-storage.json")));
    m_view = std::make_unique<ui::ViewSettings>(*m_storage);
}

void PlainNamesTest::nameIsShownAsWrittenAndFetchesNothing_data()
{
    // The view inside an Item, with %org, %channel, %direct, %me and %peer in place of the ids; a
    // popup named "opened" is opened once the view is shown. `action` is done then too:
    // "type:TEXT" into the item named "searchField", "click:NAME" on the item of that name.
    QTest::addColumn<QString>("qml");
    QTest::addColumn<QString>("action");
    const QString conversation = QStringLiteral("ChannelConversation { id: conv; session: App.session;"
                                                " orgId: '%org'; channelId: '%channel' }");
    QTest::newRow("sidebar") << "Sidebar { width: 260; height: 600; organization: ({ id: '%org', name: 'Plain Co' }) }"
                             << "";
    QTest::newRow("header") << "ChannelHeader { width: 700; orgId: '%org'; conversation: ChannelConversation {"
                               " session: App.session; orgId: '%org'; channelId: '%direct' } }"
                            << "";
    QTest::newRow("profile") << conversation + " ProfilePanel { width: 320; height: 600; orgId: '%org';"
                                               " userId: '%peer'; conversation: conv }"
                             << "";
    QTest::newRow("mention list") << conversation + " MentionPopup { objectName: 'opened'; mentions: MentionListModel {"
                                                    " members: conv.members; excludedUserId: '%me' } }"
                                  << "";
    QTest::newRow("message search") << "MessageSearchDialog { objectName: 'opened'; orgId: '%org' }"
                                    << "type:plain words";
    QTest::newRow("new message") << "NewMessageDialog { objectName: 'opened'; orgId: '%org' }"
                                 << "";
    QTest::newRow("activity strip") << conversation + " ActivityStrip { width: 600; channelId: '%channel'; myId: '%me';"
                                                      " typingUserIds: ['%peer']; members: conv.members }"
                                    << "";
    QTest::newRow("notification list") << "NotificationBell {}"
                                       << "click:notificationBell";
    QTest::newRow("members dialog") << conversation + " ChannelDetailsDialog { orgId: '%org'; channel: conv.channel;"
                                                      " tab: 'members'; objectName: 'opened' }"
                                    << "";
}

void PlainNamesTest::nameIsShownAsWrittenAndFetchesNothing()
{
    QFETCH(QString, qml);
    QFETCH(QString, action);
    qml.replace("%org", m_org)
        .replace("%channel", m_channel)
        .replace("%direct", m_direct)
        .replace("%me", m_owner.id)
        .replace("%peer", m_peer.id);
    m_requests.clear();

    QQmlEngine engine;
    ui::AppContext::attach(engine, {nullptr, &m_router, m_core.get(), nullptr, &m_toasts, m_view.get()});
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(("import QtQuick\nimport Vantu.Components\nimport Vantu.Channel\nimport Vantu.Composer\n"
                       "import Vantu.Search\nimport Vantu.Sidebar\nimport Vantu.ChannelDialogs\nimport Vantu.Shell\n"
                       "Item {\n" +
                       qml + "\n}")
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/plain-names.qml")));
    std::unique_ptr<QObject> view(component.create());
    QVERIFY2(view, qPrintable(component.errorString()));
    QQuickWindow window;
    window.resize(900, 700);
    qobject_cast<QQuickItem *>(view.get())->setParentItem(window.contentItem());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (QObject *popup = view->findChild<QObject *>(QStringLiteral("opened")))
        QVERIFY(QMetaObject::invokeMethod(popup, "open"));
    if (action.startsWith("type:")) {
        QTRY_VERIFY(named(window, QStringLiteral("searchField")));
        named(window, QStringLiteral("searchField"))->setProperty("text", action.mid(5));
    } else if (action.startsWith("click:")) {
        QTRY_VERIFY(named(window, action.mid(6)));
        QVERIFY(QMetaObject::invokeMethod(named(window, action.mid(6)), "clicked"));
    }

    // The tag itself on screen (a short form of the name may show only its first word).
    QTRY_VERIFY2_WITH_TIMEOUT(showing(window, QStringLiteral("<img")), qPrintable(shownTexts(window)), WAIT_MS);

    // Drawn after the view: a label that reads rich text, whose fetch must arrive.
    const QString proof =
        QStringLiteral("proof-%1.png").arg(QString::fromLatin1(QTest::currentDataTag())).replace(' ', '-');
    QQmlComponent proofComponent(&engine);
    proofComponent.setData(
        QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: '<img src=\"%1\">' }")
            .arg(address(proof))
            .toUtf8(),
        QUrl(QStringLiteral("qrc:/proof.qml")));
    std::unique_ptr<QObject> proofLabel(proofComponent.create());
    QVERIFY2(proofLabel, qPrintable(proofComponent.errorString()));
    qobject_cast<QQuickItem *>(proofLabel.get())->setParentItem(window.contentItem());
    QTRY_VERIFY_WITH_TIMEOUT(m_requests.contains("/" + proof), WAIT_MS);
    QCOMPARE(m_requests, QStringList{"/" + proof});
}

QTEST_MAIN(PlainNamesTest)
#include "tst_plain_names.moc"
