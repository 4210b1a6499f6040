#pragma once

#include "api/Query.h"
#include "api/QueryCache.h"

#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

// Whom one direct conversation is with, for its sidebar row: keeps the conversation's member
// query alive while it exists and names the others for the signed-in user `me`.
class DirectConversation : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vantu::api::QueryCache *cache READ cache WRITE setCache NOTIFY cacheChanged)
    Q_PROPERTY(QString orgId READ orgId WRITE setOrgId NOTIFY orgIdChanged)
    // Empty: nothing is asked.
    Q_PROPERTY(QString channelId READ channelId WRITE setChannelId NOTIFY channelIdChanged)
    Q_PROPERTY(QVariantMap me READ me WRITE setMe NOTIFY meChanged)
    // False until the member list has arrived; the texts are empty until then.
    Q_PROPERTY(bool known READ known NOTIFY knownChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(int othersCount READ othersCount NOTIFY othersCountChanged)
    // The one person shown (the single other member, or oneself): id, name and image path; empty
    // for a group with two or more others.
    Q_PROPERTY(QVariantMap person READ person NOTIFY personChanged)
public:
    explicit DirectConversation(QObject *parent = nullptr);

    api::QueryCache *cache() const { return m_members.cache(); }
    void setCache(api::QueryCache *cache);
    // Without a cache of its own, asks the signed-in session's.
    void classBegin() override {}
    void componentComplete() override;
    QString orgId() const { return m_orgId; }
    void setOrgId(const QString &orgId);
    QString channelId() const { return m_channelId; }
    void setChannelId(const QString &channelId);
    QVariantMap me() const { return m_me; }
    void setMe(const QVariantMap &me);

    bool known() const { return m_known; }
    QString text() const { return m_text; }
    int othersCount() const { return m_othersCount; }
    QVariantMap person() const { return m_person; }

signals:
    void cacheChanged();
    void orgIdChanged();
    void channelIdChanged();
    void meChanged();
    void knownChanged();
    void textChanged();
    void othersCountChanged();
    void personChanged();

private:
    void updateArgs();
    void describe();

    api::Query m_members;
    QString m_orgId;
    QString m_channelId;
    QVariantMap m_me;
    bool m_known = false;
    QString m_text;
    int m_othersCount = 0;
    QVariantMap m_person;
};

} // namespace vantu::ui
