#pragma once

#include <QObject>

class QWindow;

namespace vantu::shell {

class RunInBackground;

// Turns a close request of the main window into hiding it while the run-in-background flag is set.
// Where the desktop has no tray, hiding would leave the running program unreachable, so the
// window is minimised instead. Otherwise the close proceeds and the program ends.
class CloseRule : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Hide, Minimize, Quit };

    CloseRule(QWindow &window, const RunInBackground &flag, bool trayAvailable, QObject *parent = nullptr);

    static Outcome decide(bool runInBackground, bool trayAvailable);
    // A tray that appears after start turns minimising into hiding.
    void setTrayAvailable(bool available) { m_trayAvailable = available; }

signals:
    // The close went through: the program should end.
    void closeAccepted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWindow &m_window;
    const RunInBackground &m_flag;
    bool m_trayAvailable;
};

} // namespace vantu::shell
