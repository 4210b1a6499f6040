#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace vantu::config {
class DesktopServices;
class LocalStorage;
} // namespace vantu::config

namespace vantu::session {

class TokenStore;

Q_DECLARE_LOGGING_CATEGORY(lcDesktopAuth)

inline constexpr auto DESKTOP_CLIENT_NAME = "Vantu Chat Desktop";
inline constexpr auto DESKTOP_SCOPES = "vantu.read vantu.write";
inline constexpr auto DESKTOP_REDIRECT_PATH = "/callback";
inline constexpr int DESKTOP_BROWSER_WAIT_MS = 300000;
inline constexpr int DESKTOP_VERIFIER_BYTES = 48;
inline constexpr int DESKTOP_STATE_BYTES = 24;

// What a finished attempt yields: the stored tokens, or the message to show the user.
struct DesktopSignInResult
{
    bool ok = false;
    QString accessToken;
    QString refreshToken;
    QString error;
};

// Signing in through the system browser: an authorisation-code flow for native apps with PKCE
// (S256), a state check and a loopback redirect to a one-shot listener. The client registers itself
// once and keeps its client id in local storage. On success the tokens are stored in the session's
// token store before `done` runs.
class DesktopSignIn : public QObject
{
    Q_OBJECT
public:
    // `oauthBase` is the server's API root (apiBaseUrl() + "/api/v1" when empty).
    DesktopSignIn(config::DesktopServices &desktop, QNetworkAccessManager &network, TokenStore &tokens,
                  config::LocalStorage &storage, QString oauthBase = {}, QObject *parent = nullptr);
    // An attempt still running is abandoned: its listener is closed and `done` is never called.
    ~DesktopSignIn() override;

    // How long to wait for the browser to come back; shortened only by tests.
    void setBrowserWaitMs(int ms) { m_browserWaitMs = ms; }

    using Done = std::function<void(const DesktopSignInResult &)>;
    // Starts an attempt; returns false (and leaves `done` uncalled) while one is running.
    bool start(Done done);
    bool isRunning() const { return m_attempt != nullptr; }

    // The pieces of the flow, exposed for tests.
    static QString base64Url(const QByteArray &bytes);
    static QString makeVerifier();
    static QString challengeFor(const QString &verifier);
    static QString makeState();
    static QString redirectUriFor(int port);
    static QUrl authorizationUrl(const QString &oauthBase, const QString &clientId, const QString &redirectUri,
                                 const QString &state, const QString &challenge);
    static QByteArray tokenRequestBody(const QString &code, const QString &verifier, const QString &redirectUri,
                                       const QString &clientId);
    // The message for a listener that would not start, by the reason it gave.
    static QString listenerFailureText(const QString &reason);

private:
    struct Attempt;

    void loadOrRegisterClient();
    void registerClient();
    void startListening(const QString &clientId);
    void receiveCallback(const QString &url);
    void exchangeCode(const QString &code);
    void finishTokens(QNetworkReply *reply);
    void fail(const QString &message);
    void succeed(const QString &access, const QString &refresh);
    // Stops the timer, drops the URL subscription and closes the listener; safe to repeat.
    void stopWaiting();
    void cleanUp();
    QNetworkReply *post(const QString &path, const QByteArray &contentType, const QByteArray &body);

    config::DesktopServices &m_desktop;
    QNetworkAccessManager &m_network;
    TokenStore &m_tokens;
    config::LocalStorage &m_storage;
    QString m_oauthBase;
    int m_browserWaitMs = DESKTOP_BROWSER_WAIT_MS;
    std::unique_ptr<Attempt> m_attempt;
};

} // namespace vantu::session
