/*
 * Turns presence data (who is editing or has changed which code session in a channel) and typing
 * user ids into list rows for QML. Each setter stores its value only when it differs, emits its
 * change signal and calls rebuild(); the presence object also triggers rebuild() through
 * editingChanged. rebuild() computes the whole next list with the static buildRows(), then applies
 * only the differing middle to m_rows as changed, removed or inserted rows. dismiss() only
 * forwards a request to the presence object.
 */
#include "realtime/ActivityStripModel.h"

#include <QJsonObject>
#include <QSet>

namespace vantu::realtime {

namespace {

// Stands in for unnamed users in editing and change rows; typing rows leave such users out
// instead.
const QString SOMEONE = QStringLiteral("Someone");

// The first word of the member's full name; empty for a non-member or one without a name.
QString firstNameOf(const QJsonArray &members, const QString &userId)
{
    for (const QJsonValue &value : members) {
        const QJsonObject member = value.toObject();
        // The first member with a matching user_id wins. "Ada Lovelace" gives "Ada", and a name
        // with a leading space gives an empty string.
        if (member.value(QLatin1String("user_id")).toString() == userId)
            return member.value(QLatin1String("full_name")).toString().section(QLatin1Char(' '), 0, 0);
    }
    return {};
}

QString nameOrSomeone(const QJsonArray &members, const QString &userId)
{
    const QString name = firstNameOf(members, userId);
    return name.isEmpty() ? SOMEONE : name;
}

QString kindName(ActivityRow::Kind kind)
{
    // These strings are what QML reads from the kind role; Typing breaks out to the final return
    // so every path returns.
    switch (kind) {
    case ActivityRow::Kind::Editing:
        return QStringLiteral("editing");
    case ActivityRow::Kind::Changes:
        return QStringLiteral("changes");
    case ActivityRow::Kind::Typing:
        break;
    }
    return QStringLiteral("typing");
}

} // namespace

ActivityStripModel::ActivityStripModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QString ActivityStripModel::typingText(const QStringList &names)
{
    if (names.isEmpty())
        return {};
    // For ["Ada", "Ben", "Cy"], others is 2, giving "Ada and 2 others are typing"; only the first
    // name is ever shown.
    const qsizetype others = names.size() - 1;
    if (others == 0)
        return QStringLiteral("%1 is typing").arg(names.first());
    if (others == 1)
        return QStringLiteral("%1 and 1 other are typing").arg(names.first());
    return QStringLiteral("%1 and %2 others are typing").arg(names.first()).arg(others);
}

QList<ActivityRow> ActivityStripModel::buildRows(const QList<SlateEditing> &editing, const QList<SlateChange> &changes,
                                                 bool showCodeSessions, const QStringList &typingUserIds,
                                                 const QString &myId, const QJsonArray &members)
{
    QList<ActivityRow> rows;
    // Without code sessions, the editing and change lists are ignored and only a typing row can
    // appear.
    if (showCodeSessions) {
        QSet<QString> editedSessions;
        for (const SlateEditing &entry : editing) {
            if (entry.userId == myId)
                continue;
            // A session that has an editing row gets no change row as well.
            editedSessions.insert(entry.sessionId);
            rows.append({ActivityRow::Kind::Editing,
                         QStringLiteral("%1 is editing %2").arg(nameOrSomeone(members, entry.userId), entry.title),
                         entry.sessionId, entry.userId});
        }
        for (const SlateChange &entry : changes) {
            if (entry.userId == myId || editedSessions.contains(entry.sessionId))
                continue;
            rows.append({ActivityRow::Kind::Changes,
                         QStringLiteral("%1 made changes in %2").arg(nameOrSomeone(members, entry.userId), entry.title),
                         entry.sessionId, entry.userId});
        }
    }
    QStringList names;
    // Typing users without a first name among the members are skipped. If none remain there is no
    // typing row; otherwise one row goes after all session rows.
    for (const QString &userId : typingUserIds) {
        if (userId == myId)
            continue;
        const QString name = firstNameOf(members, userId);
        if (!name.isEmpty())
            names.append(name);
    }
    if (!names.isEmpty())
        rows.append({ActivityRow::Kind::Typing, typingText(names), {}, {}});
    return rows;
}

int ActivityStripModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ActivityStripModel::data(const QModelIndex &index, int role) const
{
    // Rows past the end give an empty value.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ActivityRow &row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return kindName(row.kind);
    case Qt::DisplayRole:
    case TextRole:
        return row.text;
    case SessionIdRole:
        return row.sessionId;
    case UserIdRole:
        return row.userId;
    default:
        return {};
    }
}

QHash<int, QByteArray> ActivityStripModel::roleNames() const
{
    return {{KindRole, "kind"}, {TextRole, "text"}, {SessionIdRole, "sessionId"}, {UserIdRole, "userId"}};
}

