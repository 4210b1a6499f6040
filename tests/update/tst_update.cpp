/*
 * Drives the update path end to end against the test server's release folder. publish writes a
 * signed package and a latest.json feed, optionally tampered or reshaped. UpdateCheck fetches,
 * verifies and installs it. UpdateInstaller's launch checks then either keep the new program or
 * roll back to the old one. A libsodium key pair made per run signs in minisign's formats, and
 * init resets the program folder before every case, so each case starts from the old program
 * alone.
 */
#include "../common/ServerFixture.h"

#include "config/LocalStorage.h"
#include "session/MinisignVerifier.h"
#include "session/UpdateCheck.h"
#include "session/UpdateFeed.h"
#include "session/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

using namespace vantu;
using session::UpdateCheck;
using session::UpdateInstaller;

namespace {

// The version the checks run as. A feed offering this version, an older one or one of its
// pre-releases ends as NoUpdate.
const QString RUNNING = QStringLiteral("0.5.1");
// The platform name the check looks up in the feed's "platforms" object. The KindSuffix rows show
// that an entry named with a suffix after it is accepted too.
const QString PLATFORM = QStringLiteral("linux-x86_64");
// The installed program and the package differ only in their last word. A successful install is
// therefore seen by comparing file contents with these two constants.
const QByteArray OLD_PROGRAM = QByteArrayLiteral("#!/bin/sh\necho old\n");
const QByteArray NEW_PROGRAM = QByteArrayLiteral("#!/bin/sh\necho new\n");

// A signing key made for this run, written out in the minisign file formats.
struct TestKey
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    // Eight random bytes carried after the two-letter algorithm tag in both the key line and the
    // signature line. A signature naming other bytes is refused as "not with the configured key".
    QByteArray keyId;

    TestKey()
    {
        // A fresh Ed25519 key pair is made for each run, so only signatures made in this run
        // verify against the configured key.
        crypto_sign_keypair(publicKey, secretKey);
        keyId.resize(8);
        randombytes_buf(keyId.data(), 8);
    }

    // The configured setting: the base64 text of the public key file.
    QByteArray setting() const
    {
        // The key line is "Ed", the 8-byte key id and the 32-byte public key. It is base64-encoded
        // under an untrusted comment line, and that whole file text is base64-encoded once more.
        const QByteArray line = QByteArray("Ed") + keyId + bytes(publicKey, sizeof publicKey);
        return (QByteArray("untrusted comment: test key\n") + line.toBase64() + '\n').toBase64();
    }

    // The base64 text of a signature file for `data`.
    QByteArray sign(const QByteArray &data, bool prehashed, const QByteArray &signedKeyId,
                    const QByteArray &trustedComment, const QByteArray &shownComment) const
    {
        QByteArray message = data;
        // With prehashed set, the signed message is the 64-byte BLAKE2b hash of the data, made
        // unkeyed with crypto_generichash's largest output. The signature line is then tagged "ED"
        // instead of "Ed".
        if (prehashed) {
            message.resize(crypto_generichash_BYTES_MAX);
            crypto_generichash(reinterpret_cast<unsigned char *>(message.data()), crypto_generichash_BYTES_MAX,
                               reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()), nullptr,
                               0);
        }
        const QByteArray signature = detached(message);
        // The global signature covers the package signature followed by the trusted comment.
        // Editing the comment afterwards therefore breaks only this signature, while the package
        // signature still verifies.
        const QByteArray global = detached(signature + trustedComment);
        // signedKeyId may differ from the real key id; this is how the KeyId tamper is built.
        const QByteArray line = QByteArray(prehashed ? "ED" : "Ed") + signedKeyId + signature;
        // The signature file has four lines: the untrusted comment, the signature line, the
        // trusted comment as shown, and the global signature. shownComment may differ from the
        // comment the global signature covers. Like the key file, the whole text is base64-encoded
        // again.
        return (QByteArray("untrusted comment: signature from test key\n") + line.toBase64() +
                "\ntrusted comment: " + shownComment + '\n' + global.toBase64() + '\n')
            .toBase64();
    }

    QByteArray detached(const QByteArray &message) const
    {
        // An Ed25519 detached signature is 64 bytes. It is made with the secret key over the
        // message as given, hashed or not.
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(message.constData()),
                             size_t(message.size()), secretKey);
        return bytes(signature, sizeof signature);
    }

    static QByteArray bytes(const unsigned char *data, size_t size)
    {
        return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    }
};

