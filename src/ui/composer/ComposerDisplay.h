// What a composer shows of its conversation: the channel record and its members (handed over by
// the owner, else asked for here) and the placeholder ("Message #general", "Message Ann Lee",
// "Message yourself", or "Message…" while the channel loads).
#pragma once

#include "api/Query.h"
#include "api/QueryCache.h"
#include "api/QueryCacheSource.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vantu::ui {

class ComposerDisplay : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Where the records are asked for when the owner does not hand them over.
    Q_PROPERTY(vantu::api::QueryCache *cache READ cache WRITE setCache NOTIFY inputsChanged)
    Q_PROPERTY(QString orgId READ orgId WRITE setOrgId NOTIFY inputsChanged)
    Q_PROPERTY(QString channelId READ channelId WRITE setChannelId NOTIFY inputsChanged)
    // The owner's channel record (getChannel) and members (listChannelMembers); empty: asked for.
    Q_PROPERTY(QVariant channel READ channel WRITE setChannel NOTIFY inputsChanged)
    Q_PROPERTY(QVariant members READ members WRITE setMembers NOTIFY inputsChanged)
    Q_PROPERTY(QString myId READ myId WRITE setMyId NOTIFY inputsChanged)
    // The members in use, whichever way they came.
    Q_PROPERTY(QVariantList memberRecords READ memberRecords NOTIFY recordsChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY placeholderChanged)
public:
    explicit ComposerDisplay(QObject *parent = nullptr);
    ~ComposerDisplay() override;

    api::QueryCache *cache() const { return m_cache; }
    void setCache(api::QueryCache *cache);
    // Without a cache of its own, asks the signed-in session's.
    void classBegin() override {}
    void componentComplete() override;
    QString orgId() const { return m_orgId; }
    void setOrgId(const QString &orgId);
    QString channelId() const { return m_channelId; }
    void setChannelId(const QString &channelId);
    QVariant channel() const { return m_channel.toVariantMap(); }
    void setChannel(const QVariant &channel);
    QVariant members() const { return m_members.toVariantList(); }
    void setMembers(const QVariant &members);
    QString myId() const { return m_myId; }
    void setMyId(const QString &myId);
    QVariantList memberRecords() const { return memberArray().toVariantList(); }
    QString placeholder() const { return m_placeholder; }

signals:
    void inputsChanged();
    void recordsChanged();
    void placeholderChanged();

private:
    void useCache(api::QueryCache *cache);
    void updateQueries();
    void update();
    QJsonArray memberArray() const;
    QJsonObject channelObject() const;

    QPointer<api::QueryCache> m_cache;
    api::CacheChoice m_cacheChoice{this, [this](api::QueryCache *cache) {
                                       useCache(cache);
                                   }};
    QString m_orgId;
    QString m_channelId;
    QJsonObject m_channel;
    QJsonArray m_members;
    QString m_myId;
    std::unique_ptr<api::Query> m_channelQuery;
    std::unique_ptr<api::Query> m_memberQuery;
    QString m_placeholder = QStringLiteral("Message…");
};

} // namespace vantu::ui
