/*
 * Finds mentions in text. At each "@", findMentionTokens tries a braced UUID, then a bare UUID,
 * then an e-mail address. After a match the search resumes past the token; otherwise it resumes
 * just past the "@".
 */
#include "MentionTokens.h"

namespace vantu::render {

namespace {

constexpr qsizetype UUID_LENGTH = 36;

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isAsciiAlnum(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isLocalPartChar(QChar c)
{
    return isAsciiAlnum(c) || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}

bool isLabelChar(QChar c)
{
    return isAsciiAlnum(c) || c == u'-';
}

// 8-4-4-4-12 hexadecimal digits at the start of text.
bool isUuidAt(QStringView text)
{
    if (text.size() < UUID_LENGTH)
        return false;
    for (qsizetype i = 0; i < UUID_LENGTH; ++i) {
        // The dashes at 8, 13, 18 and 23 split the digits 8-4-4-4-12; hex digits may be either
        // case.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isHexDigit(text[i]))
            return false;
    }
    return true;
}

} // namespace

qsizetype emailLengthAt(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isLocalPartChar(text[i]))
        ++i;
    if (i == 0 || i >= text.size() || text[i] != u'@')
        return 0;
    ++i;
    qsizetype end = 0;
    int labels = 0;
    while (true) {
        const qsizetype labelStart = i;
        while (i < text.size() && isLabelChar(text[i]))
            ++i;
        if (i == labelStart)
            break;
        ++labels;
        end = i;
        if (i + 1 < text.size() && text[i] == u'.' && isLabelChar(text[i + 1]))
            ++i;
        else
            break;
    }
    return labels >= 2 ? end : 0;
}

QList<MentionToken> findMentionTokens(QStringView text)
{
    QList<MentionToken> tokens;
    qsizetype at = text.indexOf(u'@');
    while (at >= 0) {
        const QStringView rest = text.sliced(at + 1);
        MentionToken token;
        token.start = at;
        // A braced id spans 39 characters: "@", "{", 36 digits and dashes, and "}". The size check
        // makes index 37 readable before the closing brace is compared.
        if (rest.startsWith(u'{') && isUuidAt(rest.sliced(1)) && rest.size() > UUID_LENGTH + 1 &&
            rest[UUID_LENGTH + 1] == u'}') {
            token.length = UUID_LENGTH + 3;
            token.userId = rest.sliced(1, UUID_LENGTH).toString().toLower();
        } else if (isUuidAt(rest)) {
            token.length = UUID_LENGTH + 1;
            token.userId = rest.first(UUID_LENGTH).toString().toLower();
        } else if (const qsizetype email = emailLengthAt(rest); email > 0) {
            token.length = email + 1;
            token.email = rest.first(email).toString();
        }
        if (token.length > 0) {
            tokens.append(token);
            at = text.indexOf(u'@', at + token.length);
        } else {
            at = text.indexOf(u'@', at + 1);
        }
    }
    return tokens;
}

} // namespace vantu::render
