#pragma once

#include "ToastHost.h"

#include "app/ClientCore.h"
#include "config/DesktopServices.h"
#include "config/Router.h"
#include "session/AuthOperations.h"
#include "session/AuthSlice.h"
#include "session/SignInFlow.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

// The sign-in flow as the signed-out screens see it: its parts come from `App`, its notices
// become toasts, and a browser attempt is made from the shell's services and the client core.
class SignInFlowBinding : public vantu::session::SignInFlow
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SignInFlow)
    Q_PROPERTY(vantu::session::AuthOperations *operations READ operations WRITE setOperations NOTIFY partsChanged)
    Q_PROPERTY(vantu::session::AuthSlice *auth READ authSlice WRITE setAuthSlice NOTIFY partsChanged)
    Q_PROPERTY(vantu::config::Router *router READ router WRITE setRouter NOTIFY partsChanged)
    Q_PROPERTY(vantu::config::DesktopServices *desktop READ desktop WRITE setDesktop NOTIFY partsChanged)
    Q_PROPERTY(vantu::app::ClientCore *core READ core WRITE setCore NOTIFY partsChanged)
    Q_PROPERTY(vantu::ui::ToastHost *toasts READ toasts WRITE setToasts NOTIFY partsChanged)
public:
    explicit SignInFlowBinding(QObject *parent = nullptr);

    config::DesktopServices *desktop() const { return m_desktop; }
    void setDesktop(config::DesktopServices *desktop);
    app::ClientCore *core() const { return m_core; }
    void setCore(app::ClientCore *core);
    ToastHost *toasts() const { return m_toasts; }
    void setToasts(ToastHost *toasts);

signals:
    void partsChanged();

private:
    void showNotice(Notice kind, const QString &text);

    QPointer<config::DesktopServices> m_desktop;
    QPointer<app::ClientCore> m_core;
    QPointer<ToastHost> m_toasts;
};

} // namespace vantu::ui
