/*
 * Splits a multipart/form-data body into its parts. parse takes the boundary from the content type
 * and walks the body from delimiter to delimiter. For each part it reads the headers up to the
 * blank line and the data up to the CRLF before the next delimiter. Any break in that shape yields
 * nothing rather than a partial form, and part looks a part up by its field name.
 */
#include "MultipartForm.h"

#include <QRegularExpression>

namespace vantu::server {

namespace {

// The parameter name matches case-insensitively and one pair of quotes is stripped, so
// `multipart/form-data; Boundary="xy"` gives xy. No boundary parameter gives an empty array, which
// parse treats as failure.
QByteArray boundaryOf(const QByteArray &contentType)
{
    for (const QByteArray &piece : contentType.split(';')) {
        const QByteArray item = piece.trimmed();
        if (item.toLower().startsWith("boundary=")) {
            QByteArray value = item.mid(9);
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

// Reads name="..." style parameters of a Content-Disposition header.
QString dispositionValue(const QByteArray &header, const char *key)
{
    // Anchoring on the start or a semicolon keeps name from matching inside filename. Only quoted
    // values are read; a missing one gives an empty string.
    const QRegularExpression pattern(QStringLiteral("(?:^|;)\\s*%1=\"([^\"]*)\"").arg(QLatin1String(key)),
                                     QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromUtf8(header));
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

std::optional<MultipartForm> MultipartForm::parse(const QByteArray &contentType, const QByteArray &body)
{
    const QByteArray boundary = boundaryOf(contentType);
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    MultipartForm form;
    // Any preamble before the first delimiter is skipped.
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return std::nullopt;
    while (true) {
        pos += delimiter.size();
        // Two hyphens mark the closing delimiter. Anything other than that or a CRLF after a
        // delimiter is malformed.
        if (body.mid(pos, 2) == "--")
            return form;
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            return std::nullopt;
        Part part;
        // Splitting on LF and trimming drops each CR. Lines without a colon and headers other than
        // these two are ignored.
        for (const QByteArray &line : body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = dispositionValue(value, "name");
                part.filename = dispositionValue(value, "filename");
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        const qsizetype dataStart = headerEnd + 4;
        // The CRLF before a delimiter belongs to the delimiter, not the data. Advancing past it
        // leaves pos on the delimiter for the next round.
        const qsizetype next = body.indexOf("\r\n" + delimiter, dataStart);
        if (next < 0)
            return std::nullopt;
        part.data = body.mid(dataStart, next - dataStart);
        form.m_parts.push_back(std::move(part));
        pos = next + 2;
    }
}

// Returns the first part with this name, or null; the pointer refers into this form's own storage.
const MultipartForm::Part *MultipartForm::part(const QString &name) const
{
    for (const Part &p : m_parts) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

} // namespace vantu::server
