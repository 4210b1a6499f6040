#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace vantu::config {
class Router;
}

namespace vantu::session {

class AuthOperations;
class AuthSlice;
class DesktopSignIn;

// What the signed-out screens do: the e-mail address and its one-time code in two stages, and the
// sign-in through the system browser. The screens only lay out these properties and call these
// operations; what the user is told comes out of `notice`, where to go next through the router.
class SignInFlow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(Activity activity READ activity NOTIFY activityChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(bool emailInvalid READ emailInvalid NOTIFY emailInvalidChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool codeComplete READ codeComplete NOTIFY codeCompleteChanged)
    Q_PROPERTY(QString redirect READ redirect WRITE setRedirect NOTIFY redirectChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    enum class Stage { EmailEntry, CodeEntry };
    Q_ENUM(Stage)
    // At most one of these runs at a time.
    enum class Activity { Idle, SendingCode, VerifyingCode, WaitingForBrowser };
    Q_ENUM(Activity)
    enum class Notice { Success, Error };
    Q_ENUM(Notice)

    static constexpr int CODE_LENGTH = 6;

    using BrowserSignInFactory = std::function<std::unique_ptr<DesktopSignIn>()>;

    explicit SignInFlow(QObject *parent = nullptr);
    // A browser attempt still waiting is abandoned and its listener closed.
    ~SignInFlow() override;

    AuthOperations *operations() const;
    void setOperations(AuthOperations *operations);
    AuthSlice *authSlice() const;
    void setAuthSlice(AuthSlice *slice);
    config::Router *router() const;
    // Also takes the route's `redirect` parameter when none is set yet.
    void setRouter(config::Router *router);
    // Makes one browser attempt; each click gets a fresh one.
    void setBrowserSignInFactory(BrowserSignInFactory factory);

    Stage stage() const { return m_stage; }
    Activity activity() const { return m_activity; }
    // A code request or verification is running.
    bool working() const;
    // The browser sign-in is waiting.
    bool busy() const { return m_activity == Activity::WaitingForBrowser; }
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    bool emailInvalid() const { return m_emailInvalid; }
    QString code() const { return m_code; }
    // Keeps at most CODE_LENGTH characters.
    void setCode(const QString &code);
    bool codeComplete() const { return m_code.size() == CODE_LENGTH; }
    QString redirect() const { return m_redirect; }
    // Only a path inside the app is kept (see inAppPath).
    void setRedirect(const QString &redirect);
    // Every part is present, so an operation can run to its end.
    bool ready() const;

    // Stage 1: asks for a code for `email`.
    Q_INVOKABLE void sendCode();
    // Stage 2: verifies `code`, then opens the redirect path, onboarding or the chat.
    Q_INVOKABLE void verifyCode();
    // Back to stage 1 with the code emptied and the address kept.
    Q_INVOKABLE void useDifferentEmail();
    Q_INVOKABLE void signInWithBrowser();
    // Opens another signed-out screen, carrying the redirect path along.
    Q_INVOKABLE void followLink(const QString &path);

    // A `redirect` parameter is followed only when it is a path inside the app ("/…", not "//…",
    // no backslash); anything else reads as none.
    static QString inAppPath(const QString &redirect);
    // `path` with "?redirect=" and the encoded redirect path when there is one.
    QString withRedirect(const QString &path) const;

signals:
    void stageChanged();
    void activityChanged();
    void workingChanged();
    void busyChanged();
    void emailChanged();
    void emailInvalidChanged();
    void codeChanged();
    void codeCompleteChanged();
    void redirectChanged();
    void readyChanged();
    // A toast for the user.
    void notice(vantu::session::SignInFlow::Notice kind, const QString &text);
    // The server refused the code; the screen can hand the code boxes back.
    void codeRejected();
    // A browser attempt has settled either way.
    void browserSignInFinished(bool signedIn);

private:
    void setActivity(Activity activity);
    void setStage(Stage stage);
    void setEmailInvalid(bool invalid);
    QString authError(const QString &fallback) const;
    void completeBrowserSignIn();
    void failBrowserSignIn(const QString &message);
    // Greets (while the flow lives), then opens `destination`.
    static void finishSignIn(QPointer<SignInFlow> self, QPointer<config::Router> router, const QString &destination);

    QPointer<AuthOperations> m_operations;
    QPointer<AuthSlice> m_slice;
    QPointer<config::Router> m_router;
    BrowserSignInFactory m_browserFactory;
    std::unique_ptr<DesktopSignIn> m_browser;
    Stage m_stage = Stage::EmailEntry;
    Activity m_activity = Activity::Idle;
    QString m_email;
    bool m_emailInvalid = false;
    QString m_code;
    QString m_redirect;
};

} // namespace vantu::session
