// The attachment tray's rules: the size limit, the texts of sizes and refusals, type labels, and
// the body a send hands to the outbox.
#pragma once

#include <QString>

namespace vantu::compose {

// The largest file the tray accepts (25 MB).
inline constexpr qint64 MAX_ATTACHMENT_BYTES = 25LL * 1024 * 1024;
inline constexpr int MAX_ATTACHMENT_MB = 25;

// "25.0 MB" from 1 MiB up (one decimal), otherwise whole kilobytes rounded up ("1 KB").
QString formatAttachmentSize(qint64 bytes);
// "big.bin is 25.0 MB — max file size is 25 MB."
QString oversizeText(const QString &fileName, qint64 bytes);
// The name's extension upper-cased, else the MIME subtype upper-cased, else "FILE".
QString attachmentTypeLabel(const QString &fileName, const QString &mimeType);

// The body of a message: the trimmed text, or the first file's name when the text is empty;
// empty when there is nothing to send.
QString messageBodyFor(const QString &markdown, const QString &firstFileName);

} // namespace vantu::compose
