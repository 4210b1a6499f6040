/*
 * Runs the one update sequence of a start: checkForUpdateAtStart fetches the feed, onFeed parses
 * it, compares versions and checks that the signature names this release, then fetches the
 * package, and onPackage verifies the signature in memory and hands the bytes to UpdateInstaller.
 * Each path ends either in the next request or in a finished signal with an Outcome, and every
 * failure goes through fail, which logs and reports Failed with its text. Both requests come from
 * get, which adds a timeout, a redirect rule and a size cap. The settings are fixed at
 * construction; m_started is the only state that changes.
 */
#include "session/UpdateCheck.h"

#include "config/BuildSettings.h"
#include "config/LocalStorage.h"
#include "config/StorageKeys.h"
#include "session/MinisignVerifier.h"
#include "session/UpdateInstaller.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkReply>

namespace vantu::session {

namespace {

Q_LOGGING_CATEGORY(lcUpdate, "vantu.session.update")

constexpr qint64 MAX_FEED_BYTES = 1024 * 1024;

// A status of 400 or more is reported by its code, e.g. a 404 gives "fetching the update feed
// answered HTTP 404"; with no HTTP response the status reads 0 and Qt's error text is used
// instead.
QString replyError(QNetworkReply *reply, const QString &what)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return QStringLiteral("%1 answered HTTP %2").arg(what).arg(status);
    return QStringLiteral("%1 failed: %2").arg(what, reply->errorString());
}

bool isHttps(const QUrl &url)
{
    return url.scheme() == QLatin1String("https");
}

} // namespace

// Host and key are trimmed, so a build value of only whitespace reads as empty and
// checkForUpdateAtStart reports Off; requireHttps stays true unless the build defines
// VANTU_UPDATE_ALLOW_HTTP.
UpdateSettings UpdateSettings::fromBuild(const config::LocalStorage &storage)
{
    UpdateSettings settings;
    settings.host = QString::fromUtf8(config::build::UPDATE_HOST).trimmed();
    settings.publicKey = QByteArray(config::build::UPDATE_PUBLIC_KEY).trimmed();
    settings.currentVersion = QString::fromLatin1(config::build::APP_VERSION);
    settings.programPath = QCoreApplication::applicationFilePath();
#if defined(VANTU_UPDATE_ALLOW_HTTP)
    settings.requireHttps = false;
#endif
    settings.failedVersion = storage.value(QString::fromLatin1(config::keys::UPDATE_FAILED_VERSION));
    return settings;
}

// An empty version is not written, so a remembered version is never replaced by nothing.
void rememberFailedUpdate(config::LocalStorage &storage, const QString &version)
{
    if (!version.isEmpty())
        storage.setItem(QString::fromLatin1(config::keys::UPDATE_FAILED_VERSION), version);
}

QUrl UpdateSettings::feedUrl() const
{
    QString origin = host;
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return QUrl(origin + QStringLiteral("/chat/latest.json"));
}

UpdateCheck::UpdateCheck(UpdateSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
}

QString UpdateCheck::downloadingText(const QString &version)
{
    return tr("Downloading update %1\u2026").arg(version);
}

QString UpdateCheck::readyText(const QString &version)
{
    return tr("Update %1 is ready").arg(version);
}

QString UpdateCheck::readyDescription()
{
    return tr("Restart to finish updating.");
}

QString UpdateCheck::restartActionText()
{
    return tr("Restart now");
}

// m_started is set before any check, so a second call does nothing even after an Off or Failed
// run; the https check comes before any request, so an http host causes no network traffic.
void UpdateCheck::checkForUpdateAtStart()
{
    if (m_started)
        return;
    m_started = true;
    if (m_settings.host.isEmpty() || m_settings.publicKey.isEmpty()) {
        qCInfo(lcUpdate) << "Updates are off: this build has no update host or public key";
        emit finished(Outcome::Off, {});
        return;
    }
    if (m_settings.requireHttps && !isHttps(m_settings.feedUrl()))
        return fail(QStringLiteral("the update host is not an https address"));
    QNetworkReply *reply = get(m_settings.feedUrl(), FEED_TIMEOUT_MS, MAX_FEED_BYTES);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFeed(reply); });
}

