/*
 * Builds the sidebar's rows from the listMyChannels query for one organisation. A starred section
 * appears only when it has rows; the channels section is followed by a browse row, and the direct
 * messages section by an invite row. When a new list changes only fields other than id, type,
 * archive and star state, it patches the records of existing rows in place. Otherwise it is
 * rebuilt into rows and applied as keyed row-level changes. Draft channel ids mark rows
 * separately, and a change of cache empties the list.
 */
#include "ConversationListModel.h"

#include "AppContext.h"

#include <QCoreApplication>

namespace vantu::ui {

namespace {

using sidebar::Section;

const QString LIST_MY_CHANNELS = QStringLiteral("listMyChannels");

QString sectionTitle(Section section)
{
    switch (section) {
    case Section::Starred:
        return QCoreApplication::translate("ConversationListModel", "Starred");
    case Section::Channels:
        return QCoreApplication::translate("ConversationListModel", "Channels");
    case Section::DirectMessages:
        return QCoreApplication::translate("ConversationListModel", "Direct messages");
    }
    // This is reached only for a value outside the three sections, and gives an empty title.
    return {};
}

QVariant nullableText(const QJsonObject &record, QLatin1StringView key)
{
    const QJsonValue value = record.value(key);
    // A null, missing or non-string field reads as an empty string; for example, {"name": null}
    // gives "".
    return value.isString() ? value.toString() : QString();
}

} // namespace

ConversationListModel::ConversationListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Another session's cache: nothing of the previous user's list stays on show.
    connect(&m_query, &api::Query::cacheChanged, this, [this] {
        setChannels({});
        emit cacheChanged();
    });
    m_query.setEndpoint(LIST_MY_CHANNELS);
    m_query.setSkip(true); // until an organisation is given
    connect(&m_query, &api::Query::dataChanged, this, &ConversationListModel::followQuery);
}

void ConversationListModel::setCache(api::QueryCache *cache)
{
    m_query.setCache(cache);
}

void ConversationListModel::componentComplete()
{
    m_query.followCacheSource(AppContext::cacheSourceOf(this));
}

void ConversationListModel::setOrgId(const QString &orgId)
{
    if (m_orgId == orgId)
        return;
    m_orgId = orgId;
    m_query.setSkip(orgId.isEmpty());
    m_query.setJsonArgs({{QStringLiteral("orgId"), orgId}});
    emit orgIdChanged();
}

void ConversationListModel::followQuery()
{
    // A failed or dropped entry keeps the rows shown last.
    if (m_query.data().isArray())
        setChannels(m_query.data().toArray());
}

void ConversationListModel::setDraftChannelIds(const QStringList &channelIds)
{
    if (m_draftChannelIds == channelIds)
        return;
    m_draftChannelIds = channelIds;
    // The set is kept for rowsFor, which marks draft rows whenever the list is rebuilt.
    m_draftSet = QSet<QString>(channelIds.begin(), channelIds.end());
    QList<api::KeyedRows::RowChange> changes;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        // Only conversation rows can carry a draft; headers and action rows have no channel id.
        const bool hasDraft = row.kind == RowKind::Conversation && m_draftSet.contains(row.channelId);
        if (hasDraft != row.hasDraft) {
            row.hasDraft = hasDraft;
            // Only rows whose mark flipped are reported, and only with HasDraftRole.
            changes.append(api::KeyedRows::RowChange{int(i), {HasDraftRole}});
        }
    }
    api::KeyedRows::reportChanges(*this, std::move(changes));
    emit draftChannelIdsChanged();
}

void ConversationListModel::setChannels(const QJsonArray &channels)
{
    // On the in-place path the rows already hold the new records; only the list kept for the next
    // comparison is replaced.
    if (updateRecordsInPlace(channels)) {
        m_channels = channels;
        return;
    }
    bool dropped = false;
    std::vector<Row> next = rowsFor(channels, &dropped);
    m_channels = channels;
    applyRows(std::move(next));
    // The map is rebuilt from scratch after each full apply. One id can map to several rows,
    // because each section keeps its own seen set.
    m_rowsOfChannel.clear();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].kind == RowKind::Conversation)
            m_rowsOfChannel.insert(m_rows[i].channelId, int(i));
    // With records left out, a changed record may not be the one its rows show.
    m_inPlaceAllowed = !dropped;
}

bool ConversationListModel::updateRecordsInPlace(const QJsonArray &channels)
{
    // A different length means records came or went, so the rows must be rebuilt.
    if (!m_inPlaceAllowed || channels.size() != m_channels.size())
        return false;
    // Unchanged records share their data with the last list, so most comparisons are cheap.
    QList<qsizetype> patched;
    // The whole list is checked before any row is touched, so a structural change found late
    // leaves every row as it was.
    for (qsizetype i = 0; i < channels.size(); ++i) {
        if (channels.at(i) == m_channels.at(i))
            continue;
        const QJsonObject next = channels.at(i).toObject();
        const QJsonObject last = m_channels.at(i).toObject();
        // These fields decide which sections list a record and under what key, so a change to any
        // of them may add, remove or move rows.
        for (const char *field : {"id", "type", "is_archived", "is_starred"})
            if (next.value(QLatin1StringView(field)) != last.value(QLatin1StringView(field)))
                return false; // a row may come, go or move
        patched.append(i);
    }
    QList<api::KeyedRows::RowChange> changes;
    for (qsizetype i : std::as_const(patched)) {
        const QJsonObject next = channels.at(i).toObject();
        // Example: if only record 4's unread_count changed, each row shown for its id takes the
        // new record and reports just the roles whose values differ.
        const QList<int> rows = m_rowsOfChannel.values(next.value(QLatin1StringView("id")).toString());
        for (int row : rows) {
            Row &shown = m_rows[size_t(row)];
            Row patchedRow = shown;
            patchedRow.channel = next;
            const QList<int> roles = changedRoles(shown, patchedRow);
            shown = std::move(patchedRow);
            if (!roles.isEmpty())
                changes.append({row, roles});
        }
    }
    api::KeyedRows::reportChanges(*this, std::move(changes));
    return true;
}

