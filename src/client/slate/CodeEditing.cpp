/*
 * Implements the editor aids as plain functions over a text view, with no state kept between
 * calls. Bracket matching finds a bracket beside the caret and walks away from it, counting
 * nesting depth, to reach its partner. Typing aids decide whether a typed bracket or quote wraps a
 * selection, inserts a pair, or steps over a closer already there. Search finds or counts
 * case-insensitive matches, wrapping around the text.
 */
#include "slate/CodeEditing.h"

#include <algorithm>

namespace vantu::slate {

namespace {

// Maps each of the three bracket kinds both ways; any other character gives a default QChar.
QChar partnerOf(QChar c)
{
    switch (c.unicode()) {
    case u'(':
        return u')';
    case u'[':
        return u']';
    case u'{':
        return u'}';
    case u')':
        return u'(';
    case u']':
        return u'[';
    case u'}':
        return u'{';
    default:
        return {};
    }
}

bool isOpener(QChar c)
{
    return c == u'(' || c == u'[' || c == u'{';
}

bool isCloser(QChar c)
{
    return c == u')' || c == u']' || c == u'}';
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'' || c == u'`';
}

// Closing is offered only where nothing would be swallowed: before space, a closer, punctuation
// that ends an expression, or the end of the text.
bool closesBefore(QStringView text, int at)
{
    if (at >= text.size())
        return true;
    const QChar next = text[at];
    return next.isSpace() || isCloser(next) || next == u';' || next == u',' || next == u':' || next == u'.';
}

// Walks by `step` (1 forward, −1 backward), counting `open` as one deeper and `close` as one
// shallower. The start bracket itself makes depth 1, so the first `close` that brings depth to 0
// is the partner. For "(a(b))" from 0: depth 1, 2, back to 1 at 4 and 0 at 5, giving 5. At most
// `limit` characters are read, the start included.
std::optional<int> scan(QStringView text, int from, QChar open, QChar close, int step, int limit)
{
    int depth = 0;
    for (int i = from, seen = 0; i >= 0 && i < text.size() && seen < limit; i += step, ++seen) {
        if (text[i] == open)
            ++depth;
        else if (text[i] == close && --depth == 0)
            return i;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::pair<int, int>> matchBracket(QStringView text, int caret, int scanLimit)
{
    // The character after the caret is tried first and the one before only when that is no
    // bracket. A bracket with no partner within the limit ends the search instead of trying the
    // other side.
    for (const int at : {caret, caret - 1}) {
        if (at < 0 || at >= text.size())
            continue;
        const QChar c = text[at];
        if (isOpener(c)) {
            if (const auto partner = scan(text, at, c, partnerOf(c), 1, scanLimit))
                return std::pair{at, *partner};
            return std::nullopt;
        }
        if (isCloser(c)) {
            if (const auto partner = scan(text, at, c, partnerOf(c), -1, scanLimit))
                return std::pair{at, *partner};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<TypingAid> typingAid(QStringView text, QChar typed, int selectionStart, int selectionEnd)
{
    // A selection may run either way, so its ends are ordered first; an end outside the text gives
    // no aid.
    const int start = std::min(selectionStart, selectionEnd);
    const int end = std::max(selectionStart, selectionEnd);
    if (start < 0 || end > text.size())
        return std::nullopt;
    const bool selected = start != end;
    const bool nextIsTyped = !selected && end < text.size() && text[end] == typed;
    // A typed closer never inserts a pair: it only steps over the same closer directly after a
    // caret with no selection.
    if (isCloser(typed))
        return nextIsTyped ? std::optional(TypingAid{TypingAid::Kind::StepOver, {}, end + 1}) : std::nullopt;
    const bool quote = isQuote(typed);
    if (!isOpener(typed) && !quote)
        return std::nullopt;
    const QChar closer = quote ? typed : partnerOf(typed);
    // A selection is wrapped, and the caret lands after the wrapped text, before the closer:
    // wrapping "ab" at 2..4 gives "(ab)" with the caret at 5.
    if (selected)
        return TypingAid{TypingAid::Kind::InsertPair, typed + text.mid(start, end - start).toString() + closer,
                         end + 1};
    // A quote typed right before the same quote steps over it.
    if (quote && nextIsTyped)
        return TypingAid{TypingAid::Kind::StepOver, {}, end + 1};
    // A quote right after a word character is an apostrophe or a closing quote.
    if (quote && start > 0 && (text[start - 1].isLetterOrNumber() || text[start - 1] == u'_'))
        return std::nullopt;
    // A pair is inserted only where closesBefore allows, with the caret between its two
    // characters.
    if (!closesBefore(text, end))
        return std::nullopt;
    return TypingAid{TypingAid::Kind::InsertPair, QString(typed) + closer, start + 1};
}

bool isEmptyPairAt(QStringView text, int caret)
{
    if (caret <= 0 || caret >= text.size())
        return false;
    const QChar before = text[caret - 1];
    const QChar after = text[caret];
    return (isOpener(before) && partnerOf(before) == after) || (isQuote(before) && before == after);
}

int findText(QStringView text, QStringView query, int from, bool backwards)
{
    // An empty query, or one longer than the text, has no match.
    if (query.isEmpty() || query.size() > text.size())
        return -1;
    from = std::clamp(from, 0, int(text.size()));
    // Forward search accepts a match starting at `from` itself; with none from there on, it wraps
    // to the start.
    if (!backwards) {
        qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
        if (at < 0)
            at = text.indexOf(query, 0, Qt::CaseInsensitive);
        return int(at);
    }
    // Backwards takes the last match starting at from−1 or earlier, then wraps to the last match
    // in the whole text.
    qsizetype at = from > 0 ? text.lastIndexOf(query, from - 1, Qt::CaseInsensitive) : -1;
    if (at < 0)
        at = text.lastIndexOf(query, -1, Qt::CaseInsensitive);
    return int(at);
}

int countMatches(QStringView text, QStringView query, int limit)
{
    if (query.isEmpty())
        return 0;
    int count = 0;
    // Matches are counted without overlap, resuming after each one, so "aa" in "aaaa" counts 2;
    // counting stops at `limit`.
    for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at >= 0 && count < limit;
         at = text.indexOf(query, at + query.size(), Qt::CaseInsensitive))
        ++count;
    return count;
}

} // namespace vantu::slate
