// The composer's unsent text per conversation, kept in the cache database's drafts table. One per
// signed-in user (UserSession::drafts). A draft's id is the channel id, or "thread:" + the thread's
// first message id for a reply draft. Every failure of the database is swallowed: a load or a list
// then answers empty, a failed save leaves the stored draft as it was and notifies nobody.
#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QObject>
#include <QString>

#include <functional>

namespace vantu::data {

class CacheDatabase;

class DraftStore : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // `database` must outlive the store.
    explicit DraftStore(CacheDatabase &database, QObject *parent = nullptr);

    static QString draftId(const QString &channelId, const QString &parentMessageId = QString());

    // The stored body, or an empty string. `done` runs on this thread while `context` exists.
    void load(const QString &channelId, const QString &parentMessageId, QObject *context,
              std::function<void(const QString &body)> done);
    // Trims `text`; non-empty text is stored with `updated_at` now, empty text deletes the draft.
    // `changed` follows a successful write only. `done` (optional) hears whether it was stored.
    void save(const QString &orgId, const QString &channelId, const QString &parentMessageId, const QString &text,
              QObject *context = nullptr, std::function<void(bool ok)> done = {});
    // Deletes the draft; `changed` follows whether or not the deletion worked.
    void discard(const QString &channelId, const QString &parentMessageId = QString());
    // The organisation's drafts (records with id, org_id, channel_id, parent_message_id, body,
    // updated_at), newest first; empty on failure.
    void list(const QString &orgId, QObject *context, std::function<void(const QJsonArray &drafts)> done);

    // The time `updated_at` records; the current UTC time unless set (tests).
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    // A draft was saved or discarded; list views read their list again.
    void changed();

private:
    CacheDatabase &m_database;
    Clock m_clock;
};

} // namespace vantu::data
