/*
 * Keeps the picker's frequently used emoji in local storage as a compact JSON array of objects
 * with unified, original and count fields. Nothing is cached: row() and recordUse() each read the
 * stored text again. readFrequentEmoji checks that text, withEmojiUse moves the picked emoji to
 * the front, writeFrequentEmoji writes the list back, and frequentEmojiRow sorts a copy by count
 * for display.
 */
#include "FrequentEmoji.h"

#include "EmojiScanner.h"

#include "config/LocalStorage.h"
#include "config/StorageKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace vantu::emoji {

namespace {
const auto UNIFIED = QStringLiteral("unified");
const auto ORIGINAL = QStringLiteral("original");
const auto COUNT = QStringLiteral("count");
} // namespace

QString unifiedCode(QStringView emoji)
{
    QStringList parts;
    // toUcs4 joins surrogate pairs, so a flag gives two parts, 1f1ef and 1f1f5, not four.
    for (const char32_t c : emoji.toUcs4())
        parts.append(QString::number(c, 16));
    return parts.join(u'-');
}

QString emojiFromUnified(QStringView unified)
{
    QString out;
    for (QStringView part : unified.split(u'-')) {
        bool ok = false;
        const uint c = part.toUInt(&ok, 16);
        // An empty part, more than six digits, a value past 10FFFF or a surrogate empties the
        // whole result, so "1f44d-" or "--" decode to nothing.
        if (!ok || part.isEmpty() || part.size() > 6 || c > 0x10FFFF || QChar::isSurrogate(c))
            return {};
        out.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1));
    }
    return out;
}

QList<FrequentEmojiEntry> readFrequentEmoji(const QString &stored)
{
    QList<FrequentEmojiEntry> entries;
    QSet<QString> seen;
    // Text that is not a JSON array gives an empty array, so unreadable storage reads as no
    // history.
    const QJsonArray array = QJsonDocument::fromJson(stored.toUtf8()).array();
    for (const QJsonValue &value : array) {
        // The limit counts kept entries only, so dropped invalid or repeated items do not use up
        // places.
        if (entries.size() >= FREQUENT_EMOJI_LIMIT)
            break;
        const QJsonObject object = value.toObject();
        FrequentEmojiEntry entry;
        // Lower-casing first makes "1F44D" and "1f44d" one entry for the repeat check.
        entry.unified = object.value(UNIFIED).toString().toLower();
        if (!isSingleEmoji(emojiFromUnified(entry.unified)) || seen.contains(entry.unified))
            continue;
        seen.insert(entry.unified);
        entry.original = object.value(ORIGINAL).toString(entry.unified);
        // A missing or non-numeric count reads as 1, and a zero or negative count is raised to 1.
        entry.count = std::max(1, object.value(COUNT).toInt(1));
        entries.append(entry);
    }
    return entries;
}

QString writeFrequentEmoji(const QList<FrequentEmojiEntry> &entries)
{
    QJsonArray array;
    for (const FrequentEmojiEntry &entry : entries)
        array.append(QJsonObject{{UNIFIED, entry.unified}, {ORIGINAL, entry.original}, {COUNT, entry.count}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<FrequentEmojiEntry> withEmojiUse(QList<FrequentEmojiEntry> entries, QStringView emoji)
{
    const QString unified = unifiedCode(emoji);
    // A new emoji starts at 0, so the increment below makes it 1.
    FrequentEmojiEntry used{unified, unified, 0};
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const FrequentEmojiEntry &entry) { return entry.unified == unified; });
    if (it != entries.end()) {
        used = *it;
        entries.erase(it);
    }
    used.count += 1;
    entries.prepend(used);
    // A fifteenth entry pushes out the last one, which is the least recently used.
    if (entries.size() > FREQUENT_EMOJI_LIMIT)
        entries.resize(FREQUENT_EMOJI_LIMIT);
    return entries;
}

QStringList frequentEmojiRow(const QList<FrequentEmojiEntry> &entries)
{
    QList<FrequentEmojiEntry> ordered = entries;
    // stable_sort keeps the stored order, latest use first, among equal counts.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const FrequentEmojiEntry &a, const FrequentEmojiEntry &b) { return a.count > b.count; });
    QStringList row;
    for (const FrequentEmojiEntry &entry : ordered)
        row.append(emojiFromUnified(entry.unified));
    return row;
}

FrequentEmoji::FrequentEmoji(config::LocalStorage &storage)
    : m_storage(storage)
{
}

QStringList FrequentEmoji::row() const
{
    return frequentEmojiRow(readFrequentEmoji(m_storage.value(QLatin1String(config::keys::EMOJI_SUGGESTED))));
}

void FrequentEmoji::recordUse(QStringView emoji)
{
    if (!isSingleEmoji(emoji))
        return;
    const QString key = QLatin1String(config::keys::EMOJI_SUGGESTED);
    const QList<FrequentEmojiEntry> entries = withEmojiUse(readFrequentEmoji(m_storage.value(key)), emoji);
    // A failed write leaves the list as it was; the pick itself still goes through.
    m_storage.setItem(key, writeFrequentEmoji(entries));
}

} // namespace vantu::emoji
