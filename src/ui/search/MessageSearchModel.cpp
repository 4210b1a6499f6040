/*
 * Searches an organisation's messages on this device and on the server at the same time, and
 * merges both answers into one list model. setText() restarts a debounce. runSearch() bumps a
 * generation, resets both result sets and starts each search; their callbacks are ignored once the
 * generation moves on. Each answer calls publish(), which adds mention-named body text to server
 * rows, merges them with device rows and derives the state flags. A separate members query feeds
 * the mention directory used for those names.
 */
#include "MessageSearchModel.h"

#include "SearchDebounce.h"

#include "api/ChatEndpoints.h"
#include "api/Query.h"
#include "api/QueryCache.h"
#include "data/LocalSearch.h"
#include "data/LocalSearchMerge.h"
#include "render/MessageBody.h"

namespace vantu::ui {

MessageSearchModel::MessageSearchModel(QObject *parent)
    : api::CachedListModel({QStringLiteral("id"), QStringLiteral("channel_id"), QStringLiteral("author_name"),
                            QStringLiteral("author_image"), QStringLiteral("body"), QStringLiteral("created_at"),
                            QStringLiteral("date_text"), QStringLiteral("channel_name"), QStringLiteral("channel_type"),
                            QStringLiteral("from_device")},
                           parent)
    , m_debounce(std::make_unique<TimerDebounce>())
    , m_directory(std::make_unique<render::MentionDirectory>())
{
}

MessageSearchModel::~MessageSearchModel() = default;

void MessageSearchModel::setSession(app::UserSession *session)
{
    if (m_session == session)
        return;
    m_session = session;
    followMembers();
    emit sessionChanged();
}

void MessageSearchModel::setOrgId(const QString &orgId)
{
    if (m_orgId == orgId)
        return;
    m_orgId = orgId;
    followMembers();
    emit orgIdChanged();
    // Results and text from the previous organisation are dropped.
    clear();
}

void MessageSearchModel::followMembers()
{
    // Destroying the old query also breaks its connection, because Qt disconnects a destroyed
    // sender.
    m_members.reset();
    if (!m_session || m_orgId.isEmpty())
        return;
    m_members = std::make_unique<api::Query>();
    m_members->setCache(&m_session->queryCache());
    m_members->setEndpoint(api::endpoints::LIST_ORG_MEMBERS);
    m_members->setJsonArgs(api::endpoints::orgArgs(m_orgId));
    connect(m_members.get(), &api::Query::dataChanged, this,
            [this] { setMembers(m_members ? m_members->data().toArray() : QJsonArray()); });
    m_members->updateNow();
    // Whatever data the query already holds is applied right away; later answers arrive through
    // dataChanged.
    setMembers(m_members->data().toArray());
}

void MessageSearchModel::setMembers(const QJsonArray &members)
{
    auto directory = std::make_unique<render::MentionDirectory>(render::MentionDirectory::fromMembers(members));
    // An unchanged directory version skips both the swap and the republish.
    if (directory->version == m_directory->version)
        return;
    m_directory = std::move(directory);
    // Only server rows need the directory, so a new member list republishes only when there are
    // server rows to rename.
    if (!m_serverRows.isEmpty())
        publish();
}

void MessageSearchModel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
    m_debounce->restart(SEARCH_DEBOUNCE_MS, [this] { runSearch(); });
}

void MessageSearchModel::clear()
{
    m_debounce->cancel();
    // Bumping the generation turns any search still in flight into a no-op when it returns.
    ++m_generation;
    if (!m_text.isEmpty()) {
        m_text.clear();
        emit textChanged();
    }
    if (!m_query.isEmpty()) {
        m_query.clear();
        emit queryChanged();
    }
    m_deviceRows = {};
    m_serverRows = {};
    setItems({});
    // The cleared state counts as too short: nothing is searching, there are no results, and it is
    // not empty.
    setState(true, false, false, false);
}

void MessageSearchModel::setSearches(DeviceSearch device, ServerSearch server)
{
    m_deviceSearch = std::move(device);
    m_serverSearch = std::move(server);
}

void MessageSearchModel::setDebounce(std::unique_ptr<SearchDebounce> debounce)
{
    if (debounce)
        m_debounce = std::move(debounce);
}

