// The message list drawn offscreen against a live server: where it opens, when it follows new
// messages, and that loading older history leaves the message on screen where it was.
#include "ApiClient.h"
#include "AppContext.h"
#include "ClientStack.h"
#include "ServerFixture.h"
#include "ToastHost.h"
#include "ViewSettings.h"

#include "app/ClientCore.h"
#include "app/UserSession.h"
#include "channel/ChannelConversation.h"
#include "config/LocalStorage.h"
#include "config/Router.h"
#include "data/OutboxEntry.h"
#include "data/OutboxRunner.h"
#include "realtime/ChatSocketProvider.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Links the app's QML modules as static plugins, so the qrc:/Vantu/... components load without
// searching for plugin libraries at run time.
Q_IMPORT_QML_PLUGIN(Vantu_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_EmojiPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_ComposerPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_MessagePlugin)
Q_IMPORT_QML_PLUGIN(Vantu_ChannelPlugin)

using namespace vantu;
using channel::ChannelConversation;
using channel::RowKind;

namespace {
// Upper bound for every wait that depends on the server, the socket or the view settling.
constexpr int WAIT_MS = 15000;

// Returns the first shown item whose text property matches exactly, or null.
QQuickItem *itemWithText(QObject *root, const QString &text)
{
    for (auto *item : root->findChildren<QQuickItem *>())
        // Shown: visible and placed in a scene (a closed dialog's title is neither).
        if (item->property("text").toString() == text && item->isVisible() && item->parentItem())
            return item;
    return nullptr;
}
// m_channel receives this many messages, and the owner marks them read up to the twenty-first from
// the end, which leaves UNREAD of them unread.
constexpr int LOADED = 120;
constexpr int UNREAD = 20;
// Messages posted to m_readChannel, all of which are marked read.
constexpr int READ_CHANNEL_MESSAGES = 40;
} // namespace

class MessageListViewTests : public QObject
{
    Q_OBJECT

    testing::ServerFixture m_server;
    // Signs test users in and calls the server directly, outside the client under test.
    std::unique_ptr<testing::ApiClient> m_api;
    testing::TestUser m_owner, m_peer;
    QString m_org, m_channel, m_readChannel;
    // One client device signed in as the owner; m_core is the running client whose session feeds
    // each conversation.
    std::unique_ptr<testing::ClientStack> m_device;
    std::unique_ptr<app::ClientCore> m_core;
    std::unique_ptr<config::LocalStorage> m_storage;
    std::unique_ptr<ui::ViewSettings> m_view;
    config::Router m_router;
    ui::ToastHost m_toasts;

    // A channel's conversation and its list in an 800×600 window.
    struct ShownList
    {
        ChannelConversation conversation;
        QQmlEngine engine;
        QQuickWindow window;
        std::unique_ptr<QObject> created;
    };

    // Passes the router, the client core, the toast host and the view settings into each QML
    // engine's AppContext.
    ui::AppContext::Parts appParts() { return {nullptr, &m_router, m_core.get(), nullptr, &m_toasts, m_view.get()}; }

    // Opens the channel in the list; returns its ListView, or null.
    QQuickItem *showList(ShownList &shown, const QString &channelId)
    {
        ChannelConversation &conversation = shown.conversation;
        conversation.setSession(m_core->session());
        conversation.setOrgId(m_org);
        conversation.setChannelId(channelId);
        if (!QTest::qWaitFor([&] { return conversation.hasChannel(); }, WAIT_MS))
            return nullptr;
        QQmlEngine &engine = shown.engine;
        ui::AppContext::attach(engine, appParts());
        QQuickWindow &window = shown.window;
        std::unique_ptr<QObject> &created = shown.created;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vantu/Channel/MessageList.qml")));
        created.reset(component.createWithInitialProperties(
            {{QStringLiteral("conversation"), QVariant::fromValue(&conversation)}, {QStringLiteral("orgId"), m_org}}));
        auto *list = qobject_cast<QQuickItem *>(created.get());
        if (!list) {
            qWarning() << component.errorString();
            return nullptr;
        }
        window.resize(800, 600);
        list->setParentItem(window.contentItem());
        list->setSize(QSizeF(800, 600));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return nullptr;
        for (QQuickItem *child : list->childItems())
            if (child->inherits("QQuickListView"))
                return child;
        return nullptr;
    }

