// The new-message dialog's people: the organisation's members with the signed-in user first
// (named with " (you)"), then everyone else in server order; and the picked user ids in the
// order they were picked, which is the order the conversation is created with. Picking a row
// changes that row only.
#pragma once

#include "api/Query.h"

#include <QAbstractListModel>
#include <QJsonArray>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

class MemberSelection : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    // The `listOrgMembers` query whose records are listed.
    Q_PROPERTY(vantu::api::Query *members READ members WRITE setMembers NOTIFY membersChanged)
    Q_PROPERTY(QString selfId READ selfId WRITE setSelfId NOTIFY selfIdChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QStringList selected READ selected NOTIFY selectedChanged)
public:
    enum Role { UserIdRole = Qt::UserRole + 1, FullNameRole, ImageRole, LabelRole, PickedRole };

    explicit MemberSelection(QObject *parent = nullptr);

    api::Query *members() const { return m_members; }
    void setMembers(api::Query *members);
    QString selfId() const { return m_selfId; }
    void setSelfId(const QString &selfId);
    int count() const { return int(m_rows.size()); }
    QStringList selected() const { return m_selected; }

    // The member records to list (what the query's data gives; tests call it directly).
    void setRecords(const QJsonArray &members);

    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void clear();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    struct Row
    {
        QString userId;
        QString fullName;
        QString image;
        QString label;
    };
    // Self first (when present), then the others in the given order; records without a user id
    // are left out.
    static QList<Row> orderedRows(const QJsonArray &members, const QString &selfId);

signals:
    void membersChanged();
    void selfIdChanged();
    void countChanged();
    void selectedChanged();

private:
    void rebuild();
    QJsonArray m_records;
    void emitPicked(const QString &userId);

    QPointer<api::Query> m_members;
    QMetaObject::Connection m_membersData;
    QString m_selfId;
    QList<Row> m_rows;
    QStringList m_selected;
};

} // namespace vantu::ui
