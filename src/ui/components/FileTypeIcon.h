#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

// The kind of icon a file gets in rows, pending rows and the composer's tray.
enum class FileTypeKind {
    Image,
    Audio,
    Video,
    Pdf,
    Archive,
    Document,
    Spreadsheet,
    Presentation,
    Csv,
    Text,
    Code,
    File
};

// Decided by the MIME type, then the name's extension (both lower-cased; the extension is the
// text after the last "."); the first matching test wins.
FileTypeKind fileTypeIcon(const QString &mimeType, const QString &fileName);
// "image", "audio", …, "file": the kind's name for QML.
QString fileTypeKindName(FileTypeKind kind);

// The rule for QML: FileTypeIcon.kind(mime, name), with the short mark and colour the icon draws.
class FileTypeIconRule : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(FileTypeIcon)
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QString kind(const QString &mimeType, const QString &fileName) const;
    // A few characters drawn on the icon ("PDF", "ZIP", …).
    Q_INVOKABLE QString mark(const QString &kind) const;
    Q_INVOKABLE QColor colour(const QString &kind) const;
};

} // namespace vantu::ui