void MessageSearchModel::runSearch()
{
    const quint64 generation = ++m_generation;
    const QString query = m_text.trimmed();
    if (query != m_query) {
        m_query = query;
        emit queryChanged();
    }
    // A trimmed query shorter than SEARCH_MIN_LENGTH, or a missing organisation, shows no items
    // and the too-short state without starting any search.
    if (query.size() < SEARCH_MIN_LENGTH || m_orgId.isEmpty()) {
        setItems({});
        setState(true, false, false, false);
        return;
    }
    m_deviceRows = {};
    m_serverRows = {};
    m_deviceDone = false;
    m_serverDone = false;
    m_serverFailed = false;
    setState(false, true, false, false);

    // Searches injected through setSearches() take precedence; otherwise defaults are built from
    // the session, and with neither that side stays unset.
    DeviceSearch device = m_deviceSearch;
    ServerSearch server = m_serverSearch;
    if (!device && m_session) {
        // The default device search holds a QPointer, so if the session's search object is gone it
        // answers at once with no rows.
        QPointer<data::LocalSearch> search = m_session->localSearchPointer();
        device = [search](const QString &orgId, const QString &q, QObject *context, Rows done) {
            if (search)
                search->search(orgId, q, context, std::move(done));
            else
                done({});
        };
    }
    if (!server && m_session) {
        QPointer<api::QueryCache> cache = &m_session->queryCache();
        server = [cache](const QString &orgId, const QString &q, QObject *context, ServerRows done) {
            if (!cache) {
                done(std::nullopt);
                return;
            }
            cache->startEndpoint(api::endpoints::SEARCH_MESSAGES, {{"orgId", orgId}, {"q", q}}, false, context,
                                 [done = std::move(done)](const api::ApiResult &result) {
                                     // A failed call or a non-array payload is reported as
                                     // nullopt, which marks the server side as failed.
                                     if (result.ok() && result.data.isArray())
                                         done(result.data.toArray());
                                     else
                                         done(std::nullopt);
                                 });
        };
    }

    const auto current = [this, generation] {
        return generation == m_generation;
    };
    // Each side's callback publishes on its own, so device rows can appear while the server is
    // still answering.
    if (device) {
        device(m_orgId, query, this, [this, current](const QJsonArray &rows) {
            if (!current())
                return;
            m_deviceRows = rows;
            m_deviceDone = true;
            publish();
        });
    } else {
        m_deviceDone = true;
    }
    if (server) {
        server(m_orgId, query, this, [this, current](const std::optional<QJsonArray> &rows) {
            if (!current())
                return;
            m_serverRows = rows.value_or(QJsonArray());
            m_serverFailed = !rows;
            m_serverDone = true;
            publish();
        });
    } else {
        // With no server search at all the result is device-only; publish() runs here because no
        // callback would run it.
        m_serverDone = true;
        m_serverFailed = true;
        publish();
    }
}

void MessageSearchModel::publish()
{
    // The server's rows carry the body as written; this device's carry it with names already.
    QJsonArray named;
    for (const QJsonValue &value : std::as_const(m_serverRows)) {
        QJsonObject row = value.toObject();
        const QString body =
            row.value(QLatin1StringView("message")).toObject().value(QLatin1StringView("body")).toString();
        row.insert(QLatin1StringView("body_text"), render::mentionsAsNames(body, *m_directory));
        named.append(row);
    }
    setItems(data::mergeSearchRows(m_deviceRows, named));
    const bool settled = m_deviceDone && m_serverDone;
    // For example, if the device has answered and the server is pending, the state is searching;
    // if the server failed, it is deviceOnly. It is empty only once both sides are done with no
    // merged rows.
    setState(false, !m_serverDone, m_serverDone && m_serverFailed, settled && count() == 0);
}

void MessageSearchModel::setState(bool tooShort, bool searching, bool deviceOnly, bool empty)
{
    // Each flag signals only when its value actually changes.
    const auto update = [this](bool &field, bool value, void (MessageSearchModel::*changed)()) {
        if (field == value)
            return;
        field = value;
        emit(this->*changed)();
    };
    update(m_tooShort, tooShort, &MessageSearchModel::tooShortChanged);
    update(m_searching, searching, &MessageSearchModel::searchingChanged);
    update(m_deviceOnly, deviceOnly, &MessageSearchModel::deviceOnlyChanged);
    update(m_empty, empty, &MessageSearchModel::emptyChanged);
}

} // namespace vantu::ui