void ActivityStripModel::setPresence(PresenceSlice *presence)
{
    if (m_presence == presence)
        return;
    // Cuts every connection from the old presence object to this model, so its signals stop
    // triggering rebuilds. m_presence is a QPointer, so a destroyed object reads as null.
    if (m_presence)
        disconnect(m_presence, nullptr, this, nullptr);
    m_presence = presence;
    if (presence)
        connect(presence, &PresenceSlice::editingChanged, this, &ActivityStripModel::rebuild);
    emit presenceChanged();
    rebuild();
}

void ActivityStripModel::setChannelId(const QString &channelId)
{
    if (m_channelId == channelId)
        return;
    m_channelId = channelId;
    emit channelIdChanged();
    rebuild();
}

void ActivityStripModel::setTypingUserIds(const QStringList &userIds)
{
    if (m_typingUserIds == userIds)
        return;
    m_typingUserIds = userIds;
    emit typingUserIdsChanged();
    rebuild();
}

void ActivityStripModel::setMyId(const QString &myId)
{
    if (m_myId == myId)
        return;
    m_myId = myId;
    emit myIdChanged();
    rebuild();
}

void ActivityStripModel::setMembers(const QVariant &members)
{
    // A list passed on through a QML property arrives as a script value, which the engine
    // converts to a list of maps.
    const QJsonValue value = QJsonValue::fromVariant(members);
    setMemberRecords(value.isArray() ? value.toArray() : QJsonArray::fromVariantList(members.toList()));
}

void ActivityStripModel::setMemberRecords(const QJsonArray &members)
{
    // Equal arrays return early, so rebinding the same members does not rebuild.
    if (m_members == members)
        return;
    m_members = members;
    emit membersChanged();
    rebuild();
}

void ActivityStripModel::setShowCodeSessions(bool show)
{
    if (m_showCodeSessions == show)
        return;
    m_showCodeSessions = show;
    emit showCodeSessionsChanged();
    rebuild();
}

void ActivityStripModel::setKeepLastRows(bool keep)
{
    if (m_keepLastRows == keep)
        return;
    m_keepLastRows = keep;
    emit keepLastRowsChanged();
    rebuild();
}

void ActivityStripModel::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
}

void ActivityStripModel::dismiss(int row)
{
    // Rows kept after their activity ended name nothing that is still there.
    if (!m_active || row < 0 || row >= m_rows.size() || !m_presence || m_rows.at(row).sessionId.isEmpty())
        return;
    // The rows are not changed here; they change only when a later rebuild runs.
    m_presence->clearSlateSession(m_channelId, m_rows.at(row).sessionId);
}

void ActivityStripModel::rebuild()
{
    // A null presence is treated like showCodeSessions being off.
    const bool withSessions = m_showCodeSessions && m_presence;
    const QList<ActivityRow> next =
        buildRows(withSessions ? m_presence->editingInChannel(m_channelId) : QList<SlateEditing>(),
                  withSessions ? m_presence->changesInChannel(m_channelId) : QList<SlateChange>(), withSessions,
                  m_typingUserIds, m_myId, m_members);
    // active follows the newly built rows even when the old ones are kept below, so a closing
    // strip sees active turn false while its rows stay.
    setActive(!next.isEmpty());
    if (next == m_rows || (next.isEmpty() && m_keepLastRows))
        return;
    // Only the rows between the common head and tail are replaced, so views keep the others.
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = next.size();
    qsizetype head = 0;
    // Example: old [A, B, C, D] and new [A, X, D] give head 1 and tail 1, middles of 2 and 1, and
    // shared 1. Row 1 becomes X and row 2 (C) is removed.
    while (head < oldCount && head < newCount && m_rows.at(head) == next.at(head))
        ++head;
    qsizetype tail = 0;
    // Tail is bounded by what head left, so no row counts twice. Old [A] and new [A, A] give head
    // 1, tail 0 and one insert at row 1.
    while (tail < oldCount - head && tail < newCount - head &&
           m_rows.at(oldCount - 1 - tail) == next.at(newCount - 1 - tail))
        ++tail;
    const qsizetype oldMiddle = oldCount - head - tail;
    const qsizetype newMiddle = newCount - head - tail;
    const qsizetype shared = std::min(oldMiddle, newMiddle);
    for (qsizetype i = 0; i < shared; ++i)
        m_rows[head + i] = next.at(head + i);
    if (shared > 0)
        emit dataChanged(index(int(head)), index(int(head + shared - 1)));
    // At most one branch runs, since shared is the smaller middle.
    if (oldMiddle > shared) {
        beginRemoveRows({}, int(head + shared), int(head + oldMiddle - 1));
        m_rows.remove(head + shared, oldMiddle - shared);
        endRemoveRows();
    } else if (newMiddle > shared) {
        beginInsertRows({}, int(head + shared), int(head + newMiddle - 1));
        for (qsizetype i = shared; i < newMiddle; ++i)
            m_rows.insert(head + i, next.at(head + i));
        endInsertRows();
    }
    // Pure replacements keep the size, so count is signalled only on removal or insertion.
    if (oldCount != newCount)
        emit countChanged();
}

} // namespace vantu::realtime
