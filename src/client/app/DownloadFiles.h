// Where a downloaded attachment is written: a plain file name in the download folder, created new
// so that nothing there is ever replaced.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QFile;

namespace vantu::app {

// An attachment's name as shown and saved: without control characters and without format
// characters (bidirectional overrides, isolates and marks, zero-width characters), which can make
// a name read as another ("invoice\u202Efdp.exe" shown as "invoiceexe.pdf"); trimmed.
QString attachmentName(const QString &filename);

// Where a downloaded attachment is saved: `filename` reduced to a plain file name in `folder`;
// when `exists` says that name is taken, " (1)", " (2)", … goes before the extension.
QString downloadTarget(const QString &folder, const QString &filename,
                       const std::function<bool(const QString &path)> &exists);

// The download's file, created at once and only if no file of that name exists, so a download
// never replaces anything (a name taken meanwhile, or a link, moves it on to "name (1).ext");
// null when none can be created.
std::unique_ptr<QFile> createDownloadFile(const QString &folder, const QString &filename);

} // namespace vantu::app
