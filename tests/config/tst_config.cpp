/*
 * Exercises the client's configuration layer through its public calls. LocalStorage keeps string
 * keys in a JSON file that separate instances on one path share. SettingsSlice reads and writes
 * one record stored in that file under the chat settings key. SecretStore is checked on its file
 * backend. The remaining tests are input-to-output tables: whether a link click opens outside the
 * app, how Router maps a location to a route and path, how an HTTP origin becomes a WebSocket one,
 * and how ClientConfig takes the API base URL from the environment.
 */
#include "config/Config.h"
#include "config/ExternalLinks.h"
#include "config/LocalStorage.h"
#include "config/Router.h"
#include "config/SecretStore.h"
#include "config/SettingsSlice.h"
#include "config/StorageKeys.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vantu::config;

class ConfigTests : public QObject
{
    Q_OBJECT

    static QJsonObject storedSettings(const LocalStorage &storage)
    {
        // Parses the settings record as saved. A missing key or invalid JSON gives an empty
        // object, so the field checks then see only their fallback values.
        return QJsonDocument::fromJson(storage.value(QString::fromLatin1(keys::CHAT_SETTINGS)).toUtf8()).object();
    }

private slots:
    // The path sits in a directory that does not exist yet, so the first write must create it. The
    // first instance is closed with its scope before the file is reopened.
    void localStorageRoundTripAndAtomicRewrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nested/ls.json"));
        {
            LocalStorage storage(path);
            QVERIFY(!storage.getItem(QStringLiteral("a")));
            QVERIFY(storage.setItem(QStringLiteral("a"), QStringLiteral("1")));
            QVERIFY(storage.setItem(QStringLiteral("b"), QStringLiteral("")));
            QVERIFY(storage.removeItem(QStringLiteral("a")));
        }
        LocalStorage reopened(path);
        QVERIFY(!reopened.getItem(QStringLiteral("a")));
        // getItem tells an absent key from one stored with an empty string: b reads back as a
        // present, empty QString, while the removed a has no value.
        QCOMPARE(reopened.getItem(QStringLiteral("b")), std::optional<QString>(QString()));
    }

    // Two instances on one path each write their own key. A third instance opened afterwards sees
    // both, so the second write kept the first instance's key rather than writing only its own
    // contents.
    void localStorageKeepsWritesOfAnotherCopy()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ls.json"));
        LocalStorage first(path);
        LocalStorage second(path);
        first.setItem(QStringLiteral("theme"), QStringLiteral("light"));
        second.setItem(QStringLiteral("chat_zoom"), QStringLiteral("1.1"));
        LocalStorage third(path);
        QCOMPARE(third.value(QStringLiteral("theme")), QStringLiteral("light"));
        QCOMPARE(third.value(QStringLiteral("chat_zoom")), QStringLiteral("1.1"));
    }

    // It holds the signed-in user's record: owner-only from the start, and an older, looser file
    // becomes owner-only at its next write.
    void localStorageIsOwnerOnly()
    {
        // With umask 022, a newly created file would get mode 0644, so a result of 0600 shows that
        // the store sets the mode itself. The previous umask is restored at the end.
        const mode_t previous = ::umask(022);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("local-storage.json"));
        // Returns the file's permission bits masked with 0777, or -1 when stat fails.
        auto mode = [&path] {
            struct stat info
            {
            };
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
        };
        LocalStorage storage(path);
        QVERIFY(storage.setItem(QString::fromLatin1(keys::USER_DATA), QStringLiteral("{}")));
        QCOMPARE(mode(), 0600);
        // The file is loosened to 0644 by hand to match an older, looser file, and the next
        // setItem must bring it back to 0600.
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QCOMPARE(mode(), 0644);
        QVERIFY(storage.setItem(QString::fromLatin1(keys::THEME), QStringLiteral("dark")));
        QCOMPARE(mode(), 0600);
        ::umask(previous);
    }

    // A file holding invalid JSON reads as empty, and opening it leaves the bytes untouched. The
    // next write replaces it with valid content that a new instance can read.
    void corruptLocalStorageReadsEmptyAndStaysUntilNextWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ls.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{not json");
        file.close();

        LocalStorage storage(path);
        QVERIFY(!storage.getItem(QStringLiteral("theme")));
        QFile check(path);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("{not json"));
        check.close();

        QVERIFY(storage.setItem(QStringLiteral("theme"), QStringLiteral("dark")));
        QCOMPARE(LocalStorage(path).value(QStringLiteral("theme")), QStringLiteral("dark"));
    }

    void settingsLoad_data()
    {
        // Missing fields take the defaults true, ping and true, and a sound name such as chime is
        // kept as stored. Invalid JSON, or a JSON array instead of an object, gives all three
        // defaults.
        QTest::addColumn<QString>("stored"); // empty: nothing stored
        QTest::addColumn<bool>("notifications");
        QTest::addColumn<QString>("sound");
        QTest::addColumn<bool>("background");
        QTest::newRow("nothing stored") << QString() << true << "ping" << true;
        QTest::newRow("only sound") << R"({"notificationSound":"off"})" << true << "off" << true;
        QTest::newRow("all three")
            << R"({"notificationsEnabled":false,"notificationSound":"knock","runInBackground":false})" << false
            << "knock" << false;
        QTest::newRow("unknown sound kept") << R"({"notificationSound":"chime"})" << true << "chime" << true;
        QTest::newRow("corrupt") << "{oops" << true << "ping" << true;
        QTest::newRow("not an object") << "[1,2]" << true << "ping" << true;
    }

    void settingsLoad()
    {
        QFETCH(QString, stored);
        QTemporaryDir dir;
        // Each row gets its own temporary file, so records never carry over from one row to the
        // next.
        LocalStorage storage(dir.filePath(QStringLiteral("ls.json")));
        // An empty stored column means no record is written at all.
        if (!stored.isEmpty())
            storage.setItem(QString::fromLatin1(keys::CHAT_SETTINGS), stored);
        SettingsSlice settings(storage);
        QTEST(settings.notificationsEnabled(), "notifications");
        QTEST(settings.notificationSound(), "sound");
        QTEST(settings.runInBackground(), "background");
        // Loading never rewrites what is stored.
        if (!stored.isEmpty())
            QCOMPARE(storage.value(QString::fromLatin1(keys::CHAT_SETTINGS)), stored);
    }

    // Changing one flag writes the whole record. The default notificationsEnabled is written out,
    // the stored sound stays, and the unknown future field is carried over. Each toBool fallback
    // is the opposite of the expected value, so a missing key fails its check.
    void settingsSaveWritesWholeRecordWithUnknownFields()
    {
        QTemporaryDir dir;
        LocalStorage storage(dir.filePath(QStringLiteral("ls.json")));
        storage.setItem(QString::fromLatin1(keys::CHAT_SETTINGS),
                        QStringLiteral(R"({"notificationSound":"off","future":7})"));
        SettingsSlice settings(storage);
        QSignalSpy spy(&settings, &SettingsSlice::runInBackgroundChanged);
        settings.setRunInBackground(false);
        QCOMPARE(spy.count(), 1);
        const QJsonObject saved = storedSettings(storage);
        QCOMPARE(saved.value(QLatin1String("notificationsEnabled")).toBool(false), true);
        QCOMPARE(saved.value(QLatin1String("notificationSound")).toString(), QStringLiteral("off"));
        QCOMPARE(saved.value(QLatin1String("runInBackground")).toBool(true), false);
        QCOMPARE(saved.value(QLatin1String("future")).toInt(), 7);
    }

    // openFile selects the file backend. The mode is checked only after the store has been
    // destroyed with its scope, and it must be 0600. Reopening reads the token back, and after
    // remove a fresh instance no longer finds it.
    void secretFileIsOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secrets.json"));
        {
            std::unique_ptr<SecretStore> store(SecretStore::openFile(path));
            QCOMPARE(store->backend(), SecretStore::Backend::File);
            store->setValue(QStringLiteral("access_token"), QStringLiteral("abc"));
        }
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
        std::unique_ptr<SecretStore> reopened(SecretStore::openFile(path));
        QCOMPARE(reopened->value(QStringLiteral("access_token")), QStringLiteral("abc"));
        reopened->remove({QStringLiteral("access_token")});
        QVERIFY(!std::unique_ptr<SecretStore>(SecretStore::openFile(path))->contains(QStringLiteral("access_token")));
    }

    void externalLinkRule_data()
    {
        // Each row describes one click, and the modifier letters c, s, m and a set ctrl, shift,
        // meta and alt.
        QTest::addColumn<bool>("primary");
        QTest::addColumn<QString>("modifiers"); // any of c s m a
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("external");
        // A _blank target, or a held Ctrl or Shift, asks for an outside open. http, https, mailto
        // and tel addresses qualify, in any letter case, while file and javascript do not. A held
        // Meta or Alt, a non-primary button or an empty address keeps the click inside, as does a
        // plain click with no target.
        QTest::newRow("blank https") << true << ""
                                     << "_blank"
                                     << "https://example.com" << true;
        QTest::newRow("blank mailto") << true << ""
                                      << "_blank"
                                      << "mailto:a@b.c" << true;
        QTest::newRow("blank tel") << true << ""
                                   << "_blank"
                                   << "tel:+123" << true;
        QTest::newRow("ctrl http") << true << "c"
                                   << ""
                                   << "http://example.com" << true;
        QTest::newRow("shift http") << true << "s"
                                    << ""
                                    << "http://example.com" << true;
        QTest::newRow("plain click stays") << true << ""
                                           << ""
                                           << "https://example.com" << false;
        QTest::newRow("blank file scheme") << true << ""
                                           << "_blank"
                                           << "file:///etc/passwd" << false;
        QTest::newRow("blank javascript") << true << ""
                                          << "_blank"
                                          << "javascript:alert(1)" << false;
        QTest::newRow("meta held") << true << "m"
                                   << "_blank"
                                   << "https://example.com" << false;
        QTest::newRow("alt held") << true << "a"
                                  << "_blank"
                                  << "https://example.com" << false;
        QTest::newRow("middle button") << false << ""
                                       << "_blank"
                                       << "https://example.com" << false;
        QTest::newRow("no address") << true << ""
                                    << "_blank"
                                    << "" << false;
        QTest::newRow("scheme case") << true << ""
                                     << "_blank"
                                     << "HTTPS://EXAMPLE.COM" << true;
    }

    void externalLinkRule()
    {
        QFETCH(bool, primary);
        QFETCH(QString, modifiers);
        QFETCH(QString, target);
        QFETCH(QString, href);
        LinkClick click;
        click.primaryButton = primary;
        click.ctrl = modifiers.contains(QLatin1Char('c'));
        click.shift = modifiers.contains(QLatin1Char('s'));
        click.meta = modifiers.contains(QLatin1Char('m'));
        click.alt = modifiers.contains(QLatin1Char('a'));
        click.target = target;
        click.href = href;
        QTEST(shouldOpenExternally(click), "external");
    }

    void routes_data()
    {
        // The query is dropped from the path. pinned, drafts and directory under /chat are routes
        // of their own and not channel ids, while /chat/42 is a channel. The root, unknown
        // locations and deeper chat paths all fall back to the chat route at /chat.
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("path");
        QTest::newRow("login") << "/login?redirect=%2Fchat%2F5"
                               << "login"
                               << "/login";
        QTest::newRow("pinned is not a channel") << "/chat/pinned?c=9"
                                                 << "pinned"
                                                 << "/chat/pinned";
        QTest::newRow("drafts") << "/chat/drafts"
                                << "drafts"
                                << "/chat/drafts";
        QTest::newRow("directory") << "/chat/directory"
                                   << "directory"
                                   << "/chat/directory";
        QTest::newRow("channel") << "/chat/42?m=7"
                                 << "channel"
                                 << "/chat/42";
        QTest::newRow("invite") << "/invite/tok"
                                << "invite"
                                << "/invite/tok";
        QTest::newRow("root") << "/"
                              << "chat"
                              << "/chat";
        QTest::newRow("unknown") << "/nowhere/at/all"
                                 << "chat"
                                 << "/chat";
        QTest::newRow("deep chat") << "/chat/1/2"
                                   << "chat"
                                   << "/chat";
    }

    void routes()
    {
        QFETCH(QString, location);
        Router router;
        router.push(location);
        QTEST(router.route(), "route");
        QTEST(router.path(), "path");
    }

    void routerQueryAndBack()
    {
        // replace swaps the pushed /chat/42 entry for the login page, and query values come back
        // percent-decoded, so %2F becomes /. back then lands on /chat, and no earlier entry
        // remains.
        Router router;
        router.push(QStringLiteral("/chat/42?m=7"));
        QCOMPARE(router.params().value(QStringLiteral("channelId")).toString(), QStringLiteral("42"));
        QCOMPARE(router.queryValue(QStringLiteral("m")), QStringLiteral("7"));
        router.replace(QStringLiteral("/login?redirect=%2Fchat%2F42"));
        QCOMPARE(router.queryValue(QStringLiteral("redirect")), QStringLiteral("/chat/42"));
        router.back();
        QCOMPARE(router.path(), QStringLiteral("/chat"));
        QVERIFY(!router.canGoBack());
    }

    void webSocketOrigin_data()
    {
        // Only the scheme changes, http to ws and https to wss, and the host and port are kept.
        QTest::addColumn<QString>("http");
        QTest::addColumn<QString>("ws");
        QTest::newRow("http") << "http://127.0.0.1:8787"
                              << "ws://127.0.0.1:8787";
        QTest::newRow("https") << "https://chat.example"
                               << "wss://chat.example";
    }

    void webSocketOrigin()
    {
        QFETCH(QString, http);
        QTEST(toWebSocketOrigin(http), "ws");
    }

    void apiBaseUrlFromEnvironment()
    {
        // The trailing slash in the environment value is dropped, and the WebSocket URL is derived
        // from the trimmed base.
        qputenv(API_BASE_URL_ENV, "http://127.0.0.1:9999/");
        const ClientConfig config = ClientConfig::fromBuildAndEnvironment();
        QCOMPARE(config.apiBaseUrl, QStringLiteral("http://127.0.0.1:9999"));
        QCOMPARE(config.wsBaseUrl(), QStringLiteral("ws://127.0.0.1:9999"));
        // Unsetting the variable keeps later tests on the build settings.
        qunsetenv(API_BASE_URL_ENV);
        // Only the configuration read at start follows the environment.
        QCOMPARE(ClientConfig::fromBuildAndEnvironment().apiBaseUrl, ClientConfig::fromBuildSettings().apiBaseUrl);
    }
};

QTEST_GUILESS_MAIN(ConfigTests)
#include "tst_config.moc"
