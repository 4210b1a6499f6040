#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace vantu::emoji {

struct CatalogueEmoji
{
    QString emoji;
    QString name; // Unicode's name, such as "grinning face" or "flag: Japan"
    int group = 0;
    QString subgroup;
};

// The emoji a user can pick: Unicode's fully-qualified emoji without skin-tone variants, in its
// keyboard order, with their groups (the picker's categories). Built once from the tables generated
// at build time; read-only afterwards, so every thread may read it.
class EmojiCatalogue
{
public:
    static const EmojiCatalogue &instance();

    const QList<CatalogueEmoji> &entries() const { return m_entries; }
    const QStringList &groups() const { return m_groups; }
    // Null when the text is not an emoji of the catalogue.
    const CatalogueEmoji *find(QStringView emoji) const;
    // Positions in entries(), in catalogue order.
    QList<int> inGroup(int group) const;
    // Entries whose name contains every word of the query (case-insensitive), those where each word
    // starts a word of the name first; all for a blank query.
    QList<int> search(QStringView query) const;

private:
    EmojiCatalogue();

    QList<CatalogueEmoji> m_entries;
    QStringList m_groups;
    QHash<QString, int> m_byEmoji;
};

} // namespace vantu::emoji
