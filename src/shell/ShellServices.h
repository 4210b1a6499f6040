#pragma once

#include "config/DesktopServices.h"

#include <QPointer>
#include <QQuickWindow>

namespace vantu::shell {

class RunInBackground;

// The shell's side of DesktopServices: the main window's operations and the system handlers.
class ShellServices : public config::DesktopServices
{
    Q_OBJECT
public:
    ShellServices(RunInBackground &flag, QObject *parent = nullptr);

    void setWindow(QWindow *window);

    bool isMaximized() const override;
    void minimize() override;
    void toggleMaximize() override;
    void requestClose() override;
    void startDragging() override;
    void showMainWindow() override;
    void requestAttention() override;
    bool openUrl(const QUrl &url) override;
    void exit(int code) override;
    void restart() override;
    QString invokeSetRunInBackground(const QVariantMap &arguments) override;

private:
    RunInBackground &m_flag;
    QPointer<QWindow> m_window;
};

} // namespace vantu::shell
