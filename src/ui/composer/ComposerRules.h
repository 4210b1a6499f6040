// The composer's rules that need no window: file sizes and type labels of the attachment tray,
// the body a send hands to the outbox, the mention candidates and their filter, the placeholder.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <QVariant>

namespace vantu::ui {

// Records handed over from QML (a JS array or object, a variant list or map, JSON) as JSON.
QJsonValue recordsFromQml(const QVariant &value);

// The largest file the tray accepts (25 MB).
inline constexpr qint64 MAX_ATTACHMENT_BYTES = 25LL * 1024 * 1024;
inline constexpr int MAX_ATTACHMENT_MB = 25;
// The mention list shows at most this many people.
inline constexpr int MENTION_LIST_LIMIT = 8;

// "25.0 MB" from 1 MiB up (one decimal), otherwise whole kilobytes rounded up ("1 KB").
QString formatAttachmentSize(qint64 bytes);
// "big.bin is 25.0 MB — max file size is 25 MB."
QString oversizeText(const QString &fileName, qint64 bytes);
// The name's extension upper-cased, else the MIME subtype upper-cased, else "FILE".
QString attachmentTypeLabel(const QString &fileName, const QString &mimeType);

// The body of a message: the trimmed text, or the first file's name when the text is empty;
// empty when there is nothing to send.
QString messageBodyFor(const QString &markdown, const QString &firstFileName);

struct MentionCandidate
{
    QString id;
    QString label; // full_name, else email, else "Unknown"
    QString email;
    QString image;
    bool operator==(const MentionCandidate &) const = default;
};

// The channel's members (listChannelMembers records) as candidates, in member order; the member
// `excludedUserId` (the signed-in user in the composer; empty in edit mode) is left out.
QList<MentionCandidate> mentionCandidates(const QJsonArray &members, const QString &excludedUserId);
// Candidates whose label or e-mail contains the trimmed, lower-cased query; at most
// MENTION_LIST_LIMIT, in member order. An empty query matches everyone.
QList<MentionCandidate> filterMentions(const QList<MentionCandidate> &candidates, const QString &query);

// A channel composer's placeholder from its channel record (empty while loading) and members.
QString composerPlaceholder(const QJsonObject &channel, const QJsonArray &members, const QString &myId);

} // namespace vantu::ui
