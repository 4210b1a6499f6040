#pragma once

#include "api/RequestDescription.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>

class QNetworkReply;

namespace vantu::api {

class RequestLayer;

// One attachment upload with progress and cancel. Answered 401 (an access token that expired), it
// takes part in the request layer's token refresh and is sent once more with the new token. It
// finishes exactly once (finished), then deletes itself.
class AttachmentUpload : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        bool ok = false;
        QJsonObject attachment; // the attachment record on success
        QString failure;        // "Upload failed (413)", "Upload cancelled", …
        bool cancelled = false;
        // The server was not reached (no HTTP status, or the file could not be read, as the
        // request layer counts it); false for a refusal by the server and for a cancel.
        bool networkError = false;
    };

    // Aborts the upload; it then fails with "Upload cancelled".
    Q_INVOKABLE void cancel();

signals:
    // loaded ÷ total, from 0 to 1, when the total is known.
    void progress(double fraction);
    void finished(const vantu::api::AttachmentUpload::Outcome &outcome);

private:
    friend AttachmentUpload *uploadAttachmentWithProgress(RequestLayer &, const QString &, const QString &,
                                                          const QString &, const UploadFile &,
                                                          std::function<void(double)>,
                                                          std::function<void(const Outcome &)>, QObject *);
    explicit AttachmentUpload(QObject *parent)
        : QObject(parent)
    {
    }
    void start(RequestLayer &layer, const QString &path, const UploadFile &file);
    void send();
    void answered(QNetworkReply *reply);
    void finish(const Outcome &outcome);

    QPointer<RequestLayer> m_layer;
    QString m_path;
    UploadFile m_file;
    QString m_sentWith; // the access token the upload went out with
    bool m_renewed = false;
    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
    bool m_finished = false;
};

// POST …/messages/{messageId}/attachments with the file as part "file" and the stored bearer
// token. `progress` and `done` run only while `context` lives. Returns the upload, for cancel().
AttachmentUpload *uploadAttachmentWithProgress(RequestLayer &layer, const QString &orgId, const QString &channelId,
                                               const QString &messageId, const UploadFile &file,
                                               std::function<void(double)> progress,
                                               std::function<void(const AttachmentUpload::Outcome &)> done,
                                               QObject *context = nullptr);

} // namespace vantu::api
