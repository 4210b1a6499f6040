#pragma once

#include <QCache>
#include <QColor>
#include <QHash>
#include <QJsonArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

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
//
// A body is peer input, so the work it can cause is bounded whatever its shape: tables are parsed
// only while the cells they can make stay within the caps below (the parser pads every row to the
// header's width, so a wide header row times many short rows would make millions), nesting is
// drawn flat past a depth, and rich text longer than the extent's cap is not drawn: the body then
// shows as its own text, cut, and "Show more" renders it in full off the UI thread.
namespace vantu::render {

// The scheme of a mention chip's link; its path is the user id.
inline constexpr QLatin1StringView MENTION_LINK_SCHEME{"vantu-mention"};
// Name shown in a chip when neither the member list nor the token says who it is.
inline constexpr QLatin1StringView UNKNOWN_MENTION_NAME{"someone"};
// Emoji in a body are drawn at this size (pixels) with EMOJI_FONT_FAMILY.
inline constexpr int BODY_EMOJI_PIXEL_SIZE = 18;
inline constexpr QLatin1StringView EMOJI_FONT_FAMILY{"Noto Color Emoji"};
// Memory MessageBodyCache may hold: bodies, their renderings and each entry's bookkeeping.
inline constexpr qsizetype MESSAGE_BODY_CACHE_BYTES = 8 * 1024 * 1024;

// Bodies up to this length render on the calling thread: the parser's slowest shapes stay far
// below a frame there. Longer ones render off the UI thread.
inline constexpr qsizetype INLINE_RENDER_MAX_CHARS = 2'000;
// Longer bodies are never parsed, only shown as text (the server takes no longer ones; a damaged
// cache or another server might hand them over).
inline constexpr qsizetype MAX_PARSED_BODY_CHARS = 40'000;
// Rich text a row draws unasked, and after "Show more": the text layout's work and memory grow
// with it, and markup multiplies a body (a code span or an emoji writes tens of characters).
inline constexpr qsizetype ROW_RICH_TEXT_CHARS = 30'000;
inline constexpr qsizetype EXPANDED_RICH_TEXT_CHARS = 300'000;
// Tables wider than this, or more cells than this in one body (padding included), are not parsed
// as tables; their text is shown instead. Each cell is a frame of its own in the text layout.
inline constexpr int MAX_TABLE_COLUMNS = 32;
inline constexpr qsizetype MAX_TABLE_CELLS = 1'000;
// The parser splits a row at its pipes in time growing with the square of their number, the header
// again for every line that might be its delimiter row: a body's tables get this much of that.
inline constexpr qint64 MAX_TABLE_PIPE_WORK = 1'000'000;
// The parser copies a link reference definition's address and title into every link that uses it:
// a body whose definitions could be copied to more characters than this is not parsed.
inline constexpr qint64 MAX_REFERENCE_EXPANSION = 4'000'000;
// A body drawn as its text in a row is cut after this many characters or lines.
inline constexpr qsizetype PREVIEW_CHARS = 600;
inline constexpr int PREVIEW_LINES = 12;
// After "Show more", a body still drawn as text stops here (a layout of plain lines is cheap,
// but not unbounded).
inline constexpr qsizetype EXPANDED_PLAIN_CHARS = MAX_PARSED_BODY_CHARS;
inline constexpr int EXPANDED_PLAIN_LINES = 2'000;

struct MentionToken;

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

    // Whom a mention names: the member's user id (empty when unknown) and the name a chip shows.
    struct Resolved
    {
        QString userId;
        QString name;
    };
    Resolved resolve(const MentionToken &token) const;
};

// The text with each mention token written as "@" and the name its chip would show, for places
// that draw a body as plain text.
QString mentionsAsNames(QStringView text, const MentionDirectory &members);

