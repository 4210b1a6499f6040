#include "session/PersistentCookieJar.h"

#include "config/SecretStore.h"
#include "config/StorageKeys.h"

#include <QDateTime>
#include <QNetworkCookie>

namespace vantu::session {

PersistentCookieJar::PersistentCookieJar(config::SecretStore &secrets, QObject *parent)
    : QNetworkCookieJar(parent)
    , m_secrets(secrets)
{
    const QByteArray stored = m_secrets.value(QString::fromLatin1(config::keys::COOKIE_JAR)).toUtf8();
    QList<QNetworkCookie> cookies;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QByteArray &line : stored.split('\n')) {
        for (const QNetworkCookie &cookie : QNetworkCookie::parseCookies(line)) {
            if (!cookie.isSessionCookie() && cookie.expirationDate() > now && !cookie.domain().isEmpty())
                cookies.append(cookie);
        }
    }
    setAllCookies(cookies);
}

bool PersistentCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url)
{
    const bool changed = QNetworkCookieJar::setCookiesFromUrl(cookies, url);
    if (changed)
        save();
    return changed;
}

bool PersistentCookieJar::deleteCookie(const QNetworkCookie &cookie)
{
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
        if (!cookie.isSessionCookie() && cookie.expirationDate() > now)
            lines.append(cookie.toRawForm(QNetworkCookie::Full));
    }
    m_secrets.setValue(QString::fromLatin1(config::keys::COOKIE_JAR), QString::fromUtf8(lines.join('\n')));
}

} // namespace vantu::session
