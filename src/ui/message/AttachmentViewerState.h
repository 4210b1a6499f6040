#pragma once

#include <QObject>
#include <QString>

namespace vantu::ui {

// The full-screen viewer's position among a message's attachments, its zoom and its rotation.
// Moving wraps around at both ends; each attachment shown starts at zoom 1 and no rotation.
class AttachmentViewerState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(double zoom READ zoom NOTIFY zoomChanged)
    Q_PROPERTY(int rotation READ rotation NOTIFY rotationChanged)
    Q_PROPERTY(bool canZoomIn READ canZoomIn NOTIFY zoomChanged)
    Q_PROPERTY(bool canZoomOut READ canZoomOut NOTIFY zoomChanged)
    Q_PROPERTY(QString zoomText READ zoomText NOTIFY zoomChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY positionTextChanged)
public:
    static constexpr double ZOOM_MIN = 1.0;
    static constexpr double ZOOM_MAX = 4.0;
    static constexpr double ZOOM_STEP = 0.5;
    static constexpr int ROTATE_STEP_DEGREES = 90;

    using QObject::QObject;

    int count() const { return m_count; }
    void setCount(int count);
    int index() const { return m_index; }
    // Shows the attachment at `index` (kept inside the list) with zoom and rotation reset.
    void setIndex(int index);
    double zoom() const { return m_zoom; }
    int rotation() const { return m_rotation; }
    bool canZoomIn() const { return m_zoom < ZOOM_MAX; }
    bool canZoomOut() const { return m_zoom > ZOOM_MIN; }
    // round(zoom × 100) + "%".
    QString zoomText() const;
    // "2 / 3"; empty with fewer than two attachments, where no position is shown.
    QString positionText() const;

    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE void rotate();
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();

signals:
    void countChanged();
    void indexChanged();
    void zoomChanged();
    void rotationChanged();
    void positionTextChanged();

private:
    void setZoom(double zoom);
    void resetView();

    int m_count = 0;
    int m_index = 0;
    double m_zoom = ZOOM_MIN;
    int m_rotation = 0;
};

} // namespace vantu::ui