// Returns empty bytes when the file cannot be opened. A missing file therefore compares unequal to
// either program text.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file was opened, truncated and the whole buffer was written.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Each Tamper value but None spoils one part of what publish writes. Shape decides where the feed
// lists the download: under the exact platform, only under a suffixed platform name beside another
// platform, on the feed itself, only under another platform, or as JSON cut short.
enum class Tamper { None, Package, TrustedComment, KeyId, OtherVersion, OtherFile, NoVersion };
enum class Shape { Platforms, KindSuffix, TopLevel, OtherPlatformOnly, Malformed };

} // namespace

// Declared as metatypes so they can serve as test data columns and QFETCH values.
Q_DECLARE_METATYPE(Tamper)
Q_DECLARE_METATYPE(Shape)
Q_DECLARE_METATYPE(vantu::session::UpdateInstaller::Launch)

class UpdateTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void versionOrder_data();
    void versionOrder();
    void installsVerifiedUpdate_data();
    void installsVerifiedUpdate();
    void refusesUpdate_data();
    void refusesUpdate();
    void offWithoutHostOrKey();
    void httpsOnlyUnlessTheBuildAllowsHttp();
    void rolledBackVersionIsNotInstalledAgain();
    void secondLaunchDuringTheFirstStart_data();
    void secondLaunchDuringTheFirstStart();

private:
    // Publishes a feed for `version` and its package in the server's release folder.
    void publish(const QString &version, Shape shape, Tamper tamper, bool prehashed);
    session::UpdateSettings settings() const;
    void expectProgramUntouched();

    testing::ServerFixture m_server;
    QTemporaryDir m_releases;
    QTemporaryDir m_programDir;
    TestKey m_key;
    QString m_program;
};

void UpdateTest::initTestCase()
{
    // sodium_init returns -1 on failure and 0 or 1 otherwise.
    QVERIFY(sodium_init() >= 0);
    qRegisterMetaType<UpdateCheck::Outcome>(); // the spies read the finished signal's outcome
    QVERIFY(m_releases.isValid() && m_programDir.isValid());
    // The server serves the temporary release folder. publish writes the feed and packages there,
    // and the feed's urls name them under the server's /chat/ path.
    QVERIFY(m_server.start({QStringLiteral("--update-dir"), m_releases.path()}));
    m_program = m_programDir.filePath(QStringLiteral("vantu-chat"));
}

