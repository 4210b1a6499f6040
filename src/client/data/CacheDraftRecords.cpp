/*
 * Synchronous draft storage, run inside CacheDatabase jobs. Each row keeps id, org_id, channel_id
 * and updated_at as columns for lookup and ordering, plus the whole JSON object as record text.
 * Reads turn that text back into JSON through parseCacheRecord.
 */
#include "data/CacheDraftRecords.h"

#include "data/CacheRecords.h"
#include "sqlite/SqlConnection.h"
#include "sqlite/SqlError.h"

namespace vantu::data {

void CacheDraftRecords::putDraft(sqlite::SqlConnection &db, const QJsonObject &draft)
{
    const QString id = draft.value(QLatin1StringView("id")).toString();
    // A missing or empty id is rejected before any SQL runs; the thrown SqlError becomes the job's
    // failure.
    if (id.isEmpty())
        throw sqlite::SqlError(0, QStringLiteral("a draft needs an id"));
    // INSERT OR REPLACE makes a second put with the same id overwrite the whole earlier row
    // instead of failing.
    db.prepare("INSERT OR REPLACE INTO drafts (id, org_id, channel_id, updated_at, record) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, id)
        .bind(2, cacheNullableText(draft, QLatin1StringView("org_id")))
        .bind(3, cacheNullableText(draft, QLatin1StringView("channel_id")))
        .bind(4, cacheNullableText(draft, QLatin1StringView("updated_at")))
        .bindText(5, cacheRecordText(draft))
        .run();
}

void CacheDraftRecords::deleteDraft(sqlite::SqlConnection &db, const QString &draftId)
{
    db.prepare("DELETE FROM drafts WHERE id = ?1").bind(1, draftId).run();
}

std::optional<QJsonObject> CacheDraftRecords::readDraft(sqlite::SqlConnection &db, const QString &draftId)
{
    sqlite::SqlStatement row = db.prepare("SELECT record FROM drafts WHERE id = ?1");
    row.bind(1, draftId);
    // No row and a record that parseCacheRecord gives no value for both end as nullopt.
    return row.next() ? parseCacheRecord(row.blob(0), "drafts", draftId) : std::nullopt;
}

QJsonArray CacheDraftRecords::readOrgDrafts(sqlite::SqlConnection &db, const QString &orgId)
{
    sqlite::SqlStatement rows = db.prepare("SELECT id, record FROM drafts WHERE org_id = ?1 ORDER BY updated_at DESC");
    rows.bind(1, orgId);
    QJsonArray drafts;
    while (rows.next()) {
        // A row whose record gives no value is left out, so one bad row does not fail the whole
        // list.
        if (auto draft = parseCacheRecord(rows.blob(1), "drafts", rows.text(0)))
            drafts.append(*draft);
    }
    return drafts;
}

} // namespace vantu::data
