/*
 * Decides which link and image addresses in a message body are kept. allowedBodyAddress drops tabs
 * and line breaks and trims both ends. It then refuses inner control characters and network paths,
 * and checks any scheme found by schemeOf against a fixed list.
 */
#include "LinkAddress.h"

#include <array>

namespace vantu::render {

namespace {

constexpr std::array<QLatin1StringView, 6> ALLOWED_SCHEMES{QLatin1StringView("http"),   QLatin1StringView("https"),
                                                           QLatin1StringView("irc"),    QLatin1StringView("ircs"),
                                                           QLatin1StringView("mailto"), QLatin1StringView("xmpp")};

bool isControlOrSpace(QChar c)
{
    // Covers the space and every C0 control character; used only for trimming the ends.
    return c.unicode() <= 0x20;
}

bool isSlash(QChar c)
{
    return c == u'/' || c == u'\\';
}

bool isAsciiAlpha(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSchemeChar(QChar c)
{
    return isAsciiAlpha(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

// The scheme as a URL parser finds it: a letter, then letters, digits, "+", "-" or "." up to the
// first ":". Anything else before the ":" means there is no scheme (a relative address).
QStringView schemeOf(QStringView address)
{
    if (address.isEmpty() || !isAsciiAlpha(address.front()))
        return {};
    // For example, "HTTPS:x" gives "HTTPS", while "a b:c" (space before the colon) and "ab" (no
    // colon) give an empty view, meaning relative.
    for (qsizetype i = 1; i < address.size(); ++i) {
        if (address[i] == u':')
            return address.first(i);
        if (!isSchemeChar(address[i]))
            return {};
    }
    return {};
}

} // namespace

QString allowedBodyAddress(QStringView address)
{
    QString cleaned;
    cleaned.reserve(address.size());
    for (const QChar c : address) {
        if (c != u'\t' && c != u'\n' && c != u'\r')
            cleaned.append(c);
    }
    qsizetype begin = 0;
    qsizetype end = cleaned.size();
    while (begin < end && isControlOrSpace(cleaned[begin]))
        ++begin;
    while (end > begin && isControlOrSpace(cleaned[end - 1]))
        --end;
    const QStringView trimmed = QStringView(cleaned).sliced(begin, end - begin);
    if (trimmed.isEmpty())
        return {};
    for (const QChar c : trimmed) {
        // DEL is refused as well; characters from 0x80 upward pass.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    }
    // Any mix of the two slashes counts, so "/\host" is refused too.
    if (trimmed.size() >= 2 && isSlash(trimmed[0]) && isSlash(trimmed[1]))
        return {};
    const QStringView scheme = schemeOf(trimmed);
    // An empty scheme means a relative address, which is kept as it is. Names compare in any case,
    // so "MailTo:" passes.
    if (!scheme.isEmpty()) {
        const bool allowed = std::any_of(ALLOWED_SCHEMES.begin(), ALLOWED_SCHEMES.end(), [&](QLatin1StringView name) {
            return scheme.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!allowed)
            return {};
    }
    return trimmed.toString();
}

} // namespace vantu::render