void UpdateTest::init()
{
    // A fresh program folder for each case: only the old program, nothing beside it.
    for (const QString &name : QDir(m_programDir.path()).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(m_programDir.filePath(name));
    QVERIFY(writeAll(m_program, OLD_PROGRAM));
    // Owner-only read, write and execute. installsVerifiedUpdate later checks that the replaced
    // program is still executable.
    QVERIFY(QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

session::UpdateSettings UpdateTest::settings() const
{
    // Points the check at the test server with this run's key. The check acts as version RUNNING
    // on PLATFORM, replacing m_program.
    session::UpdateSettings s;
    s.host = m_server.origin();
    s.publicKey = m_key.setting();
    s.currentVersion = RUNNING;
    s.platform = PLATFORM;
    s.programPath = m_program;
    s.requireHttps = false; // the test server listens on loopback without TLS
    return s;
}

void UpdateTest::publish(const QString &version, Shape shape, Tamper tamper, bool prehashed)
{
    const QString packageName = QStringLiteral("vantu-chat-") + version;
    QByteArray signedKeyId = m_key.keyId;
    // Flipping the lowest bit of the first key-id byte makes the signature name a key other than
    // the configured one.
    if (tamper == Tamper::KeyId)
        signedKeyId[0] = char(signedKeyId[0] ^ 0x01);
    // What the signature says it was made for; the feed below always offers `version`.
    const QByteArray signedVersion = tamper == Tamper::OtherVersion ? "0.4.0" : version.toUtf8();
    const QByteArray signedFile = tamper == Tamper::OtherFile ? "vantu-chat-0.4.0" : packageName.toUtf8();
    // The trusted comment is tab-separated fields: timestamp, file, "hashed" and, unless the
    // tamper is NoVersion, version. The check compares file and version with what the feed offers.
    // For example, publish("0.6.0") with OtherVersion signs "version:0.4.0" while the feed offers
    // 0.6.0, and the check reports "not made for version 0.6.0".
    QByteArray comment = "timestamp:1765000000\tfile:" + signedFile + "\thashed";
    if (tamper != Tamper::NoVersion)
        comment += "\tversion:" + signedVersion;
    // The TrustedComment tamper changes only the comment written into the file, so it no longer
    // matches the comment the global signature was made over.
    const QByteArray shown = tamper == Tamper::TrustedComment ? comment + " (edited)" : comment;
    // The signature always covers NEW_PROGRAM, not the bytes written below, so a changed package
    // fails verification.
    const QByteArray signature = m_key.sign(NEW_PROGRAM, prehashed, signedKeyId, comment, shown);
    QByteArray package = NEW_PROGRAM;
    // Flips one bit of byte 5 in the package copy only.
    if (tamper == Tamper::Package)
        package[5] = char(package[5] ^ 0x20);
    // The package file is named vantu-chat-<version>, the same name the entry's url gives under
    // /chat/.
    QVERIFY(writeAll(QDir(m_releases.path()).filePath(packageName), package));

    const QJsonObject entry{{QStringLiteral("url"), m_server.origin() + QStringLiteral("/chat/") + packageName},
                            {QStringLiteral("signature"), QString::fromLatin1(signature)}};
    QJsonObject feed{{QStringLiteral("version"), version},
                     {QStringLiteral("notes"), QStringLiteral("Fixes.")},
                     {QStringLiteral("pub_date"), QStringLiteral("2026-12-01T10:00:00Z")}};
    switch (shape) {
    case Shape::Platforms:
        feed.insert(QStringLiteral("platforms"), QJsonObject{{PLATFORM, entry}});
        break;
    case Shape::KindSuffix:
        feed.insert(QStringLiteral("platforms"), QJsonObject{{QStringLiteral("windows-x86_64"), entry},
                                                             {PLATFORM + QStringLiteral("-appimage"), entry}});
        break;
    case Shape::TopLevel:
        feed.insert(QStringLiteral("url"), entry.value(QStringLiteral("url")));
        feed.insert(QStringLiteral("signature"), entry.value(QStringLiteral("signature")));
        break;
    case Shape::OtherPlatformOnly:
        feed.insert(QStringLiteral("platforms"), QJsonObject{{QStringLiteral("windows-x86_64"), entry}});
        break;
    case Shape::Malformed:
        break;
    }
    // For Malformed, only the first 40 bytes of the JSON are kept, which cuts the text off before
    // its end. The check reports this as "not a JSON object".
    const QByteArray document =
        shape == Shape::Malformed ? QJsonDocument(feed).toJson().left(40) : QJsonDocument(feed).toJson();
    // latest.json is overwritten by every publish, so the most recent call is what the next check
    // fetches.
    QVERIFY(writeAll(QDir(m_releases.path()).filePath(QStringLiteral("latest.json")), document));
}

void UpdateTest::expectProgramUntouched()
{
    QCOMPARE(readAll(m_program), OLD_PROGRAM);
    UpdateInstaller installer(m_program);
    // Besides the old bytes staying in place, none of the installer's side files may exist: no
    // previous copy, no staged download and no launch state.
    QVERIFY(!QFile::exists(installer.previousPath()));
    QVERIFY(!QFile::exists(installer.stagingPath()));
    QVERIFY(!QFile::exists(installer.statePath()));
}

void UpdateTest::versionOrder_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("running");
    QTest::addColumn<bool>("newer");
    // Versions compare part by part as numbers. "0.10.0" is newer than "0.9.9" because 10 > 9,
    // though it sorts lower as text.
    QTest::newRow("equal") << "0.5.1"
                           << "0.5.1" << false;
    QTest::newRow("older") << "0.5.0"
                           << "0.5.1" << false;
    QTest::newRow("newer patch") << "0.5.2"
                                 << "0.5.1" << true;
    QTest::newRow("numbers, not text") << "0.10.0"
                                       << "0.9.9" << true;
    // A pre-release ranks below its release, in both directions of the comparison.
    QTest::newRow("pre-release older than release") << "0.5.1-rc.1"
                                                    << "0.5.1" << false;
    QTest::newRow("release newer than its pre-release") << "0.5.1"
                                                        << "0.5.1-rc.1" << true;
    // Numeric pre-release parts compare as numbers (11 > 2). With otherwise equal parts, the
    // longer list is newer, and an alphanumeric part ranks above a numeric one.
    QTest::newRow("numeric pre-release by number") << "1.0.0-beta.11"
                                                   << "1.0.0-beta.2" << true;
    QTest::newRow("longer pre-release newer") << "1.0.0-alpha.1"
                                              << "1.0.0-alpha" << true;
    QTest::newRow("alphanumeric after numeric") << "1.0.0-alpha.beta"
                                                << "1.0.0-alpha.1" << true;
    // Build data after "+" is ignored, so 0.5.1+build.7 is not newer than 0.5.1. A leading "v" is
    // accepted.
    QTest::newRow("build data ignored") << "0.5.1+build.7"
                                        << "0.5.1" << false;
    QTest::newRow("leading v") << "v0.6.0"
                               << "0.5.1" << true;
    // Text that is not three numeric parts, has a leading zero in any numeric part, or has a
    // twenty-digit part counts as not newer rather than as an error.
    QTest::newRow("not a version") << "latest"
                                   << "0.5.1" << false;
    QTest::newRow("two parts") << "1.0"
                               << "0.5.1" << false;
    QTest::newRow("leading zero") << "01.0.0"
                                  << "0.5.1" << false;
    QTest::newRow("leading zero in pre-release") << "1.0.0-01"
                                                 << "0.5.1" << false;
    QTest::newRow("too large") << "99999999999999999999.0.0"
                               << "0.5.1" << false;
}

void UpdateTest::versionOrder()
{
    QFETCH(QString, offered);
    QFETCH(QString, running);
    QFETCH(bool, newer);
    QCOMPARE(session::isNewerVersion(offered, running), newer);
}

void UpdateTest::installsVerifiedUpdate_data()
{
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<bool>("prehashed");
    QTest::addColumn<bool>("confirms");
    // Each row installs 0.6.0. Only the prehashed platform-keyed row confirms its first start. The
    // top-level row also signs the package without prehashing.
    QTest::newRow("prehashed, confirmed") << Shape::Platforms << true << true;
    QTest::newRow("legacy, top-level entry, never confirmed") << Shape::TopLevel << false << false;
    QTest::newRow("installer-kind key, never confirmed") << Shape::KindSuffix << true << false;
}

void UpdateTest::installsVerifiedUpdate()
{
    QFETCH(Shape, shape);
    QFETCH(bool, prehashed);
    QFETCH(bool, confirms);
    publish(QStringLiteral("0.6.0"), shape, Tamper::None, prehashed);

    UpdateCheck check(settings());
    QSignalSpy downloading(&check, &UpdateCheck::downloading);
    QSignalSpy ready(&check, &UpdateCheck::ready);
    QSignalSpy finished(&check, &UpdateCheck::finished);
    // A second call during the same check starts nothing: finished, downloading and ready each
    // fire once.
    check.checkForUpdateAtStart();
    check.checkForUpdateAtStart(); // once per start
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].value<UpdateCheck::Outcome>(), UpdateCheck::Outcome::Installed);
    QCOMPARE(downloading.size(), 1);
    QCOMPARE(downloading[0][0].toString(), QStringLiteral("Downloading update 0.6.0\u2026"));
    QCOMPARE(ready.size(), 1);
    // ready carries three strings: a title naming the version, a body, and a button label.
    QCOMPARE(ready[0], (QVariantList{QStringLiteral("Update 0.6.0 is ready"),
                                     QStringLiteral("Restart to finish updating."), QStringLiteral("Restart now")}));

    // After installing, the program holds the new bytes, previousPath holds the old ones and the
    // staged download is gone.
    UpdateInstaller installer(m_program);
    QCOMPARE(readAll(m_program), NEW_PROGRAM);
    QCOMPARE(readAll(installer.previousPath()), OLD_PROGRAM);
    QVERIFY(!QFile::exists(installer.stagingPath()));
    QVERIFY(QFileInfo(m_program).isExecutable());

    // The new program's first start, then the next launch.
    QCOMPARE(installer.checkAtLaunch(), UpdateInstaller::Launch::FirstStart);
    QCOMPARE(readAll(m_program), NEW_PROGRAM);
    // Confirming makes the next launch Ordinary with the update kept. Without it, the second
    // launch logs a warning, restores the old program and reports RolledBack, and the launch after
    // that is Ordinary.
    if (confirms) {
        installer.confirmHealthyStart();
        QCOMPARE(installer.checkAtLaunch(), UpdateInstaller::Launch::Ordinary);
        QCOMPARE(readAll(m_program), NEW_PROGRAM);
    } else {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Update 0.6.0 did not start")));
        QCOMPARE(installer.checkAtLaunch(), UpdateInstaller::Launch::RolledBack);
        QCOMPARE(readAll(m_program), OLD_PROGRAM);
        QCOMPARE(installer.checkAtLaunch(), UpdateInstaller::Launch::Ordinary);
    }
    // In both branches the launch state file is gone once a launch has ended as Ordinary.
    QVERIFY(!QFile::exists(installer.statePath()));
}

