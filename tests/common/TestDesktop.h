#pragma once

#include "config/DesktopServices.h"
#include "session/LoopbackListener.h"

#include <QImage>
#include <QList>
#include <QStringList>
#include <QUrl>

namespace vantu::testing {

// The shell's services for tests: a real loopback listener, a URL handler that records what it
// was asked to open instead of starting a browser, and records of the taskbar badge, notifications
// and attention requests.
class TestDesktop : public config::DesktopServices
{
public:
    TestDesktop()
    {
        connect(&listener, &session::LoopbackListener::urlReceived, this, &DesktopServices::loopbackUrlReceived);
    }

    session::LoopbackListener listener;
    QString listenError; // non-empty: starting a listener fails with this reason
    bool openSucceeds = true;
    QList<QUrl> opened;
    QList<int> cancelled;
    QList<int> badgeCounts;
    QList<QImage> overlays;
    QList<QStringList> shown; // notifications: title, body, channel id
    int attentionRequests = 0;

    bool isMaximized() const override { return false; }
    void minimize() override {}
    void toggleMaximize() override {}
    void requestClose() override {}
    void startDragging() override {}
    void showMainWindow() override {}
    void requestAttention() override { ++attentionRequests; }
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return openSucceeds;
    }
    void exit(int) override {}
    void restart() override {}
    QString invokeSetRunInBackground(const QVariantMap &) override { return {}; }
    void setBadgeCount(int count) override { badgeCounts << count; }
    void setOverlayIcon(const QImage &image) override { overlays << image; }
    int startLoopbackListener(QString *error) override
    {
        if (!listenError.isEmpty()) {
            *error = listenError;
            return 0;
        }
        return listener.start(error);
    }
    void cancelLoopbackListener(int port) override
    {
        cancelled << port;
        listener.cancel(port);
    }
    void showNotification(const QString &title, const QString &body, const QVariantMap &extra) override
    {
        shown.append({title, body, extra.value(QStringLiteral("channelId")).toString()});
    }
};

} // namespace vantu::testing
