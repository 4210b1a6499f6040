/*
 * Runs one browser sign-in attempt at a time as a chain of asynchronous steps: reuse or register
 * an OAuth client, start a loopback listener, open the authorisation page, take the redirect,
 * check its state, and trade the code for tokens at the token endpoint. Everything an attempt owns
 * (verifier, state, port, timer, URL subscription, pending reply) sits in m_attempt, whose
 * presence means an attempt is running. Each step either moves on or calls fail(). Both fail() and
 * succeed() tear the attempt down through cleanUp() before calling `done`. The static helpers
 * build the PKCE values, URLs and bodies the steps send.
 */
#include "session/DesktopSignIn.h"

#include "config/Config.h"
#include "config/DesktopServices.h"
#include "config/LocalStorage.h"
#include "config/StorageKeys.h"
#include "session/TokenStore.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

#include <array>

namespace vantu::session {

Q_LOGGING_CATEGORY(lcDesktopAuth, "vantu.desktop-auth")

namespace {

// Progress lines name steps and ports only: never a token, code, verifier or state.
void progress(const QString &line)
{
    qCInfo(lcDesktopAuth).noquote() << QStringLiteral("[desktop-auth]") << line;
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // The bytes are filled as whole 32-bit words from the system generator: 48 bytes take 12
    // words, 24 bytes take 6.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / int(sizeof(quint32)));
    return bytes;
}

// The characters a URI component keeps unescaped besides letters, digits and "-._~".
const QByteArray COMPONENT_KEEPS = "!'()*";

QString encodeComponent(const QString &value)
{
    // QUrl::toPercentEncoding never escapes letters, digits and "-._~", so only the characters
    // listed here are added to that set.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, COMPONENT_KEEPS));
}

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space becomes "+".
QByteArray encodeFormValue(const QString &value)
{
    // Keeps '*' and the space unescaped and forces '~' to be escaped, then turns spaces into '+';
    // for example "a b~" becomes "a+b%7E".
    QByteArray encoded = QUrl::toPercentEncoding(value, "* ", "~");
    encoded.replace(' ', '+');
    return encoded;
}

struct HttpOutcome
{
    int status = 0; // 0: no HTTP answer at all
    QString transportError;
    QByteArray body;
    bool success() const { return status >= 200 && status < 300; }
};

HttpOutcome outcomeOf(QNetworkReply *reply)
{
    HttpOutcome outcome;
    // A missing status attribute reads as 0, meaning no HTTP reply arrived, and only then is the
    // transport error text kept; the body is read either way.
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (outcome.status == 0)
        outcome.transportError = reply->errorString();
    outcome.body = reply->readAll();
    return outcome;
}

QJsonObject objectOf(const QByteArray &body)
{
    // Unparsable JSON or a non-object body yields an empty object, so the field lookups that
    // follow come back empty and the caller fails.
    return QJsonDocument::fromJson(body).object();
}

QString stringField(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    // A field of any other JSON type counts as absent.
    return value.isString() ? value.toString() : QString();
}

} // namespace

struct DesktopSignIn::Attempt
{
    Done done;
    QString clientId;
    QString verifier;
    QString state;
    QString redirectUri;
    int port = 0;
    QTimer *timer = nullptr;
    QMetaObject::Connection subscription;
    QPointer<QNetworkReply> reply;
};

DesktopSignIn::DesktopSignIn(config::DesktopServices &desktop, QNetworkAccessManager &network, TokenStore &tokens,
                             config::LocalStorage &storage, QString oauthBase, QObject *parent)
    : QObject(parent)
    , m_desktop(desktop)
    , m_network(network)
    , m_tokens(tokens)
    , m_storage(storage)
    , m_oauthBase(oauthBase.isEmpty() ? config::apiBaseUrl() + QStringLiteral("/api/v1") : std::move(oauthBase))
{
}

DesktopSignIn::~DesktopSignIn()
{
    cleanUp();
}

QString DesktopSignIn::base64Url(const QByteArray &bytes)
{
    // Base64url without padding: the 48-byte verifier becomes 64 characters, the 24-byte state 32,
    // and the 32-byte SHA-256 challenge 43.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString DesktopSignIn::makeVerifier()
{
    return base64Url(randomBytes(DESKTOP_VERIFIER_BYTES));
}

QString DesktopSignIn::challengeFor(const QString &verifier)
{
    // The S256 challenge hashes the verifier's text as UTF-8, not its random bytes, so the token
    // request must send that same string.
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QString DesktopSignIn::makeState()
{
    return base64Url(randomBytes(DESKTOP_STATE_BYTES));
}

QString DesktopSignIn::redirectUriFor(int port)
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(DESKTOP_REDIRECT_PATH));
}

QUrl DesktopSignIn::authorizationUrl(const QString &oauthBase, const QString &clientId, const QString &redirectUri,
                                     const QString &state, const QString &challenge)
{
    const std::array<std::pair<const char *, QString>, 7> parameters{{
        {"response_type", QStringLiteral("code")},
        {"client_id", clientId},
        {"redirect_uri", redirectUri},
        {"scope", QLatin1String(DESKTOP_SCOPES)},
        {"state", state},
        {"code_challenge", challenge},
        {"code_challenge_method", QStringLiteral("S256")},
    }};
    QStringList pairs;
    for (const auto &[name, value] : parameters)
        pairs << QLatin1String(name) + QLatin1Char('=') + encodeComponent(value);
    const QString address = oauthBase + QStringLiteral("/oauth/authorize?") + pairs.join(QLatin1Char('&'));
    // Each value is already percent-encoded, so the address is taken as encoded, in strict mode,
    // rather than encoded again by QUrl.
    return QUrl::fromEncoded(address.toLatin1(), QUrl::StrictMode);
}

QByteArray DesktopSignIn::tokenRequestBody(const QString &code, const QString &verifier, const QString &redirectUri,
                                           const QString &clientId)
{
    const std::array<std::pair<const char *, QString>, 5> fields{{
        {"grant_type", QStringLiteral("authorization_code")},
        {"code", code},
        {"code_verifier", verifier},
        {"redirect_uri", redirectUri},
        {"client_id", clientId},
    }};
    QList<QByteArray> pairs;
    for (const auto &[name, value] : fields)
        pairs << QByteArray(name) + '=' + encodeFormValue(value);
    return pairs.join('&');
}

QString DesktopSignIn::listenerFailureText(const QString &reason)
{
    static const char *const unavailable[] = {"not found", "not allowed", "unknown", "plugin", "forbidden"};
    // A reason containing any of these markers, in any case, is reported as the listener being
    // missing from the build; anything else is a plain start failure. Both texts keep the raw
    // reason.
    for (const char *marker : unavailable) {
        if (reason.contains(QLatin1String(marker), Qt::CaseInsensitive))
            return DesktopSignIn::tr("Browser sign-in isn't available in this desktop build — rebuild/restart the app "
                                     "(in development: ./run demo) [%1]")
                .arg(reason);
    }
    return DesktopSignIn::tr("Couldn't start the sign-in listener: %1").arg(reason);
}

bool DesktopSignIn::start(Done done)
{
    // A second start while one runs is refused without touching the running attempt or keeping the
    // new callback.
    if (m_attempt)
        return false;
    // The attempt must exist before the first step, because post() records each reply in it.
    m_attempt = std::make_unique<Attempt>();
    m_attempt->done = std::move(done);
    loadOrRegisterClient();
    return true;
}

QNetworkReply *DesktopSignIn::post(const QString &path, const QByteArray &contentType, const QByteArray &body)
{
    QNetworkRequest request(QUrl(m_oauthBase + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply *reply = m_network.post(request, body);
    // Held in a QPointer, so cleanUp() can abort a reply still in flight and sees null once the
    // reply is deleted.
    m_attempt->reply = reply;
    return reply;
}

void DesktopSignIn::loadOrRegisterClient()
{
    progress(QStringLiteral("registering / loading client…"));
    const QString stored = m_storage.value(QLatin1String(config::keys::DESKTOP_OAUTH_CLIENT_ID));
    // A client id saved by an earlier registration skips the register call.
    if (!stored.isEmpty()) {
        startListening(stored);
        return;
    }
    registerClient();
}

void DesktopSignIn::registerClient()
{
    // The redirect URIs carry no port, since the listener's port is only known later.
    const QJsonObject metadata{
        {QStringLiteral("client_name"), QLatin1String(DESKTOP_CLIENT_NAME)},
        {QStringLiteral("redirect_uris"),
         QJsonArray{QStringLiteral("http://localhost%1").arg(QLatin1String(DESKTOP_REDIRECT_PATH)),
                    QStringLiteral("http://127.0.0.1%1").arg(QLatin1String(DESKTOP_REDIRECT_PATH))}},
        {QStringLiteral("grant_types"),
         QJsonArray{QStringLiteral("authorization_code"), QStringLiteral("refresh_token")}},
        {QStringLiteral("scope"), QLatin1String(DESKTOP_SCOPES)},
    };
    QNetworkReply *reply = post(QStringLiteral("/oauth/register"), "application/json",
                                QJsonDocument(metadata).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Queued before any check, so the reply is released on every path.
        reply->deleteLater();
        const HttpOutcome outcome = outcomeOf(reply);
        if (outcome.status == 0)
            return fail(outcome.transportError);
        if (!outcome.success())
            return fail(DesktopSignIn::tr("Couldn't register with the sign-in service."));
        const QString clientId = stringField(objectOf(outcome.body), "client_id");
        if (clientId.isEmpty())
            return fail(QStringLiteral("Sign-in service returned no client id."));
        // Saved before listening, so later attempts reuse it; finishTokens() removes it again when
        // the token endpoint refuses the client.
        m_storage.setItem(QLatin1String(config::keys::DESKTOP_OAUTH_CLIENT_ID), clientId);
        startListening(clientId);
    });
}

void DesktopSignIn::startListening(const QString &clientId)
{
    Attempt &attempt = *m_attempt;
    attempt.clientId = clientId;
    // A fresh verifier and state are made for every attempt, also when the client id was reused.
    attempt.verifier = makeVerifier();
    const QString challenge = challengeFor(attempt.verifier);
    attempt.state = makeState();

    progress(QStringLiteral("starting loopback listener…"));
    QString reason;
    const int port = m_desktop.startLoopbackListener(&reason);
    // Zero or negative means no listener; an empty reason is reported as "no port".
    if (port <= 0)
        return fail(listenerFailureText(reason.isEmpty() ? QStringLiteral("no port") : reason));
    attempt.port = port;
    progress(QStringLiteral("listener on port %1").arg(port));
    attempt.redirectUri = redirectUriFor(port);

    // Subscribe before the browser opens, so even an instant redirect is heard.
    attempt.subscription = connect(&m_desktop, &config::DesktopServices::loopbackUrlReceived, this,
                                   [this](int fromPort, const QString &url) {
                                       // The port must match and the timer must still be live;
                                       // once stopWaiting() has cleared the timer, any later
                                       // redirect is ignored.
                                       if (m_attempt && m_attempt->timer && fromPort == m_attempt->port)
                                           receiveCallback(url);
                                   });
    // On timeout the attempt fails, and the listener is closed through cleanUp().
    attempt.timer = new QTimer(this);
    attempt.timer->setSingleShot(true);
    connect(attempt.timer, &QTimer::timeout, this,
            [this] { fail(DesktopSignIn::tr("Timed out waiting for the browser.")); });
    attempt.timer->start(m_browserWaitMs);

    const QUrl address = authorizationUrl(m_oauthBase, clientId, attempt.redirectUri, attempt.state, challenge);
    // The query holds the state and the challenge, so it is stripped from the logged address.
    progress(QStringLiteral("opening browser → ") + address.toString(QUrl::RemoveQuery));
    if (!m_desktop.openUrl(address)) {
        // The shell has no other way to reach a browser; waiting five minutes would only hide that.
        fail(DesktopSignIn::tr("Couldn't open your browser. Try again."));
    }
}

void DesktopSignIn::receiveCallback(const QString &url)
{
    // Stops the timeout first, so it cannot fire while the code exchange runs.
    stopWaiting();
    progress(QStringLiteral("callback received"));
    // The server writes the redirect's query form-encoded: a "+" there is a space (a plus sign
    // itself arrives as %2B).
    QString encodedQuery = QUrl(url).query(QUrl::FullyEncoded);
    // For example "error_description=Access+denied" decodes to "Access denied".
    encodedQuery.replace(QLatin1Char('+'), QLatin1String("%20"));
    const QUrlQuery query(encodedQuery);
    auto value = [&query](const char *name) {
        return query.hasQueryItem(QLatin1String(name)) ? query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded)
                                                       : QString();
    };
    // An error reply wins over any code and shows error_description, else error, else a generic
    // text.
    if (query.hasQueryItem(QStringLiteral("error"))) {
        QString message = value("error_description");
        if (message.isEmpty())
            message = value("error");
        if (message.isEmpty())
            message = tr("Authorization failed.");
        return fail(message);
    }
    // A missing state, or one differing from this attempt's, fails before the code is used.
    if (!query.hasQueryItem(QStringLiteral("state")) || value("state") != m_attempt->state)
        return fail(QStringLiteral("Sign-in could not be verified. Try again."));
    const QString code = value("code");
    if (code.isEmpty())
        return fail(DesktopSignIn::tr("No authorization code was returned."));
    exchangeCode(code);
}

void DesktopSignIn::exchangeCode(const QString &code)
{
    progress(QStringLiteral("exchanging code for tokens…"));
    // The verifier and redirect URI sent here must be the ones used for the authorisation page.
    const Attempt &attempt = *m_attempt;
    QNetworkReply *reply = post(QStringLiteral("/oauth/token"), "application/x-www-form-urlencoded",
                                tokenRequestBody(code, attempt.verifier, attempt.redirectUri, attempt.clientId));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishTokens(reply); });
}

