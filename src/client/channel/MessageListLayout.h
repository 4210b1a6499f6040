// The rows of a conversation's message list and the rules that place them: day separators,
// grouping of consecutive messages into compact rows, the "New messages" divider, pending rows,
// and where the view scrolls after a change. Pure functions over JSON records, no view.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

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

struct ListRow
{
    RowKind kind = RowKind::Message;
    // Stable across updates: "message:<id>", "pending:<client id>", "day:<yyyy-MM-dd>", or the kind's name.
    QString key;
    // The message or outbox entry; empty for the other kinds.
    QJsonObject record;
    bool compact = false;
    // Day separators: the day as "EEEE, MMMM d" in English.
    QString label;

    bool operator==(const ListRow &other) const = default;
};

struct ListInput
{
    QJsonArray messages; // oldest first
    QJsonArray pending;  // outbox entries, in outbox order
    QString currentUserId;
    // The unread count captured when the conversation was opened; 0 draws no divider.
    int unreadAtOpen = 0;
    bool hasReachedStart = false;
    // A thread panel draws no history header and no empty state.
    bool historyHeader = true;
};

QList<ListRow> layoutRows(const ListInput &input);

// Index into the loaded messages (oldest first) before which the divider stands, or -1.
int newMessagesDividerIndex(qsizetype loadedCount, int unreadAtOpen);
// Whether `message` continues the group of `previous`: same author, same local day, and written
// less than GROUP_GAP_MS after it.
bool continuesGroup(const QJsonObject &previous, const QJsonObject &message);
bool continuesGroup(const QString &previousAuthor, const QString &previousCreatedAt, const QString &author,
                    const QString &createdAt);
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
