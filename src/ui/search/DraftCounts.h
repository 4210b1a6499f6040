// The sidebar's view of an organisation's drafts: how many there are and which channels have one
// (a thread reply's draft counts for its channel). Read again on every draft change and whenever
// the organisation or the store changes; answers for an earlier organisation are dropped.
#pragma once

#include "data/DraftStore.h"

#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

class DraftCounts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vantu::data::DraftStore *drafts READ drafts WRITE setDrafts NOTIFY draftsChanged)
    Q_PROPERTY(QString orgId READ orgId WRITE setOrgId NOTIFY orgIdChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QStringList channelIds READ channelIds NOTIFY channelIdsChanged)
public:
    explicit DraftCounts(QObject *parent = nullptr);

    data::DraftStore *drafts() const { return m_drafts; }
    void setDrafts(data::DraftStore *drafts);
    QString orgId() const { return m_orgId; }
    void setOrgId(const QString &orgId);
    int count() const { return m_count; }
    QStringList channelIds() const { return m_channelIds; }

    Q_INVOKABLE bool hasDraft(const QString &channelId) const { return m_channelIds.contains(channelId); }

signals:
    void draftsChanged();
    void orgIdChanged();
    void countChanged();
    void channelIdsChanged();

private:
    void reload();
    void apply(int count, const QStringList &channelIds);

    QPointer<data::DraftStore> m_drafts;
    QMetaObject::Connection m_subscription;
    QString m_orgId;
    int m_count = 0;
    QStringList m_channelIds;
    quint64 m_generation = 0;
};

} // namespace vantu::ui
