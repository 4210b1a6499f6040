#pragma once

#include "app/DownloadFiles.h"
#include "channel/MessageRowText.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFile;

// What a message row's view decides beyond the list model's roles: thumbnails, edits and
// the edited mark.
namespace vantu::ui {

inline constexpr int THUMBNAIL_MAX_HEIGHT = 256;
inline constexpr int THUMBNAIL_MAX_WIDTH = 384;

// The record rules live with the list model, which describes each record once.
using app::attachmentName;
using channel::authorAvatarName;
using channel::authorDisplayName;
using channel::deleteConfirmationText;
using channel::hasAttachments;
using channel::isEdited;
using channel::isImageAttachment;
using channel::isOwnMessage;
using channel::messageTime;
using channel::profileButtonLabel;

QString pinToggleText(bool pinned);

// The body an edit saves: the text trimmed, or nothing when that leaves it empty.
std::optional<QString> editToSave(const QString &text);

// A thumbnail's size: the image scaled down (never up) to fit 384 × 256, keeping its shape.
QSize thumbnailSize(const QSize &imageSize);

// The rendered body with "(edited)" in the muted colour after its last line: placed before the
// closing tags at the end, so it sits inside the last paragraph, item or cell.
QString withEditedMark(const QString &richText, const QColor &muted);

} // namespace vantu::ui
