/*
 * Counts an organisation's drafts and collects their distinct channel ids by asking the draft
 * store for its list after each relevant change; a generation counter discards stale replies.
 */
#include "DraftCounts.h"

#include <QJsonObject>

namespace vantu::ui {

DraftCounts::DraftCounts(QObject *parent)
    : QObject(parent)
{
}

void DraftCounts::setDrafts(data::DraftStore *drafts)
{
    if (m_drafts == drafts)
        return;
    disconnect(m_subscription);
    m_drafts = drafts;
    if (drafts)
        m_subscription = connect(drafts, &data::DraftStore::changed, this, &DraftCounts::reload);
    emit draftsChanged();
    reload();
}

void DraftCounts::setOrgId(const QString &orgId)
{
    if (m_orgId == orgId)
        return;
    m_orgId = orgId;
    emit orgIdChanged();
    reload();
}

void DraftCounts::reload()
{
    const quint64 generation = ++m_generation;
    // Without a store or an organisation, the count resets to zero and the channel list to empty.
    if (!m_drafts || m_orgId.isEmpty()) {
        apply(0, {});
        return;
    }
    m_drafts->list(m_orgId, this, [this, generation](const QJsonArray &drafts) {
        if (generation != m_generation)
            return;
        QStringList channels;
        for (const QJsonValue &draft : drafts) {
            const QString channelId = draft.toObject().value(QLatin1StringView("channel_id")).toString();
            if (!channelId.isEmpty() && !channels.contains(channelId))
                channels.append(channelId);
        }
        // count is every draft record while channels are deduplicated: two drafts in A and one in
        // B give 3 and [A, B]. A draft with no channel_id is counted but adds no channel.
        apply(int(drafts.size()), channels);
    });
}

void DraftCounts::apply(int count, const QStringList &channelIds)
{
    if (m_count != count) {
        m_count = count;
        emit countChanged();
    }
    if (m_channelIds != channelIds) {
        m_channelIds = channelIds;
        emit channelIdsChanged();
    }
}

} // namespace vantu::ui
