#pragma once

#include <QObject>

#include <functional>

class QNetworkAccessManager;

namespace vantu::session {

class TokenStore;

// The two requests made outside the REST layer, with cookies and without a bearer header:
// restoring a session from the server's refresh cookie, and signing out.
class SessionRequests : public QObject
{
    Q_OBJECT
public:
    SessionRequests(QNetworkAccessManager &network, TokenStore &tokens, QObject *parent = nullptr);

    // True when the server answered with a non-empty access token (then stored).
    void cookieRefresh(std::function<void(bool)> done);
    // Always finishes; failures are ignored.
    void logout(std::function<void()> done);

private:
    QNetworkAccessManager &m_network;
    TokenStore &m_tokens;
};

} // namespace vantu::session
