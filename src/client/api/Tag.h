#pragma once

#include <QList>
#include <QString>

namespace vantu::api {

// A cache tag: a type ("Channel") with or without an id ("LIST", a record id, "PINNED-" + channel).
struct Tag
{
    QString type;
    QString id; // empty: the bare type

    bool hasId() const { return !id.isEmpty(); }
    bool operator==(const Tag &other) const = default;

    // Whether invalidating `invalidated` hits an entry providing this tag: a tag with an id hits
    // exactly that type and id, a bare type every tag of the type.
    bool isHitBy(const Tag &invalidated) const
    {
        return type == invalidated.type && (!invalidated.hasId() || id == invalidated.id);
    }
    QString toString() const { return hasId() ? type + QLatin1Char(':') + id : type; }
};

using Tags = QList<Tag>;

} // namespace vantu::api
