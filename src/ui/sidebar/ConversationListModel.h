#pragma once

#include "SidebarRules.h"

#include "api/KeyedRows.h"
#include "api/Query.h"
#include "api/QueryCache.h"

#include <QAbstractListModel>
#include <QJsonArray>
#include <QMultiHash>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vantu::ui {

// The sidebar's scrolling list: the sections "Starred" (only while it has rows), "Channels" with
// its browse link and "Direct messages" with its invite entry, each a header followed by its
// conversations in the order the organisation's channel list holds them. It follows the cached
// `listMyChannels` of the organisation; every change, including the first fill, reaches views as
// row inserts, removals, moves and dataChanged, never as a reset.
class ConversationListModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vantu::api::QueryCache *cache READ cache WRITE setCache NOTIFY cacheChanged)
    Q_PROPERTY(QString orgId READ orgId WRITE setOrgId NOTIFY orgIdChanged)
    // Channels with a saved draft (a thread reply's draft counts for its channel).
    Q_PROPERTY(QStringList draftChannelIds READ draftChannelIds WRITE setDraftChannelIds NOTIFY draftChannelIdsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum class RowKind { SectionHeader, Conversation, BrowseChannels, InvitePeople };
    Q_ENUM(RowKind)
    enum class SectionKind { Starred, Channels, DirectMessages };
    Q_ENUM(SectionKind)

    enum Role {
        KindRole = Qt::UserRole + 1,
        SectionRole,
        TitleRole,
        ChannelIdRole,
        NameRole,
        TypeRole,
        DirectRole,
        IconImageRole,
        IconEmojiRole,
        UnreadRole,
        PillRole,
        HasDraftRole,
        RecordRole,
    };

    explicit ConversationListModel(QObject *parent = nullptr);

    api::QueryCache *cache() const { return m_query.cache(); }
    void setCache(api::QueryCache *cache);
    // Without a cache of its own, asks the signed-in session's.
    void classBegin() override {}
    void componentComplete() override;
    QString orgId() const { return m_orgId; }
    void setOrgId(const QString &orgId);
    QStringList draftChannelIds() const { return m_draftChannelIds; }
    void setDraftChannelIds(const QStringList &channelIds);
    int count() const { return int(m_rows.size()); }

    // Applies a channel list (the query's data; usable without a cache).
    void setChannels(const QJsonArray &channels);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void cacheChanged();
    void orgIdChanged();
    void draftChannelIdsChanged();
    void countChanged();

private:
    friend class api::KeyedRows;
    struct Row
    {
        RowKind kind;
        sidebar::Section section;
        QString channelId;
        QJsonObject channel;
        bool hasDraft = false;

        QString key() const { return QString::number(int(kind) * 4 + int(section)) + QLatin1Char(':') + channelId; }
    };

    std::vector<Row> rowsFor(const QJsonArray &channels, bool *dropped) const;
    bool updateRecordsInPlace(const QJsonArray &channels);
    void applyRows(std::vector<Row> next);
    static QList<int> changedRoles(const Row &before, const Row &after);
    static QVariant valueOf(const Row &row, int role);
    void followQuery();

    api::Query m_query;
    QString m_orgId;
    QStringList m_draftChannelIds;
    QSet<QString> m_draftSet;
    std::vector<Row> m_rows;
    // The list the rows were made from, and where each channel's rows are; both serve the common
    // change that leaves every row in place.
    QJsonArray m_channels;
    QMultiHash<QString, int> m_rowsOfChannel;
    bool m_inPlaceAllowed = false;
};

} // namespace vantu::ui
