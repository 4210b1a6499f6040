/*
 * Resolves a server image path against the core's API base address; an unresolvable path yields an
 * empty string.
 */
#include "EmojiDisplay.h"

#include "api/MediaUrls.h"

namespace vantu::ui {

QString EmojiDisplay::mediaUrl(app::ClientCore *core, const QString &path) const
{
    if (!core || path.isEmpty())
        return {};
    return api::mediaUrl(path, core->config().apiBaseUrl).value_or(QString());
}

} // namespace vantu::ui
