#include "EmojiCatalogue.h"

#include "EmojiData_p.h"

#include <algorithm>

namespace vantu::emoji {

const EmojiCatalogue &EmojiCatalogue::instance()
{
    static const EmojiCatalogue catalogue;
    return catalogue;
}

EmojiCatalogue::EmojiCatalogue()
{
    for (std::size_t g = 0; g < data::GROUP_COUNT; ++g)
        m_groups.append(QString::fromUtf8(data::GROUPS[g]));
    QStringList subgroups;
    for (std::size_t s = 0; s < data::SUBGROUP_COUNT; ++s)
        subgroups.append(QString::fromUtf8(data::SUBGROUPS[s]));

    m_entries.reserve(qsizetype(data::CATALOGUE_SIZE));
    for (std::size_t i = 0; i < data::CATALOGUE_SIZE; ++i) {
        const data::CatalogueRow &row = data::CATALOGUE[i];
        CatalogueEmoji entry;
        entry.emoji = QString::fromUtf16(row.emoji);
        entry.name = QString::fromUtf8(row.name);
        entry.group = row.group;
        entry.subgroup = subgroups.value(row.subgroup);
        m_byEmoji.insert(entry.emoji, int(m_entries.size()));
        m_entries.append(std::move(entry));
    }
}

const CatalogueEmoji *EmojiCatalogue::find(QStringView emoji) const
{
    const auto it = m_byEmoji.constFind(emoji.toString());
    return it == m_byEmoji.constEnd() ? nullptr : &m_entries[*it];
}

QList<int> EmojiCatalogue::inGroup(int group) const
{
    QList<int> out;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].group == group)
            out.append(int(i));
    }
    return out;
}

QList<int> EmojiCatalogue::search(QStringView query) const
{
    const QList<QStringView> words = query.trimmed().split(u' ', Qt::SkipEmptyParts);
    QList<int> out;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const QString &name = m_entries[i].name;
        const bool matches = std::all_of(words.begin(), words.end(),
                                         [&](QStringView word) { return name.contains(word, Qt::CaseInsensitive); });
        if (matches)
            out.append(int(i));
    }
    return out;
}

} // namespace vantu::emoji
