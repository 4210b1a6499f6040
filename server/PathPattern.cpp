/*
 * Splits route patterns and request paths into segments and matches them one for one, literal
 * parts by equality and {name} parts by capturing the segment. Empty parts are dropped on both
 * sides, so "/a//b/" splits like "a/b", and request segments are percent-decoded before matching.
 */
#include "PathPattern.h"

#include <QUrl>

namespace vantu::server {

PathPattern::PathPattern(const QString &pattern)
    : m_text(pattern)
    , m_parts(pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts))
{
}

bool PathPattern::match(const QStringList &segments, QHash<QString, QString> *params) const
{
    // Segment counts must agree, so a placeholder never spans several segments and extra trailing
    // segments fail the match.
    if (segments.size() != m_parts.size())
        return false;
    QHash<QString, QString> found;
    for (qsizetype i = 0; i < m_parts.size(); ++i) {
        const QString &part = m_parts[i];
        if (part.startsWith(QLatin1Char('{')) && part.endsWith(QLatin1Char('}'))) {
            if (segments[i].isEmpty())
                return false;
            // Example: the parts ["api","v1","organizations","{orgId}","members"] against the
            // segments ["api","v1","organizations","o1","members"] store orgId → "o1".
            found.insert(part.mid(1, part.size() - 2), segments[i]);
        } else if (part != segments[i]) {
            return false;
        }
    }
    // params is written only after a full match, so a failed match leaves the caller's map
    // untouched.
    if (params)
        *params = found;
    return true;
}

QStringList PathPattern::splitPath(const QString &encodedPath)
{
    QStringList segments;
    // Splitting happens before decoding, so an encoded "%2F" stays inside one segment instead of
    // adding a boundary.
    for (const QString &raw : encodedPath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        segments.append(QUrl::fromPercentEncoding(raw.toUtf8()));
    return segments;
}

} // namespace vantu::server
