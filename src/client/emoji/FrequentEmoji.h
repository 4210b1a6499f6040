#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vantu::config {
class LocalStorage;
}

namespace vantu::emoji {

// How many emoji the picker remembers.
inline constexpr int FREQUENT_EMOJI_LIMIT = 14;

// One remembered emoji: its code points as lower-case hexadecimal joined with "-" (`unified`), the
// same for the emoji without a skin tone (`original`; equal here, the picker has no skin tones) and
// how often it was picked.
struct FrequentEmojiEntry
{
    QString unified;
    QString original;
    int count = 0;
    friend bool operator==(const FrequentEmojiEntry &, const FrequentEmojiEntry &) = default;
};

// "👍" -> "1f44d", "🇯🇵" -> "1f1ef-1f1f5".
QString unifiedCode(QStringView emoji);
// The reverse; empty unless the text is hexadecimal code points joined with "-".
QString emojiFromUnified(QStringView unified);

// The stored list (latest use first). Entries that do not name one emoji, repeats and anything
// past the limit are dropped; unreadable text is an empty list.
QList<FrequentEmojiEntry> readFrequentEmoji(const QString &stored);
QString writeFrequentEmoji(const QList<FrequentEmojiEntry> &entries);
// One more use: the emoji moves to the front with its count raised by one; the list keeps the limit.
QList<FrequentEmojiEntry> withEmojiUse(QList<FrequentEmojiEntry> entries, QStringView emoji);
// The emoji to show, most often used first; equal counts keep the latest first.
QStringList frequentEmojiRow(const QList<FrequentEmojiEntry> &entries);

// The picker's "frequently used" emoji, kept in local storage (key "epr_suggested").
class FrequentEmoji
{
public:
    explicit FrequentEmoji(config::LocalStorage &storage);

    QStringList row() const;
    // Ignored unless the text is one emoji.
    void recordUse(QStringView emoji);

private:
    config::LocalStorage &m_storage;
};

} // namespace vantu::emoji
