#pragma once

#include <QNetworkCookieJar>

namespace vantu::config {
class SecretStore;
}

namespace vantu::session {

// The server's cookies (its refresh cookie above all) kept across runs in the secret store.
// Session cookies and expired ones are not kept, as a browser would not keep them either. Other
// running copies share the stored jar: it is read again before each request and before each
// change, so a cookie another copy received (a rotated refresh cookie) is used and kept.
class PersistentCookieJar : public QNetworkCookieJar
{
public:
    explicit PersistentCookieJar(config::SecretStore &secrets, QObject *parent = nullptr);

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;

private:
    // The stored cookies, with this run's session cookies kept beside them.
    void reload();
    void save();

    config::SecretStore &m_secrets;
};

} // namespace vantu::session
