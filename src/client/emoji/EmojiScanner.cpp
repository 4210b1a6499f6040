#include "EmojiScanner.h"

#include "EmojiData_p.h"

#include <algorithm>

namespace vantu::emoji {

namespace {

constexpr char32_t ZERO_WIDTH_JOINER = 0x200D;
constexpr char32_t TEXT_SELECTOR = 0xFE0E;
constexpr char32_t EMOJI_SELECTOR = 0xFE0F;
constexpr char32_t KEYCAP = 0x20E3;
constexpr char32_t REGIONAL_FIRST = 0x1F1E6;
constexpr char32_t REGIONAL_LAST = 0x1F1FF;
constexpr char32_t SKIN_TONE_FIRST = 0x1F3FB;
constexpr char32_t SKIN_TONE_LAST = 0x1F3FF;
constexpr char32_t TAG_FIRST = 0xE0020;
constexpr char32_t TAG_LAST = 0xE007E;
constexpr char32_t CANCEL_TAG = 0xE007F;

bool inRanges(char32_t c, const data::CodePointRange *ranges, std::size_t size)
{
    const auto *end = ranges + size;
    const auto *it =
        std::upper_bound(ranges, end, c, [](char32_t value, const data::CodePointRange &r) { return value < r.first; });
    return it != ranges && c <= (it - 1)->last;
}

bool isPictographic(char32_t c)
{
    // Nothing below the copyright sign is pictographic; most text never reaches the search.
    return c >= 0xA9 && inRanges(c, data::PICTOGRAPHIC, data::PICTOGRAPHIC_SIZE);
}

bool hasEmojiPresentation(char32_t c)
{
    return c >= 0x231A && inRanges(c, data::PRESENTATION, data::PRESENTATION_SIZE);
}

bool isSkinTone(char32_t c)
{
    return c >= SKIN_TONE_FIRST && c <= SKIN_TONE_LAST;
}

bool isRegionalIndicator(char32_t c)
{
    return c >= REGIONAL_FIRST && c <= REGIONAL_LAST;
}

bool isKeycapBase(char32_t c)
{
    return (c >= '0' && c <= '9') || c == '#' || c == '*';
}

// Reads code points of a UTF-16 text; an unpaired surrogate reads as itself.
class Reader
{
public:
    explicit Reader(QStringView text)
        : m_text(text)
    {
    }

    bool atEnd(qsizetype i) const { return i >= m_text.size(); }
    char32_t at(qsizetype i) const
    {
        if (atEnd(i))
            return 0;
        const QChar c = m_text[i];
        if (c.isHighSurrogate() && i + 1 < m_text.size() && m_text[i + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, m_text[i + 1]);
        return c.unicode();
    }
    qsizetype next(qsizetype i) const { return i + (at(i) >= 0x10000 ? 2 : 1); }

private:
    QStringView m_text;
};

// One pictograph with what may follow it: FE0F, a skin tone, a tag sequence. Returns the end, or
// `start` when there is no pictograph at `start`. `emoji` says whether it is drawn as an emoji.
qsizetype readElement(const Reader &text, qsizetype start, bool &emoji)
{
    const char32_t base = text.at(start);
    if (!isPictographic(base))
        return start;
    qsizetype i = text.next(start);
    emoji = hasEmojiPresentation(base);
    const char32_t after = text.at(i);
    if (after == EMOJI_SELECTOR || isSkinTone(after)) {
        emoji = true;
        i = text.next(i);
    } else if (after == TEXT_SELECTOR) {
        emoji = false;
        return text.next(i);
    }
    // A tag sequence (a subdivision flag) counts only when it is closed by the cancel tag.
    qsizetype tag = i;
    while (text.at(tag) >= TAG_FIRST && text.at(tag) <= TAG_LAST)
        tag = text.next(tag);
    if (tag > i && text.at(tag) == CANCEL_TAG)
        i = text.next(tag);
    return i;
}

} // namespace

QList<EmojiSpan> findEmojiSequences(QStringView text)
{
    QList<EmojiSpan> spans;
    const Reader reader(text);
    qsizetype i = 0;
    while (!reader.atEnd(i)) {
        const char32_t c = reader.at(i);
        const qsizetype start = i;
        if (isRegionalIndicator(c)) {
            const qsizetype second = reader.next(i);
            if (isRegionalIndicator(reader.at(second))) {
                i = reader.next(second);
                spans.append({start, i - start});
            } else {
                i = second;
            }
            continue;
        }
        if (isKeycapBase(c)) {
            qsizetype j = i + 1;
            if (reader.at(j) == EMOJI_SELECTOR)
                ++j;
            if (reader.at(j) == KEYCAP) {
                i = j + 1;
                spans.append({start, i - start});
            } else {
                i = start + 1;
            }
            continue;
        }
        if (isSkinTone(c)) {
            // A modifier on its own is drawn as a colour swatch.
            i = reader.next(i);
            spans.append({start, i - start});
            continue;
        }
        bool emoji = false;
        qsizetype end = readElement(reader, i, emoji);
        if (end == start) {
            i = reader.next(i);
            continue;
        }
        // Joined elements form one sequence; the joiner belongs to it only when a pictograph follows.
        while (reader.at(end) == ZERO_WIDTH_JOINER) {
            bool joinedEmoji = false;
            const qsizetype joined = readElement(reader, end + 1, joinedEmoji);
            if (joined == end + 1)
                break;
            emoji = true;
            end = joined;
        }
        if (emoji)
            spans.append({start, end - start});
        i = end;
    }
    return spans;
}

bool isSingleEmoji(QStringView text)
{
    const QList<EmojiSpan> spans = findEmojiSequences(text);
    return spans.size() == 1 && spans.first().start == 0 && spans.first().length == text.size();
}

} // namespace vantu::emoji