void UpdateTest::refusesUpdate_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<Tamper>("tamper");
    QTest::addColumn<QString>("error"); // empty: no update, nothing logged
    QTest::addColumn<bool>("downloads");
    // Damage to the package bytes, the trusted comment or the key id shows only when verifying,
    // after downloading has been announced.
    QTest::newRow("tampered package") << "0.6.0" << Shape::Platforms << Tamper::Package
                                      << "the package signature does not verify" << true;
    QTest::newRow("tampered trusted comment")
        << "0.6.0" << Shape::Platforms << Tamper::TrustedComment << "trusted comment does not verify" << true;
    QTest::newRow("wrong key id") << "0.6.0" << Shape::Platforms << Tamper::KeyId << "not with the configured key"
                                  << true;
    // A signed older release offered under a newer version, or as another file, is never fetched.
    QTest::newRow("signed for another version")
        << "0.6.0" << Shape::Platforms << Tamper::OtherVersion << "not made for version 0.6.0" << false;
    QTest::newRow("signed for another file")
        << "0.6.0" << Shape::Platforms << Tamper::OtherFile << "not made for the file vantu-chat-0.6.0" << false;
    QTest::newRow("signature naming no version")
        << "0.6.0" << Shape::Platforms << Tamper::NoVersion << "not made for version 0.6.0" << false;
    // Versions not newer than RUNNING end as NoUpdate with no warning, even though their feed and
    // signature are valid.
    QTest::newRow("equal version") << RUNNING << Shape::Platforms << Tamper::None << QString() << false;
    QTest::newRow("older version") << "0.4.9" << Shape::Platforms << Tamper::None << QString() << false;
    QTest::newRow("pre-release of the running version")
        << "0.5.1-rc.2" << Shape::Platforms << Tamper::None << QString() << false;
    QTest::newRow("missing platform") << "0.6.0" << Shape::OtherPlatformOnly << Tamper::None
                                      << "no entry for linux-x86_64" << false;
    QTest::newRow("malformed feed") << "0.6.0" << Shape::Malformed << Tamper::None << "not a JSON object" << false;
}

