// The code-editing aids of the slate editor as plain rules over the text: bracket matching,
// bracket and quote closing, and search. Positions count UTF-16 units, like the editor's.
#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace vantu::slate {

// How far bracket matching looks for the partner: matching is per keystroke and a slate can be
// long, so a partner farther than this is not shown.
inline constexpr int BRACKET_SCAN_LIMIT = 20000;
// Search counts stop here ("1000+" would be noise).
inline constexpr int SEARCH_COUNT_LIMIT = 1000;

// The bracket right after the caret, else right before it, and its partner: {bracket, partner}.
std::optional<std::pair<int, int>> matchBracket(QStringView text, int caret, int scanLimit = BRACKET_SCAN_LIMIT);

// What typing one character does around brackets and quotes, when it does something special.
struct TypingAid
{
    enum class Kind {
        InsertPair, // replace the selection by `text`, caret at `caret` (absolute)
        StepOver,   // the typed closer is already there: the caret moves past it
    };
    Kind kind = Kind::InsertPair;
    QString text;
    int caret = 0;
};
std::optional<TypingAid> typingAid(QStringView text, QChar typed, int selectionStart, int selectionEnd);

// Backspace between an opener and its closer (an empty pair) removes both: true when that is so.
bool isEmptyPairAt(QStringView text, int caret);

// The next match of `query` (case-insensitive) from `from`, wrapping around; −1 when none.
// Backwards finds the last match that starts before `from`.
int findText(QStringView text, QStringView query, int from, bool backwards);
int countMatches(QStringView text, QStringView query, int limit = SEARCH_COUNT_LIMIT);

} // namespace vantu::slate
