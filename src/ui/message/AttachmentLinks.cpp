/*
 * Builds token-carrying attachment addresses and saves attachments over the core's network. Each
 * running download is kept as its reply plus a shared file, so the destructor can abort it and
 * delete the partial file.
 */
#include "AttachmentLinks.h"

#include "MessageRowRules.h"

#include "api/MediaUrls.h"
#include "app/ClientCore.h"
#include "session/TokenStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

#include <memory>

Q_LOGGING_CATEGORY(lcAttachmentLinks, "vantu.ui.attachments")

namespace vantu::ui {

AttachmentLinks::~AttachmentLinks()
{
    for (const Download &download : std::as_const(m_downloads)) {
        if (download.reply) {
            // Disconnecting first keeps the finished handler, which abort may trigger, from
            // editing m_downloads during this loop.
            download.reply->disconnect(this);
            download.reply->abort();
            download.reply->deleteLater();
        }
        download.file->remove();
    }
}

void AttachmentLinks::setCore(app::ClientCore *core)
{
    if (core == m_core)
        return;
    m_core = core;
    emit coreChanged();
}

void AttachmentLinks::setDownloadFolder(const QString &folder)
{
    if (folder == m_downloadFolder)
        return;
    m_downloadFolder = folder;
    emit downloadFolderChanged();
}

QString AttachmentLinks::url(const QString &path) const
{
    if (!m_core || path.isEmpty())
        return {};
    return api::attachmentUrl(path, m_core->tokens().accessToken(), m_core->config().apiBaseUrl);
}

QString AttachmentLinks::targetFolder() const
{
    if (!m_downloadFolder.isEmpty())
        return m_downloadFolder;
    // The configured folder comes first, then the system download folder, then home.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::homePath() : downloads;
}

void AttachmentLinks::download(const QString &path, const QString &filename)
{
    const QString address = url(path);
    if (address.isEmpty()) {
        emit downloadFailed(filename);
        return;
    }
    const QString folder = targetFolder();
    // Makes sure the target folder exists before a file is created in it.
    QDir().mkpath(folder);
    std::shared_ptr<QFile> file = createDownloadFile(folder, filename);
    if (!file) {
        qCWarning(lcAttachmentLinks) << "cannot write a download to" << folder;
        emit downloadFailed(attachmentName(filename));
        return;
    }
    // m_core is non-null here because url returned a non-empty address.
    QNetworkReply *reply = m_core->network().get(QNetworkRequest(QUrl(address)));
    m_downloads.append({reply, file});
    // Each chunk goes to disk as it arrives instead of building up in the reply.
    connect(reply, &QNetworkReply::readyRead, this, [reply, file] { file->write(reply->readAll()); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, filename] {
        // Deletion is deferred because the reply is still emitting finished.
        reply->deleteLater();
        // Removed first, so the destructor never aborts or deletes a download that has already
        // ended.
        m_downloads.removeIf([reply](const Download &download) { return download.reply == reply; });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A failed write of an earlier part is still the file's error here.
        const bool written =
            file->error() == QFileDevice::NoError && file->write(reply->readAll()) >= 0 && file->flush();
        file->close();
        // Success needs no network error, a 2xx status and a complete write; for example 204
        // passes, while 404 or a missing status (0) fails.
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299 || !written) {
            // The address carries the access token: the log names the file only.
            qCWarning(lcAttachmentLinks) << "a download failed with status" << status;
            // Ours alone: it was created new for this download.
            file->remove();
            emit downloadFailed(attachmentName(filename));
            return;
        }
        // Reports the name actually created, which may differ from the requested one, together
        // with its full path.
        emit downloaded(QFileInfo(file->fileName()).fileName(), file->fileName());
    });
}

} // namespace vantu::ui
