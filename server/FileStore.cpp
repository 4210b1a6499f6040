/*
 * Keeps uploaded bytes as files in one root folder under random names it makes itself, and turns a
 * stored name back into a path only when the name has the expected shape, so read and remove
 * refuse any other name. takeUpload works apart from the disk: it pulls the multipart part "file"
 * out of a request, checks it, cleans the client's file name for display and settles the MIME
 * type. store takes a MIME type only to pick the file's extension.
 */
#include "FileStore.h"

#include "ApiError.h"
#include "ApiRequest.h"
#include "MultipartForm.h"
#include "Secrets.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>

namespace vantu::server {

namespace {

const QStringList IMAGE_TYPES = {QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif"),
                                 QStringLiteral("image/webp")};

// The shape is at least 16 letters, digits, underscores or hyphens, then an optional dot and 1 to
// 8 lowercase letters or digits. A name holding a slash or starting with a dot, such as "../x",
// does not match.
bool isStoredName(const QString &name)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{16,}(\\.[a-z0-9]{1,8})?$"));
    return shape.match(name).hasMatch();
}

} // namespace

QString FileStore::displayFileName(const QString &clientName)
{
    // Control characters, and format characters such as the bidirectional overrides that could make
    // "photo\u202Egnp.exe" read as "photoexe.png", are dropped; only the last path component is kept.
    QString cleaned;
    for (const char32_t codePoint : clientName.toUcs4()) {
        const QChar::Category category = QChar::category(codePoint);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        cleaned.append(QChar::fromUcs4(codePoint));
    }
    // Backslashes become slashes so QFileInfo strips Windows-style folders as well:
    // "C:\docs\a.png" leaves "a.png".
    cleaned.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString name = QFileInfo(cleaned).fileName();
    // Truncating can split a surrogate pair; dropping a trailing high surrogate keeps the name
    // valid UTF-16, at 254 units in that case.
    if (name.size() > 255) {
        name.truncate(255);
        if (name.back().isHighSurrogate())
            name.chop(1);
    }
    return name.isEmpty() ? QStringLiteral("file") : name;
}

FileStore::FileStore(const QString &root)
    : m_root(root)
{
    m_root.mkpath(QStringLiteral("."));
}

QString FileStore::pathOf(const QString &storedName) const
{
    if (!isStoredName(storedName))
        return {};
    return m_root.filePath(storedName);
}

QString FileStore::store(const QByteArray &data, const QString &mimeType)
{
    // An unknown type yields no suffix, and a suffix that fails the shape below, such as one
    // holding a dot, is left off, so the name then has no extension.
    const QString suffix = QMimeDatabase().mimeTypeForName(mimeType).preferredSuffix();
    static const QRegularExpression safeSuffix(QStringLiteral("^[a-z0-9]{1,8}$"));
    QString name = secrets::randomToken(18);
    if (safeSuffix.match(suffix).hasMatch())
        name += QLatin1Char('.') + suffix;
    // QSaveFile writes to a temporary file and renames it only on commit, so a failed or short
    // write leaves nothing under the name.
    QSaveFile file(m_root.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw ApiError(500, QStringLiteral("Couldn't store the file"));
    return name;
}

QByteArray FileStore::read(const QString &storedName) const
{
    const QString path = pathOf(storedName);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void FileStore::remove(const QString &storedName)
{
    const QString path = pathOf(storedName);
    if (!path.isEmpty())
        QFile::remove(path);
}

Upload FileStore::takeUpload(const ApiRequest &request, bool imagesOnly)
{
    const QByteArray contentType = request.header("Content-Type");
    if (!contentType.startsWith("multipart/form-data"))
        throw ApiError(400, QStringLiteral("Send the file as multipart/form-data"));
    const auto form = MultipartForm::parse(contentType, request.body);
    if (!form)
        throw ApiError(400, QStringLiteral("Malformed multipart body"));
    const MultipartForm::Part *part = form->part(QStringLiteral("file"));
    if (!part)
        throw ApiError(422, QStringLiteral("The part \"file\" is missing"));
    if (part->data.size() > UPLOAD_LIMIT)
        throw ApiError(413, QStringLiteral("The file is larger than 25 MiB"));
    if (part->data.isEmpty())
        throw ApiError(422, QStringLiteral("The file is empty"));

    Upload upload;
    upload.data = part->data;
    upload.filename = displayFileName(part->filename);

    const QMimeDatabase mimes;
    // The type is sniffed from the bytes; for images, the client's declared type and file name
    // play no part.
    const QString sniffed = mimes.mimeTypeForData(part->data).name();
    if (imagesOnly) {
        if (!IMAGE_TYPES.contains(sniffed))
            throw ApiError(415, QStringLiteral("Use a PNG, JPEG, GIF or WebP image"));
        upload.mimeType = sniffed;
        return upload;
    }
    // Parameters and case are dropped: "Text/Plain; charset=utf-8" becomes "text/plain".
    const QString declared = QString::fromLatin1(part->contentType).section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    static const QRegularExpression mimeShape(QStringLiteral("^[a-z0-9][a-z0-9.+-]*/[a-z0-9][a-z0-9.+-]*$"));
    // A declared type that is malformed or the generic octet-stream gives way to a guess from the
    // cleaned file name and the content.
    if (mimeShape.match(declared).hasMatch() && declared != QLatin1String("application/octet-stream"))
        upload.mimeType = declared;
    else
        upload.mimeType = mimes.mimeTypeForFileNameAndData(upload.filename, part->data).name();
    return upload;
}

} // namespace vantu::server
