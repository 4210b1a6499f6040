/*
 * Keeps toasts in a vector exposed as a flat list model, each addressed by an id from a counter
 * that starts at 1 and only grows, so ids aren't reused. show appends a row and, for timed kinds,
 * starts a timer that dismisses by id; update and updateWithAction rewrite a row in place and
 * dismiss removes it. Every call finds the row by id, so a toast already gone is ignored.
 */
#include "ToastHost.h"

namespace vantu::ui {

int ToastHost::rowCount(const QModelIndex &parent) const
{
    // Flat list: no children under any row.
    return parent.isValid() ? 0 : int(m_toasts.size());
}

QVariant ToastHost::data(const QModelIndex &index, int role) const
{
    // Invalid or out-of-range indexes give an empty value.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Toast &toast = m_toasts[std::size_t(index.row())];
    switch (role) {
    case IdRole:
        return toast.id;
    case KindRole:
        return toast.kind;
    case TextRole:
    // DisplayRole mirrors the text so plain views still show it.
    case Qt::DisplayRole:
        return toast.text;
    case StickyRole:
        return toast.sticky;
    case DescriptionRole:
        return toast.description;
    case ActionRole:
        return toast.action;
    default:
        return {};
    }
}

QHash<int, QByteArray> ToastHost::roleNames() const
{
    return {{IdRole, "toastId"},
            {KindRole, "kind"},
            {TextRole, "text"},
            {StickyRole, "sticky"},
            {DescriptionRole, "description"},
            {ActionRole, "action"}};
}

int ToastHost::rowOf(int id) const
{
    for (std::size_t i = 0; i < m_toasts.size(); ++i) {
        if (m_toasts[i].id == id)
            return int(i);
    }
    return -1;
}

void ToastHost::scheduleDismiss(int id, const Toast &toast)
{
    // Sticky and loading toasts get no timer.
    if (toast.sticky || toast.kind == QLatin1String("loading"))
        return;
    // The timer is tied to this object and dismisses by id, so a toast removed earlier makes it a
    // no-op.
    QTimer::singleShot(DEFAULT_DURATION_MS, this, [this, id] { dismiss(id); });
}

int ToastHost::show(const QString &kind, const QString &text, bool sticky)
{
    const Toast toast{m_nextId++, kind, text, sticky};
    // Inserting at rowCount appends one row at the end, keeping newest last.
    beginInsertRows({}, rowCount(), rowCount());
    m_toasts.push_back(toast);
    endInsertRows();
    scheduleDismiss(toast.id, toast);
    return toast.id;
}

void ToastHost::update(int id, const QString &kind, const QString &text)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    Toast &toast = m_toasts[std::size_t(row)];
    toast.kind = kind;
    toast.text = text;
    emit dataChanged(index(row), index(row));
    // Turning a loading toast into e.g. "success" starts its dismissal timer here.
    scheduleDismiss(id, toast);
}

void ToastHost::updateWithAction(int id, const QString &kind, const QString &text, const QString &description,
                                 const QString &action)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    Toast &toast = m_toasts[std::size_t(row)];
    // Every field is replaced and sticky is set, so no timer starts.
    toast = {id, kind, text, true, description, action};
    emit dataChanged(index(row), index(row));
}

void ToastHost::triggerAction(int id)
{
    // Unknown ids emit nothing.
    if (rowOf(id) < 0)
        return;
    // Emitted before removal, so handlers still find the row.
    emit actionTriggered(id);
    dismiss(id);
}

void ToastHost::dismiss(int id)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_toasts.erase(m_toasts.begin() + row);
    endRemoveRows();
}

} // namespace vantu::ui
