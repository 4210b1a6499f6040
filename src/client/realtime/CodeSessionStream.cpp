/*
 * Owns at most one shared document and its provider, chosen by organisation and session ids, and
 * republishes the provider's status as Qt properties. attach() goes through detach() before
 * building the next pair, reads the access token once and connects. detach() unsubscribes,
 * destroys the provider, then frees provider and document. The published provider pointer records
 * which provider sent the current status, so a report from a torn-down provider never stands for
 * the current stream.
 */
#include "realtime/CodeSessionStream.h"

#include "config/Config.h"
#include "realtime/CodeSessionProvider.h"
#include "session/TokenStore.h"

#include <Crdt.h>
#include <QUrl>

namespace vantu::realtime {

CodeSessionStream::CodeSessionStream(TokenSource accessToken, QObject *parent)
    : QObject(parent)
    , m_accessToken(std::move(accessToken))
    , m_wsBaseUrl(config::wsBaseUrl())
{
}

// The store is captured by reference and must outlive the stream; it is read only when attach()
// starts a stream.
CodeSessionStream::CodeSessionStream(const session::TokenStore &tokens, QObject *parent)
    : CodeSessionStream([&tokens] { return tokens.accessToken(); }, parent)
{
}

CodeSessionStream::~CodeSessionStream()
{
    // Frees the provider before the document it refers to.
    detach();
}

QString CodeSessionStream::streamUrl(const QString &wsBaseUrl, const QString &orgId, const QString &sessionId,
                                     const QString &accessToken)
{
    // The token is percent-encoded: a character that means something in an address must not cut it.
    return wsBaseUrl + QStringLiteral("/api/v1/organizations/") + orgId + QStringLiteral("/code-sessions/") +
           sessionId + QStringLiteral("/ws?token=") + QString::fromLatin1(QUrl::toPercentEncoding(accessToken));
}

void CodeSessionStream::attach(const QString &orgId, const QString &sessionId)
{
    // The same ids with no provider, as after an attach that found no token, fall through and try
    // again.
    if (orgId == m_orgId && sessionId == m_sessionId && m_provider)
        return;
    detach();
    m_orgId = orgId;
    m_sessionId = sessionId;
    // With no session or no token the ids stay recorded but no provider exists, so status()
    // reports connecting.
    if (sessionId.isEmpty())
        return;
    const QString token = m_accessToken ? m_accessToken() : QString();
    if (token.isEmpty())
        return;

    m_doc = std::make_unique<crdt::Doc>();
    m_provider = std::make_unique<CodeSessionProvider>(streamUrl(m_wsBaseUrl, orgId, sessionId, token), *m_doc);
    const CodeSessionProvider *provider = m_provider.get();
    // onStatus() calls this at once with "connecting", so statusChanged is emitted before
    // streamChanged.
    m_unsubscribe = m_provider->onStatus([this, provider](const QString &status) {
        m_publishedProvider = provider;
        m_publishedStatus = status;
        emit statusChanged();
    });
    emit streamChanged();
    m_provider->connect();
}

void CodeSessionStream::detach()
{
    const bool hadStream = m_provider != nullptr;
    if (m_unsubscribe)
        std::exchange(m_unsubscribe, {})();
    if (m_provider)
        m_provider->destroy();
    const CodeSessionProvider *old = m_provider.get();
    // The provider goes before the document, because its destructor unsubscribes from that
    // document.
    m_provider.reset();
    m_doc.reset();
    m_orgId.clear();
    m_sessionId.clear();
    // The published status is cleared only when it came from the provider just removed.
    if (hadStream && m_publishedProvider == old) {
        m_publishedProvider = nullptr;
        m_publishedStatus.clear();
        emit statusChanged();
    }
    if (hadStream)
        emit streamChanged();
}

crdt::Awareness *CodeSessionStream::awareness() const
{
    return m_provider ? &m_provider->awareness() : nullptr;
}

QString CodeSessionStream::status() const
{
    // A status counts only when the current provider reported it.
    if (m_provider && m_publishedProvider == m_provider.get() && !m_publishedStatus.isEmpty())
        return m_publishedStatus;
    return QString::fromLatin1(CODE_SESSION_STATUS_CONNECTING);
}

bool CodeSessionStream::connected() const
{
    return status() == QLatin1String(CODE_SESSION_STATUS_SYNCED);
}

} // namespace vantu::realtime
