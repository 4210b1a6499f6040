/*
 * Classifies a file into one of twelve icon kinds from its MIME type and name, and gives QML the
 * name, mark and colour of each kind. fileTypeIcon lower-cases both inputs, tries the MIME tests
 * in order and, when none decides, the extension tests. The QML rule hands kinds around as names;
 * mark and colour look the name up in LOOKS, so all three agree only while LOOKS names match
 * fileTypeKindName.
 */
#include "FileTypeIcon.h"

#include <array>
#include <optional>

namespace vantu::ui {

namespace {

// Substring test, true on the first part found.
bool containsAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *part : parts) {
        if (text.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

bool isAnyOf(const QString &text, std::initializer_list<const char *> values)
{
    for (const char *value : values) {
        if (text == QLatin1String(value))
            return true;
    }
    return false;
}

// Tests run in order and the first match wins, so a MIME containing both "zip" and "word" is an
// archive.
std::optional<FileTypeKind> kindByMime(const QString &mime, bool hasExtension)
{
    if (mime.startsWith(QLatin1String("image/")))
        return FileTypeKind::Image;
    if (mime.startsWith(QLatin1String("audio/")))
        return FileTypeKind::Audio;
    if (mime.startsWith(QLatin1String("video/")))
        return FileTypeKind::Video;
    if (mime == QLatin1String("application/pdf"))
        return FileTypeKind::Pdf;
    // Substring matches, so e.g. "application/x-7z-compressed" counts through "compressed".
    if (containsAny(mime, {"zip", "compressed", "tar", "gzip"}))
        return FileTypeKind::Archive;
    if (mime.contains(QLatin1String("word")))
        return FileTypeKind::Document;
    if (containsAny(mime, {"sheet", "excel"}))
        return FileTypeKind::Spreadsheet;
    if (containsAny(mime, {"presentation", "powerpoint"}))
        return FileTypeKind::Presentation;
    if (mime == QLatin1String("text/csv"))
        return FileTypeKind::Csv;
    // A text/ type decides only for names without an extension, so "text/plain" on "main.py" falls
    // through to the extension and gives Code.
    if (mime.startsWith(QLatin1String("text/")) && !hasExtension)
        return FileTypeKind::Text;
    // No MIME match: the extension decides.
    return std::nullopt;
}

FileTypeKind kindByExtension(const QString &ext)
{
    // Exact matches only; an empty or unlisted extension gives File.
    if (ext == QLatin1String("pdf"))
        return FileTypeKind::Pdf;
    if (isAnyOf(ext, {"zip", "rar", "7z", "gz", "tar"}))
        return FileTypeKind::Archive;
    if (isAnyOf(ext, {"doc", "docx", "rtf"}))
        return FileTypeKind::Document;
    if (isAnyOf(ext, {"xls", "xlsx"}))
        return FileTypeKind::Spreadsheet;
    if (isAnyOf(ext, {"ppt", "pptx"}))
        return FileTypeKind::Presentation;
    if (ext == QLatin1String("csv"))
        return FileTypeKind::Csv;
    if (isAnyOf(ext, {"txt", "md"}))
        return FileTypeKind::Text;
    if (isAnyOf(ext, {"json", "xml", "html", "css", "js", "ts", "tsx", "jsx", "py", "rs", "go", "java", "sh"}))
        return FileTypeKind::Code;
    return FileTypeKind::File;
}

struct KindLook
{
    FileTypeKind kind;
    const char *name;
    const char *mark;
    const char *colour;
};

// One entry per kind. lookOf falls back to the last entry, so File must stay last; marks are read
// as UTF-8.
constexpr std::array<KindLook, 12> LOOKS{{
    {FileTypeKind::Image, "image", "IMG", "#8b5cf6"},
    {FileTypeKind::Audio, "audio", "\u266a", "#ec4899"},
    {FileTypeKind::Video, "video", "\u25b6", "#f43f5e"},
    {FileTypeKind::Pdf, "pdf", "PDF", "#e5484d"},
    {FileTypeKind::Archive, "archive", "ZIP", "#f59e0b"},
    {FileTypeKind::Document, "document", "DOC", "#3b82f6"},
    {FileTypeKind::Spreadsheet, "spreadsheet", "XLS", "#10b981"},
    {FileTypeKind::Presentation, "presentation", "PPT", "#f97316"},
    {FileTypeKind::Csv, "csv", "CSV", "#059669"},
    {FileTypeKind::Text, "text", "TXT", "#64748b"},
    {FileTypeKind::Code, "code", "</>", "#0ea5e9"},
    {FileTypeKind::File, "file", "FILE", "#64748b"},
}};

// Linear search by name; an unknown or empty name gets the File look.
const KindLook &lookOf(const QString &name)
{
    for (const KindLook &look : LOOKS) {
        if (name == QLatin1String(look.name))
            return look;
    }
    return LOOKS.back();
}

} // namespace

FileTypeKind fileTypeIcon(const QString &mimeType, const QString &fileName)
{
    const QString mime = mimeType.toLower();
    // Only the text after the last dot counts: "backup.tar.gz" gives "gz", a name ending in "."
    // gives no extension.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (const auto byMime = kindByMime(mime, !ext.isEmpty()))
        return *byMime;
    return kindByExtension(ext);
}

QString fileTypeKindName(FileTypeKind kind)
{
    for (const KindLook &look : LOOKS) {
        if (look.kind == kind)
            return QLatin1String(look.name);
    }
    // Reached only for a value outside the enumerators, since LOOKS lists each of them.
    return QStringLiteral("file");
}

QString FileTypeIconRule::kind(const QString &mimeType, const QString &fileName) const
{
    return fileTypeKindName(fileTypeIcon(mimeType, fileName));
}

QString FileTypeIconRule::mark(const QString &kind) const
{
    // fromUtf8 turns the escaped symbol marks into single characters.
    return QString::fromUtf8(lookOf(kind).mark);
}

QColor FileTypeIconRule::colour(const QString &kind) const
{
    return QColor(QLatin1String(lookOf(kind).colour));
}

} // namespace vantu::ui
