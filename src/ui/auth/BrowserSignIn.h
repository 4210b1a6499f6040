#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vantu::config {
class DesktopServices;
class Router;
} // namespace vantu::config
namespace vantu::data {
class ClientCore;
}
namespace vantu::session {
class AuthOperations;
class DesktopSignIn;
} // namespace vantu::session

namespace vantu::ui {

class ToastHost;

// "Continue in browser" for the sign-in and registration screens: runs the browser sign-in, then
// fetches the signed-in user, greets and opens the redirect path (else "/chat"); any failure
// becomes an error toast. One attempt at a time; `busy` while it runs.
class BrowserSignIn : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *desktop READ desktop WRITE setDesktop NOTIFY partsChanged)
    Q_PROPERTY(QObject *core READ core WRITE setCore NOTIFY partsChanged)
    Q_PROPERTY(QObject *operations READ operations WRITE setOperations NOTIFY partsChanged)
    Q_PROPERTY(QObject *toasts READ toasts WRITE setToasts NOTIFY partsChanged)
    Q_PROPERTY(QObject *router READ router WRITE setRouter NOTIFY partsChanged)
    Q_PROPERTY(QString redirect READ redirect WRITE setRedirect NOTIFY redirectChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY partsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit BrowserSignIn(QObject *parent = nullptr);
    ~BrowserSignIn() override;

    QObject *desktop() const;
    void setDesktop(QObject *desktop);
    QObject *core() const;
    void setCore(QObject *core);
    QObject *operations() const;
    void setOperations(QObject *operations);
    QObject *toasts() const;
    void setToasts(QObject *toasts);
    QObject *router() const;
    void setRouter(QObject *router);
    QString redirect() const { return m_redirect; }
    void setRedirect(const QString &redirect);

    // Every part is present, so an attempt can run to the end.
    bool ready() const;
    bool busy() const { return m_busy; }

    Q_INVOKABLE void signIn();
    Q_INVOKABLE void signIn(const QString &redirect)
    {
        setRedirect(redirect);
        signIn();
    }

    // A `redirect` parameter is followed only when it is a path inside the app ("/…", not "//…");
    // anything else reads as none.
    Q_INVOKABLE static QString inAppPath(const QString &redirect);

    // For tests: how long the attempt waits for the browser.
    void setBrowserWaitMs(int ms) { m_browserWaitMs = ms; }

signals:
    void partsChanged();
    void redirectChanged();
    void busyChanged();
    // The attempt has settled either way (after its toast and navigation).
    void finished(bool signedIn);

private:
    void completeSignIn();
    void reportFailure(const QString &message);
    void settle(bool signedIn);
    void setBusy(bool busy);

    QPointer<config::DesktopServices> m_desktop;
    QPointer<data::ClientCore> m_core;
    QPointer<session::AuthOperations> m_operations;
    QPointer<ToastHost> m_toasts;
    QPointer<config::Router> m_router;
    QString m_redirect;
    bool m_busy = false;
    int m_browserWaitMs;
    std::unique_ptr<session::DesktopSignIn> m_flow;
};

} // namespace vantu::ui
