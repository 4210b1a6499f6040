#pragma once

#include <QJsonObject>
#include <QObject>
#include <QVariantMap>

namespace vantu::config {
class ActionBus;
struct Action;
} // namespace vantu::config

namespace vantu::session {

class TokenStore;

// Who is signed in, whether start-up restoration has finished, and the state of a sign-in step.
// Changed only through dispatch() (the operations' pending / fulfilled / rejected actions) and
// the two plain actions.
class AuthSlice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap user READ userMap NOTIFY userChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY userIdChanged)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool bootstrapped READ bootstrapped NOTIFY bootstrappedChanged)
public:
    AuthSlice(TokenStore &tokens, config::ActionBus *bus = nullptr, QObject *parent = nullptr);

    bool hasUser() const { return !m_user.isEmpty(); }
    QJsonObject user() const { return m_user; }
    QVariantMap userMap() const { return m_user.toVariantMap(); }
    QString userId() const { return m_user.value(QLatin1String("id")).toString(); }
    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isLoading() const { return m_isLoading; }
    // Empty when there is no error.
    QString error() const { return m_error; }
    bool bootstrapped() const { return m_bootstrapped; }

    void setUser(const QJsonObject &user);
    // A user record the server returned (a profile or avatar change) replaces the signed-in user;
    // anything but a record with an id is ignored.
    Q_INVOKABLE void replaceUser(const QJsonValue &user);
    Q_INVOKABLE void clearError();
    // The server refused the stored session (its token no longer works and could not be renewed):
    // the device forgets it, and the user counts as signed out.
    void sessionRejected();
    // Another running copy has signed in to another account, and the stored tokens are now its:
    // this copy counts as signed out and leaves the device (tokens, stored user, cached chats and
    // the outbox in them) as it is.
    void signedInElsewhere();
    // Applies "auth/<operation>/<pending|fulfilled|rejected>" as the slice's table says.
    void dispatch(const config::Action &action);

signals:
    void userChanged();
    void userIdChanged();
    void isAuthenticatedChanged();
    void isLoadingChanged();
    void errorChanged();
    void bootstrappedChanged();

private:
    // The user record of this copy's signed-in user: stored, and named as the tokens' user.
    void rememberUser(const QJsonObject &user);
    void assign(const QJsonObject *user, const bool *authenticated, const bool *loading, const QString *error,
                const bool *bootstrapped);

    TokenStore &m_tokens;
    config::ActionBus *m_bus;
    QJsonObject m_user;
    bool m_isAuthenticated = false;
    bool m_isLoading = false;
    QString m_error;
    bool m_bootstrapped = false;
};

} // namespace vantu::session
