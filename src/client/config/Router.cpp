/*
 * Keeps a stack of visited locations and publishes its top entry as Qt properties. push, replace
 * and back change the stack and then call settle. settle resolves the top path through match and
 * redirects unknown paths to the chat path by overwriting the top entry. It then emits a signal
 * for each property whose value differs from what was last published. The stack is never empty:
 * the constructor seeds it and back refuses to pop the last entry.
 */
#include "config/Router.h"

#include "config/Routes.h"

#include <QUrl>

namespace vantu::config {

Router::Match Router::match(const QString &path)
{
    // Exact paths are looked up before the patterns, so "/chat/pinned" is the pinned route, not a
    // channel named "pinned".
    static const QHash<QString, QString> fixed = {
        {QString::fromLatin1(routes::LOGIN), QStringLiteral("login")},
        {QString::fromLatin1(routes::REGISTER), QStringLiteral("register")},
        {QString::fromLatin1(routes::ONBOARDING), QStringLiteral("onboarding")},
        {QString::fromLatin1(routes::CHAT), QStringLiteral("chat")},
        {QString::fromLatin1(routes::CHAT_PINNED), QStringLiteral("pinned")},
        {QString::fromLatin1(routes::CHAT_DIRECTORY), QStringLiteral("directory")},
        {QString::fromLatin1(routes::CHAT_DRAFTS), QStringLiteral("drafts")},
    };
    QString normalised = path;
    // "/chat/" becomes "/chat", while "/" keeps its slash and, being unknown, is later redirected.
    if (normalised.size() > 1 && normalised.endsWith(QLatin1Char('/')))
        normalised.chop(1);
    if (const auto it = fixed.constFind(normalised); it != fixed.constEnd())
        return {*it, {}};
    const QStringList parts = normalised.split(QLatin1Char('/'));
    // parts[0] is the empty text before the leading "/".
    if (parts.size() == 3 && parts[0].isEmpty() && !parts[2].isEmpty()) {
        // The segment is percent-decoded, so "/invite/a%20b" gives the token "a b".
        const QString value = QUrl::fromPercentEncoding(parts[2].toUtf8());
        if (parts[1] == QLatin1String("chat"))
            return {QStringLiteral("channel"), {{QStringLiteral("channelId"), value}}};
        if (parts[1] == QLatin1String("invite"))
            return {QStringLiteral("invite"), {{QStringLiteral("token"), value}}};
    }
    // An empty route tells settle to redirect.
    return {};
}

Router::Router(QObject *parent)
    : QObject(parent)
{
    // Seeds the history so that m_entries.back() is valid from the start.
    m_entries.push_back(parse(QString::fromLatin1(routes::CHAT)));
    settle();
}

Router::Entry Router::parse(const QString &location)
{
    // Only the first '?' splits: "/chat?x=1?y" has the path "/chat" and the query text "x=1?y".
    const qsizetype mark = location.indexOf(QLatin1Char('?'));
    Entry entry;
    entry.path = mark < 0 ? location : location.left(mark);
    if (mark >= 0)
        entry.query = QUrlQuery(location.mid(mark + 1));
    // An empty path, as from "?m=7", becomes "/" and is therefore redirected.
    if (entry.path.isEmpty())
        entry.path = QStringLiteral("/");
    return entry;
}

void Router::settle()
{
    Match found = match(m_entries.back().path);
    // The redirect overwrites the unknown entry instead of pushing, so back never returns to it,
    // and the entry's query is dropped.
    if (found.route.isEmpty()) {
        m_entries.back() = parse(QString::fromLatin1(routes::CHAT));
        found = match(m_entries.back().path);
    }
    const bool routeMoved = found.route != m_route;
    const bool paramsMoved = found.params != m_params;
    m_route = found.route;
    m_params = found.params;
    // The new values are read only after m_route and m_params are set, and all signals follow all
    // assignments, so handlers see every property already updated.
    const QString newPath = path();
    const QVariantMap newQuery = query();
    const QString newLocation = location();
    const bool pathMoved = newPath != m_publishedPath;
    const bool queryMoved = newQuery != m_publishedQuery;
    const bool locationMoved = newLocation != m_publishedLocation;
    // canGoBack is compared as well; a push from one entry to two turns it true.
    const bool backMoved = canGoBack() != m_publishedCanGoBack;
    m_publishedPath = newPath;
    m_publishedQuery = newQuery;
    m_publishedLocation = newLocation;
    m_publishedCanGoBack = canGoBack();
    if (pathMoved)
        emit pathChanged();
    if (routeMoved)
        emit routeChanged();
    if (paramsMoved)
        emit paramsChanged();
    if (queryMoved)
        emit queryChanged();
    if (locationMoved)
        emit locationChanged();
    if (backMoved)
        emit canGoBackChanged();
    // changed fires on every settle, even when nothing differed, for example after a replace with
    // the same location.
    emit changed();
}

QVariantMap Router::query() const
{
    QVariantMap map;
    // A repeated name keeps only its last value in the map, so "a=1&a=2" gives a=2.
    for (const auto &item : m_entries.back().query.queryItems(QUrl::FullyDecoded))
        map.insert(item.first, item.second);
    return map;
}

QString Router::queryValue(const QString &name) const
{
    return m_entries.back().query.queryItemValue(name, QUrl::FullyDecoded);
}

QString Router::location() const
{
    const Entry &entry = m_entries.back();
    // QUrlQuery re-encodes the query, so the result can differ in encoding from the string that
    // was pushed.
    const QString query = entry.query.toString(QUrl::FullyEncoded);
    return query.isEmpty() ? entry.path : entry.path + QLatin1Char('?') + query;
}

void Router::push(const QString &location)
{
    m_entries.push_back(parse(location));
    settle();
}

void Router::replace(const QString &location)
{
    m_entries.back() = parse(location);
    settle();
}

void Router::back()
{
    // The last entry is never popped, so path() and the other getters always have an entry to
    // read.
    if (m_entries.size() < 2)
        return;
    m_entries.pop_back();
    settle();
}

} // namespace vantu::config
