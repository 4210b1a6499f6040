// The notification bell drawn offscreen: its popover stays inside the window wherever the bell
// sits, and an empty list says so.
#include "AppContext.h"
#include "ToastHost.h"
#include "ViewSettings.h"

#include "config/LocalStorage.h"
#include "config/Router.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "QmlModules.h"

using namespace vantu;

namespace {
constexpr int WINDOW_WIDTH = 800;

QQuickItem *itemWithText(QObject *root, const QString &text)
{
    for (auto *item : root->findChildren<QQuickItem *>())
        if (item->property("text").toString() == text)
            return item;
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

private:
    QTemporaryDir m_dir;
    std::unique_ptr<config::LocalStorage> m_storage;
    std::unique_ptr<ui::ViewSettings> m_view;
    config::Router m_router;
    ui::ToastHost m_toasts;
};

void NotificationBellTest::initTestCase()
{
    m_storage = std::make_unique<config::LocalStorage>(m_dir.filePath(QStringLiteral("local-storage.json")));
    m_view = std::make_unique<ui::ViewSettings>(*m_storage);
    ui::AppContext::install({nullptr, &m_router, nullptr, nullptr, &m_toasts, m_view.get()});
}

void NotificationBellTest::popoverStaysInsideTheWindow_data()
{
    QTest::addColumn<int>("bellX");
    QTest::newRow("left edge") << 10;
    QTest::newRow("right edge, as in the header") << WINDOW_WIDTH - 50;
}

void NotificationBellTest::popoverStaysInsideTheWindow()
{
    QFETCH(int, bellX);
    QQmlEngine engine;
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
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    QTRY_VERIFY(popup->property("opened").toBool());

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

QTEST_MAIN(NotificationBellTest)
#include "tst_notification_bell.moc"
