/*
 * Watches a frameless window's mouse events and turns hover, press and drag near its edges into
 * resize cursors and resizes. edgesAt(), cursorFor() and resized() do the geometry, and the filter
 * combines them with resizable(). A press first tries the system resize callback. Only when that
 * returns false does the object keep m_dragEdges, m_dragStart and m_dragGeometry and resize the
 * window itself on each move until release.
 */
#include "FrameResizer.h"

#include <QMouseEvent>
#include <QWindow>

namespace vantu::shell {

namespace {
// Near a corner the zone reaches further along the edge, so corners are easy to hit.
constexpr int CORNER_REACH = 3;
} // namespace

FrameResizer::FrameResizer(QWindow &window, QObject *parent)
    : FrameResizer(
          window, [&window](Qt::Edges edges) { return window.startSystemResize(edges); }, parent)
{
}

FrameResizer::FrameResizer(QWindow &window, SystemResize systemResize, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_systemResize(std::move(systemResize))
{
    m_window.installEventFilter(this);
}

Qt::Edges FrameResizer::edgesAt(QPoint pos, QSize size, int grip)
{
    const int x = pos.x(), y = pos.y(), w = size.width(), h = size.height();
    if (x < 0 || y < 0 || x >= w || y >= h)
        return {};
    // With grip 5 the corner reach is 15, so in an 800x600 window the point (2, 10) gives
    // Left|Top, while (2, 300) gives Left only.
    const int corner = grip * CORNER_REACH;
    Qt::Edges edges;
    if (x < grip || x >= w - grip) {
        edges |= x < grip ? Qt::LeftEdge : Qt::RightEdge;
        if (y < corner)
            edges |= Qt::TopEdge;
        else if (y >= h - corner)
            edges |= Qt::BottomEdge;
    }
    if (y < grip || y >= h - grip) {
        edges |= y < grip ? Qt::TopEdge : Qt::BottomEdge;
        if (x < corner)
            edges |= Qt::LeftEdge;
        else if (x >= w - corner)
            edges |= Qt::RightEdge;
    }
    return edges;
}

Qt::CursorShape FrameResizer::cursorFor(Qt::Edges edges)
{
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // Left with Top, or Right with Bottom, is the falling diagonal from top-left to
        // bottom-right; the other two pairs rise.
        const bool falling = (edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (horizontal)
        return Qt::SizeHorCursor;
    return vertical ? Qt::SizeVerCursor : Qt::ArrowCursor;
}

QRect FrameResizer::resized(const QRect &start, Qt::Edges edges, QPoint delta, QSize minimum)
{
    QRect next = start;
    if (edges & Qt::LeftEdge) {
        // Dragging the left edge right by 30 on a 400-wide window with minimum 350 gives width 370
        // and x moved by 30; a drag of 80 clamps the width to 350 and moves x by 50, so the right
        // edge stays fixed.
        const int width = std::max(minimum.width(), start.width() - delta.x());
        next.setX(start.x() + start.width() - width);
        next.setWidth(width);
    } else if (edges & Qt::RightEdge) {
        next.setWidth(std::max(minimum.width(), start.width() + delta.x()));
    }
    if (edges & Qt::TopEdge) {
        const int height = std::max(minimum.height(), start.height() - delta.y());
        next.setY(start.y() + start.height() - height);
        next.setHeight(height);
    } else if (edges & Qt::BottomEdge) {
        next.setHeight(std::max(minimum.height(), start.height() + delta.y()));
    }
    return next;
}

bool FrameResizer::resizable() const
{
    // A window whose minimum and maximum sizes are equal has a fixed size, so it offers no grab
    // zone.
    return !(m_window.windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
           m_window.minimumSize() != m_window.maximumSize();
}

void FrameResizer::setCursorFor(Qt::Edges edges)
{
    // Repeated moves inside the same zone return here, so the cursor is set only when the zone
    // changes, not on every move.
    if (edges == m_hoverEdges && (m_cursorSet == bool(edges)))
        return;
    m_hoverEdges = edges;
    if (edges) {
        m_window.setCursor(cursorFor(edges));
        m_cursorSet = true;
    } else if (m_cursorSet) {
        m_window.unsetCursor();
        m_cursorSet = false;
    }
}

bool FrameResizer::onMove(QMouseEvent *event)
{
    if (m_dragEdges) {
        // A release the filter missed shows up as a move without the left button; the drag ends
        // there and the move passes on.
        if (!(event->buttons() & Qt::LeftButton)) {
            m_dragEdges = {};
            return false;
        }
        // Global coordinates are used because the window moves under the pointer while a left or
        // top edge is dragged.
        const QPoint delta = event->globalPosition().toPoint() - m_dragStart;
        m_window.setGeometry(resized(m_dragGeometry, m_dragEdges, delta, m_window.minimumSize()));
        return true;
    }
    // A drag that began inside the interface (a text selection) passes over the edges untouched.
    if (event->buttons() != Qt::NoButton)
        return false;
    const Qt::Edges edges = resizable() ? edgesAt(event->position().toPoint(), m_window.size()) : Qt::Edges();
    setCursorFor(edges);
    // Hover in the grab zone stays with the frame, so the interface below does not reset the cursor.
    return bool(edges);
}

bool FrameResizer::onPress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !resizable())
        return false;
    const Qt::Edges edges = edgesAt(event->position().toPoint(), m_window.size());
    if (!edges)
        return false;
    // The press is consumed either way, so the interface under the edge never sees it.
    if (!m_systemResize(edges)) {
        m_dragEdges = edges;
        m_dragStart = event->globalPosition().toPoint();
        m_dragGeometry = m_window.geometry();
    }
    return true;
}

bool FrameResizer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
        return onMove(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonPress:
        return onPress(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonDblClick: {
        // A double click on the grab zone must not reach the title bar's maximise toggle.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        return resizable() && edgesAt(mouse->position().toPoint(), m_window.size());
    }
    case QEvent::MouseButtonRelease:
        if (!m_dragEdges)
            return false;
        m_dragEdges = {};
        return true;
    case QEvent::Leave:
        if (!m_dragEdges)
            setCursorFor({});
        return false;
    case QEvent::WindowStateChange:
        // Maximising removes the zones, so a resize cursor set before then has to be cleared.
        if (!resizable())
            setCursorFor({});
        return false;
    default:
        return false;
    }
}

} // namespace vantu::shell
