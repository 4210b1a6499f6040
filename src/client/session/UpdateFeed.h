#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantu::session {

// A semantic version (major.minor.patch, an optional pre-release after "-" and build data after
// "+"), ordered by precedence: build data is ignored and a pre-release is older than its release.
struct SemanticVersion
{
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    QStringList preRelease;

    // Nothing for a text that is not a semantic version (a leading "v" is allowed).
    static std::optional<SemanticVersion> parse(const QString &text);
    // Negative, zero or positive as a is older than, as old as, or newer than b.
    static int compare(const SemanticVersion &a, const SemanticVersion &b);
};

// The release one update feed offers this platform.
struct UpdateRelease
{
    QString version;
    QString notes;   // empty when the feed has none
    QString pubDate; // empty when the feed has none
    QUrl url;
    QByteArray signature; // base64 text of the package's signature file
    QJsonObject raw;      // the whole feed document
};

// The feed key of the platform this program was built for ("linux-x86_64", "windows-x86_64").
QString updatePlatformKey();

// Reads the feed document and picks this platform's entry: `platforms` keyed by platform (the key
// may carry a trailing "-" + installer kind), or `url` and `signature` at the top level. Nothing,
// with `error` set, for a document that is not a feed or has no entry for the platform.
std::optional<UpdateRelease> parseUpdateFeed(const QByteArray &document, const QString &platform, QString *error);

// Whether `offered` is a newer version than `running`; false when either is not a version.
bool isNewerVersion(const QString &offered, const QString &running);
// Whether both are versions of the same precedence (build data ignored).
bool isSameVersion(const QString &a, const QString &b);

// The package's file name: the last segment of its address, decoded.
QString packageFileName(const QUrl &url);

// A release's signature carries a trusted comment, signed together with it, that names what was
// signed: tokens separated by spaces or tabs, among them "version:" + the feed's version exactly
// as the feed writes it and "file:" + the package's file name (other tokens, such as
// "timestamp:1765000000" or "hashed", are allowed). A signed package of one release therefore
// cannot be offered as another: an older program served under a newer version is refused.
bool trustedCommentNamesRelease(const QByteArray &trustedComment, const UpdateRelease &release, QString *error);

} // namespace vantu::session
