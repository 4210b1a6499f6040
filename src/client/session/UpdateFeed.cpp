/*
 * Turns the update feed into an UpdateRelease and orders versions by semantic-version precedence.
 * parseUpdateFeed checks size and JSON shape, requires a parseable version, picks the platform
 * entry, then requires an http or https package address and a non-empty signature, stopping at the
 * first failure with the error set through failWith. SemanticVersion::parse matches one anchored
 * regular expression and rejects numbers with leading zeros or beyond 64 bits; compare goes major,
 * minor, patch, then pre-release. isNewerVersion and isSameVersion answer false when either side
 * does not parse, and trustedCommentNamesRelease ties a signature to its release by exact tokens.
 */
#include "session/UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>

namespace vantu::session {

namespace {

constexpr qsizetype MAX_FEED_BYTES = 1024 * 1024;

// Only ASCII digits count, and an empty identifier is not numeric.
bool isNumeric(const QString &identifier)
{
    return !identifier.isEmpty() && std::all_of(identifier.begin(), identifier.end(),
                                                [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// A numeric part without leading zeros that fits 64 bits.
std::optional<uint64_t> numberPart(const QString &text)
{
    // "0" is accepted and "07" refused; "18446744073709551616", one past the 64-bit maximum, makes
    // toULongLong fail and gives nothing.
    if (!isNumeric(text) || (text.size() > 1 && text.front() == QLatin1Char('0')))
        return std::nullopt;
    bool ok = false;
    const uint64_t value = text.toULongLong(&ok);
    return ok ? std::optional<uint64_t>(value) : std::nullopt;
}

// Shared identifiers are compared in turn, then the shorter list is older: "alpha" is older than
// "alpha.1", and "alpha.2" is older than "alpha.10" because both are read as numbers. parse has
// already refused numeric identifiers with leading zeros or overflow, so toULongLong reads them
// exactly.
int comparePreRelease(const QStringList &a, const QStringList &b)
{
    // A version without a pre-release is newer than one with.
    if (a.isEmpty() != b.isEmpty())
        return a.isEmpty() ? 1 : -1;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        const bool aNumeric = isNumeric(a[i]);
        const bool bNumeric = isNumeric(b[i]);
        if (aNumeric && bNumeric) {
            const uint64_t x = a[i].toULongLong();
            const uint64_t y = b[i].toULongLong();
            if (x != y)
                return x < y ? -1 : 1;
        } else if (aNumeric != bNumeric) {
            return aNumeric ? -1 : 1; // numeric identifiers sort before alphanumeric ones
        } else if (const int c = QString::compare(a[i], b[i], Qt::CaseSensitive); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A missing or non-string value gives an empty string, which the checks in parseUpdateFeed treat
// as absent.
QString stringField(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// Writes through `error` unconditionally, so parseUpdateFeed needs a non-null error pointer.
std::optional<UpdateRelease> failWith(QString *error, const QString &text)
{
    *error = text;
    return std::nullopt;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(const QString &text)
{
    // An optional "v", three digit groups, an optional pre-release of dot-separated identifiers
    // and optional build data; the build data is matched but not captured, which is how it is
    // ignored. Both ends are anchored, so any surrounding text fails.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^v?([0-9]+)\.([0-9]+)\.([0-9]+)(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto major = numberPart(match.captured(1));
    const auto minor = numberPart(match.captured(2));
    const auto patch = numberPart(match.captured(3));
    if (!major || !minor || !patch)
        return std::nullopt;
    SemanticVersion version{*major, *minor, *patch, {}};
    // Capture 4 exists only with a "-" part. A numeric identifier with a leading zero such as
    // "rc.01" is refused, while an alphanumeric one such as "0a" is kept.
    if (match.hasCaptured(4)) {
        version.preRelease = match.captured(4).split(QLatin1Char('.'));
        for (const QString &identifier : std::as_const(version.preRelease)) {
            if (isNumeric(identifier) && !numberPart(identifier))
                return std::nullopt;
        }
    }
    return version;
}

int SemanticVersion::compare(const SemanticVersion &a, const SemanticVersion &b)
{
    // The first differing number decides; 2.0.0 is newer than 1.99.99 since major is compared
    // before minor.
    for (const auto &[x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
        if (x != y)
            return x < y ? -1 : 1;
    }
    return comparePreRelease(a.preRelease, b.preRelease);
}

bool isNewerVersion(const QString &offered, const QString &running)
{
    const auto a = SemanticVersion::parse(offered);
    const auto b = SemanticVersion::parse(running);
    return a && b && SemanticVersion::compare(*a, *b) > 0;
}

bool isSameVersion(const QString &a, const QString &b)
{
    const auto x = SemanticVersion::parse(a);
    const auto y = SemanticVersion::parse(b);
    return x && y && SemanticVersion::compare(*x, *y) == 0;
}

QString packageFileName(const QUrl &url)
{
    return url.fileName(QUrl::FullyDecoded);
}

// Tokens must match whole and exactly: for a release version "v1.5.0" the comment needs
// "version:v1.5.0", and "version:1.5.0" or "version:v1.5.0-rc1" do not count. An empty version or
// file name never matches, so an address with no file segment is refused. The error texts are cut
// to 64 and 128 characters.
bool trustedCommentNamesRelease(const QByteArray &trustedComment, const UpdateRelease &release, QString *error)
{
    static const QRegularExpression separators(QStringLiteral("[ \\t]+"));
    const QStringList tokens = QString::fromUtf8(trustedComment).split(separators, Qt::SkipEmptyParts);
    const auto names = [&tokens](const QString &key, const QString &value) {
        return !value.isEmpty() && tokens.contains(key + value);
    };
    if (!names(QStringLiteral("version:"), release.version)) {
        *error = QStringLiteral("the package signature was not made for version %1").arg(release.version.left(64));
        return false;
    }
    const QString file = packageFileName(release.url);
    if (!names(QStringLiteral("file:"), file)) {
        *error = QStringLiteral("the package signature was not made for the file %1").arg(file.left(128));
        return false;
    }
    return true;
}

// Every build that is not Windows reports the Linux key.
QString updatePlatformKey()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows-x86_64");
#else
    return QStringLiteral("linux-x86_64");
#endif
}

// The size check runs before the JSON parse, so an oversized document is never parsed.
std::optional<UpdateRelease> parseUpdateFeed(const QByteArray &document, const QString &platform, QString *error)
{
    if (document.size() > MAX_FEED_BYTES)
        return failWith(error, QStringLiteral("the update feed is larger than %1 bytes").arg(MAX_FEED_BYTES));
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject())
        return failWith(error, QStringLiteral("the update feed is not a JSON object"));
    const QJsonObject feed = json.object();

    UpdateRelease release;
    release.raw = feed;
    release.version = stringField(feed, "version");
    if (!SemanticVersion::parse(release.version))
        return failWith(
            error,
            QStringLiteral("the update feed's version \"%1\" is not a semantic version").arg(release.version.left(64)));
    release.notes = stringField(feed, "notes");
    release.pubDate = stringField(feed, "pub_date");

    // Without a "platforms" key the top-level object is the entry. With one that is not an object,
    // toObject gives an empty object and the lookup ends in the no-entry error. For platform
    // "windows-x86_64" with keys "windows-x86_64-msi" and "windows-x86_64-zip" only, the "-msi"
    // entry is chosen as the first in sorted order.
    QJsonObject entry = feed;
    if (feed.contains(QLatin1String("platforms"))) {
        const QJsonObject platforms = feed.value(QLatin1String("platforms")).toObject();
        QJsonValue chosen = platforms.value(platform);
        if (chosen.isUndefined()) {
            // QJsonObject keys are sorted, so the first kind-suffixed entry is a stable choice.
            const QString prefix = platform + QLatin1Char('-');
            for (auto it = platforms.begin(); it != platforms.end(); ++it) {
                if (it.key().startsWith(prefix)) {
                    chosen = it.value();
                    break;
                }
            }
        }
        if (!chosen.isObject())
            return failWith(error, QStringLiteral("the update feed has no entry for %1").arg(platform));
        entry = chosen.toObject();
    }
    // Only http or https with a host passes here; the https-only rule is applied later by
    // UpdateCheck.
    release.url = QUrl(stringField(entry, "url"), QUrl::StrictMode);
    const QString scheme = release.url.scheme();
    if (!release.url.isValid() || release.url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return failWith(error, QStringLiteral("the update feed has no valid package address for %1").arg(platform));
    // Only emptiness is checked here; the text is decoded when UpdateCheck parses the signature.
    release.signature = stringField(entry, "signature").toUtf8();
    if (release.signature.isEmpty())
        return failWith(error, QStringLiteral("the update feed has no package signature for %1").arg(platform));
    return release;
}

} // namespace vantu::session
