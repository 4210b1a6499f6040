#include "AttachmentLinks.h"

#include "MessageRowRules.h"

#include "api/MediaUrls.h"
#include "app/ClientCore.h"
#include "session/TokenStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>

Q_LOGGING_CATEGORY(lcAttachmentLinks, "vantu.ui.attachments")

namespace vantu::ui {

AttachmentLinks::~AttachmentLinks()
{
    for (const QPointer<QNetworkReply> &reply : std::as_const(m_replies)) {
        if (!reply)
            continue;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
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
    QDir().mkpath(folder);
    const QString target = downloadTarget(folder, filename, [this](const QString &candidate) {
        return m_writing.contains(candidate) || QFileInfo::exists(candidate);
    });
    auto file = std::make_shared<QSaveFile>(target);
    if (!file->open(QIODevice::WriteOnly)) {
        qCWarning(lcAttachmentLinks) << "cannot write a download to" << folder;
        emit downloadFailed(filename);
        return;
    }
    m_writing.insert(target);
    QNetworkReply *reply = m_core->network().get(QNetworkRequest(QUrl(address)));
    m_replies.append(reply);
    connect(reply, &QNetworkReply::readyRead, this, [reply, file] { file->write(reply->readAll()); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, target, filename] {
        reply->deleteLater();
        m_replies.removeAll(reply);
        m_writing.remove(target);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        file->write(reply->readAll());
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299 || !file->commit()) {
            // The address carries the access token: the log names the file only.
            qCWarning(lcAttachmentLinks) << "a download failed with status" << status;
            file->cancelWriting();
            emit downloadFailed(filename);
            return;
        }
        emit downloaded(filename, target);
    });
}

} // namespace vantu::ui
