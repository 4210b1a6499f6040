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

// Remembers the last total set so an equal value costs nothing (the last value starts at -1).
class BadgeState
{
public:
    // True when the caller must apply the new total.
    bool update(int total)
    {
        if (total == m_last)
            return false;
        m_last = total;
        return true;
    }
    int last() const { return m_last; }

private:
    int m_last = -1;
};

} // namespace vantu::ui
