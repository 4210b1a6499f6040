/*
 * Keeps the viewer's index, zoom and rotation. setIndex clamps the index and always resets zoom
 * and rotation, and next and previous wrap modulo the count.
 */
#include "AttachmentViewerState.h"

#include <cmath>

namespace vantu::ui {

void AttachmentViewerState::setCount(int count)
{
    // Negative counts become 0.
    count = qMax(0, count);
    if (count == m_count)
        return;
    m_count = count;
    emit countChanged();
    emit positionTextChanged();
    // A shrinking list pulls the index back to the last item; at count 0, setIndex(-1) yields 0.
    if (m_index >= m_count)
        setIndex(m_count - 1);
}

void AttachmentViewerState::setIndex(int index)
{
    index = m_count == 0 ? 0 : qBound(0, index, m_count - 1);
    // Resetting before the equality check means that selecting the current item again also
    // restores zoom 1 and no rotation.
    resetView();
    if (index == m_index)
        return;
    m_index = index;
    emit indexChanged();
    emit positionTextChanged();
}

QString AttachmentViewerState::zoomText() const
{
    // For example, zoom 2.5 gives "250%".
    return QString::number(std::lround(m_zoom * 100)) + QLatin1Char('%');
}

QString AttachmentViewerState::positionText() const
{
    if (m_count < 2)
        return {};
    return QStringLiteral("%1 / %2").arg(m_index + 1).arg(m_count);
}

void AttachmentViewerState::zoomIn()
{
    setZoom(qMin(ZOOM_MAX, m_zoom + ZOOM_STEP));
}

void AttachmentViewerState::zoomOut()
{
    setZoom(qMax(ZOOM_MIN, m_zoom - ZOOM_STEP));
}

void AttachmentViewerState::rotate()
{
    // 270 + 90 wraps to 0.
    m_rotation = (m_rotation + ROTATE_STEP_DEGREES) % 360;
    emit rotationChanged();
}

void AttachmentViewerState::next()
{
    if (m_count > 0)
        setIndex((m_index + 1) % m_count);
}

void AttachmentViewerState::previous()
{
    // Adding m_count keeps the operand non-negative: index 0 of 3 gives 2.
    if (m_count > 0)
        setIndex((m_index + m_count - 1) % m_count);
}

void AttachmentViewerState::setZoom(double zoom)
{
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    emit zoomChanged();
}

void AttachmentViewerState::resetView()
{
    setZoom(ZOOM_MIN);
    if (m_rotation != 0) {
        m_rotation = 0;
        emit rotationChanged();
    }
}

} // namespace vantu::ui
