/*
 * Decides whether a clicked link leaves the program for the system's default handler.
 * shouldOpenExternally first filters the click itself (button, cancellation, modifier keys,
 * target). Only then does it pass the trimmed address to isExternalAddress, which accepts or
 * refuses by scheme.
 */
#include "config/ExternalLinks.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace vantu::config {

bool isExternalAddress(const QUrl &url)
{
    // Anything without a scheme counts as relative here, such as "page.html" or "//host/x", and is
    // refused.
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto")) {
        // Some mail programs attach a local file named in the address.
        const auto items = QUrlQuery(url).queryItems();
        // One query item whose name starts with "attach", in any case, refuses the whole address;
        // "?Attachment=x" matches as well as "?attach=x".
        return std::none_of(items.cbegin(), items.cend(), [](const auto &item) {
            return item.first.startsWith(QLatin1String("attach"), Qt::CaseInsensitive);
        });
    }
    return scheme == QLatin1String("tel");
}

bool shouldOpenExternally(const LinkClick &click)
{
    if (!click.primaryButton || click.cancelledByHandler || click.meta || click.alt)
        return false;
    if (click.href.trimmed().isEmpty())
        return false;
    // A plain click on a same-window link stays inside. Ctrl or Shift makes any target a
    // candidate; for example, an empty target with Shift held passes this step.
    if (click.target != QLatin1String("_blank") && !click.ctrl && !click.shift)
        return false;
    return isExternalAddress(QUrl(click.href.trimmed()));
}

} // namespace vantu::config
