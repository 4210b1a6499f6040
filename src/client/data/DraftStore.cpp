/*
 * Keeps the composer's per-conversation text through asynchronous CacheDrafts calls on the cache
 * database. Each call builds the draft id from the channel and optional thread parent and issues
 * one CacheDrafts request. It then turns the CacheResult into the plain string, array or boolean
 * the caller's callback takes. Because a failed CacheResult holds a default-constructed value, a
 * failure answers empty without any separate error branch.
 */
#include "data/DraftStore.h"

#include "data/CacheDatabase.h"
#include "data/CacheDrafts.h"

#include <QJsonObject>
#include <QPointer>

namespace vantu::data {

namespace {

// A draft without a thread parent stores parent_message_id as JSON null instead of an empty
// string.
QJsonValue nullableText(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

DraftStore::DraftStore(CacheDatabase &database, QObject *parent)
    : QObject(parent)
    , m_database(database)
{
}

// Channel "c1" with no parent gives "c1"; parent "m9" gives "thread:m9", whatever the channel.
QString DraftStore::draftId(const QString &channelId, const QString &parentMessageId)
{
    return parentMessageId.isEmpty() ? channelId : QStringLiteral("thread:") + parentMessageId;
}

void DraftStore::load(const QString &channelId, const QString &parentMessageId, QObject *context,
                      std::function<void(const QString &)> done)
{
    CacheDrafts(m_database)
        .readDraft(draftId(channelId, parentMessageId), context,
                   [done = std::move(done)](const CacheResult<std::optional<QJsonObject>> &result) {
                       // On failure the optional is empty, so the caller gets an empty string.
                       const std::optional<QJsonObject> &draft = result.value();
                       done(draft ? draft->value(QLatin1StringView("body")).toString() : QString());
                   });
}

void DraftStore::save(const QString &orgId, const QString &channelId, const QString &parentMessageId,
                      const QString &text, QObject *context, std::function<void(bool)> done)
{
    // Whitespace-only text trims to empty and deletes the draft instead of storing blanks.
    const QString body = text.trimmed();
    const QString id = draftId(channelId, parentMessageId);
    // The store notifies even when the caller has gone; the caller's own answer waits for it.
    QPointer<QObject> caller(context);
    // The request is tied to `this`, not to `context`, so changed() fires even after the caller is
    // destroyed. hadCaller tells a null context, which always gets `done`, from a destroyed one,
    // which does not.
    auto finished = [this, caller, hadCaller = context != nullptr,
                     done = std::move(done)](const CacheResult<CacheDone> &result) {
        if (result.ok())
            emit changed();
        if (done && (!hadCaller || caller))
            done(result.ok());
    };
    CacheDrafts drafts(m_database);
    if (body.isEmpty()) {
        drafts.deleteDraft(id, this, std::move(finished));
        return;
    }
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    const QJsonObject draft{{"id", id},
                            {"org_id", orgId},
                            {"channel_id", channelId},
                            {"parent_message_id", nullableText(parentMessageId)},
                            {"body", body},
                            {"updated_at", now.toUTC().toString(Qt::ISODateWithMs)}};
    drafts.putDraft(draft, this, std::move(finished));
}

void DraftStore::discard(const QString &channelId, const QString &parentMessageId)
{
    // The result is ignored: changed() fires whether or not the deletion worked.
    CacheDrafts(m_database)
        .deleteDraft(draftId(channelId, parentMessageId), this,
                     [this](const CacheResult<CacheDone> &) { emit changed(); });
}

void DraftStore::list(const QString &orgId, QObject *context, std::function<void(const QJsonArray &)> done)
{
    CacheDrafts(m_database)
        .readOrgDrafts(orgId, context,
                       [done = std::move(done)](const CacheResult<QJsonArray> &result) { done(result.value()); });
}

} // namespace vantu::data
