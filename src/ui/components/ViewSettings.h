#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vantu::config {
class LocalStorage;
}

namespace vantu::ui {

// The interface's zoom factor and colour theme, both kept in local storage and read once at
// start so the first frame already has them.
class ViewSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the program")
    Q_PROPERTY(double zoom READ zoom NOTIFY zoomChanged)
    Q_PROPERTY(double rootFontPixels READ rootFontPixels NOTIFY rootFontPixelsChanged)
    Q_PROPERTY(QString theme READ theme NOTIFY themeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
public:
    static constexpr double ZOOM_MIN = 0.8;
    static constexpr double ZOOM_MAX = 1.4;
    static constexpr double ZOOM_STEP = 0.1;

    explicit ViewSettings(config::LocalStorage &storage, QObject *parent = nullptr);

    // A stored zoom is accepted only as a finite number within the bounds; anything else is 1.
    static double parseStoredZoom(const QString &stored);
    // Rounded to two decimals, then clamped.
    static double normaliseZoom(double factor);

    double zoom() const { return m_zoom; }
    double rootFontPixels() const { return 16.0 * m_zoom; }
    Q_INVOKABLE void setZoom(double factor);
    Q_INVOKABLE void zoomIn() { setZoom(m_zoom + ZOOM_STEP); }
    Q_INVOKABLE void zoomOut() { setZoom(m_zoom - ZOOM_STEP); }
    Q_INVOKABLE void resetZoom() { setZoom(1.0); }

    // The stored choice: "light", "dark" or "system" (empty when none).
    QString theme() const { return m_theme; }
    // Dark unless the stored choice is "light".
    bool dark() const { return m_theme != QLatin1String("light"); }
    // Stores "dark" when the effective theme is light, "light" otherwise; never "system".
    Q_INVOKABLE void toggleTheme();

signals:
    void zoomChanged();
    void rootFontPixelsChanged();
    void themeChanged();
    void darkChanged();

private:
    config::LocalStorage &m_storage;
    double m_zoom;
    QString m_theme;
};

} // namespace vantu::ui
