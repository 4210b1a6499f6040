/*
 * Reads zoom and theme from local storage at construction and writes each change back with
 * setItem. Zoom passes through normaliseZoom; the theme toggles between "light" and "dark".
 * Signals go out only when a value really changes.
 */
#include "ViewSettings.h"

#include "config/LocalStorage.h"
#include "config/StorageKeys.h"

#include <cmath>

namespace vantu::ui {

using namespace vantu::config;

ViewSettings::ViewSettings(LocalStorage &storage, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_zoom(parseStoredZoom(storage.value(QString::fromLatin1(keys::CHAT_ZOOM))))
    , m_theme(storage.value(QString::fromLatin1(keys::THEME)))
{
}

double ViewSettings::parseStoredZoom(const QString &stored)
{
    bool ok = false;
    const double value = stored.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < ZOOM_MIN || value > ZOOM_MAX)
        return 1.0;
    return value;
}

double ViewSettings::normaliseZoom(double factor)
{
    if (!std::isfinite(factor))
        return 1.0;
    // Rounding absorbs floating drift: 0.9 + 0.1 becomes exactly 1.0; zoomIn from 1.35 gives 1.45,
    // clamped to 1.4.
    const double rounded = std::round(factor * 100.0) / 100.0;
    return std::clamp(rounded, ZOOM_MIN, ZOOM_MAX);
}

void ViewSettings::setZoom(double factor)
{
    const double next = normaliseZoom(factor);
    // Written before the equality check, so storage holds the normalised value even when nothing
    // changed.
    m_storage.setItem(QString::fromLatin1(keys::CHAT_ZOOM), QString::number(next));
    if (next == m_zoom)
        return;
    m_zoom = next;
    emit zoomChanged();
    // rootFontPixels is 16 * zoom, so it changes with every zoom change.
    emit rootFontPixelsChanged();
}

void ViewSettings::toggleTheme()
{
    const bool wasDark = dark();
    const QString previous = m_theme;
    // "system" and an empty choice count as dark, so they toggle to "light".
    m_theme = wasDark ? QStringLiteral("light") : QStringLiteral("dark");
    m_storage.setItem(QString::fromLatin1(keys::THEME), m_theme);
    if (m_theme != previous)
        emit themeChanged();
    if (dark() != wasDark)
        emit darkChanged();
}

} // namespace vantu::ui
