#include "MessageBodyRenderer.h"

#include "MessageRowRules.h"

#include "app/UserSession.h"
#include "render/MessageBody.h"

namespace vantu::ui {

namespace {

// The session's cache, made on first use and destroyed with the session, so nothing rendered for
// one user outlives their session.
class SessionBodyCache : public QObject
{
public:
    using QObject::QObject;
    render::MessageBodyCache cache;
};

render::MessageBodyCache &cacheFor(app::UserSession *session)
{
    if (!session) {
        static render::MessageBodyCache sessionless;
        return sessionless;
    }
    auto *holder = session->findChild<SessionBodyCache *>(QString(), Qt::FindDirectChildrenOnly);
    if (!holder)
        holder = new SessionBodyCache(session);
    return holder->cache;
}

// Rows of one list share their member list: its directory is built once, not once per row.
const render::MentionDirectory &directoryFor(const QJsonArray &members)
{
    static QJsonArray lastMembers;
    static render::MentionDirectory lastDirectory = render::MentionDirectory::fromMembers({});
    if (members != lastMembers) {
        lastMembers = members;
        lastDirectory = render::MentionDirectory::fromMembers(members);
    }
    return lastDirectory;
}

} // namespace

void MessageBodyRenderer::setSession(app::UserSession *session)
{
    if (session == m_session)
        return;
    m_session = session;
    emit sessionChanged();
    invalidate();
}

void MessageBodyRenderer::setBody(const QString &body)
{
    if (body == m_body)
        return;
    m_body = body;
    emit bodyChanged();
    invalidate();
}

void MessageBodyRenderer::setMembers(const QVariantList &members)
{
    if (members == m_members)
        return;
    m_members = members;
    m_memberRecords = QJsonArray::fromVariantList(members);
    emit membersChanged();
    invalidate();
}

void MessageBodyRenderer::setEdited(bool edited)
{
    if (edited == m_edited)
        return;
    m_edited = edited;
    emit editedChanged();
    invalidate();
}

void MessageBodyRenderer::setTextColor(const QColor &colour)
{
    setColour(m_text, colour);
}

void MessageBodyRenderer::setMutedColor(const QColor &colour)
{
    setColour(m_muted, colour);
}

void MessageBodyRenderer::setCodeBackground(const QColor &colour)
{
    setColour(m_codeBackground, colour);
}

void MessageBodyRenderer::setMentionColor(const QColor &colour)
{
    setColour(m_mention, colour);
}

void MessageBodyRenderer::setLinkColor(const QColor &colour)
{
    setColour(m_link, colour);
}

void MessageBodyRenderer::setColour(QColor &target, const QColor &colour)
{
    if (colour == target)
        return;
    target = colour;
    emit styleChanged();
    invalidate();
}

void MessageBodyRenderer::classBegin()
{
    m_complete = false;
}

void MessageBodyRenderer::componentComplete()
{
    m_complete = true;
    emit richTextChanged();
}

void MessageBodyRenderer::invalidate()
{
    m_stale = true;
    if (!m_complete || m_announcing)
        return;
    m_announcing = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_announcing = false;
            emit richTextChanged();
        },
        Qt::QueuedConnection);
}

QString MessageBodyRenderer::richText() const
{
    if (!m_complete)
        return {};
    if (m_stale) {
        const render::BodyStyle style{m_text, m_muted, m_codeBackground, m_mention, m_link};
        m_richText = cacheFor(m_session).render(m_body, directoryFor(m_memberRecords), style);
        if (m_edited)
            m_richText = withEditedMark(m_richText, m_muted);
        m_stale = false;
    }
    return m_richText;
}

QString MessageBodyRenderer::mentionUserId(const QString &link)
{
    const QString prefix = QString(render::MENTION_LINK_SCHEME) + QLatin1Char(':');
    return link.startsWith(prefix, Qt::CaseInsensitive) ? link.mid(prefix.size()) : QString();
}

} // namespace vantu::ui