    QString post(const QString &body) { return postTo(m_channel, body); }
    // Posts as the peer, so every such message is someone else's as seen by the owner's client.
    // Returns the new message's id, which the setup checks is not empty.
    QString postTo(const QString &channelId, const QString &body)
    {
        return m_api
            ->post(QStringLiteral("/api/v1/organizations/%1/channels/%2/messages").arg(m_org, channelId),
                   {{QStringLiteral("body"), body}}, m_peer.accessToken)
            .object()
            .value(QStringLiteral("id"))
            .toString();
    }

private slots:
    // The owner creates the organisation and both channels and the peer joins them. The peer posts
    // the messages, and the owner marks reads so that one channel has UNREAD unread messages and
    // the other none. After that the owner's client signs in and connects its socket, and its view
    // settings are loaded from a file in the device's storage.
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_api = std::make_unique<testing::ApiClient>(m_server);
        m_owner = m_api->signIn(QStringLiteral("owner@example.com"));
        m_org = m_api->createOrganization(m_owner, QStringLiteral("View Co"));
        m_peer = m_api->signIn(QStringLiteral("peer@example.com"));
        QVERIFY(m_api->join(m_owner, m_org, m_peer));
        m_channel = m_api->createChannel(m_owner, m_org, QStringLiteral("view"), QStringLiteral("public"),
                                         QJsonArray{m_peer.id});
        QString lastRead;
        for (int i = 0; i < LOADED; ++i) {
            const QString id = post(QStringLiteral("message %1\nwith a second line").arg(i));
            QVERIFY(!id.isEmpty());
            // Marks message 99 of 0..119 as last read, leaving messages 100 to 119 unread, which
            // is UNREAD.
            if (i == LOADED - UNREAD - 1)
                lastRead = id;
        }
        const QString read = QStringLiteral("/api/v1/organizations/%1/channels/%2/read").arg(m_org, m_channel);
        // Dividing the status by 100 accepts any 2xx response.
        QCOMPARE(m_api->post(read, {{QStringLiteral("message_id"), lastRead}}, m_owner.accessToken).status / 100, 2);

        // A channel read to its end, which opens at the bottom.
        m_readChannel = m_api->createChannel(m_owner, m_org, QStringLiteral("read"), QStringLiteral("public"),
                                             QJsonArray{m_peer.id});
        for (int i = 0; i < READ_CHANNEL_MESSAGES; ++i) {
            lastRead = postTo(m_readChannel, QStringLiteral("line %1 of a conversation that runs long enough to wrap "
                                                            "on a narrow screen\n\nand a paragraph below it")
                                                 .arg(i));
            QVERIFY(!lastRead.isEmpty());
        }
        const QString readAll = QStringLiteral("/api/v1/organizations/%1/channels/%2/read").arg(m_org, m_readChannel);
        QCOMPARE(m_api->post(readAll, {{QStringLiteral("message_id"), lastRead}}, m_owner.accessToken).status / 100, 2);

