/*
 * Decides which screen the shell shows, from the auth slice and a getMe query. evaluate runs
 * whenever authentication, the user record or the query's state changes. It lets getMe run only
 * while a token is held without a user. On success it stores the user in the auth slice, and the
 * slice's userChanged brings evaluate back with the state "ready".
 */
#include "SessionGuard.h"

#include "api/Query.h"
#include "api/QueryCache.h"
#include "data/ClientCore.h"
#include "data/Store.h"
#include "session/AuthSlice.h"

namespace vantu::ui {

SessionGuard::SessionGuard(QObject *parent)
    : QObject(parent)
{
}

SessionGuard::~SessionGuard() = default;

QObject *SessionGuard::core() const
{
    return m_core;
}

void SessionGuard::setCore(QObject *core)
{
    auto *typed = qobject_cast<data::ClientCore *>(core);
    if (typed == m_core)
        return;
    if (m_core)
        m_core->store().auth().disconnect(this);
    m_core = typed;
    // The old query goes with the old core, and its connections to this object go with it.
    m_me.reset();
    if (m_core) {
        m_me = std::make_unique<api::Query>(&m_core->queryCache(), QStringLiteral("getMe"), QJsonObject());
        auto &auth = m_core->store().auth();
        connect(&auth, &session::AuthSlice::isAuthenticatedChanged, this, &SessionGuard::evaluate);
        connect(&auth, &session::AuthSlice::userChanged, this, &SessionGuard::evaluate);
        connect(m_me.get(), &api::Query::stateChanged, this, &SessionGuard::evaluate);
    }
    evaluate();
}

void SessionGuard::retry()
{
    if (m_me)
        m_me->refetch();
}

void SessionGuard::evaluate()
{
    QString next = QStringLiteral("loading");
    if (m_core) {
        auto &auth = m_core->store().auth();
        const bool needUser = auth.isAuthenticated() && !auth.hasUser();
        // Skipping in every other case keeps getMe from running while signed out or once the user
        // is known.
        m_me->setSkip(!needUser);
        if (!auth.isAuthenticated()) {
            next = QStringLiteral("signedOut");
        } else if (auth.hasUser()) {
            next = QStringLiteral("ready");
        } else if (m_me->isSuccess() && m_me->data().isObject()) {
            auth.setUser(m_me->data().toObject()); // re-enters with a user
            return;
        } else if (m_me->isError()) {
            const QVariant status = m_me->error().value(QStringLiteral("status"));
            // Only these two statuses count as unreachable; any other error, such as a refusal,
            // gives "failed".
            const bool network = status == QStringLiteral("FETCH_ERROR") || status == QStringLiteral("TIMEOUT_ERROR");
            next = network ? QStringLiteral("offline") : QStringLiteral("failed");
        }
    }
    if (next != m_state) {
        m_state = next;
        emit stateChanged();
    }
}

} // namespace vantu::ui
