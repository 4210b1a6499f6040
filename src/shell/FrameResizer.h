#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>

class QMouseEvent;
class QWindow;

namespace vantu::shell {

// Lets the frameless main window be resized with the mouse: a thin grab zone along its edges and
// corners shows the matching cursor, and a press there hands the resize to the window system.
// Where the window system cannot do that (no window manager), the drag resizes the window itself.
// Nothing happens while the window is maximised or full screen.
class FrameResizer : public QObject
{
    Q_OBJECT
public:
    static constexpr int GRIP_PX = 5;

    // Starts a system resize; false when the window system cannot.
    using SystemResize = std::function<bool(Qt::Edges)>;

    explicit FrameResizer(QWindow &window, QObject *parent = nullptr);
    FrameResizer(QWindow &window, SystemResize systemResize, QObject *parent = nullptr);

    // The edges whose grab zone holds `pos` (window coordinates) in a window of `size`.
    static Qt::Edges edgesAt(QPoint pos, QSize size, int grip = GRIP_PX);
    static Qt::CursorShape cursorFor(Qt::Edges edges);
    // The window's geometry after dragging `edges` by `delta`, kept at least `minimum` large with
    // the opposite edges in place.
    static QRect resized(const QRect &start, Qt::Edges edges, QPoint delta, QSize minimum);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool resizable() const;
    bool onMove(QMouseEvent *event);
    bool onPress(QMouseEvent *event);
    void setCursorFor(Qt::Edges edges);

    QWindow &m_window;
    SystemResize m_systemResize;
    Qt::Edges m_hoverEdges;
    bool m_cursorSet = false;
    // The fallback drag, while one runs.
    Qt::Edges m_dragEdges;
    QPoint m_dragStart;
    QRect m_dragGeometry;
};

} // namespace vantu::shell
