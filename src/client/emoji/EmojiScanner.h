#pragma once

#include <QList>
#include <QStringView>

namespace vantu::emoji {

// Where one emoji sits in a text, in UTF-16 code units.
struct EmojiSpan
{
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const EmojiSpan &, const EmojiSpan &) = default;
};

// The emoji sequences of a text, in order, so a renderer can draw them with the colour emoji font:
// flags (regional-indicator pairs), keycaps ("1" FE0F 20E3), and pictographs with an optional
// presentation selector, skin-tone modifier or tag sequence, joined by zero-width joiners.
// A pictograph whose default look is text (such as "©") counts only with FE0F, a modifier or a
// join; plain digits, a lone selector and a lone joiner are never emoji.
QList<EmojiSpan> findEmojiSequences(QStringView text);

// Whether the whole text is one emoji sequence.
bool isSingleEmoji(QStringView text);

} // namespace vantu::emoji