void UpdateTest::refusesUpdate()
{
    QFETCH(QString, version);
    QFETCH(Shape, shape);
    QFETCH(Tamper, tamper);
    QFETCH(QString, error);
    QFETCH(bool, downloads);
    // Every row here signs prehashed, so only the tamper or shape differs from a valid update.
    publish(version, shape, tamper, true);

    UpdateCheck check(settings());
    QSignalSpy downloading(&check, &UpdateCheck::downloading);
    QSignalSpy ready(&check, &UpdateCheck::ready);
    QSignalSpy finished(&check, &UpdateCheck::finished);
    // Rows without an error fail on any "Update check failed" warning. The other rows expect one
    // warning with that prefix followed somewhere by the row's error text, and fail if it is not
    // logged.
    if (error.isEmpty())
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Update check failed")));
    else
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Update check failed: .*") +
                                                              QRegularExpression::escape(error)));
    check.checkForUpdateAtStart();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].value<UpdateCheck::Outcome>(),
             error.isEmpty() ? UpdateCheck::Outcome::NoUpdate : UpdateCheck::Outcome::Failed);
    QCOMPARE(downloading.size(), downloads ? 1 : 0);
    QCOMPARE(ready.size(), 0);
    // A refused update must leave the old program and no side files, including after a tampered
    // package was downloaded.
    expectProgramUntouched();
}

