#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/ClientCore.h"

#include <memory>

class QFile;
class QNetworkReply;

namespace vantu::ui {

// Attachment addresses for a view (the API address, the attachment's path and the access token,
// so images load without headers) and saving an attachment to the user's download folder.
class AttachmentLinks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vantu::app::ClientCore *core READ core WRITE setCore NOTIFY coreChanged)
    // Where downloads go; the system's download folder when empty.
    Q_PROPERTY(QString downloadFolder READ downloadFolder WRITE setDownloadFolder NOTIFY downloadFolderChanged)
public:
    using QObject::QObject;
    // Downloads still running are abandoned; their partial files are removed.
    ~AttachmentLinks() override;

    app::ClientCore *core() const { return m_core; }
    void setCore(app::ClientCore *core);
    QString downloadFolder() const { return m_downloadFolder; }
    void setDownloadFolder(const QString &folder);

    // "" for an empty path or without a core.
    Q_INVOKABLE QString url(const QString &path) const;
    // Fetches the attachment into a new file named after it (see createDownloadFile: nothing
    // existing is replaced); reports downloaded or downloadFailed.
    Q_INVOKABLE void download(const QString &path, const QString &filename);

signals:
    void coreChanged();
    void downloadFolderChanged();
    // `filename`: the name the file was saved under.
    void downloaded(const QString &filename, const QString &savedPath);
    void downloadFailed(const QString &filename);

private:
    struct Download
    {
        QPointer<QNetworkReply> reply;
        std::shared_ptr<QFile> file;
    };

    QString targetFolder() const;

    QPointer<app::ClientCore> m_core;
    QString m_downloadFolder;
    QList<Download> m_downloads;
};

} // namespace vantu::ui
