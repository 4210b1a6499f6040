#pragma once

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFile;

// What a message row shows and allows, decided from the message record alone, so the row's QML
// only lays it out.
namespace vantu::ui {

inline constexpr int THUMBNAIL_MAX_HEIGHT = 256;
inline constexpr int THUMBNAIL_MAX_WIDTH = 384;

// The author line's name: author_name, else "Unknown".
QString authorDisplayName(const QJsonObject &message);
// The name the avatar draws its initials from: author_name, else "?".
QString authorAvatarName(const QJsonObject &message);
// The avatar button's accessible label.
QString profileButtonLabel(const QJsonObject &message);
// created_at as "h:mm a" on a full row, "h:mm" in a compact row's hover; empty when unreadable.
QString messageTime(const QString &createdAt, bool compact);

bool isOwnMessage(const QJsonObject &message, const QString &currentUserId);
bool isEdited(const QJsonObject &message);
bool hasAttachments(const QJsonObject &message);
bool isImageAttachment(const QJsonObject &attachment);

// The delete confirmation's text, which warns about attachments when there are some.
QString deleteConfirmationText(bool withAttachments);
QString pinToggleText(bool pinned);

// The body an edit saves: the text trimmed, or nothing when that leaves it empty.
std::optional<QString> editToSave(const QString &text);

// A thumbnail's size: the image scaled down (never up) to fit 384 × 256, keeping its shape.
QSize thumbnailSize(const QSize &imageSize);

// An attachment's name as shown and saved: without control characters and without format
// characters (bidirectional overrides, isolates and marks, zero-width characters), which can make
// a name read as another ("invoice\u202Efdp.exe" shown as "invoiceexe.pdf"); trimmed.
QString attachmentName(const QString &filename);

// The rendered body with "(edited)" in the muted colour after its last line: placed before the
// closing tags at the end, so it sits inside the last paragraph, item or cell.
QString withEditedMark(const QString &richText, const QColor &muted);

} // namespace vantu::ui
