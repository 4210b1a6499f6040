/*
 * Runs each attachment save as a Download record in m_downloads, keyed by an increasing id. save
 * creates the target file and calls request, which sends a GET carrying the current access token
 * and writes the bytes of a successful reply into the file. When the reply finishes, answered
 * either hands a first 401 to the request layer's refresh and, after a renewal, empties the file
 * and asks again through request, or finishes through end, which removes the record and emits
 * saved or failed. Callbacks capture the id rather than the record and look it up, so a download
 * that has already ended is skipped.
 */
#include "app/AttachmentDownloads.h"

#include "api/MediaUrls.h"
#include "api/RequestLayer.h"
#include "app/DownloadFiles.h"
#include "session/TokenStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcDownloads, "vantu.app.downloads")

namespace vantu::app {

namespace {
bool isSuccess(int status)
{
    // Any 2xx counts as success; a reply that never got a status reads as 0 and fails.
    return status >= 200 && status <= 299;
}

int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}
} // namespace

struct AttachmentDownloads::Download
{
    // m_lastId is pre-incremented, so ids start at 1 and 0 never names a running download.
    quint64 id = 0;
    QString path;
    QString name;
    std::unique_ptr<QFile> file;
    QPointer<QNetworkReply> reply;
    QString sentWith; // the access token the request went out with
    // Set on the first 401, so a second 401 after the refresh ends the download instead of
    // refreshing again.
    bool renewed = false;
};

AttachmentDownloads::AttachmentDownloads(api::RequestLayer &requests, QString apiBaseUrl, QObject *parent)
    : QObject(parent)
    , m_requests(requests)
    , m_apiBaseUrl(std::move(apiBaseUrl))
{
}

// Disconnecting before abort keeps the finished signal from reaching answered during destruction;
// the partial file of each abandoned download is removed.
AttachmentDownloads::~AttachmentDownloads()
{
    for (const std::unique_ptr<Download> &download : m_downloads) {
        if (download->reply) {
            download->reply->disconnect(this);
            download->reply->abort();
            download->reply->deleteLater();
        }
        download->file->remove();
    }
}

QString AttachmentDownloads::folder() const
{
    if (!m_folder.isEmpty())
        return m_folder;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::homePath() : downloads;
}

QString AttachmentDownloads::url(const QString &path) const
{
    if (path.isEmpty())
        return {};
    return api::attachmentUrl(path, m_requests.tokens().accessToken(), m_apiBaseUrl);
}

void AttachmentDownloads::save(const QVariantMap &attachment)
{
    // A record as the server sends it names the file `filename`.
    const QVariant name = attachment.value(QStringLiteral("name"), attachment.value(QStringLiteral("filename")));
    // `name` wins when both keys are present; with only {url: "/x", filename: "a.pdf"} the file is
    // saved as a.pdf.
    save(attachment.value(QStringLiteral("url")).toString(), name.toString());
}

void AttachmentDownloads::save(const QString &path, const QString &name)
{
    const QString shownName = attachmentName(name);
    if (path.isEmpty()) {
        emit failed(shownName);
        return;
    }
    const QString target = folder();
    // A folder that cannot be created shows up as createDownloadFile returning null below.
    QDir().mkpath(target);
    std::unique_ptr<QFile> file = createDownloadFile(target, name);
    if (!file) {
        qCWarning(lcDownloads) << "cannot write a download to" << target;
        emit failed(shownName);
        return;
    }
    auto download = std::make_unique<Download>();
    download->id = ++m_lastId;
    download->path = path;
    download->name = shownName;
    download->file = std::move(file);
    // request runs before the record is pushed, but its handlers fire only from the event loop, by
    // which time find can see the record.
    request(*download);
    m_downloads.push_back(std::move(download));
}

void AttachmentDownloads::request(Download &download)
{
    // Kept so renewAfterUnauthorised can tell whether a refresh has already replaced this token.
    download.sentWith = m_requests.tokens().accessToken();
    QNetworkReply *reply = m_requests.network().get(
        QNetworkRequest(QUrl(api::attachmentUrl(download.path, download.sentWith, m_apiBaseUrl))));
    download.reply = reply;
    QFile *file = download.file.get();
    connect(reply, &QNetworkReply::readyRead, this, [reply, file] {
        // Only the attachment itself goes into the file, never an error body.
        const QByteArray bytes = reply->readAll();
        if (isSuccess(statusOf(reply)))
            file->write(bytes);
    });
    // Captures the id, not the record, so answered copes with a download that has already been
    // removed.
    connect(reply, &QNetworkReply::finished, this, [this, reply, id = download.id] { answered(id, reply); });
}

AttachmentDownloads::Download *AttachmentDownloads::find(quint64 id) const
{
    for (const std::unique_ptr<Download> &download : m_downloads) {
        if (download->id == id)
            return download.get();
    }
    return nullptr;
}

void AttachmentDownloads::answered(quint64 id, QNetworkReply *reply)
{
    // Deleted later because this runs inside the reply's own finished signal.
    reply->deleteLater();
    Download *download = find(id);
    if (!download)
        return;
    // The reply has finished; clearing the pointer keeps the destructor from aborting it.
    download->reply = nullptr;
    const int status = statusOf(reply);
    // A first 401 on token A: the request layer waits for a refresh under way, sees that the
    // stored token is no longer A, or refreshes; on renewal the GET repeats with the new token,
    // and a 401 after that falls through to failure.
    if (status == 401 && !download->renewed) {
        download->renewed = true;
        m_requests.renewAfterUnauthorised(download->sentWith, this, [this, id](bool renewed) {
            // The download may have ended while the refresh ran, so it is looked up again.
            Download *again = find(id);
            if (!again)
                return;
            // Emptying the file before the retry keeps the new reply's bytes from following old
            // ones; if resize fails, the download fails.
            if (renewed && again->file->resize(0))
                request(*again);
            else
                end(id, false);
        });
        return;
    }
    QFile &file = *download->file;
    // A failed write of an earlier part is still the file's error here.
    const bool ok = reply->error() == QNetworkReply::NoError && isSuccess(status) &&
                    file.error() == QFileDevice::NoError && file.write(reply->readAll()) >= 0 && file.flush();
    if (!ok) {
        // The address carries the access token: the log names the status only.
        qCWarning(lcDownloads) << "a download failed with status" << status;
    }
    end(id, ok);
}

void AttachmentDownloads::end(quint64 id, bool ok)
{
    // Searched here rather than through find, because erase needs the iterator.
    const auto found = std::find_if(m_downloads.begin(), m_downloads.end(),
                                    [id](const std::unique_ptr<Download> &download) { return download->id == id; });
    // Moved out before erase, so the record and its QFile live until the signal has been emitted.
    const std::unique_ptr<Download> download = std::move(*found);
    m_downloads.erase(found);
    // Closed before its path is reported or it is removed.
    download->file->close();
    if (ok) {
        // The name comes from the file itself, since createDownloadFile may have chosen a name
        // other than the attachment's.
        const QString savedPath = download->file->fileName();
        emit saved(QFileInfo(savedPath).fileName(), savedPath);
        return;
    }
    // Ours alone: it was created new for this download.
    download->file->remove();
    emit failed(download->name);
}

} // namespace vantu::app
