/*
 * Connects the sign-in flow to the signed-out screens. Notices from the base flow become success
 * or error toasts. The browser sign-in factory builds a DesktopSignIn from the desktop services
 * and client core set through the properties. Every setter, and the base flow's readiness change,
 * emits partsChanged, so QML bindings re-read all parts together.
 */
#include "SignInFlowBinding.h"

#include "session/DesktopSignIn.h"

namespace vantu::ui {

SignInFlowBinding::SignInFlowBinding(QObject *parent)
    : SignInFlow(parent)
{
    connect(this, &SignInFlow::notice, this, &SignInFlowBinding::showNotice);
    connect(this, &SignInFlow::readyChanged, this, &SignInFlowBinding::partsChanged);
    // The attempt is made for the parts present when the button is pressed.
    setBrowserSignInFactory([this]() -> std::unique_ptr<session::DesktopSignIn> {
        // Returns null while either part is unset or already destroyed, since a QPointer clears
        // itself when its object is deleted.
        if (!m_desktop || !m_core)
            return nullptr;
        return std::make_unique<session::DesktopSignIn>(*m_desktop, m_core->network(), m_core->tokens(),
                                                        m_core->storage(),
                                                        m_core->config().apiBaseUrl + QStringLiteral("/api/v1"));
    });
}

void SignInFlowBinding::setDesktop(config::DesktopServices *desktop)
{
    m_desktop = desktop;
    emit partsChanged();
}

void SignInFlowBinding::setCore(app::ClientCore *core)
{
    m_core = core;
    emit partsChanged();
}

void SignInFlowBinding::setToasts(ToastHost *toasts)
{
    m_toasts = toasts;
    emit partsChanged();
}

void SignInFlowBinding::showNotice(Notice kind, const QString &text)
{
    if (!m_toasts)
        return;
    if (kind == Notice::Success)
        m_toasts->success(text);
    else
        m_toasts->error(text);
}

} // namespace vantu::ui
