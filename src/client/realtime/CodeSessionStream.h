// The stream attachment of the slate panel: for (organisation, session) it creates the shared
// document and its CodeSessionProvider, publishes {ydoc, awareness, status, connected}, and tears
// both down when the slate changes or the panel goes.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vantu::crdt {
class Awareness;
class Doc;
} // namespace vantu::crdt

namespace vantu::session {
class TokenStore;
}

namespace vantu::realtime {

class CodeSessionProvider;

class CodeSessionStream : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY statusChanged)
    Q_PROPERTY(bool attached READ attached NOTIFY streamChanged)
public:
    using TokenSource = std::function<QString()>;

    // The access token is read when a stream starts and kept for its reconnections.
    explicit CodeSessionStream(TokenSource accessToken, QObject *parent = nullptr);
    explicit CodeSessionStream(const session::TokenStore &tokens, QObject *parent = nullptr);
    ~CodeSessionStream() override;

    // config::wsBaseUrl() unless set.
    void setWsBaseUrl(const QString &baseUrl) { m_wsBaseUrl = baseUrl; }

    // Attaches to a slate; a change of either id detaches the previous stream first. With no
    // session id or no stored token nothing is attached and the status stays "connecting".
    void attach(const QString &orgId, const QString &sessionId);
    void detach();

    // Null while nothing is attached.
    crdt::Doc *ydoc() const { return m_doc.get(); }
    crdt::Awareness *awareness() const;
    CodeSessionProvider *provider() const { return m_provider.get(); }
    bool attached() const { return m_provider != nullptr; }
    // "connecting" until the first status report of the current stream.
    QString status() const;
    // True exactly when the status is "synced".
    bool connected() const;

    static QString streamUrl(const QString &wsBaseUrl, const QString &orgId, const QString &sessionId,
                             const QString &accessToken);

signals:
    void statusChanged();
    // A document was attached or detached: editors bound to the old one must let go.
    void streamChanged();

private:
    TokenSource m_accessToken;
    QString m_wsBaseUrl;
    QString m_orgId;
    QString m_sessionId;
    std::unique_ptr<crdt::Doc> m_doc;
    std::unique_ptr<CodeSessionProvider> m_provider;
    std::function<void()> m_unsubscribe;
    // The published value: which provider reported which status.
    const CodeSessionProvider *m_publishedProvider = nullptr;
    QString m_publishedStatus;
};

} // namespace vantu::realtime
