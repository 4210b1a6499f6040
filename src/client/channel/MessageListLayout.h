// The rows of a conversation's message list and the rules that place them: day separators,
// grouping of consecutive messages into compact rows, the "New messages" divider, pending rows,
// and where the view scrolls after a change. Each message or outbox entry is described once
// (RowContent: what its row shows); laying out reads only those descriptions.
#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace vantu::channel {

// A message starts a new group when it follows the previous one by this much or more.
inline constexpr qint64 GROUP_GAP_MS = 300000;
// The view follows new content only while it is this close to the bottom.
inline constexpr double FOLLOW_DISTANCE_PX = 120;
// The older-history sentinel counts as visible this far above the viewport.
inline constexpr double OLDER_PAGE_MARGIN_PX = 200;
// A highlighted message's flash, and the share of it held at full strength.
inline constexpr int HIGHLIGHT_FLASH_MS = 2400;
inline constexpr double HIGHLIGHT_HOLD_SHARE = 0.3;

enum class RowKind {
    HistoryStart,       // the conversation's first message is loaded
    OlderSentinel,      // older history exists: loads it when it comes into view
    EmptyState,         // nothing loaded
    DaySeparator,       // before the first message of each local day
    NewMessagesDivider, // before the first unread message
    Message,            // a server message
    Pending,            // an outbox entry not yet among the loaded messages
};

// What a message or pending row shows, ready to draw, and what placing it needs.
struct RowContent
{
    QString messageId; // empty for a pending row
    QString clientMsgId;
    QString parentMessageId;
    QString authorId;    // a pending row's is the signed-in user's
    QDateTime localTime; // invalid when created_at is unreadable
    // The day separator it would stand under: "yyyy-MM-dd" and "EEEE, MMMM d" (empty when the time
    // is unreadable).
    QString day;
    QString dayLabel;
    QString authorName;  // "Unknown" when absent
    QString avatarName;  // "?" when absent
    QString avatarImage; // author_image as the server wrote it
    QString profileLabel;
    QString timeText;        // "h:mm a"
    QString compactTimeText; // "h:mm", shown while a compact row is hovered
    QString body;            // the Markdown as written
    // One plain map per attachment or file: id, name (as shown), mimeType, isImage, url (the
    // server's path, empty for a pending row's files).
    QVariantList attachments;
    QString deleteText;
    QString lastError; // a failed pending row's
    bool own = false;
    bool edited = false;
    bool pinned = false;
    bool topLevel = true;
    bool failed = false; // a pending row whose sending was refused
};

std::shared_ptr<const RowContent> describeMessage(const QJsonObject &message, const QString &currentUserId);
std::shared_ptr<const RowContent> describePending(const QJsonObject &entry, const QString &currentUserId);

struct ListRow
{
    RowKind kind = RowKind::Message;
    // Stable across updates: "message:<id>", "sent:<client id>" (a pending row, and later the
    // message the server made of it, so the one row turns from pending into sent), "day:<yyyy-MM-dd>",
    // or the kind's name.
    QString key;
    // The message or outbox entry; empty for the other kinds.
    QJsonObject record;
    bool compact = false;
    // Day separators: the day as "EEEE, MMMM d" in English.
    QString label;
    // Messages and pending rows: what the row shows.
    std::shared_ptr<const RowContent> content;

    bool operator==(const ListRow &other) const = default;
};

struct ListInput
{
    QJsonArray messages; // oldest first, or newest first with messagesNewestFirst
    bool messagesNewestFirst = false;
    QJsonArray pending; // outbox entries, in outbox order
    QString currentUserId;
    // The unread count captured when the conversation was opened; 0 draws no divider.
    int unreadAtOpen = 0;
    bool hasReachedStart = false;
    // A thread panel draws no history header and no empty state.
    bool historyHeader = true;
};

// Gives the description of a message (or of an outbox entry for RowKind::Pending); a model keeps
// the ones of unchanged records.
using DescribeRow = std::function<std::shared_ptr<const RowContent>(RowKind kind, const QJsonObject &record)>;

QList<ListRow> layoutRows(const ListInput &input);
QList<ListRow> layoutRows(const ListInput &input, const DescribeRow &describe);

// Index into the loaded messages (oldest first) before which the divider stands, or -1.
int newMessagesDividerIndex(qsizetype loadedCount, int unreadAtOpen);
// Whether `message` continues the group of `previous`: same author, same local day, and written
// less than GROUP_GAP_MS after it.
bool continuesGroup(const QJsonObject &previous, const QJsonObject &message);
bool continuesGroup(const QString &previousAuthor, const QString &previousCreatedAt, const QString &author,
                    const QString &createdAt);
bool continuesGroup(const QString &previousAuthor, const QDateTime &previousTime, const QString &author,
                    const QDateTime &time);
QString dayLabel(const QString &createdAt);

enum class ScrollAction {
    None,
    CentreDivider, // the "New messages" divider to the vertical centre
    ToEnd,         // the end of the list into view at the bottom
};

// What the view knows when the channel, the presence of data, the newest message or the last
// pending row changes.
struct ScrollSituation
{
    bool hasData = false;
    // The first data of the channel just opened has been scrolled already.
    bool firstDataHandled = false;
    // A highlighted message is among the loaded ones (its own rule scrolls to it).
    bool highlightLoaded = false;
    bool dividerDrawn = false;
    bool viewportAvailable = true;
    double distanceFromBottom = 0;
    bool newestIsOwn = false;
    bool hasPending = false;
};

ScrollAction scrollAfterChange(const ScrollSituation &situation);

} // namespace vantu::channel
