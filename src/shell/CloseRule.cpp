/*
 * Filters close events of the given window and turns each one into hiding, minimising or an
 * accepted close, as decide() chooses. The run-in-background flag is read at every close, so a
 * later set() takes effect without rewiring.
 */
#include "CloseRule.h"

#include "RunInBackground.h"

#include <QCloseEvent>
#include <QWindow>

namespace vantu::shell {

CloseRule::CloseRule(QWindow &window, const RunInBackground &flag, bool trayAvailable, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_flag(flag)
    , m_trayAvailable(trayAvailable)
{
    m_window.installEventFilter(this);
}

CloseRule::Outcome CloseRule::decide(bool runInBackground, bool trayAvailable)
{
    if (!runInBackground)
        return Outcome::Quit;
    return trayAvailable ? Outcome::Hide : Outcome::Minimize;
}

bool CloseRule::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &m_window || event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    switch (decide(m_flag.get(), m_trayAvailable)) {
    case Outcome::Hide:
        // Ignoring the event keeps the window open; returning true keeps the event from the
        // window's own close handling.
        event->ignore();
        m_window.hide();
        return true;
    case Outcome::Minimize:
        event->ignore();
        m_window.showMinimized();
        return true;
    case Outcome::Quit:
        emit closeAccepted();
        return false;
    }
    return false;
}

} // namespace vantu::shell
