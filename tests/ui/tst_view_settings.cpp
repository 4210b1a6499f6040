/*
 * Checks ViewSettings against LocalStorage: how a stored zoom string is parsed and bounded, how
 * zoom steps, rounds, clamps and persists, and how toggling the theme writes only "light" or
 * "dark". Cases that need storage make their own file in a fresh temporary folder, so no stored
 * value carries over between cases.
 */
#include "ViewSettings.h"

#include "config/LocalStorage.h"
#include "config/StorageKeys.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using vantu::config::LocalStorage;
using vantu::ui::ViewSettings;

class ViewSettingsTests : public QObject
{
    Q_OBJECT

private slots:
    void storedZoom_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("zoom");
        // Any stored value that is absent, not a number, infinite, or outside 0.8 to 1.4 falls
        // back to 1.0. Both bounds themselves are kept as stored.
        QTest::newRow("absent") << QString() << 1.0;
        QTest::newRow("too large") << "2" << 1.0;
        QTest::newRow("too small") << "0.5" << 1.0;
        QTest::newRow("not a number") << "abc" << 1.0;
        QTest::newRow("infinite") << "inf" << 1.0;
        QTest::newRow("lower bound") << "0.8" << 0.8;
        QTest::newRow("upper bound") << "1.4" << 1.4;
        QTest::newRow("in range") << "1.15" << 1.15;
    }

    void storedZoom()
    {
        QFETCH(QString, stored);
        QFETCH(double, zoom);
        QCOMPARE(ViewSettings::parseStoredZoom(stored), zoom);
    }

    void stepsRoundClampAndPersist()
    {
        QTemporaryDir dir;
        LocalStorage storage(dir.filePath(QStringLiteral("ls.json")));
        // Starting from 1.3, three zoomIn calls stop at the 1.4 ceiling. Only the first call moves
        // the value, so zoomChanged is emitted exactly once.
        storage.setItem(QString::fromLatin1(vantu::config::keys::CHAT_ZOOM), QStringLiteral("1.3"));
        ViewSettings view(storage);
        QSignalSpy changed(&view, &ViewSettings::zoomChanged);
        view.zoomIn();
        view.zoomIn();
        view.zoomIn();
        QCOMPARE(view.zoom(), 1.4);
        QCOMPARE(changed.count(), 1);
        // The root font size is 16 pixels scaled by the zoom, here 16 × 1.4 = 22.4.
        QCOMPARE(view.rootFontPixels(), 16.0 * 1.4);
        // 1.104 is rounded to two decimals, 1.10. The getter returns it as 1.1 and storage keeps
        // the string "1.1".
        view.setZoom(1.104);
        QCOMPARE(view.zoom(), 1.1); // two decimals
        QCOMPARE(storage.value(QString::fromLatin1(vantu::config::keys::CHAT_ZOOM)), QStringLiteral("1.1"));
        view.resetZoom();
        QCOMPARE(view.zoom(), 1.0);
    }

    void themeToggleNeverStoresSystem_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("darkBefore");
        QTest::addColumn<QString>("storedAfter");
        // No stored theme and "system" both read as dark, so toggling from either stores "light".
        // "system" itself is never written back.
        QTest::newRow("nothing stored is dark") << QString() << true << "light";
        QTest::newRow("system counts as dark") << "system" << true << "light";
        QTest::newRow("light") << "light" << false << "dark";
        QTest::newRow("dark") << "dark" << true << "light";
    }

    void themeToggleNeverStoresSystem()
    {
        QFETCH(QString, stored);
        QTemporaryDir dir;
        LocalStorage storage(dir.filePath(QStringLiteral("ls.json")));
        if (!stored.isEmpty())
            storage.setItem(QString::fromLatin1(vantu::config::keys::THEME), stored);
        ViewSettings view(storage);
        QTEST(view.dark(), "darkBefore");
        view.toggleTheme();
        QTEST(storage.value(QString::fromLatin1(vantu::config::keys::THEME)), "storedAfter");
    }
};

QTEST_GUILESS_MAIN(ViewSettingsTests)
#include "tst_view_settings.moc"
