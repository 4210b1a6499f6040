// Secrets shared by running copies of the program, and the one store an installation keeps to.
#include "config/LocalStorage.h"
#include "config/SecretStore.h"
#include "config/StorageKeys.h"
#include "session/PersistentCookieJar.h"
#include "session/TokenStore.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vantu;
using config::Keychain;
using config::SecretStore;

namespace {

// A keychain in memory. Dropping it and making a new one plays a keyring that forgets at restart.
class MemoryKeychain : public Keychain
{
public:
    // The single stored blob. An empty optional makes read report NotFound, which is how a
    // keychain with nothing in it looks.
    std::optional<QByteArray> entry;
    int silentReads = 0; // this many next reads get no answer
    int writes = 0;

    // Pending silent reads are used up first, one per call, before any real answer is given.
    ReadResult read() override
    {
        if (silentReads > 0) {
            --silentReads;
            return {Status::NoAnswer, {}};
        }
        return entry ? ReadResult{Status::Found, *entry} : ReadResult{Status::NotFound, {}};
    }
    // Always succeeds and counts, so tests can check that an installation kept on the file never
    // writes to the keychain.
    bool write(const QByteArray &data) override
    {
        entry = data;
        ++writes;
        return true;
    }
};

const QString ACCESS = QString::fromLatin1(config::keys::ACCESS_TOKEN);
const QString COOKIE_JAR = QString::fromLatin1(config::keys::COOKIE_JAR);

// One running copy: its own store objects over the shared folder (and keychain).
struct Copy
{
    // Declared before tokens so the secret store exists when tokens binds *secrets; members are
    // built in declaration order, so this order must be kept.
    std::unique_ptr<SecretStore> secrets;
    config::LocalStorage storage;
    session::TokenStore tokens{*secrets, storage};

    // A null keychain selects the file store secrets.json in dir; otherwise the store sits over
    // the keychain, rooted at dir. Two Copy objects over the same dir and keychain stand for two
    // running copies.
    Copy(const QTemporaryDir &dir, const std::shared_ptr<MemoryKeychain> &keychain)
        : secrets(keychain ? SecretStore::open(keychain, dir.path())
                           : SecretStore::openFile(dir.filePath(QStringLiteral("secrets.json"))))
        , storage(dir.filePath(QStringLiteral("local-storage.json")))
    {
    }
};

// Sets an expiry seven days ahead and the path "/", so the cookie persists and matches every path
// on the host, including the refresh URL.
QNetworkCookie cookie(const QByteArray &name, const QByteArray &value)
{
    QNetworkCookie made(name, value);
    made.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(7));
    made.setPath(QStringLiteral("/"));
    return made;
}

// Returns an empty QByteArray when no cookie of that name applies, so a missing cookie shows up as
// an empty value in the comparison.
QByteArray cookieValue(const session::PersistentCookieJar &jar, const QUrl &url, const QByteArray &name)
{
    for (const QNetworkCookie &found : jar.cookiesForUrl(url)) {
        if (found.name() == name)
            return found.value();
    }
    return {};
}

} // namespace

class SecretStoreTests : public QObject
{
    Q_OBJECT

private slots:
    // Runs the same scenario once over the file backend and once over the memory keychain.
    void copiesSeeAndKeepEachOthersTokens_data()
    {
        QTest::addColumn<bool>("keychain");
        QTest::newRow("file") << false;
        QTest::newRow("keychain") << true;
    }

    void copiesSeeAndKeepEachOthersTokens()
    {
        QFETCH(bool, keychain);
        QTemporaryDir dir;
        const auto shared = keychain ? std::make_shared<MemoryKeychain>() : nullptr;
        Copy first(dir, shared);
        Copy second(dir, shared);
        QCOMPARE(first.secrets->backend(), keychain ? SecretStore::Backend::Keychain : SecretStore::Backend::File);

        first.tokens.storeTokens(QStringLiteral("a1"), QStringLiteral("r1"));
        // The second copy is expected to see a1 at once, without any reload.
        QCOMPARE(second.tokens.accessToken(), QStringLiteral("a1"));
        // The second copy's own write leaves the first one's tokens in place.
        second.secrets->setValue(COOKIE_JAR, QStringLiteral("jar"));
        // The first copy refreshes: the second refreshes with the rotated token, not the spent one.
        first.tokens.storeTokensIfPresent(QStringLiteral("a2"), QStringLiteral("r2"));
        QCOMPARE(second.tokens.refreshToken(), QStringLiteral("r2"));
        QCOMPARE(second.tokens.accessToken(), QStringLiteral("a2"));

        // A fresh copy plays a restart: it must see the latest tokens and also the cookie-jar
        // entry written by the second copy.
        Copy next(dir, shared);
        QCOMPARE(next.tokens.accessToken(), QStringLiteral("a2"));
        QCOMPARE(next.tokens.refreshToken(), QStringLiteral("r2"));
        QCOMPARE(next.secrets->value(COOKIE_JAR), QStringLiteral("jar"));

        // The second copy's refresh with r2 loses the race to the first copy's refresh to r3: the
        // failed refresh leaves the winner's tokens in place.
        first.tokens.storeTokensIfPresent(QStringLiteral("a3"), QStringLiteral("r3"));
        // The second copy has not yet read r3, so this clear is expected to leave the winner's
        // tokens in place.
        second.tokens.clearTokens();
        QCOMPARE(first.tokens.accessToken(), QStringLiteral("a3"));
        QCOMPARE(second.tokens.refreshToken(), QStringLiteral("r3"));
        // Made after the second copy has read r3, this clear is expected to remove the tokens for
        // both copies.
        second.tokens.clearTokens();
        QVERIFY(!first.tokens.hasToken());
        // Clearing tokens leaves the other secrets, such as the cookie jar, untouched.
        QCOMPARE(first.secrets->value(COOKIE_JAR), QStringLiteral("jar"));
    }

