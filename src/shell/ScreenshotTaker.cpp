/*
 * Waits for the window's first swapped frame, then after delayMs grabs its image and saves it to
 * filePath. It prints the outcome to stderr and exits with 0 on success or 1 otherwise.
 */
#include "ScreenshotTaker.h"

#include <QCoreApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

namespace vantu::shell {

ScreenshotTaker::ScreenshotTaker(QQuickWindow &window, QString filePath, int delayMs, QObject *parent)
    : QObject(parent)
    , m_window(&window)
    , m_filePath(std::move(filePath))
    , m_delayMs(delayMs)
{
    connect(&window, &QQuickWindow::frameSwapped, this, [this] {
        // Later frames are ignored, so only one timer ever runs.
        if (m_armed)
            return;
        m_armed = true;
        QTimer::singleShot(m_delayMs, this, &ScreenshotTaker::take);
    });
}

void ScreenshotTaker::take()
{
    if (!m_window)
        return;
    const QImage image = m_window->grabWindow();
    const bool saved = !image.isNull() && image.save(m_filePath);
    std::fprintf(stderr, "%s %s\n", saved ? "screenshot saved to" : "could not save screenshot to",
                 qPrintable(m_filePath));
    QCoreApplication::exit(saved ? 0 : 1);
}

} // namespace vantu::shell
