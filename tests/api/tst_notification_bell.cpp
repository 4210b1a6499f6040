// The notification bell drawn offscreen: its popover stays inside the window wherever the bell
// sits, an empty list says so, and a row names its mentions and ages with the minute.
#include "AppContext.h"
#include "ClientStack.h"
#include "Display.h"
#include "HttpFixture.h"
#include "ToastHost.h"
#include "ViewSettings.h"

#include "app/Store.h"
#include "config/LocalStorage.h"
#include "config/Router.h"
#include "data/WorkspaceSlice.h"
#include "session/AuthSlice.h"
#include "session/TokenStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "QmlModules.h"

using namespace vantu;

namespace {
// Width of each test window, also used as the right edge in the popover bounds check.
constexpr int WINDOW_WIDTH = 800;

// Searches the QObject descendants of root, not the visual tree, and ignores visibility. An item
// without a text property reads as an empty string.
QQuickItem *itemWithText(QObject *root, const QString &text)
{
    for (auto *item : root->findChildren<QQuickItem *>())
        if (item->property("text").toString() == text)
            return item;
    return nullptr;
}
// Searches the window's item tree, where a list's rows are (they are not QObject children).
QQuickItem *shownText(QQuickWindow &window, const QString &text)
{
    QList<QQuickItem *> items{window.contentItem()};
    // Climbs to the topmost item first, so that siblings of the content item, and not only its
    // descendants, are searched too.
    while (items.first()->parentItem())
        items.first() = items.first()->parentItem();
    while (!items.isEmpty()) {
        // Taking from the end makes this a depth-first walk. Hidden items never match, but their
        // children are still queued.
        QQuickItem *item = items.takeLast();
        if (item->isVisible() && item->property("text").toString() == text)
            return item;
        items += item->childItems();
    }
    return nullptr;
}
} // namespace

class NotificationBellTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void popoverStaysInsideTheWindow_data();
    void popoverStaysInsideTheWindow();
    void rowNamesMentionsAndAgesWithTheMinute();

private:
    // m_storage lives in this temporary directory and m_view reads it, so initTestCase builds them
    // in that order. Because m_view is declared later, it is destroyed first.
    QTemporaryDir m_dir;
    std::unique_ptr<config::LocalStorage> m_storage;
    std::unique_ptr<ui::ViewSettings> m_view;
    // Router and toast host are shared by both tests and handed to each engine's AppContext.
    config::Router m_router;
    ui::ToastHost m_toasts;
};

void NotificationBellTest::initTestCase()
{
    m_storage = std::make_unique<config::LocalStorage>(m_dir.filePath(QStringLiteral("local-storage.json")));
    m_view = std::make_unique<ui::ViewSettings>(*m_storage);
}

void NotificationBellTest::popoverStaysInsideTheWindow_data()
{
    QTest::addColumn<int>("bellX");
    QTest::newRow("left edge") << 10;
    // Here only 50 pixels remain to the bell's right, so the popover must shift left to fit.
    QTest::newRow("right edge, as in the header") << WINDOW_WIDTH - 50;
}

void NotificationBellTest::popoverStaysInsideTheWindow()
{
    QFETCH(int, bellX);
    QQmlEngine engine;
    // The third slot, which the next test fills with the client core, is null here. The popover is
    // expected to open showing its empty-list text.
    ui::AppContext::attach(engine, {nullptr, &m_router, nullptr, nullptr, &m_toasts, m_view.get()});
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vantu/Shell/NotificationBell.qml")));
    std::unique_ptr<QObject> created(component.create());
    QVERIFY2(created, qPrintable(component.errorString()));
    QQuickWindow window;
    window.resize(WINDOW_WIDTH, 600);
    auto *bell = qobject_cast<QQuickItem *>(created.get());
    bell->setParentItem(window.contentItem());
    bell->setPosition(QPointF(bellX, 10));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *button = bell->findChild<QQuickItem *>(QStringLiteral("notificationBell"));
    auto *popup = bell->findChild<QObject *>(QStringLiteral("notificationPopup"));
    QVERIFY(button && popup);
    // Clicks the button's centre, mapped into scene coordinates to match the window-relative point
    // mouseClick takes.
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    // QTRY_VERIFY keeps processing events until opened turns true or the wait times out.
    QTRY_VERIFY(popup->property("opened").toBool());

    // The popup's x is relative to the bell, so it is mapped to the scene before it is checked
    // against the window edges.
    const qreal left = bell->mapToScene(QPointF(popup->property("x").toReal(), 0)).x();
    const qreal right = left + popup->property("width").toReal();
    QVERIFY2(left >= 0 && right <= WINDOW_WIDTH,
             qPrintable(QStringLiteral("popover spans %1..%2").arg(left).arg(right)));
    // Aligned to the bell's start whenever there is room for that.
    if (bellX + popup->property("width").toReal() < WINDOW_WIDTH)
        QCOMPARE(left, qreal(bellX));

    QQuickItem *empty = itemWithText(popup, QStringLiteral("You're all caught up."));
    QVERIFY(empty);
    QVERIFY(empty->isVisible());
}

