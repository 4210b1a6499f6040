/*
 * Runs one multipart attachment POST using the request layer's URL building, stored tokens,
 * network manager and token renewal. uploadAttachmentWithProgress builds the upload and calls
 * start; start checks the path, send posts the file, answered turns the reply into an Outcome, and
 * finish emits it once and schedules deletion. A 401 triggers at most one renewal, after which
 * send runs again with the new token.
 */
#include "api/AttachmentUpload.h"

#include "api/RequestLayer.h"
#include "session/TokenStore.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>

Q_DECLARE_LOGGING_CATEGORY(lcRequests)

namespace vantu::api {

namespace {
// QT_TRANSLATE_NOOP only marks these texts; tr() translates them when an outcome is built.
const char *const UPLOAD_FAILED = QT_TRANSLATE_NOOP("vantu::api::AttachmentUpload", "Upload failed");
const char *const UPLOAD_CANCELLED = QT_TRANSLATE_NOOP("vantu::api::AttachmentUpload", "Upload cancelled");
const char *const UPLOAD_MALFORMED = QT_TRANSLATE_NOOP("vantu::api::AttachmentUpload", "Malformed upload response");
} // namespace

AttachmentUpload *uploadAttachmentWithProgress(RequestLayer &layer, const QString &orgId, const QString &channelId,
                                               const QString &messageId, const UploadFile &file,
                                               std::function<void(double)> progress,
                                               std::function<void(const AttachmentUpload::Outcome &)> done,
                                               QObject *context)
{
    // Parented to the layer, so it is deleted with it; otherwise finish deletes it.
    auto *upload = new AttachmentUpload(&layer);
    // With no context the upload itself is the receiver, so the callbacks stay connected until it
    // is deleted.
    QObject *receiver = context ? context : upload;
    if (progress)
        QObject::connect(upload, &AttachmentUpload::progress, receiver, std::move(progress));
    if (done)
        QObject::connect(upload, &AttachmentUpload::finished, receiver, std::move(done));
    const QString path = QStringLiteral("/organizations/%1/channels/%2/messages/%3/attachments")
                             .arg(pathSegment(orgId), pathSegment(channelId), pathSegment(messageId));
    upload->start(layer, path, file);
    return upload;
}

void AttachmentUpload::start(RequestLayer &layer, const QString &path, const UploadFile &file)
{
    if (const QString fault = requestPathFault(path); !fault.isEmpty()) {
        qCCritical(lcRequests).noquote() << "programming error: upload refused, its path" << fault << "-" << path;
        // Queued so the failure arrives after the caller holds the returned pointer; networkError
        // stays false here.
        QMetaObject::invokeMethod(
            this,
            [this] {
                finish({false, {}, AttachmentUpload::tr(UPLOAD_FAILED), false, false});
            },
            Qt::QueuedConnection);
        return;
    }
    m_layer = &layer;
    m_path = path;
    m_file = file;
    send();
}

void AttachmentUpload::send()
{
    QNetworkRequest request(m_layer->requestUrl(RequestDescription(m_path)));
    // The token is kept so renewAfterUnauthorised is told which token the server refused.
    m_sentWith = m_layer->tokens().accessToken();
    if (!m_sentWith.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_sentWith.toUtf8());
    // 0 turns the transfer timeout off, so a long upload is not cut off by it.
    request.setTransferTimeout(0);
    QHttpMultiPart *multipart = RequestLayer::multipartForFile(m_file, nullptr);
    if (!multipart) {
        // Reported after the caller has its handle, like any other outcome.
        const auto unreadable = [this] {
            finish({false, {}, AttachmentUpload::tr(UPLOAD_FAILED), false, true});
        };
        QMetaObject::invokeMethod(this, unreadable, Qt::QueuedConnection);
        return;
    }
    m_reply = m_layer->network().post(request, multipart);
    // The multipart is freed with the reply, which answered schedules for deletion.
    multipart->setParent(m_reply);
    connect(m_reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // No progress is emitted without a known total; e.g. 3 of 12 bytes sent gives 0.25.
        if (total > 0)
            emit progress(double(sent) / double(total));
    });
    // The reply is captured by value because m_reply is cleared before a retry.
    connect(m_reply, &QNetworkReply::finished, this, [this, reply = m_reply.data()] { answered(reply); });
}

void AttachmentUpload::answered(QNetworkReply *reply)
{
    reply->deleteLater();
    if (m_cancelled) {
        finish({false, {}, AttachmentUpload::tr(UPLOAD_CANCELLED), true});
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // No HTTP status means the server was not reached, so networkError is set.
        finish({false, {}, AttachmentUpload::tr(UPLOAD_FAILED), false, true});
        return;
    }
    const int code = status.toInt();
    QJsonParseError parseError{};
    const QJsonDocument body = QJsonDocument::fromJson(reply->readAll(), &parseError);
    const bool isJson = parseError.error == QJsonParseError::NoError;
    if (code >= 200 && code <= 299) {
        if (!isJson || !body.isObject())
            finish({false, {}, AttachmentUpload::tr(UPLOAD_MALFORMED), false});
        else
            finish({true, body.object(), {}, false});
        return;
    }
    const QJsonValue detail = body.isObject() ? body.object().value(QStringLiteral("detail")) : QJsonValue();
    // A non-empty string detail from a JSON object becomes the failure text; otherwise, e.g. for
    // 413, "Upload failed (413)".
    const Outcome refused{false,
                          {},
                          isJson && detail.isString() && !detail.toString().isEmpty()
                              ? detail.toString()
                              : tr("Upload failed (%1)").arg(code),
                          false};
    if (code != 401 || m_renewed || !m_layer) {
        finish(refused);
        return;
    }
    // Once per upload: a 401 after the renewal is the server's last word.
    m_renewed = true;
    // Clearing m_reply makes a cancel during renewal take the queued path, since no reply is live
    // to abort.
    m_reply = nullptr;
    m_layer->renewAfterUnauthorised(m_sentWith, this, [this, refused](bool renewed) {
        // The upload may have been cancelled or finished while renewal ran.
        if (m_cancelled || m_finished)
            return;
        if (renewed && m_layer)
            send();
        else
            finish(refused);
    });
}

void AttachmentUpload::cancel()
{
    if (m_finished || m_cancelled)
        return;
    m_cancelled = true;
    // abort makes the reply emit finished, and answered then reports the cancel.
    if (m_reply)
        m_reply->abort();
    else
        QMetaObject::invokeMethod(
            this,
            [this] {
                finish({false, {}, AttachmentUpload::tr(UPLOAD_CANCELLED), true});
            },
            Qt::QueuedConnection);
}

void AttachmentUpload::finish(const Outcome &outcome)
{
    // Cancel, renewal and reply paths can each reach here; this guard keeps finished to one
    // emission.
    if (m_finished)
        return;
    m_finished = true;
    emit finished(outcome);
    deleteLater();
}

} // namespace vantu::api
