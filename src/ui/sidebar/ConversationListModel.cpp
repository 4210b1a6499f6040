#include "ConversationListModel.h"

#include <algorithm>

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
    return {};
}

QVariant nullableText(const QJsonObject &record, QLatin1StringView key)
{
    const QJsonValue value = record.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

ConversationListModel::ConversationListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    m_query.setEndpoint(LIST_MY_CHANNELS);
    m_query.setSkip(true); // until an organisation is given
    connect(&m_query, &api::Query::dataChanged, this, &ConversationListModel::followQuery);
}

void ConversationListModel::setCache(api::QueryCache *cache)
{
    if (m_query.cache() == cache)
        return;
    m_query.setCache(cache);
    emit cacheChanged();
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
    m_draftSet = QSet<QString>(channelIds.begin(), channelIds.end());
    QList<int> changed;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        const bool hasDraft = row.kind == RowKind::Conversation && m_draftSet.contains(row.channelId);
        if (hasDraft != row.hasDraft) {
            row.hasDraft = hasDraft;
            changed.append(int(i));
        }
    }
    emitChanged(changed);
    emit draftChannelIdsChanged();
}

void ConversationListModel::setChannels(const QJsonArray &channels)
{
    if (updateRecordsInPlace(channels)) {
        m_channels = channels;
        return;
    }
    bool dropped = false;
    std::vector<Row> next = rowsFor(channels, &dropped);
    m_channels = channels;
    applyRows(std::move(next));
    m_rowsOfChannel.clear();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].kind == RowKind::Conversation)
            m_rowsOfChannel.insert(m_rows[i].channelId, int(i));
    // With records left out, a changed record may not be the one its rows show.
    m_inPlaceAllowed = !dropped;
}

bool ConversationListModel::updateRecordsInPlace(const QJsonArray &channels)
{
    if (!m_inPlaceAllowed || channels.size() != m_channels.size())
        return false;
    // Unchanged records share their data with the last list, so most comparisons are cheap.
    QList<qsizetype> patched;
    for (qsizetype i = 0; i < channels.size(); ++i) {
        if (channels.at(i) == m_channels.at(i))
            continue;
        const QJsonObject next = channels.at(i).toObject();
        const QJsonObject last = m_channels.at(i).toObject();
        for (const char *field : {"id", "type", "is_archived", "is_starred"})
            if (next.value(QLatin1StringView(field)) != last.value(QLatin1StringView(field)))
                return false; // a row may come, go or move
        patched.append(i);
    }
    QList<int> changed;
    for (qsizetype i : std::as_const(patched)) {
        const QJsonObject next = channels.at(i).toObject();
        const QList<int> rows = m_rowsOfChannel.values(next.value(QLatin1StringView("id")).toString());
        for (int row : rows) {
            m_rows[size_t(row)].channel = next;
            changed.append(row);
        }
    }
    emitChanged(changed);
    return true;
}

std::vector<ConversationListModel::Row> ConversationListModel::rowsFor(const QJsonArray &channels, bool *dropped) const
{
    std::vector<Row> rows;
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
            if (seen.contains(id)) {
                *dropped = true;
                continue;
            }
            seen.insert(id);
            rows.push_back({RowKind::Conversation, section, id, channel, m_draftSet.contains(id)});
        }
        return rows.size() > header + 1;
    };
    if (!addSection(Section::Starred))
        rows.pop_back(); // the starred header shows only above starred rows
    addSection(Section::Channels);
    rows.push_back({RowKind::BrowseChannels, Section::Channels, {}, {}, false});
    addSection(Section::DirectMessages);
    rows.push_back({RowKind::InvitePeople, Section::DirectMessages, {}, {}, false});
    return rows;
}