void NotificationBellTest::rowNamesMentionsAndAgesWithTheMinute()
{
    const QString ann = QStringLiteral("0b6f9a3e-5d2c-4f1a-9e8b-7c6d5e4f3a2b");
    const QDateTime created(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
    // Only the notifications and members paths get data. Any other request is answered with an
    // empty array and status 200.
    testing::HttpFixture server([&](const testing::HttpExchange &request) {
        QJsonArray reply;
        if (request.path() == "/api/v1/users/me/notifications")
            reply.append(QJsonObject{{"id", "n1"},
                                     {"title", "Ann Lee mentioned you in #general"},
                                     {"body", "@{" + ann + "} can you look?"},
                                     {"created_at", created.toString(Qt::ISODateWithMs)},
                                     {"read_at", QJsonValue::Null},
                                     {"payload", QJsonValue::Null}});
        else if (request.path() == "/api/v1/organizations/o1/members")
            reply.append(QJsonObject{{"id", "m1"}, {"user_id", ann}, {"full_name", "Ann Lee"}});
        return testing::HttpAnswer::reply(200, QJsonDocument(reply).toJson());
    });
    testing::ClientStack device(server.baseUrl());
    std::unique_ptr<app::ClientCore> core = device.startClient();
    // These set up a signed-in session in organisation o1, matching the members path the fixture
    // answers.
    core->tokens().storeTokens(QStringLiteral("tok"), QStringLiteral("ref"));
    core->store().auth().setUser({{QStringLiteral("id"), QStringLiteral("me")}});
    core->store().workspace().setActiveOrg(QStringLiteral("o1"));

    QQmlEngine engine;
    ui::AppContext::attach(engine, {nullptr, &m_router, core.get(), nullptr, &m_toasts, m_view.get()});
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vantu/Shell/NotificationBell.qml")));
    std::unique_ptr<QObject> bellObject(component.create());
    QVERIFY2(bellObject, qPrintable(component.errorString()));
    // This engine's Display singleton. Its clock is replaced so that ages are computed from now
    // rather than the real time.
    auto *display = engine.singletonInstance<ui::Display *>(qmlTypeId("Vantu.Components", 1, 0, "Display"));
    QVERIFY(display);
    QDateTime now = created.addSecs(5 * 60);
    // The clock captures now by reference, so assigning to now later moves it.
    display->setClock([&now] { return now; });
    QQuickWindow window;
    window.resize(WINDOW_WIDTH, 600);
    auto *bell = qobject_cast<QQuickItem *>(bellObject.get());
    bell->setParentItem(window.contentItem());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *button = bell->findChild<QQuickItem *>(QStringLiteral("notificationBell"));
    auto *popup = bell->findChild<QObject *>(QStringLiteral("notificationPopup"));
    QVERIFY(button && popup);
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    QTRY_VERIFY(popup->property("opened").toBool());

    // A long timeout, because the row appears only after the fixture's replies arrive and the
    // mention has been turned into a name.
    QTRY_VERIFY_WITH_TIMEOUT(shownText(window, QStringLiteral("@Ann Lee can you look?")), 10000);
    QVERIFY(shownText(window, QStringLiteral("5 minutes ago")));
    // The next minute's tick renews every row's age.
    now = created.addSecs(20 * 60);
    display->setClock([&now] { return now; });
    QTRY_VERIFY(shownText(window, QStringLiteral("20 minutes ago")));
    // Deletes the bell now, while the window it is parented into still exists. Left to scope exit,
    // the window, being declared later, would be destroyed first.
    bellObject.reset();
}

QTEST_MAIN(NotificationBellTest)
#include "tst_notification_bell.moc"
