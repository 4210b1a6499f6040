#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace vantu::server {

// A multipart/form-data body split into its parts.
class MultipartForm
{
public:
    struct Part
    {
        QString name;
        QString filename;
        QByteArray contentType;
        QByteArray data;
    };

    // Nothing when the content type has no boundary or the body is not well formed.
    static std::optional<MultipartForm> parse(const QByteArray &contentType, const QByteArray &body);

    const Part *part(const QString &name) const;

private:
    std::vector<Part> m_parts;
};

} // namespace vantu::server
