#pragma once

#include <QImage>
#include <QString>

namespace vantu::ui {

// The 32 × 32 overlay drawn over the taskbar icon for an unread total: a red disc with the count
// ("99+" above 99) in bold white, 14 px for three characters and 19 px otherwise.
struct BadgeOverlay
{
    static constexpr int SIZE = 32;
    static QString textFor(int total);
    static int fontPixelSizeFor(const QString &text);
    static QImage draw(int total);
};

} // namespace vantu::ui
