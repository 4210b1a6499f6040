#include "app/DownloadFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace vantu::app {

namespace {

// Names tried before a download gives up: far more than a folder holds copies of one name.
constexpr int DOWNLOAD_NAME_ATTEMPTS = 1000;

// The name without folders, control or format characters, or characters that file systems refuse.
QString plainFileName(const QString &filename)
{
    QString name = attachmentName(filename).section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    QString kept;
    for (const QChar c : name) {
        if (QStringLiteral(":*?\"<>|").contains(c))
            continue;
        kept += c;
    }
    kept = kept.trimmed();
    while (kept.startsWith(QLatin1Char('.')))
        kept.remove(0, 1);
    return kept.isEmpty() ? QStringLiteral("attachment") : kept;
}

} // namespace

QString attachmentName(const QString &filename)
{
    QString kept;
    kept.reserve(filename.size());
    // By code point, so format characters outside the first plane (tags) go too.
    for (const char32_t c : filename.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Other_Surrogate)
            continue;
        kept += QString::fromUcs4(&c, 1);
    }
    return kept.trimmed();
}

QString downloadTarget(const QString &folder, const QString &filename,
                       const std::function<bool(const QString &path)> &exists)
{
    const QString name = plainFileName(filename);
    const QDir dir(folder);
    QString path = dir.filePath(name);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension));
    return path;
}

std::unique_ptr<QFile> createDownloadFile(const QString &folder, const QString &filename)
{
    QSet<QString> taken;
    for (int attempt = 0; attempt < DOWNLOAD_NAME_ATTEMPTS; ++attempt) {
        const QString path = downloadTarget(folder, filename, [&taken](const QString &candidate) {
            return taken.contains(candidate) || QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink();
        });
        auto file = std::make_unique<QFile>(path);
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file;
        // Created by someone else since the look: try the next name; any other failure is final.
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return nullptr;
        taken.insert(path);
    }
    return nullptr;
}

} // namespace vantu::app
