/*
 * Backs the network cookie jar with the secret store, one raw cookie per line under the COOKIE_JAR
 * key. Every read and every change first reloads the stored cookies and keeps this run's session
 * cookies from memory. A change that altered the jar is written back at once, so the stored copy
 * follows each new cookie.
 */
#include "session/PersistentCookieJar.h"

#include "config/SecretStore.h"
#include "config/StorageKeys.h"

#include <QDateTime>
#include <QNetworkCookie>

namespace vantu::session {

namespace {
bool keptAcrossRuns(const QNetworkCookie &cookie, const QDateTime &now)
{
    // A cookie with no domain is left out too, along with session cookies and expired ones.
    return !cookie.isSessionCookie() && cookie.expirationDate() > now && !cookie.domain().isEmpty();
}
} // namespace

PersistentCookieJar::PersistentCookieJar(config::SecretStore &secrets, QObject *parent)
    : QNetworkCookieJar(parent)
    , m_secrets(secrets)
{
    reload();
}

void PersistentCookieJar::reload()
{
    const QByteArray stored = m_secrets.value(QString::fromLatin1(config::keys::COOKIE_JAR)).toUtf8();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> cookies;
    for (const QByteArray &line : stored.split('\n')) {
        for (const QNetworkCookie &cookie : QNetworkCookie::parseCookies(line)) {
            if (keptAcrossRuns(cookie, now))
                cookies.append(cookie);
        }
    }
    // Session cookies are never saved, so the in-memory jar is their only copy, and they must be
    // carried over into the replacement list below.
    for (const QNetworkCookie &cookie : allCookies()) {
        if (cookie.isSessionCookie())
            cookies.append(cookie);
    }
    setAllCookies(cookies);
}

QList<QNetworkCookie> PersistentCookieJar::cookiesForUrl(const QUrl &url) const
{
    // Reading the store again changes only the cached copy, not what the jar means.
    const_cast<PersistentCookieJar *>(this)->reload();
    return QNetworkCookieJar::cookiesForUrl(url);
}

bool PersistentCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url)
{
    reload();
    const bool changed = QNetworkCookieJar::setCookiesFromUrl(cookies, url);
    // Only a real change is written, so a repeated identical Set-Cookie header costs no store
    // write.
    if (changed)
        save();
    return changed;
}

bool PersistentCookieJar::deleteCookie(const QNetworkCookie &cookie)
{
    reload();
    const bool changed = QNetworkCookieJar::deleteCookie(cookie);
    if (changed)
        save();
    return changed;
}

void PersistentCookieJar::save()
{
    QByteArrayList lines;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QNetworkCookie &cookie : allCookies()) {
        if (keptAcrossRuns(cookie, now))
            lines.append(cookie.toRawForm(QNetworkCookie::Full));
    }
    m_secrets.setValue(QString::fromLatin1(config::keys::COOKIE_JAR), QString::fromUtf8(lines.join('\n')));
}

} // namespace vantu::session