void UpdateTest::offWithoutHostOrKey()
{
    // Clearing either the host or the public key turns updates off. finished arrives with Off
    // during the call itself, so the count is compared without waiting.
    for (const bool withHost : {false, true}) {
        session::UpdateSettings s = settings();
        if (withHost)
            s.publicKey.clear();
        else
            s.host.clear();
        UpdateCheck check(s);
        QSignalSpy finished(&check, &UpdateCheck::finished);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Updates are off")));
        check.checkForUpdateAtStart();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].value<UpdateCheck::Outcome>(), UpdateCheck::Outcome::Off);
    }
    expectProgramUntouched();
}

void UpdateTest::httpsOnlyUnlessTheBuildAllowsHttp()
{
    publish(QStringLiteral("0.6.0"), Shape::Platforms, Tamper::None, true);
    session::UpdateSettings s = settings();
    // With https required, the loopback http origin is refused before anything is downloaded. The
    // check fails with a warning naming "not an https".
    s.requireHttps = true;
    UpdateCheck check(s);
    QSignalSpy downloading(&check, &UpdateCheck::downloading);
    QSignalSpy finished(&check, &UpdateCheck::finished);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Update check failed: .*not an https")));
    check.checkForUpdateAtStart();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].value<UpdateCheck::Outcome>(), UpdateCheck::Outcome::Failed);
    QCOMPARE(downloading.size(), 0);
    expectProgramUntouched();
}

// An update that never showed its window is rolled back and remembered; the feed offering the
// same version again is skipped, and a later version is installed.
void UpdateTest::rolledBackVersionIsNotInstalledAgain()
{
    QTemporaryDir dataFolder;
    config::LocalStorage storage(dataFolder.filePath(QStringLiteral("local-storage.json")));
    // Each check gets fresh settings whose failedVersion is read from the same storage. It waits
    // up to ten seconds and counts a timeout as Failed.
    const auto checkOnce = [&] {
        session::UpdateSettings s = settings();
        s.failedVersion = session::UpdateSettings::fromBuild(storage).failedVersion;
        UpdateCheck check(s);
        QSignalSpy finished(&check, &UpdateCheck::finished);
        check.checkForUpdateAtStart();
        return finished.wait(10000) ? finished[0][0].value<UpdateCheck::Outcome>() : UpdateCheck::Outcome::Failed;
    };
    publish(QStringLiteral("0.6.0"), Shape::Platforms, Tamper::None, true);
    QCOMPARE(checkOnce(), UpdateCheck::Outcome::Installed);

    UpdateInstaller installer(m_program);
    // FirstStart followed by a second launch without confirmHealthyStart plays a start that never
    // showed its window, so 0.6.0 is rolled back.
    QCOMPARE(installer.checkAtLaunch(), UpdateInstaller::Launch::FirstStart);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Update 0.6.0 did not start")));
    QCOMPARE(installer.checkAtLaunch(), UpdateInstaller::Launch::RolledBack);
    QCOMPARE(installer.rolledBackVersion(), QStringLiteral("0.6.0"));
    // Storing the rolled-back version is what lets the next check skip 0.6.0; that check logs it
    // as skipped and ends as NoUpdate.
    session::rememberFailedUpdate(storage, installer.rolledBackVersion());
    QCOMPARE(readAll(m_program), OLD_PROGRAM);

    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Update 0.6.0 is skipped")));
    QCOMPARE(checkOnce(), UpdateCheck::Outcome::NoUpdate);
    QCOMPARE(readAll(m_program), OLD_PROGRAM);

    // A later version is not skipped: 0.6.1 installs even though 0.6.0 is remembered as failed.
    publish(QStringLiteral("0.6.1"), Shape::Platforms, Tamper::None, true);
    QCOMPARE(checkOnce(), UpdateCheck::Outcome::Installed);
    QCOMPARE(readAll(m_program), NEW_PROGRAM);
}

