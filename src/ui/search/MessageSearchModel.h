// The message search dialog's results: the field's text, debounced and trimmed, searched on this
// device and on the server at once. This device's rows show as soon as they are read; the
// server's rows join them, one row per message (CachedListModel's row-level updates, never a
// reset), their mentions named from the organisation's member list as message bodies name them.
// Answers for an earlier query are dropped.
#pragma once

#include "api/CachedListModel.h"
#include "app/UserSession.h"

#include <QJsonArray>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vantu::api {
class Query;
}
namespace vantu::render {
struct MentionDirectory;
}

namespace vantu::ui {

class SearchDebounce;

class MessageSearchModel : public api::CachedListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vantu::app::UserSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString orgId READ orgId WRITE setOrgId NOTIFY orgIdChanged)
    // The field's text as typed.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The query last searched (or judged too short), trimmed.
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(bool tooShort READ tooShort NOTIFY tooShortChanged)
    // The server has not answered the current query yet.
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    // The server could not be asked: only messages on this device were searched.
    Q_PROPERTY(bool deviceOnly READ deviceOnly NOTIFY deviceOnlyChanged)
    // Every search has answered and nothing was found.
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
public:
    static constexpr int SEARCH_DEBOUNCE_MS = 300;
    static constexpr int SEARCH_MIN_LENGTH = 2;

    using Rows = std::function<void(const QJsonArray &rows)>;
    // nullopt: the search failed.
    using ServerRows = std::function<void(const std::optional<QJsonArray> &rows)>;
    using DeviceSearch = std::function<void(const QString &orgId, const QString &query, QObject *context, Rows done)>;
    using ServerSearch =
        std::function<void(const QString &orgId, const QString &query, QObject *context, ServerRows done)>;

    explicit MessageSearchModel(QObject *parent = nullptr);
    ~MessageSearchModel() override;

    app::UserSession *session() const { return m_session; }
    void setSession(app::UserSession *session);
    QString orgId() const { return m_orgId; }
    void setOrgId(const QString &orgId);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QString query() const { return m_query; }
    bool tooShort() const { return m_tooShort; }
    bool searching() const { return m_searching; }
    bool deviceOnly() const { return m_deviceOnly; }
    bool empty() const { return m_empty; }

    // The field was cleared with the dialog: no pending search, no rows.
    Q_INVOKABLE void clear();

    // Tests replace the session's searches and the timer.
    void setSearches(DeviceSearch device, ServerSearch server);
    // The organisation's members (listOrgMembers records); the session's cache supplies them.
    void setMembers(const QJsonArray &members);
    void setDebounce(std::unique_ptr<SearchDebounce> debounce);

signals:
    void sessionChanged();
    void orgIdChanged();
    void textChanged();
    void queryChanged();
    void tooShortChanged();
    void searchingChanged();
    void deviceOnlyChanged();
    void emptyChanged();

private:
    void followMembers();
    void runSearch();
    void publish();
    void setState(bool tooShort, bool searching, bool deviceOnly, bool empty);

    QPointer<app::UserSession> m_session;
    QString m_orgId;
    QString m_text;
    QString m_query;
    bool m_tooShort = true;
    bool m_searching = false;
    bool m_deviceOnly = false;
    bool m_empty = false;

    DeviceSearch m_deviceSearch;
    ServerSearch m_serverSearch;
    std::unique_ptr<SearchDebounce> m_debounce;
    std::unique_ptr<api::Query> m_members;
    std::unique_ptr<render::MentionDirectory> m_directory;
    // Answers carry the generation they were asked in; only the current one counts.
    quint64 m_generation = 0;
    QJsonArray m_deviceRows;
    QJsonArray m_serverRows;
    bool m_deviceDone = false;
    bool m_serverDone = false;
    bool m_serverFailed = false;
};

} // namespace vantu::ui
