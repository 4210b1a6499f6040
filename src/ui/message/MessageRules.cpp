/*
 * Exposes the thumbnail limits and the row rules from MessageRowRules to QML as a singleton,
 * forwarding each call unchanged.
 */
#include "MessageRules.h"

#include "MessageRowRules.h"

namespace vantu::ui {

int MessageRules::thumbnailMaxWidth() const
{
    return THUMBNAIL_MAX_WIDTH;
}

int MessageRules::thumbnailMaxHeight() const
{
    return THUMBNAIL_MAX_HEIGHT;
}

QString MessageRules::pinText(bool pinned) const
{
    return pinToggleText(pinned);
}

QString MessageRules::editToSave(const QString &text) const
{
    // The free function's empty optional becomes a null QString for QML.
    return vantu::ui::editToSave(text).value_or(QString());
}

QSize MessageRules::thumbnailSize(const QSize &imageSize) const
{
    return vantu::ui::thumbnailSize(imageSize);
}

} // namespace vantu::ui