// The first start of an installed update records its process. A second launch while that
// process still runs (its window not shown yet) leaves the update in place; once it has ended
// without confirming, or when its id now names another process, the next launch rolls back.
void UpdateTest::secondLaunchDuringTheFirstStart_data()
{
    QTest::addColumn<QString>("firstStart");
    QTest::addColumn<UpdateInstaller::Launch>("secondLaunch");
    QTest::newRow("still starting") << "running" << UpdateInstaller::Launch::StartingElsewhere;
    QTest::newRow("ended without showing its window") << "ended" << UpdateInstaller::Launch::RolledBack;
    QTest::newRow("its id now names another process") << "id reused" << UpdateInstaller::Launch::RolledBack;
}

void UpdateTest::secondLaunchDuringTheFirstStart()
{
    QFETCH(QString, firstStart);
    QFETCH(UpdateInstaller::Launch, secondLaunch);
    QString error;
    // Installing directly, without a feed, leaves only the launch checks under test.
    QVERIFY2(UpdateInstaller(m_program).install(NEW_PROGRAM, QStringLiteral("0.6.0"), &error), qPrintable(error));

    QProcess starting; // stands for the new program's first start
    // A ten-minute sleep keeps the process alive for the whole case. It is killed at the end of
    // every row.
    starting.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(starting.waitForStarted());
    // Passing the process id makes this launch record that process as the first start, and
    // processStartMark must give a non-empty mark for it.
    UpdateInstaller first(m_program, starting.processId());
    QCOMPARE(first.checkAtLaunch(), UpdateInstaller::Launch::FirstStart);
    QVERIFY(!UpdateInstaller::processStartMark(starting.processId()).isEmpty());
    if (firstStart == QLatin1String("ended")) {
        starting.kill();
        QVERIFY(starting.waitForFinished());
    } else if (firstStart == QLatin1String("id reused")) {
        // Writing another value into process_start makes the recorded process id look as if it now
        // belongs to a different process.
        QJsonObject state = QJsonDocument::fromJson(readAll(first.statePath())).object();
        state.insert(QStringLiteral("process_start"), QStringLiteral("1"));
        QVERIFY(writeAll(first.statePath(), QJsonDocument(state).toJson()));
    }

    // The second installer gets no process id, as a separate launch would.
    UpdateInstaller second(m_program);
    if (secondLaunch == UpdateInstaller::Launch::RolledBack)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Update 0.6.0 did not start")));
    QCOMPARE(second.checkAtLaunch(), secondLaunch);
    if (secondLaunch == UpdateInstaller::Launch::StartingElsewhere) {
        QCOMPARE(readAll(m_program), NEW_PROGRAM);
        // It shows its window after all: the update stays.
        first.confirmHealthyStart();
        QCOMPARE(second.checkAtLaunch(), UpdateInstaller::Launch::Ordinary);
        QCOMPARE(readAll(m_program), NEW_PROGRAM);
    } else {
        QCOMPARE(readAll(m_program), OLD_PROGRAM);
    }
    // Killed in every row; in the "ended" row it has already finished.
    starting.kill();
    starting.waitForFinished();
}

QTEST_GUILESS_MAIN(UpdateTest)
#include "tst_update.moc"