    void cookieJarsOfTwoCopiesShareTheRefreshCookie()
    {
        QTemporaryDir dir;
        Copy first(dir, nullptr);
        Copy second(dir, nullptr);
        session::PersistentCookieJar firstJar(*first.secrets);
        session::PersistentCookieJar secondJar(*second.secrets);
        // Nothing is ever sent to this URL; it only gives the cookies a host and a path to match.
        const QUrl server(QStringLiteral("http://127.0.0.1:1/api/v1/auth/refresh"));

        QVERIFY(firstJar.setCookiesFromUrl({cookie("refresh", "v1")}, server));
        QCOMPARE(cookieValue(secondJar, server, "refresh"), QByteArray("v1"));
        QVERIFY(firstJar.setCookiesFromUrl({cookie("refresh", "v2")}, server));
        // A change of the second copy does not bring its old refresh cookie back.
        QVERIFY(secondJar.setCookiesFromUrl({cookie("other", "x")}, server));

        Copy next(dir, nullptr);
        session::PersistentCookieJar nextJar(*next.secrets);
        QCOMPARE(cookieValue(nextJar, server, "refresh"), QByteArray("v2"));
        QCOMPARE(cookieValue(nextJar, server, "other"), QByteArray("x"));
    }

    // A single NoAnswer while opening must not move the installation off the keychain or create
    // secrets.json.
    void keychainThatDoesNotAnswerOnceIsNotLeft()
    {
        QTemporaryDir dir;
        const auto keychain = std::make_shared<MemoryKeychain>();
        {
            std::unique_ptr<SecretStore> run(SecretStore::open(keychain, dir.path()));
            QCOMPARE(run->backend(), SecretStore::Backend::Keychain);
            run->setValue(ACCESS, QStringLiteral("t1"));
        }
        {
            keychain->silentReads = 1;
            std::unique_ptr<SecretStore> run(SecretStore::open(keychain, dir.path()));
            QCOMPARE(run->backend(), SecretStore::Backend::Keychain);
            // Asked again when the token is needed, it answers.
            QCOMPARE(run->value(ACCESS), QStringLiteral("t1"));
            run->setValue(ACCESS, QStringLiteral("t2"));
        }
        std::unique_ptr<SecretStore> run(SecretStore::open(keychain, dir.path()));
        QCOMPARE(run->value(ACCESS), QStringLiteral("t2"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("secrets.json"))));
    }

    // A fresh MemoryKeychain with no entry, after one was written, plays a keyring that forgot at
    // restart.
    void keychainThatForgetsIsLeftForTheFileOnce()
    {
        QTemporaryDir dir;
        {
            std::unique_ptr<SecretStore> run(SecretStore::open(std::make_shared<MemoryKeychain>(), dir.path()));
            QCOMPARE(run->backend(), SecretStore::Backend::Keychain);
            run->setValue(ACCESS, QStringLiteral("t1"));
        }
        {
            // ignoreMessage makes the test fail if this warning is not logged when the store falls
            // back to the file.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^the keychain lost what was stored")));
            std::unique_ptr<SecretStore> run(SecretStore::open(std::make_shared<MemoryKeychain>(), dir.path()));
            QCOMPARE(run->backend(), SecretStore::Backend::File);
            run->setValue(ACCESS, QStringLiteral("t2"));
        }
        // The next keychain answers again, with an old entry: the installation stays with the file.
        const auto keychain = std::make_shared<MemoryKeychain>();
        keychain->entry = QByteArrayLiteral(R"({"access_token":"stale"})");
        std::unique_ptr<SecretStore> run(SecretStore::open(keychain, dir.path()));
        QCOMPARE(run->backend(), SecretStore::Backend::File);
        QCOMPARE(run->value(ACCESS), QStringLiteral("t2"));
        // Once moved to the file, the installation never writes to the keychain again, not even to
        // replace the stale entry.
        QCOMPARE(keychain->writes, 0);
    }

    // On a first run whose keychain does not answer, the file is chosen. Later opens keep to the
    // file even when the keychain answers.
    void firstUseWithoutKeychainKeepsToTheFile()
    {
        QTemporaryDir dir;
        const auto keychain = std::make_shared<MemoryKeychain>();
        keychain->silentReads = 1;
        {
            std::unique_ptr<SecretStore> run(SecretStore::open(keychain, dir.path()));
            QCOMPARE(run->backend(), SecretStore::Backend::File);
            run->setValue(ACCESS, QStringLiteral("t1"));
        }
        std::unique_ptr<SecretStore> run(SecretStore::open(keychain, dir.path()));
        QCOMPARE(run->backend(), SecretStore::Backend::File);
        QCOMPARE(run->value(ACCESS), QStringLiteral("t1"));
        QCOMPARE(keychain->writes, 0);
    }
};

QTEST_GUILESS_MAIN(SecretStoreTests)
#include "tst_secret_store.moc"