void DesktopSignIn::finishTokens(QNetworkReply *reply)
{
    reply->deleteLater();
    const HttpOutcome outcome = outcomeOf(reply);
    if (outcome.status == 0)
        return fail(outcome.transportError);
    progress(QStringLiteral("token endpoint status %1").arg(outcome.status));
    // The server no longer knows this client (or refuses it): register anew next time.
    if (outcome.status == 400 || outcome.status == 401)
        m_storage.removeItem(QLatin1String(config::keys::DESKTOP_OAUTH_CLIENT_ID));
    if (!outcome.success())
        return fail(DesktopSignIn::tr("Couldn't complete sign-in. Try again."));
    const QJsonObject tokens = objectOf(outcome.body);
    const QString access = stringField(tokens, "access_token");
    const QString refresh = stringField(tokens, "refresh_token");
    // Both tokens are required; a reply carrying only one fails and stores nothing.
    if (access.isEmpty() || refresh.isEmpty())
        return fail(QStringLiteral("Sign-in service returned incomplete tokens."));
    // Stored before succeed(), so `done` already finds them in the token store.
    m_tokens.storeTokensIfPresent(access, refresh);
    progress(QStringLiteral("tokens stored ✓"));
    succeed(access, refresh);
}

void DesktopSignIn::stopWaiting()
{
    if (!m_attempt)
        return;
    if (m_attempt->timer) {
        m_attempt->timer->stop();
        // deleteLater rather than delete, because fail() can run from inside this timer's own
        // timeout.
        m_attempt->timer->deleteLater();
        m_attempt->timer = nullptr;
    }
    // Disconnecting a connection that is already empty does nothing, so repeated calls are
    // harmless.
    disconnect(m_attempt->subscription);
}

void DesktopSignIn::cleanUp()
{
    if (!m_attempt)
        return;
    stopWaiting();
    if (QNetworkReply *reply = m_attempt->reply) {
        // Abandoned: its finished signal must not reach a finished attempt.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    // A port is released only if the listener actually started.
    if (m_attempt->port > 0)
        m_desktop.cancelLoopbackListener(m_attempt->port);
    m_attempt.reset();
}

void DesktopSignIn::fail(const QString &message)
{
    // Once the attempt is gone, later failures such as a stray timeout do nothing.
    if (!m_attempt)
        return;
    // Moved out first, since cleanUp() destroys the attempt that owns it.
    Done done = std::move(m_attempt->done);
    cleanUp();
    // Last: the owner may delete this object from its callback.
    if (done)
        done(DesktopSignInResult{false, {}, {}, message});
}

void DesktopSignIn::succeed(const QString &access, const QString &refresh)
{
    // As in fail(), the attempt is torn down before the caller hears the result.
    Done done = std::move(m_attempt->done);
    cleanUp();
    if (done)
        done(DesktopSignInResult{true, access, refresh, {}});
}

} // namespace vantu::session
