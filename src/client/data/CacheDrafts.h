// Asynchronous access to the drafts table, for the composer's draft store.
#pragma once

#include "data/CacheResult.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

#include <optional>

namespace vantu::data {

class CacheDatabase;

class CacheDrafts
{
public:
    explicit CacheDrafts(CacheDatabase &database);

    void putDraft(const QJsonObject &draft, QObject *context, CacheCallback<CacheDone> done);
    void deleteDraft(const QString &draftId, QObject *context, CacheCallback<CacheDone> done);
    void readDraft(const QString &draftId, QObject *context, CacheCallback<std::optional<QJsonObject>> done);
    // Newest `updated_at` first.
    void readOrgDrafts(const QString &orgId, QObject *context, CacheCallback<QJsonArray> done);

private:
    CacheDatabase &m_database;
};

} // namespace vantu::data
