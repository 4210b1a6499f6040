// Saving attachments to the user's download folder, for one signed-in user (UserSession owns it).
// A download belongs to the session, not to the view that asked for it: a message row scrolled
// out or recycled, or a closed viewer, leaves it running. Each one ends exactly once, with saved
// or failed, or when the session ends, which abandons it and removes its partial file.
//
// The file is created at once under a name no file has (createDownloadFile). Answered 401 (an
// access token that expired), a download takes part in the request layer's token refresh and is
// asked for once more with the new token.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

class QFile;
class QNetworkReply;

namespace vantu::api {
class RequestLayer;
}

namespace vantu::app {

class AttachmentDownloads : public QObject
{
    Q_OBJECT
public:
    // `requests` (its network access and tokens) outlives this object.
    AttachmentDownloads(api::RequestLayer &requests, QString apiBaseUrl, QObject *parent = nullptr);
    ~AttachmentDownloads() override;

    // Where downloads go; the system's download folder (else the home folder) when empty.
    void setFolder(const QString &folder) { m_folder = folder; }
    QString folder() const;

    // The address that loads the attachment at `path` (with the access token, as such loads carry
    // no header); "" for an empty path.
    Q_INVOKABLE QString url(const QString &path) const;
    // Saves an attachment as a message row or the viewer has it: its `url` (the server path) and
    // its `name` as shown.
    Q_INVOKABLE void save(const QVariantMap &attachment);
    void save(const QString &path, const QString &name);

    int runningCount() const { return int(m_downloads.size()); }

signals:
    // `fileName`: the name the file was saved under.
    void saved(const QString &fileName, const QString &savedPath);
    // `fileName`: the attachment's name.
    void failed(const QString &fileName);

private:
    struct Download;

    Download *find(quint64 id) const;
    void request(Download &download);
    void answered(quint64 id, QNetworkReply *reply);
    // Takes the download off the list and reports it; a failed one's file is removed.
    void end(quint64 id, bool ok);

    api::RequestLayer &m_requests;
    const QString m_apiBaseUrl;
    QString m_folder;
    std::vector<std::unique_ptr<Download>> m_downloads;
    quint64 m_lastId = 0;
};

} // namespace vantu::app
