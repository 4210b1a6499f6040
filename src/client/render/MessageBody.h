#pragma once

#include <QCache>
#include <QColor>
#include <QHash>
#include <QJsonArray>
#include <QString>

// A message body (the composer's Markdown) turned into the rich text a QML Text shows with
// textFormat: Text.RichText.
//
// What the output holds:
// - every character of the body's text escaped; raw HTML of the body shown as literal text;
// - links whose address has an allowed scheme (http, https, irc, ircs, mailto, xmpp) or is relative;
//   any other link keeps its text but loses its address; images are never loaded, they show as a
//   link named by their alt text;
// - mention chips as links to "vantu-mention:<user id>" (MENTION_LINK_SCHEME), which are never
//   opened: the row turns them into profile requests;
// - emoji sequences wrapped in a span drawn with the colour emoji font;
// - slate tokens "[code-session:<uuid>]" left as written, for the row to find.
namespace vantu::render {

// The scheme of a mention chip's link; its path is the user id.
inline constexpr QLatin1StringView MENTION_LINK_SCHEME{"vantu-mention"};
// Name shown in a chip when neither the member list nor the token says who it is.
inline constexpr QLatin1StringView UNKNOWN_MENTION_NAME{"someone"};
// Emoji in a body are drawn at this size (pixels) with EMOJI_FONT_FAMILY.
inline constexpr int BODY_EMOJI_PIXEL_SIZE = 18;
inline constexpr QLatin1StringView EMOJI_FONT_FAMILY{"Noto Color Emoji"};
// Rendered bodies kept by MessageBodyCache, counted in characters of rich text (about 8 MB).
inline constexpr qsizetype MESSAGE_BODY_CACHE_CHARS = 4'000'000;

// The people a body may mention: the channel's members.
struct MentionDirectory
{
    QHash<QString, QString> nameById;    // user id (lower case) → full name, else e-mail
    QHash<QString, QString> nameByEmail; // e-mail (lower case) → full name, else e-mail
    QHash<QString, QString> idByEmail;   // e-mail (lower case) → user id, so an e-mail mention links too
    // Identifies the contents for MessageBodyCache: equal contents, equal version. fromMembers()
    // sets it; whoever fills the tables by hand calls stamp() afterwards.
    quint64 version = 0;

    // From listChannelMembers records (user_id, full_name, email).
    static MentionDirectory fromMembers(const QJsonArray &members);
    void stamp();
};

// The theme's colours the body is drawn with.
struct BodyStyle
{
    QColor text;
    QColor muted;          // quotes, their rule, task boxes, footnotes
    QColor codeBackground; // inline code and code blocks
    QColor mention;        // chip text; the chip's tint is this colour, mostly transparent
    QColor link;
};

QString renderMessageBody(const QString &markdown, const MentionDirectory &members, const BodyStyle &style);

// Rendered bodies by body, directory version and style, least recently used dropped first, so a
// row scrolled back into view is not rendered again. Not thread-safe: one per thread.
class MessageBodyCache
{
public:
    explicit MessageBodyCache(qsizetype maxChars = MESSAGE_BODY_CACHE_CHARS);

    QString render(const QString &markdown, const MentionDirectory &members, const BodyStyle &style);
    void clear();
    qsizetype count() const;

private:
    struct Key
    {
        QString body;
        quint64 directoryVersion = 0;
        quint64 colours[5] = {};
        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.body, key.directoryVersion, key.colours[0], key.colours[1], key.colours[2],
                              key.colours[3], key.colours[4]);
        }
    };
    QCache<Key, QString> m_entries;
};

} // namespace vantu::render
