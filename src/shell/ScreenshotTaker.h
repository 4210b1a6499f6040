#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QQuickWindow;

namespace vantu::shell {

// Development aid: once the window has drawn and the delay has passed, saves its image and ends
// the program, so the interface can be looked at on a machine without a screen.
class ScreenshotTaker : public QObject
{
    Q_OBJECT
public:
    ScreenshotTaker(QQuickWindow &window, QString filePath, int delayMs, QObject *parent = nullptr);

private:
    void take();

    QPointer<QQuickWindow> m_window;
    QString m_filePath;
    int m_delayMs;
    bool m_armed = false;
};

} // namespace vantu::shell