std::vector<ConversationListModel::Row> ConversationListModel::rowsFor(const QJsonArray &channels, bool *dropped) const
{
    std::vector<Row> rows;
    // Room for the records plus the headers and action rows added around them.
    rows.reserve(size_t(channels.size()) + 8);
    auto addSection = [&](Section section) {
        const size_t header = rows.size();
        rows.push_back({RowKind::SectionHeader, section, {}, {}, false});
        // Records without an id, and a second record with the same id, are left out: every row
        // needs a key of its own.
        QSet<QString> seen;
        for (const QJsonValue &value : channels) {
            const QJsonObject channel = value.toObject();
            if (!sidebar::listedIn(section, channel))
                continue;
            const QString id = channel.value(QLatin1StringView("id")).toString();
            if (id.isEmpty())
                continue;
            // Only duplicates set the flag; a record without an id never gets a row in the first
            // place.
            if (seen.contains(id)) {
                *dropped = true;
                continue;
            }
            seen.insert(id);
            rows.push_back({RowKind::Conversation, section, id, channel, m_draftSet.contains(id)});
        }
        // True when at least one conversation row followed the header.
        return rows.size() > header + 1;
    };
    if (!addSection(Section::Starred))
        rows.pop_back(); // the starred header shows only above starred rows
    // The channels and direct messages headers stay even with no rows beneath them.
    addSection(Section::Channels);
    rows.push_back({RowKind::BrowseChannels, Section::Channels, {}, {}, false});
    addSection(Section::DirectMessages);
    rows.push_back({RowKind::InvitePeople, Section::DirectMessages, {}, {}, false});
    return rows;
}

void ConversationListModel::applyRows(std::vector<Row> next)
{
    const size_t before = m_rows.size();
    api::KeyedRows::apply(
        *this, m_rows, std::move(next), [](const Row &row) { return row.key(); },
        [](const Row &a, const Row &b) { return changedRoles(a, b); });
    // countChanged fires only when the number of rows differs, not for moves or updates.
    if (m_rows.size() != before)
        emit countChanged();
}

QList<int> ConversationListModel::changedRoles(const Row &before, const Row &after)
{
    // Rows with equal records and draft marks need no role comparison.
    if (before.channel == after.channel && before.hasDraft == after.hasDraft)
        return {};
    QList<int> roles;
    // RecordRole is reported whenever the record differs, even when no shown value does.
    if (before.channel != after.channel)
        roles.append(RecordRole);
    // What a role shows is derived from the record, so a changed field may leave it as it was.
    for (int role : {int(Qt::DisplayRole), int(NameRole), int(TypeRole), int(DirectRole), int(IconImageRole),
                     int(IconEmojiRole), int(UnreadRole), int(PillRole), int(HasDraftRole)})
        if (valueOf(before, role) != valueOf(after, role))
            roles.append(role);
    return roles;
}

int ConversationListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConversationListModel::data(const QModelIndex &index, int role) const
{
    // An out-of-range index or a child index gets an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return valueOf(m_rows[size_t(index.row())], role);
}

QVariant ConversationListModel::valueOf(const Row &row, int role)
{
    const QJsonObject &channel = row.channel;
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        // Section headers display their section's title. Every other row shows the record's name,
        // which is empty for action rows, since their record is empty.
        return row.kind == RowKind::SectionHeader ? sectionTitle(row.section)
                                                  : nullableText(channel, QLatin1StringView("name"));
    case KindRole:
        return QVariant::fromValue(row.kind);
    case SectionRole:
        return QVariant::fromValue(SectionKind(int(row.section)));
    case TitleRole:
        // Every row reports its section's title, whether it is a header or a conversation row.
        return sectionTitle(row.section);
    case ChannelIdRole:
        return row.channelId;
    case TypeRole:
        return nullableText(channel, QLatin1StringView("type"));
    case DirectRole:
        return sidebar::isDirectConversation(channel);
    case IconImageRole:
        return nullableText(channel, QLatin1StringView("icon_image"));
    case IconEmojiRole:
        return nullableText(channel, QLatin1StringView("icon_emoji"));
    case UnreadRole:
        return sidebar::isUnread(channel);
    case PillRole:
        return sidebar::unreadPill(channel);
    case HasDraftRole:
        return row.hasDraft;
    case RecordRole:
        // Header and action rows have an empty record, so they give an empty map.
        return channel.toVariantMap();
    }
    return {};
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    // Only these names reach QML. DisplayRole, which data serves, gets no name of its own here.
    return {{KindRole, "kind"},           {SectionRole, "section"},     {TitleRole, "title"},
            {ChannelIdRole, "channelId"}, {NameRole, "name"},           {TypeRole, "type"},
            {DirectRole, "direct"},       {IconImageRole, "iconImage"}, {IconEmojiRole, "iconEmoji"},
            {UnreadRole, "unread"},       {PillRole, "pill"},           {HasDraftRole, "hasDraft"},
            {RecordRole, "record"}};
}

} // namespace vantu::ui
