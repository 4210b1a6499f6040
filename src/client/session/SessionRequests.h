#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace vantu::session {

class TokenStore;

// The two requests made outside the REST layer, with cookies and without a bearer header:
// restoring a session from the server's refresh cookie, and signing out.
class SessionRequests : public QObject
{
    Q_OBJECT
public:
    // `apiBaseUrl` is the server's address without "/api/v1".
    SessionRequests(QNetworkAccessManager &network, TokenStore &tokens, QString apiBaseUrl, QObject *parent = nullptr);

    // True when the server answered with a non-empty access token (then stored).
    void cookieRefresh(std::function<void(bool)> done);
    // Always finishes; failures are ignored.
    void logout(std::function<void()> done);

private:
    QNetworkRequest authRequest(const char *path) const;

    QNetworkAccessManager &m_network;
    TokenStore &m_tokens;
    QString m_apiBaseUrl;
};

} // namespace vantu::session
