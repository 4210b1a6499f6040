#pragma once

#include <QNetworkCookieJar>

namespace vantu::config {
class SecretStore;
}

namespace vantu::session {

// The server's cookies (its refresh cookie above all) kept across runs in the secret store.
// Session cookies and expired ones are not kept, as a browser would not keep them either.
class PersistentCookieJar : public QNetworkCookieJar
{
public:
    explicit PersistentCookieJar(config::SecretStore &secrets, QObject *parent = nullptr);

    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;

private:
    void save();

    config::SecretStore &m_secrets;
};

} // namespace vantu::session
