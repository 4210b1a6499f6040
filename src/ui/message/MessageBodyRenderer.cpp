/*
 * Turns a message body into text for a QML Text item and records whether that text is plain or
 * cut. Every input setter ends in invalidate(), which bumps a generation counter and queues one
 * refresh(). refresh() tries the session's cache and renders short row bodies synchronously.
 * Otherwise it shows a plain preview while renderLater() works, and drops any result whose
 * generation is stale. show() applies the edited mark, and showMore() refreshes at the expanded
 * extent.
 */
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

// The cache is a direct child object of the session, so Qt's parent ownership deletes it with the
// session; the first call for a session creates it and later calls find it again.
render::MessageBodyCache &cacheFor(app::UserSession *session)
{
    if (!session) {
        // Every renderer without a session shares this one function-local cache.
        static render::MessageBodyCache sessionless;
        return sessionless;
    }
    auto *holder = session->findChild<SessionBodyCache *>(QString(), Qt::FindDirectChildrenOnly);
    if (!holder)
        holder = new SessionBodyCache(session);
    return holder->cache;
}

const render::MentionDirectory &noMembers()
{
    // A static empty directory, so refresh() can bind a reference to it that stays valid.
    static const render::MentionDirectory none = render::MentionDirectory::fromMembers({});
    return none;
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
    // A new body starts collapsed, so an earlier showMore() does not carry over to it.
    m_expanded = false;
    emit bodyChanged();
    invalidate();
}

void MessageBodyRenderer::setMentions(channel::ChannelMentions *mentions)
{
    if (mentions == m_mentions)
        return;
    // Stops listening to the old mentions object first, so its changes no longer re-render this
    // body.
    if (m_mentions)
        disconnect(m_mentions, nullptr, this, nullptr);
    m_mentions = mentions;
    if (m_mentions)
        connect(m_mentions, &channel::ChannelMentions::changed, this, &MessageBodyRenderer::invalidate);
    emit mentionsChanged();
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
    // All five colours go through here and share the single styleChanged signal; an unchanged
    // colour neither signals nor re-renders.
    if (colour == target)
        return;
    target = colour;
    emit styleChanged();
    invalidate();
}

void MessageBodyRenderer::classBegin()
{
    // Until componentComplete(), invalidate() only bumps the generation, so the property
    // assignments QML makes while building the object do not each queue a render.
    m_complete = false;
}

void MessageBodyRenderer::componentComplete()
{
    m_complete = true;
    refresh();
}

void MessageBodyRenderer::invalidate()
{
    // A render still running for the old inputs is dropped when it comes back.
    ++m_generation;
    // Only one refresh is queued at a time, so several setters called in the same event-loop turn
    // collapse into one refresh().
    if (!m_complete || m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshQueued = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void MessageBodyRenderer::refresh()
{
    const quint64 generation = ++m_generation;
    const render::BodyStyle style{m_text, m_muted, m_codeBackground, m_mention, m_link};
    const render::MentionDirectory &members = m_mentions ? m_mentions->directory() : noMembers();
    render::MessageBodyCache &cache = cacheFor(m_session);
    const render::BodyExtent extent = m_expanded ? render::BodyExtent::Expanded : render::BodyExtent::Row;
    m_rendering = false;
    if (const auto cached = cache.cached(m_body, members, style, extent))
        return show(*cached);
    if (!m_expanded && render::rendersAtOnce(m_body))
        return show(cache.render(m_body, members, style, extent));
    // Until the render comes back, the body's start as text (after "Show more": what is shown).
    if (!m_expanded)
        show({render::cutPlainText(m_body, render::PREVIEW_CHARS, render::PREVIEW_LINES), true, false});
    m_rendering = true;
    emit renderedChanged();
    // The callback compares its captured generation with the current one, so a render started for
    // an earlier body, colour or member set never overwrites newer text.
    cache.renderLater(m_body, members, style, extent, this, [this, generation](const render::RenderedBody &rendered) {
        if (generation != m_generation)
            return;
        m_rendering = false;
        show(rendered);
    });
}

void MessageBodyRenderer::show(const render::RenderedBody &rendered)
{
    // An edited plain body gets the literal suffix; rich text gets the HTML mark in the muted
    // colour through withEditedMark().
    if (!m_edited)
        m_shown = rendered.text;
    else if (rendered.plain)
        m_shown = rendered.text + QStringLiteral(" (edited)");
    else
        m_shown = withEditedMark(rendered.text, m_muted);
    m_plain = rendered.plain;
    m_cut = rendered.cut;
    emit renderedChanged();
}

void MessageBodyRenderer::showMore()
{
    if (!canShowMore() || !m_complete)
        return;
    m_expanded = true;
    refresh();
}

QString MessageBodyRenderer::mentionUserId(const QString &link)
{
    const QString prefix = QString(render::MENTION_LINK_SCHEME) + QLatin1Char(':');
    // This is a case-insensitive prefix test on MENTION_LINK_SCHEME followed by a colon; whatever
    // follows the colon is returned, and any other link gives an empty string.
    return link.startsWith(prefix, Qt::CaseInsensitive) ? link.mid(prefix.size()) : QString();
}

} // namespace vantu::ui
