#include "config/ExternalLinks.h"

#include <QUrl>

namespace vantu::config {

bool shouldOpenExternally(const LinkClick &click)
{
    if (!click.primaryButton || click.cancelledByHandler || click.meta || click.alt)
        return false;
    if (click.href.trimmed().isEmpty())
        return false;
    if (click.target != QLatin1String("_blank") && !click.ctrl && !click.shift)
        return false;
    const QString scheme = QUrl(click.href.trimmed()).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
           scheme == QLatin1String("tel");
}

} // namespace vantu::config
