#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace vantu::server {

// A route path such as "/api/v1/organizations/{orgId}/channels"; placeholders match one segment.
class PathPattern
{
public:
    explicit PathPattern(const QString &pattern);

    // Matches decoded segments; fills params with the placeholder values.
    bool match(const QStringList &segments, QHash<QString, QString> *params) const;
    QString text() const { return m_text; }

    static QStringList splitPath(const QString &encodedPath);

private:
    QString m_text;
    QStringList m_parts;
};

} // namespace vantu::server
