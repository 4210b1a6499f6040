#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

namespace vantu::server {

struct ApiRequest;

// An uploaded file taken from a request's multipart part "file".
struct Upload
{
    QByteArray data;
    QString filename; // the client's name, for display and the download name only
    QString mimeType;
};

// Files on disk under the data folder. Names are always made here (random, with an
// extension from a known type), never taken from a request.
class FileStore
{
public:
    static constexpr qsizetype UPLOAD_LIMIT = 26214400;

    explicit FileStore(const QString &root);

    // Writes the bytes under a new server-made name and returns it.
    QString store(const QByteArray &data, const QString &mimeType);
    QByteArray read(const QString &storedName) const;
    void remove(const QString &storedName);

    // The name an upload is shown and downloaded under: the last path component of the client's
    // name without control and format characters, at most 255 UTF-16 units, "file" when nothing is left.
    static QString displayFileName(const QString &clientName);

    // Reads part "file" of a multipart request; throws ApiError 400/413/422.
    // imagesOnly restricts to PNG, JPEG, GIF and WebP by content (415 otherwise).
    static Upload takeUpload(const ApiRequest &request, bool imagesOnly);

private:
    QString pathOf(const QString &storedName) const;

    QDir m_root;
};

} // namespace vantu::server
