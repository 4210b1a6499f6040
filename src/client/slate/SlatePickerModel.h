// The rows of the "Open a slate" picker: the channel's slates (the listCodeSessions result) kept
// when their title matches the search, with what each row shows worked out once.
#pragma once

#include "api/CachedListModel.h"

#include <QJsonArray>

namespace vantu::slate {

class SlatePickerModel : public vantu::api::CachedListModel
{
    Q_OBJECT
    // The listCodeSessions data, as a list or JSON array.
    Q_PROPERTY(QVariant sessions READ sessions WRITE setSessions NOTIFY sessionsChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY sessionsChanged)
    Q_PROPERTY(bool showsSearch READ showsSearch NOTIFY sessionsChanged)
    // What the list says when it has no rows.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged)
public:
    enum DerivedRole { ArchivedRole = Qt::UserRole + 100, EditedRole, ShownTimeRole, ConnectedRole, SessionIdRole };

    explicit SlatePickerModel(QObject *parent = nullptr);

    QVariant sessions() const { return m_sessions.toVariantList(); }
    void setSessions(const QVariant &sessions);
    void setSessionRecords(const QJsonArray &sessions);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    int totalCount() const { return int(m_sessions.size()); }
    bool showsSearch() const;
    QString emptyText() const;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sessionsChanged();
    void queryChanged();
    void emptyTextChanged();

private:
    void refilter();

    QJsonArray m_sessions;
    QString m_query;
};

} // namespace vantu::slate
