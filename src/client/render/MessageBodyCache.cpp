/*
 * Keeps finished renderings so a body already drawn is not parsed again. The key is the body, the
 * extent, the directory's version and the five style colours as 64-bit RGBA values, so a change to
 * any of them misses the cache. render() renders on the calling thread when nothing is kept.
 * renderLater() renders on the global thread pool through a shared QPromise, and a QFutureWatcher
 * brings the result back to context's thread. Entries cost their texts' bytes plus a fixed
 * overhead, so QCache's maxCost is a byte budget.
 */
#include "MessageBody.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

namespace vantu::render {

namespace {

// What an entry costs besides its texts: the key's other fields, the node and the hash slot.
constexpr qsizetype ENTRY_OVERHEAD_BYTES = 160;

qsizetype costOf(const QString &body, const RenderedBody &rendered)
{
    // For example, a 100-character body rendered to 400 characters costs (100 + 400) * 2 + 160 =
    // 1160 bytes.
    return (body.size() + rendered.text.size()) * qsizetype(sizeof(QChar)) + ENTRY_OVERHEAD_BYTES;
}

} // namespace

// m_self points at this cache for as long as the cache lives. Destroying the cache releases it,
// which expires the weak pointers held by pending renders.
MessageBodyCache::MessageBodyCache(qsizetype maxBytes)
    : m_entries(maxBytes)
    , m_self(std::make_shared<MessageBodyCache *>(this))
{
}

MessageBodyCache::~MessageBodyCache() = default;

MessageBodyCache::Key MessageBodyCache::keyOf(const QString &markdown, const MentionDirectory &members,
                                              const BodyStyle &style, BodyExtent extent)
{
    return Key{markdown,
               extent,
               members.version,
               {style.text.rgba64(), style.muted.rgba64(), style.codeBackground.rgba64(), style.mention.rgba64(),
                style.link.rgba64()}};
}

RenderedBody MessageBodyCache::render(const QString &markdown, const MentionDirectory &members, const BodyStyle &style,
                                      BodyExtent extent)
{
    Key key = keyOf(markdown, members, style, extent);
    // QCache::object() also marks the entry as most recently used, so it is evicted last. The
    // caller gets a copy, which stays valid even if the entry is later dropped.
    if (const RenderedBody *cached = m_entries.object(key))
        return *cached;
    RenderedBody rendered = renderMessageBody(markdown, members, style, extent);
    keep(std::move(key), rendered);
    return rendered;
}

std::optional<RenderedBody> MessageBodyCache::cached(const QString &markdown, const MentionDirectory &members,
                                                     const BodyStyle &style, BodyExtent extent)
{
    if (const RenderedBody *cached = m_entries.object(keyOf(markdown, members, style, extent)))
        return *cached;
    return std::nullopt;
}

void MessageBodyCache::keep(Key key, const RenderedBody &rendered)
{
    // An entry larger than the whole cache is not kept; it is rendered again when asked for.
    const qsizetype cost = costOf(key.body, rendered);
    if (cost <= m_entries.maxCost())
        m_entries.insert(std::move(key), new RenderedBody(rendered), cost);
}

void MessageBodyCache::renderLater(const QString &markdown, const MentionDirectory &members, const BodyStyle &style,
                                   BodyExtent extent, QObject *context, std::function<void(const RenderedBody &)> done)
{
    auto promise = std::make_shared<QPromise<RenderedBody>>();
    // Parenting to context ties the watcher's life to it: deleting context deletes the watcher,
    // and that cancels the future.
    auto *watcher = new QFutureWatcher<RenderedBody>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, key = keyOf(markdown, members, style, extent), self = std::weak_ptr(m_self),
                      done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         // A render that was skipped never called addResult, so its future
                         // finishes with no result.
                         if (watcher->future().isCanceled() || watcher->future().resultCount() == 0)
                             return;
                         const RenderedBody rendered = watcher->future().result();
                         // When the cache is gone the result is not kept, but done still receives
                         // it.
                         if (const auto cache = self.lock())
                             (*cache)->keep(std::move(key), rendered);
                         done(rendered);
                     });
    // A row scrolled away before its render started: nobody waits for it any more.
    QObject::connect(watcher, &QObject::destroyed, [future = promise->future()]() mutable { future.cancel(); });
    watcher->setFuture(promise->future());
    // The body, directory and style are captured by value, so the pool thread does not depend on
    // the caller's objects.
    QThreadPool::globalInstance()->start([promise, markdown, members, style, extent] {
        promise->start();
        // Cancellation here means the watcher was destroyed before this task started. finish()
        // still runs so that the future completes.
        if (!promise->isCanceled())
            promise->addResult(renderMessageBody(markdown, members, style, extent));
        promise->finish();
    });
}

void MessageBodyCache::clear()
{
    m_entries.clear();
}

qsizetype MessageBodyCache::count() const
{
    return m_entries.count();
}

qsizetype MessageBodyCache::bytes() const
{
    return m_entries.totalCost();
}

} // namespace vantu::render
