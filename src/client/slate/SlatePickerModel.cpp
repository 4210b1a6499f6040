#include "slate/SlatePickerModel.h"

#include "slate/SlateRules.h"

#include <QJsonDocument>

namespace vantu::slate {

SlatePickerModel::SlatePickerModel(QObject *parent)
    : api::CachedListModel({QStringLiteral("id"), QStringLiteral("title")}, parent)
{
    connect(this, &SlatePickerModel::countChanged, this, &SlatePickerModel::emptyTextChanged);
    // The base names the changed fields; what rows show from a changed record changes with it.
    connect(this, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last, const QList<int> &roles) {
                if (roles.contains(RecordRole))
                    emit dataChanged(first, last, {ArchivedRole, EditedRole, ShownTimeRole, ConnectedRole});
            });
}

void SlatePickerModel::setSessions(const QVariant &sessions)
{
    // A list passed on through a QML property arrives as a script value, which converts to a list.
    const QJsonValue value = QJsonValue::fromVariant(sessions);
    setSessionRecords(value.isArray() ? value.toArray() : QJsonArray::fromVariantList(sessions.toList()));
}

void SlatePickerModel::setSessionRecords(const QJsonArray &sessions)
{
    if (sessions == m_sessions)
        return;
    m_sessions = sessions;
    refilter();
    emit sessionsChanged();
    emit emptyTextChanged();
}

void SlatePickerModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    refilter();
    emit queryChanged();
    emit emptyTextChanged();
}

bool SlatePickerModel::showsSearch() const
{
    return m_sessions.size() >= PICKER_SEARCH_FROM;
}

QString SlatePickerModel::emptyText() const
{
    if (count() > 0)
        return {};
    if (m_sessions.isEmpty())
        return tr("No slates in this channel yet.");
    return tr("No slates match \u201c%1\u201d.").arg(m_query);
}

void SlatePickerModel::refilter()
{
    // The search field only exists from PICKER_SEARCH_FROM slates on; a query left behind by a
    // list that shrank does not hide rows nobody can see the field for.
    setItems(showsSearch() ? filterSessions(m_sessions, m_query) : m_sessions);
}

QVariant SlatePickerModel::data(const QModelIndex &index, int role) const
{
    if (role < ArchivedRole)
        return CachedListModel::data(index, role);
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QJsonObject session = recordAt(index.row()).toObject();
    switch (role) {
    case ArchivedRole:
        return isArchived(session);
    case EditedRole:
        return wasEdited(session);
    case ShownTimeRole:
        return shownActivityTime(session);
    case ConnectedRole:
        return session.value(QLatin1StringView("active_connection_count")).toInt();
    case SessionIdRole:
        return session.value(QLatin1StringView("id")).toString();
    default:
        return {};
    }
}

QHash<int, QByteArray> SlatePickerModel::roleNames() const
{
    QHash<int, QByteArray> roles = CachedListModel::roleNames();
    roles.insert(ArchivedRole, "archived");
    roles.insert(EditedRole, "edited");
    roles.insert(ShownTimeRole, "shownTime");
    roles.insert(ConnectedRole, "connectedCount");
    roles.insert(SessionIdRole, "sessionId");
    return roles;
}

} // namespace vantu::slate