// setTransferTimeout counts time without progress, not the whole transfer. The size guard compares
// both the bytes received and the announced total, so an oversized Content-Length is cut off at
// the first progress signal before the body arrives; the property marks the reply so the handler
// can tell this abort from other errors.
QNetworkReply *UpdateCheck::get(const QUrl &url, int timeoutMs, qint64 maxBytes)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    // A redirect may lead elsewhere, never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network.get(request);
    // A host that sends more than any feed or package could hold is cut off, not buffered.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes) {
            reply->setProperty("vantuTooLarge", true);
            reply->abort();
        }
    });
    return reply;
}

// deleteLater comes first so every early return below still frees the reply. The size mark is
// checked before error() because the abort also leaves an error, which would otherwise be reported
// as a plain network failure. reply->url() is the address after redirects.
void UpdateCheck::onFeed(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->property("vantuTooLarge").toBool())
        return fail(QStringLiteral("the update feed is too large"));
    if (reply->error() != QNetworkReply::NoError)
        return fail(replyError(reply, QStringLiteral("fetching the update feed")));
    if (m_settings.requireHttps && !isHttps(reply->url()))
        return fail(QStringLiteral("the update feed did not come over https"));
    QString error;
    const auto release = parseUpdateFeed(reply->readAll(), m_settings.platform, &error);
    if (!release)
        return fail(error);
    // When either version does not parse, this reads as not newer and ends as NoUpdate, not
    // Failed.
    if (!isNewerVersion(release->version, m_settings.currentVersion)) {
        emit finished(Outcome::NoUpdate, {});
        return;
    }
    // Precedence is compared, so an offered "v1.5.0" or "1.5.0+b2" matches a remembered "1.5.0";
    // when nothing is remembered the parse fails and no version is skipped.
    if (isSameVersion(release->version, m_settings.failedVersion)) {
        qCInfo(lcUpdate).noquote() << "Update" << release->version
                                   << "is skipped: it was installed once and did not start";
        emit finished(Outcome::NoUpdate, {});
        return;
    }
    if (m_settings.requireHttps && !isHttps(release->url))
        return fail(QStringLiteral("the update package address is not an https address"));
    // Key and signature are parsed before the download, so a malformed one fails without fetching
    // up to MAX_PACKAGE_BYTES.
    const auto key = MinisignPublicKey::parse(m_settings.publicKey, &error);
    if (!key)
        return fail(error);
    const auto signature = MinisignSignature::parse(release->signature, &error);
    if (!signature)
        return fail(error);
    // The trusted comment must name this release; a signature made for another is refused before
    // anything is fetched. That the comment is the signer's is checked with the package.
    if (!trustedCommentNamesRelease(signature->trustedComment, *release, &error))
        return fail(error);
    emit downloading(downloadingText(release->version));
    QNetworkReply *package = get(release->url, PACKAGE_TIMEOUT_MS, MAX_PACKAGE_BYTES);
    // Version, key and signature are captured by value because release, key and signature are
    // locals of this call, gone before the package finishes.
    connect(package, &QNetworkReply::finished, this,
            [this, package, version = release->version, key = *key, signature = *signature] {
                onPackage(package, version, key, signature);
            });
}

// Runs the same size, error and https checks as onFeed, in the same order and for the same
// reasons, before anything is verified.
void UpdateCheck::onPackage(QNetworkReply *reply, const QString &version, const MinisignPublicKey &key,
                            const MinisignSignature &signature)
{
    reply->deleteLater();
    if (reply->property("vantuTooLarge").toBool())
        return fail(QStringLiteral("the update package is too large"));
    if (reply->error() != QNetworkReply::NoError)
        return fail(replyError(reply, QStringLiteral("downloading the update package")));
    if (m_settings.requireHttps && !isHttps(reply->url()))
        return fail(QStringLiteral("the update package did not come over https"));
    const QByteArray package = reply->readAll();

    // Verified in memory: nothing reaches the program's folder before the signature holds.
    QString error;
    if (!verifyMinisign(key, signature, package, &error))
        return fail(error);

    // The installer keeps the current program beside the new one and records the version, so the
    // next launch can roll back a start that never gets confirmed.
    UpdateInstaller installer(m_settings.programPath);
    if (!installer.install(package, version, &error))
        return fail(error);
    qCInfo(lcUpdate).noquote() << "Update" << version << "installed; it takes effect at the next start";
    // ready is emitted before finished, so the toast text is out before the outcome is reported.
    emit ready(readyText(version), readyDescription(), restartActionText());
    emit finished(Outcome::Installed, {});
}

void UpdateCheck::fail(const QString &error)
{
    qCWarning(lcUpdate).noquote() << "Update check failed:" << error;
    emit finished(Outcome::Failed, error);
}

} // namespace vantu::session
