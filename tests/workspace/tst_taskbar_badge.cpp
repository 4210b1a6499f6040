// The taskbar badge on its own: which channels count, and that it tells the window only changes
// and takes the count away when it ends.
#include "TestDesktop.h"

#include "app/TaskbarBadge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using vantu::app::TaskbarBadge;

class TaskbarBadgeTest : public QObject
{
    Q_OBJECT

private slots:
    void unreadTotal_data()
    {
        QTest::addColumn<QByteArray>("channels");
        QTest::addColumn<int>("total");
        QTest::newRow("muted channel adds nothing")
            << QByteArray(R"([{"unread_count":50,"is_muted":true},{"unread_count":3}])") << 3;
        QTest::newRow("missing count is zero") << QByteArray(R"([{"is_muted":false},{"unread_count":2}])") << 2;
        QTest::newRow("not a list") << QByteArray(R"({"unread_count":9})") << 0;
    }

    void unreadTotal()
    {
        QFETCH(QByteArray, channels);
        const QJsonDocument doc = QJsonDocument::fromJson(channels);
        const QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        QTEST(TaskbarBadge::unreadTotalOf(value), "total");
    }

    // A workspace that is no longer shown (its list gone) counts nothing, and a badge that ends
    // while it shows a count leaves none behind.
    void clearsWhenHiddenAndWhenItEnds()
    {
        vantu::testing::TestDesktop desktop;
        const QJsonArray unread{QJsonObject{{QStringLiteral("unread_count"), 4}}};
        {
            TaskbarBadge badge(&desktop, [](int) { return QImage(32, 32, QImage::Format_RGBA8888); });
            badge.showChannels(unread);
            badge.showChannels(QJsonValue());
            badge.showChannels(unread);
        }
        QCOMPARE(desktop.badgeCounts, (QList<int>{4, 0, 4, 0}));
        QCOMPARE(desktop.overlays.size(), 4);
        QVERIFY(!desktop.overlays.at(2).isNull());
        QVERIFY(desktop.overlays.last().isNull());
    }
};

QTEST_MAIN(TaskbarBadgeTest)
#include "tst_taskbar_badge.moc"