// The theme's colours the body is drawn with.
struct BodyStyle
{
    QColor text;
    QColor muted;          // quotes, their rule, task boxes, footnotes
    QColor codeBackground; // inline code and code blocks
    QColor mention;        // chip text; the chip's tint is this colour, mostly transparent
    QColor link;
};

// How much of a body is drawn: what a row shows unasked, or all of it after "Show more".
enum class BodyExtent { Row, Expanded };

// A body ready to draw.
struct RenderedBody
{
    QString text;
    // The text is the body's own Markdown, to be drawn as plain text: its rich text would pass the
    // extent's caps, or the body is too long to parse.
    bool plain = false;
    // The text holds only the start of the body.
    bool cut = false;
    friend bool operator==(const RenderedBody &, const RenderedBody &) = default;
};

RenderedBody renderMessageBody(const QString &markdown, const MentionDirectory &members, const BodyStyle &style,
                               BodyExtent extent = BodyExtent::Row);

// Whether a body renders quickly enough for the UI thread (see INLINE_RENDER_MAX_CHARS).
bool rendersAtOnce(QStringView markdown);

// Upper bounds of the table work a body can cause, read from its lines without parsing. Tables are
// parsed only while each stays within its cap (tablesWithinCaps).
struct TableBound
{
    qint64 cells = 0;    // the cells the parser would make, every row padded to its header's width
    qint64 columns = 0;  // the widest table
    qint64 pipeWork = 0; // splitting rows at their pipes, which takes time growing with their square
};
TableBound tableBound(QStringView markdown);
bool tablesWithinCaps(QStringView markdown);
// An upper bound of the characters link references can be expanded to: the longest stretch between
// blank lines holding a possible definition ("]:"), once for every "]" of the body.
qint64 referenceExpansionBound(QStringView markdown);

// The body's text cut after maxChars characters or maxLines lines, at a word's end where one is
// near, with an ellipsis; the text itself when it is shorter.
QString cutPlainText(QStringView text, qsizetype maxChars, int maxLines);

// Rendered bodies by body, extent, directory version and style, least recently used dropped first,
// so a row scrolled back into view is not rendered again. Bounded in bytes (MESSAGE_BODY_CACHE_BYTES),
// the bodies themselves included. Not thread-safe: one per thread; renderLater() does its work on a
// pool thread and comes back to the cache's thread.
class MessageBodyCache
{
public:
    explicit MessageBodyCache(qsizetype maxBytes = MESSAGE_BODY_CACHE_BYTES);
    ~MessageBodyCache();

    RenderedBody render(const QString &markdown, const MentionDirectory &members, const BodyStyle &style,
                        BodyExtent extent = BodyExtent::Row);
    std::optional<RenderedBody> cached(const QString &markdown, const MentionDirectory &members, const BodyStyle &style,
                                       BodyExtent extent);
    // Renders on a pool thread, keeps the result and hands it to done on this thread. Nothing is
    // called once context is gone; a render not yet started by then is skipped.
    void renderLater(const QString &markdown, const MentionDirectory &members, const BodyStyle &style,
                     BodyExtent extent, QObject *context, std::function<void(const RenderedBody &)> done);
    void clear();
    qsizetype count() const;
    qsizetype bytes() const;

private:
    struct Key
    {
        QString body;
        BodyExtent extent = BodyExtent::Row;
        quint64 directoryVersion = 0;
        quint64 colours[5] = {};
        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.body, int(key.extent), key.directoryVersion, key.colours[0], key.colours[1],
                              key.colours[2], key.colours[3], key.colours[4]);
        }
    };
    static Key keyOf(const QString &markdown, const MentionDirectory &members, const BodyStyle &style,
                     BodyExtent extent);
    void keep(Key key, const RenderedBody &rendered);

    QCache<Key, RenderedBody> m_entries;
    // Lets a render finishing on another thread's behalf know whether this cache still exists.
    std::shared_ptr<MessageBodyCache *> m_self;
};

} // namespace vantu::render
