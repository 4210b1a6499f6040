/*
 * Holds the mention pop-up's data in three stages: the raw member records, the candidates built
 * from them minus the excluded user, and the shown rows filtered by the query. Changing members or
 * excludedUserId rebuilds the candidates and then refilters; changing the query only refilters.
 * Each stage stops early when its result is unchanged, so setters given a repeated value emit
 * nothing further. The highlighted row stays within the shown rows and goes back to the first one
 * whenever the shown list changes.
 */
#include "MentionListModel.h"

#include <QJsonValue>

namespace vantu::ui {

MentionListModel::MentionListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int MentionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant MentionListModel::data(const QModelIndex &index, int role) const
{
    // checkIndex rejects rows outside m_shown and indexes with a parent, so at() below is always
    // in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MentionCandidate &candidate = m_shown.at(index.row());
    switch (role) {
    case UserIdRole:
        return candidate.id;
    // DisplayRole falls through to the label, so a plain view shows the name.
    case Qt::DisplayRole:
    case LabelRole:
        return candidate.label;
    case EmailRole:
        return candidate.email;
    case ImageRole:
        return candidate.image;
    default:
        return {};
    }
}

QHash<int, QByteArray> MentionListModel::roleNames() const
{
    return {{UserIdRole, "userId"}, {LabelRole, "label"}, {EmailRole, "email"}, {ImageRole, "image"}};
}

void MentionListModel::setMembers(const QVariant &members)
{
    const QJsonArray records = recordsFromQml(members).toArray();
    if (records == m_members)
        return;
    m_members = records;
    emit membersChanged();
    setCandidates();
}

void MentionListModel::setExcludedUserId(const QString &userId)
{
    if (userId == m_excludedUserId)
        return;
    m_excludedUserId = userId;
    emit excludedUserIdChanged();
    setCandidates();
}

void MentionListModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    refilter();
}

void MentionListModel::setHighlighted(int row)
{
    // Out-of-range rows are ignored rather than clamped, so with an empty list highlighted stays
    // at 0.
    if (row < 0 || row >= m_shown.size() || row == m_highlighted)
        return;
    m_highlighted = row;
    emit highlightedChanged();
}

void MentionListModel::moveHighlight(int step)
{
    const int count = int(m_shown.size());
    if (count == 0)
        return;
    // The double modulo keeps the row non-negative: with 5 rows, highlighted 0 and step -1, -1 % 5
    // is -1, plus 5 is 4, and 4 % 5 is 4, the last row.
    setHighlighted(((m_highlighted + step) % count + count) % count);
}

QString MentionListModel::userIdAt(int row) const
{
    return row >= 0 && row < m_shown.size() ? m_shown.at(row).id : QString();
}

QString MentionListModel::labelAt(int row) const
{
    return row >= 0 && row < m_shown.size() ? m_shown.at(row).label : QString();
}

QVariantMap MentionListModel::labels() const
{
    QVariantMap labels;
    // Built from all candidates, not the shown rows, so labels exist for members that the current
    // query or the limit hides.
    for (const MentionCandidate &candidate : m_candidates)
        labels.insert(candidate.id, candidate.label);
    return labels;
}

void MentionListModel::setCandidates()
{
    const QList<MentionCandidate> candidates = mentionCandidates(m_members, m_excludedUserId);
    // Equal candidates skip labelsChanged and the refilter, so re-sending the same members keeps
    // the highlighted row.
    if (candidates == m_candidates)
        return;
    m_candidates = candidates;
    emit labelsChanged();
    refilter();
}

void MentionListModel::refilter()
{
    const QList<MentionCandidate> shown = filterMentions(m_candidates, m_query);
    if (shown == m_shown)
        return;
    // A short list of a few rows: replaced whole, the view rebuilds at most eight delegates.
    const int before = int(m_shown.size());
    beginResetModel();
    m_shown = shown;
    endResetModel();
    if (before != m_shown.size())
        emit countChanged();
    // Reached only when the shown rows actually changed, so the highlight resets just then, after
    // countChanged.
    if (m_highlighted != 0) {
        m_highlighted = 0;
        emit highlightedChanged();
    }
}

} // namespace vantu::ui
