// Images the server names by a relative path load from the API base wherever an avatar or icon
// shows them: the account menu's own avatar, a message row's author, a channel's icon. The API
// base here is a scripted server on loopback that records every request.
#include "AppContext.h"
#include "ClientStack.h"
#include "HttpFixture.h"
#include "TestDesktop.h"
#include "ToastHost.h"
#include "ViewSettings.h"

#include "app/ClientCore.h"
#include "app/Store.h"
#include "app/UserSession.h"
#include "config/LocalStorage.h"
#include "config/Router.h"
#include "session/TokenStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "QmlModules.h"

using namespace vantu;

namespace {
// Upper bound for the wait on the image request.
constexpr int WAIT_MS = 15000;

// Serialises an array or an object to JSON bytes; any other value goes through toObject and
// becomes an empty object.
QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson() : QJsonDocument(value.toObject()).toJson();
}

// Scripted answers: the channel c1 in o1 and its one message, whose author_image is a relative
// path. Any /media/ path gets 404, member lists get an empty array, and everything else an empty
// object.
testing::HttpAnswer serve(const testing::HttpExchange &request)
{
    const QByteArray path = request.path();
    if (path == "/api/v1/organizations/o1/channels/c1")
        return testing::HttpAnswer::reply(
            200, json(QJsonObject{{"id", "c1"}, {"name", "general"}, {"type", "public"}, {"organization_id", "o1"}}));
    if (path == "/api/v1/organizations/o1/channels/c1/messages")
        return testing::HttpAnswer::reply(200, json(QJsonArray{QJsonObject{{"id", "m1"},
                                                                           {"channel_id", "c1"},
                                                                           {"parent_message_id", QJsonValue::Null},
                                                                           {"author_id", "ann"},
                                                                           {"author_name", "Ann Lee"},
                                                                           {"author_image", "/media/ann.png"},
                                                                           {"body", "hello"},
                                                                           {"created_at", "2026-01-05T10:00:00.000Z"},
                                                                           {"reactions", QJsonArray()},
                                                                           {"attachments", QJsonArray()}}}));
    // Images answer 404: the test checks only that the request reached this server, not that an
    // image appeared.
    if (path.startsWith("/media/"))
        return testing::HttpAnswer::reply(404);
    return testing::HttpAnswer::reply(200, path.endsWith("/members") ? "[]" : "{}");
}
} // namespace

class MediaAddressesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void relativeImageLoadsFromTheApiBase_data();
    void relativeImageLoadsFromTheApiBase();

private:
    // serve handles every request. The fixture's baseUrl becomes the client's API base, and it
    // counts requests by method and path.
    testing::HttpFixture m_server{serve};
    std::unique_ptr<testing::ClientStack> m_device;
    std::unique_ptr<app::ClientCore> m_core;
    std::unique_ptr<config::LocalStorage> m_storage;
    std::unique_ptr<ui::ViewSettings> m_view;
    testing::TestDesktop m_desktop;
    config::Router m_router;
    ui::ToastHost m_toasts;
};

void MediaAddressesTest::initTestCase()
{
    m_device = std::make_unique<testing::ClientStack>(m_server.baseUrl());
    m_core = m_device->startClient();
    // Instead of signing in, the client gets stored tokens and a user whose image is the relative
    // /media/me.png. The active organization is set to o1, the one serve knows, after which a
    // session must exist.
    m_core->tokens().storeTokens(QStringLiteral("tok"), QStringLiteral("ref"));
    m_core->store().auth().setUser({{QStringLiteral("id"), QStringLiteral("me")},
                                    {QStringLiteral("full_name"), QStringLiteral("Me Myself")},
                                    {QStringLiteral("image"), QStringLiteral("/media/me.png")}});
    m_core->store().workspace().setActiveOrg(QStringLiteral("o1"));
    QVERIFY(m_core->session());
    m_storage = std::make_unique<config::LocalStorage>(m_device->filePath(QStringLiteral("view-storage.json")));
    m_view = std::make_unique<ui::ViewSettings>(*m_storage);
}

void MediaAddressesTest::relativeImageLoadsFromTheApiBase_data()
{
    // Each row gives QML placed inside the root Item and the relative path that must be requested.
    QTest::addColumn<QString>("qml");
    QTest::addColumn<QByteArray>("image");
    QTest::newRow("account menu") << "AccountMenu {}" << QByteArray("/media/me.png");
    // The message list needs a conversation for c1 in o1; serve returns that channel's one
    // message, with the author's relative image.
    QTest::newRow("message row") << "ChannelConversation { id: conv; session: App.session; orgId: 'o1';"
                                    " channelId: 'c1' }"
                                    " MessageList { width: 600; height: 400; orgId: 'o1'; conversation: conv }"
                                 << QByteArray("/media/ann.png");
    // channel is a plain script object with only an icon_image.
    QTest::newRow("channel icon") << "ChannelIcon { channel: ({ icon_image: '/media/icon.png' }) }"
                                  << QByteArray("/media/icon.png");
}

void MediaAddressesTest::relativeImageLoadsFromTheApiBase()
{
    QFETCH(QString, qml);
    QFETCH(QByteArray, image);

    QQmlEngine engine;
    ui::AppContext::attach(engine, {&m_desktop, &m_router, m_core.get(), nullptr, &m_toasts, m_view.get()});
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // The imports cover the modules used by the three rows, and the row's QML becomes the body of
    // the root Item.
    component.setData(("import QtQuick\nimport Vantu.Components\nimport Vantu.Emoji\nimport Vantu.Channel\n"
                       "import Vantu.Shell\nItem {\n" +
                       qml + "\n}")
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/media-addresses.qml")));
    std::unique_ptr<QObject> view(component.create());
    QVERIFY2(view, qPrintable(component.errorString()));
    QQuickWindow window;
    // The window is sized, shown and waited on until exposed, so the items are on screen and laid
    // out before the wait for requests begins.
    window.resize(800, 600);
    qobject_cast<QQuickItem *>(view.get())->setParentItem(window.contentItem());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Passes once the server has recorded a GET for the expected path, which can only happen if
    // the relative path was resolved against the API base.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.countOf("GET", image) > 0, WAIT_MS);
}

QTEST_MAIN(MediaAddressesTest)
#include "tst_media_addresses.moc"
