/*
 * Builds the catalogue once, on the first call to instance(), by copying the generated tables into
 * Qt strings, then answers lookups over that fixed list. The constructor resolves each row's
 * subgroup index to its name and records each emoji's position in a hash. find() is therefore one
 * hash lookup that returns a pointer into the entry list, while inGroup() and search() scan every
 * entry and return positions in catalogue order.
 */
#include "EmojiCatalogue.h"

#include "EmojiData_p.h"

namespace vantu::emoji {

namespace {

enum class Match {
    None,
    Inside,
    WordStart,
};

Match findWord(const QString &name, QStringView word)
{
    Match found = Match::None;
    for (qsizetype at = name.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
         at = name.indexOf(word, at + 1, Qt::CaseInsensitive)) {
        // Position 0 or a preceding character that is neither a letter nor a digit makes a word
        // start: "rock" starts a word in "rock" but only sits inside "shamrock". The first word
        // start found ends the scan.
        if (at == 0 || !name[at - 1].isLetterOrNumber())
            return Match::WordStart;
        found = Match::Inside;
    }
    return found;
}

} // namespace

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
        // value() gives an empty subgroup name for an index past the subgroup table.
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
    // A blank query yields no words, so every entry matches and counts as a word-start match, and
    // the result is all entries in catalogue order.
    const QList<QStringView> words = query.trimmed().split(u' ', Qt::SkipEmptyParts);
    // Names where every word of the query starts a word come first ("rock" before "shamrock").
    QList<int> atWordStart;
    QList<int> inside;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const QString &name = m_entries[i].name;
        bool matches = true;
        bool startsWords = true;
        for (QStringView word : words) {
            const Match match = findWord(name, word);
            matches = matches && match != Match::None;
            startsWords = startsWords && match == Match::WordStart;
        }
        if (matches)
            (startsWords ? atWordStart : inside).append(int(i));
    }
    return atWordStart + inside;
}

} // namespace vantu::emoji