void ConversationListModel::applyRows(std::vector<Row> next)
{
    const size_t before = m_rows.size();
    QList<int> changed;
    const bool sameKeys =
        next.size() == m_rows.size() &&
        std::equal(next.begin(), next.end(), m_rows.begin(), [](const Row &a, const Row &b) { return a.sameKey(b); });
    if (sameKeys) {
        // The common case (an unread count, a star, a rename): no row comes or goes.
        for (size_t i = 0; i < next.size(); ++i) {
            if (next[i].channel == m_rows[i].channel && next[i].hasDraft == m_rows[i].hasDraft)
                continue;
            m_rows[i] = std::move(next[i]);
            changed.append(int(i));
        }
    } else {
        QSet<QString> nextKeys;
        nextKeys.reserve(qsizetype(next.size()));
        for (const Row &row : next)
            nextKeys.insert(row.key());
        removeRowsMissingFrom(nextKeys);
        bringInOrder(next, changed);
    }
    emitChanged(changed);
    if (m_rows.size() != before)
        emit countChanged();
}

void ConversationListModel::removeRowsMissingFrom(const QSet<QString> &nextKeys)
{
    // From the end, so the rows still to look at keep their positions; neighbours go together.
    int last = int(m_rows.size()) - 1;
    while (last >= 0) {
        if (nextKeys.contains(m_rows[size_t(last)].key())) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !nextKeys.contains(m_rows[size_t(first - 1)].key()))
            --first;
        beginRemoveRows({}, first, last);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
}

void ConversationListModel::bringInOrder(std::vector<Row> &next, QList<int> &changed)
{
    // Every remaining row is in `next`; walking it in order, each position either already holds
    // its row, takes a run of new rows, or takes its row from further down.
    QSet<QString> present;
    for (const Row &row : m_rows)
        present.insert(row.key());
    auto take = [&](size_t i) {
        if (m_rows[i].channel == next[i].channel && m_rows[i].hasDraft == next[i].hasDraft)
            return;
        m_rows[i] = std::move(next[i]);
        changed.append(int(i));
    };
    for (size_t i = 0; i < next.size(); ++i) {
        if (i < m_rows.size() && m_rows[i].sameKey(next[i])) {
            take(i);
            continue;
        }
        if (!present.contains(next[i].key())) {
            size_t end = i + 1;
            while (end < next.size() && !present.contains(next[end].key()))
                ++end;
            beginInsertRows({}, int(i), int(end - 1));
            m_rows.insert(m_rows.begin() + qsizetype(i), std::make_move_iterator(next.begin() + qsizetype(i)),
                          std::make_move_iterator(next.begin() + qsizetype(end)));
            endInsertRows();
            i = end - 1;
            continue;
        }
        size_t from = i + 1;
        while (!m_rows[from].sameKey(next[i]))
            ++from;
        beginMoveRows({}, int(from), int(from), {}, int(i));
        std::rotate(m_rows.begin() + qsizetype(i), m_rows.begin() + qsizetype(from),
                    m_rows.begin() + qsizetype(from) + 1);
        endMoveRows();
        take(i);
    }
}

void ConversationListModel::emitChanged(QList<int> rows)
{
    // Few rows change at once (one channel's rows, a draft mark), so each is told on its own.
    std::sort(rows.begin(), rows.end());
    for (int row : std::as_const(rows))
        emit dataChanged(index(row), index(row));
}

int ConversationListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConversationListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    const QJsonObject &channel = row.channel;
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.kind == RowKind::SectionHeader ? sectionTitle(row.section)
                                                  : nullableText(channel, QLatin1StringView("name"));
    case KindRole:
        return QVariant::fromValue(row.kind);
    case SectionRole:
        return QVariant::fromValue(SectionKind(int(row.section)));
    case TitleRole:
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
        return channel.toVariantMap();
    }
    return {};
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    return {{KindRole, "kind"},           {SectionRole, "section"},     {TitleRole, "title"},
            {ChannelIdRole, "channelId"}, {NameRole, "name"},           {TypeRole, "type"},
            {DirectRole, "direct"},       {IconImageRole, "iconImage"}, {IconEmojiRole, "iconEmoji"},
            {UnreadRole, "unread"},       {PillRole, "pill"},           {HasDraftRole, "hasDraft"},
            {RecordRole, "record"}};
}

} // namespace vantu::ui
