#include "MessageBody.h"

namespace vantu::render {

MessageBodyCache::MessageBodyCache(qsizetype maxChars)
    : m_entries(maxChars)
{
}

QString MessageBodyCache::render(const QString &markdown, const MentionDirectory &members, const BodyStyle &style)
{
    Key key{markdown,
            members.version,
            {style.text.rgba64(), style.muted.rgba64(), style.codeBackground.rgba64(), style.mention.rgba64(),
             style.link.rgba64()}};
    if (const QString *cached = m_entries.object(key))
        return *cached;
    QString rendered = renderMessageBody(markdown, members, style);
    // A body larger than the whole cache is not kept; it is rendered again when asked for.
    const qsizetype cost = std::max<qsizetype>(1, rendered.size());
    if (cost <= m_entries.maxCost())
        m_entries.insert(std::move(key), new QString(rendered), cost);
    return rendered;
}

void MessageBodyCache::clear()
{
    m_entries.clear();
}

qsizetype MessageBodyCache::count() const
{
    return m_entries.count();
}

} // namespace vantu::render