        m_device = std::make_unique<testing::ClientStack>(m_server.baseUrl());
        m_core = m_device->startClient();
        QVERIFY(m_device->signIn(*m_core, m_owner.email));
        QTRY_VERIFY_WITH_TIMEOUT(m_core->session() && m_core->session()->cacheOwnerConfirmed(), WAIT_MS);
        // The chat socket is only waited on after the workspace is made active.
        m_core->session()->workspace().setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_core->session()->workspace().chatSocket() &&
                                     m_core->session()->workspace().chatSocket()->connected(),
                                 WAIT_MS);
        m_storage = std::make_unique<config::LocalStorage>(m_device->filePath(QStringLiteral("view-storage.json")));
        m_view = std::make_unique<ui::ViewSettings>(*m_storage);
    }

    void opensFollowsAndKeepsItsPlace()
    {
        ShownList shown;
        QQuickItem *view = showList(shown, m_channel);
        QVERIFY(view);
        ChannelConversation &conversation = shown.conversation;

        const auto itemAt = [&](int row) {
            QQuickItem *item = nullptr;
            // itemAtIndex yields null for rows the ListView has not instantiated, which is why the
            // checks below retry until the row exists.
            QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
            return item;
        };
        const auto contentY = [&] {
            return view->property("contentY").toReal();
        };
        const auto distanceFromBottom = [&] {
            // Zero when the view is scrolled fully to its end, bottom margin included, and
            // positive by the number of pixels still below the viewport.
            return view->property("originY").toReal() + view->property("contentHeight").toReal() +
                   view->property("bottomMargin").toReal() - contentY() - view->height();
        };
        // Where a row sits in the viewport, from its top.
        const auto onScreen = [&](QQuickItem *item) {
            return item->y() - contentY();
        };

        // Opens with the "New messages" divider in the middle.
        QTRY_VERIFY_WITH_TIMEOUT(conversation.hasMessages() && !conversation.isFetching(), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(view->property("firstDataHandled").toBool(), WAIT_MS);
        const int dividerRow = conversation.rows()->dividerRow();
        QVERIFY(dividerRow >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(itemAt(dividerRow), WAIT_MS);
        QQuickItem *divider = itemAt(dividerRow);
        // The divider's centre must be within 2 px of the viewport's centre.
        QVERIFY2(qAbs(onScreen(divider) + divider->height() / 2 - view->height() / 2) < 2,
                 qPrintable(QStringLiteral("divider at %1").arg(onScreen(divider))));

        // Scrolled 500 pixels up from the bottom, someone else's message leaves the view alone.
        QMetaObject::invokeMethod(view, "positionViewAtEnd");
        // Matches the "500 px up, someone else" scroll case, which must leave contentY exactly
        // where it was.
        view->setProperty("contentY", contentY() - 500);
        const qreal readingAt = contentY();
        const QString incoming = post(QStringLiteral("from the peer"));
        QTRY_COMPARE_WITH_TIMEOUT(conversation.rows()->newestMessageId(), incoming, WAIT_MS);
        // Let every deferred evaluation run.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(contentY(), readingAt);

        // One's own message brings the view to the bottom while it is pending.
        m_core->session()->outbox().enqueueMessage({m_org, m_channel, {}, QStringLiteral("from here"), {}});
        QTRY_VERIFY_WITH_TIMEOUT(
            conversation.rows()->pendingCount() == 0 && conversation.rows()->newestAuthorId() == m_owner.id, WAIT_MS);
        QTRY_VERIFY2_WITH_TIMEOUT(distanceFromBottom() < 1,
                                  qPrintable(QStringLiteral("%1 px from the bottom").arg(distanceFromBottom())),
                                  WAIT_MS);

        // Scrolling to the top loads the older page; the message on screen stays where it was.
        QMetaObject::invokeMethod(view, "positionViewAtBeginning");
        // Reaching the top starts a fetch of older messages, unless the start of history is
        // already loaded.
        QTRY_VERIFY_WITH_TIMEOUT(conversation.isFetching() || conversation.hasReachedStart(), WAIT_MS);
        const QString firstId = conversation.rows()->oldestMessageId();
        // Records where the oldest loaded message sits on screen before the older page is inserted
        // above it.
        QQuickItem *first = itemAt(conversation.rows()->rowOfMessage(firstId));
        QVERIFY(first);
        const qreal before = onScreen(first);
        QTRY_VERIFY_WITH_TIMEOUT(!conversation.isFetching() && conversation.rows()->oldestMessageId() != firstId,
                                 WAIT_MS);
        first = itemAt(conversation.rows()->rowOfMessage(firstId));
        QVERIFY(first);
        // Compared exactly: inserting rows above must not move the message that was on screen.
        QCOMPARE(onScreen(first), before);
    }

    // A channel read to its end opens with its last message wholly above the bottom edge, also
    // once the rows have settled their heights after the first scroll.
    void opensAtTheEndOfAReadChannel()
    {
        ShownList shown;
        QQuickItem *view = showList(shown, m_readChannel);
        QVERIFY(view);
        ChannelConversation &conversation = shown.conversation;

        QTRY_VERIFY_WITH_TIMEOUT(conversation.hasMessages() && !conversation.isFetching(), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(view->property("firstDataHandled").toBool(), WAIT_MS);
        // The channel is fully read, so there is no divider and the view opens at the end.
        QCOMPARE(conversation.rows()->dividerRow(), -1);
        // Taken once before the resize; the test adds no rows afterwards.
        const int lastRow = conversation.rows()->rowCount() - 1;
        const auto lastBottom = [&] {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, lastRow));
            // Returns -1 when the last row is not instantiated, which fails the position check.
            return item ? item->y() + item->height() - view->property("contentY").toReal() : -1.0;
        };
        // The screen around the list settles after the first scroll: it narrows (the rows wrap
        // and grow) and loses height to the composer below it.
        auto *list = view->parentItem();
        list->setSize(QSizeF(420, 520));
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        const qreal bottomMargin = view->property("bottomMargin").toReal();
        // The last row's bottom edge must settle within 1 px of the viewport height minus the
        // bottom margin, within 3000 ms of the resize.
        QTRY_VERIFY2_WITH_TIMEOUT(
            qAbs(lastBottom() - (view->height() - bottomMargin)) < 1,
            qPrintable(
                QStringLiteral("last row ends at %1 of %2").arg(lastBottom()).arg(view->height() - bottomMargin)),
            3000);
    }

    // The whole screen: its header names the channel, the list shows the messages, and the
    // options of a public channel hold no way to leave it.
    void screenShowsTheConversation()
    {
        QQmlEngine engine;
        ui::AppContext::attach(engine, appParts());
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Creates the full channel screen from only the organisation and channel ids, without a
        // ShownList conversation.
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vantu/Channel/ChannelScreen.qml")));
        std::unique_ptr<QObject> created(component.createWithInitialProperties(
            {{QStringLiteral("orgId"), m_org}, {QStringLiteral("channelId"), m_channel}}));
        QVERIFY2(created, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(1000, 700);
        auto *screen = qobject_cast<QQuickItem *>(created.get());
        screen->setParentItem(window.contentItem());
        screen->setSize(QSizeF(1000, 700));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // "view" is the name given to m_channel in initTestCase, so this waits for the header.
        QTRY_VERIFY_WITH_TIMEOUT(itemWithText(screen, QStringLiteral("view")), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (auto *item : screen->findChildren<QQuickItem *>())
                    if (item->inherits("QQuickListView") && item->isVisible() && item->property("count").toInt() > 40)
                        return true;
                return false;
            }(),
            WAIT_MS);
        QObject *options = nullptr;
        // The loop does not break, so the last item labelled "Channel options" is the one used.
        for (auto *item : screen->findChildren<QQuickItem *>())
            if (item->property("label").toString() == QStringLiteral("Channel options"))
                options = item;
        QVERIFY(options);
        QVERIFY(QMetaObject::invokeMethod(options, "clicked"));
        // Either label is accepted, since the test does not depend on the channel's mute state.
        QTRY_VERIFY(itemWithText(screen, QStringLiteral("Mute notifications")) ||
                    itemWithText(screen, QStringLiteral("Unmute notifications")));
        QVERIFY(itemWithText(screen, QStringLiteral("Archive channel")));
        // A public channel's options must not offer leaving it, while the owner may archive and
        // delete it.
        QVERIFY(!itemWithText(screen, QStringLiteral("Leave channel")));
        QVERIFY(itemWithText(screen, QStringLiteral("Delete channel"))); // the owner
    }
};

QTEST_MAIN(MessageListViewTests)
#include "tst_message_list_view.moc"
