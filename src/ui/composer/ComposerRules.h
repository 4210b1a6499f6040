// The composer's rules that need no window: the mention candidates and their filter, the
// placeholder (the attachment tray's rules are the client's, in compose/AttachmentRules.h).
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

// The mention list shows at most this many people.
inline constexpr int MENTION_LIST_LIMIT = 8;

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
