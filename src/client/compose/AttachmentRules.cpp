/*
 * Formats attachment sizes and type labels, and picks the message body from the composer's text or
 * the first file's name.
 */
#include "compose/AttachmentRules.h"

namespace vantu::compose {

QString formatAttachmentSize(qint64 bytes)
{
    constexpr qint64 MIB = 1024 * 1024;
    // Exactly 1048576 bytes already takes this branch and prints "1.0 MB".
    if (bytes >= MIB)
        return QString::number(double(bytes) / double(MIB), 'f', 1) + QStringLiteral(" MB");
    // Negative sizes clamp to 0, and adding 1023 rounds up. So 0 gives "0 KB", 1 and 1024 give "1
    // KB", and 1025 gives "2 KB".
    const qint64 kilobytes = (qMax<qint64>(bytes, 0) + 1023) / 1024;
    return QString::number(kilobytes) + QStringLiteral(" KB");
}

QString oversizeText(const QString &fileName, qint64 bytes)
{
    return fileName + QStringLiteral(" is ") + formatAttachmentSize(bytes) + QStringLiteral(" — max file size is ") +
           QString::number(MAX_ATTACHMENT_MB) + QStringLiteral(" MB.");
}

QString attachmentTypeLabel(const QString &fileName, const QString &mimeType)
{
    // The last dot is used, so "a.tar.gz" is labelled "GZ". A name ending in a dot falls through
    // to the MIME subtype.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && dot + 1 < fileName.size())
        return fileName.mid(dot + 1).toUpper();
    const qsizetype slash = mimeType.indexOf(QLatin1Char('/'));
    if (slash >= 0 && slash + 1 < mimeType.size())
        return mimeType.mid(slash + 1).toUpper();
    return QStringLiteral("FILE");
}

QString messageBodyFor(const QString &markdown, const QString &firstFileName)
{
    const QString trimmed = markdown.trimmed();
    // Whitespace-only text counts as empty, so the file name becomes the body. When both are empty
    // the result is empty, which send treats as nothing to send.
    return trimmed.isEmpty() ? firstFileName : trimmed;
}

} // namespace vantu::compose
