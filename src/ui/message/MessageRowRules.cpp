/*
 * Pure helpers for a message row: the pin toggle's text, the trimmed text an edit saves, thumbnail
 * sizing and the edited mark inserted into rendered HTML.
 */
#include "MessageRowRules.h"

#include <QRegularExpression>

namespace vantu::ui {

QString pinToggleText(bool pinned)
{
    return pinned ? QStringLiteral("Unpin from channel") : QStringLiteral("Pin to channel");
}

std::optional<QString> editToSave(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QSize thumbnailSize(const QSize &imageSize)
{
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return {};
    if (imageSize.width() <= THUMBNAIL_MAX_WIDTH && imageSize.height() <= THUMBNAIL_MAX_HEIGHT)
        return imageSize;
    // For example, 768×256 becomes 384×128; 10000×1 would scale to 384×0, so expandedTo() lifts it
    // to 384×1.
    return imageSize.scaled(THUMBNAIL_MAX_WIDTH, THUMBNAIL_MAX_HEIGHT, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QString withEditedMark(const QString &richText, const QColor &muted)
{
    // Block closers only: the mark goes after a closing link or emphasis, not into it.
    static const QRegularExpression trailingClosers(
        QStringLiteral(
            "(\\s*</(?:p|li|td|th|tr|thead|tbody|table|ul|ol|blockquote|pre|div|body|html|h[1-6])\\s*>)*\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString mark =
        QStringLiteral(" <span style=\"color:%1; font-size:12px;\">(edited)</span>").arg(muted.name(QColor::HexRgb));
    const QRegularExpressionMatch match = trailingClosers.match(richText);
    // The regex matches at the first position from which only closing block tags and whitespace
    // remain. In "<p>hi</p></body>" that is at "</p>", giving "<p>hi
    // <span…>(edited)</span></p></body>".
    const qsizetype at = match.hasMatch() ? match.capturedStart() : richText.size();
    return richText.left(at) + mark + richText.mid(at);
}

} // namespace vantu::ui
