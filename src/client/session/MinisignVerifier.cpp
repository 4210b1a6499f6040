/*
 * Parses minisign public keys and signature files from configured text and checks a package's
 * bytes against them with libsodium. Both parsers accept the raw file or its base64 text
 * (fileText), split it into lines (fileLines), decode the binary lines with strict base64, and
 * copy the key id and key or signature bytes out at fixed offsets. verifyMinisign then requires,
 * in this order, a matching key id, a valid Ed25519 signature over the data or its BLAKE2b hash,
 * and a valid global signature over the signature and trusted comment. Each failure leaves its
 * reason in `error`.
 */
#include "session/MinisignVerifier.h"

#include <QList>

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace vantu::session {

namespace {

// The signature text may be the base64 of the file, so parse allows up to twice this size before
// rejecting it.
constexpr qsizetype MAX_SIGNATURE_FILE_BYTES = 64 * 1024;
// A decoded key line holds 2 algorithm bytes, an 8-byte key id and a 32-byte key, 42 bytes in all;
// a signature line is 2 + 8 + 64 = 74.
constexpr qsizetype KEY_LINE_BYTES = 2 + 8 + 32;
constexpr qsizetype SIGNATURE_LINE_BYTES = 2 + 8 + 64;
constexpr const char *UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr const char *TRUSTED_PREFIX = "trusted comment: ";

bool sodiumReady()
{
    // Initialised once per process; sodium_init returns 1 when libsodium is already initialised,
    // which still counts as ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> strictBase64(const QByteArray &text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // Any invalid character, or input that decodes to nothing, is rejected, so an empty line never
    // yields an empty key.
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

QList<QByteArray> fileLines(const QByteArray &file)
{
    QList<QByteArray> lines = file.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // CRs are stripped and trailing blank lines dropped, so "a\r\nb\r\n\r\n" gives ["a", "b"] and
    // a file with Windows line ends or a final newline has the same line count.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A feed or setting may hold the file itself or the base64 text of it.
QByteArray fileText(const QByteArray &text)
{
    if (text.startsWith(UNTRUSTED_PREFIX))
        return text;
    const auto decoded = strictBase64(text);
    // Base64 that does not decode to text starting with the untrusted comment gives an empty
    // result, which callers read as "not a file".
    return decoded && decoded->startsWith(UNTRUSTED_PREFIX) ? *decoded : QByteArray();
}

template <size_t N> void copyBytes(std::array<uint8_t, N> &to, const QByteArray &from, qsizetype offset)
{
    // Callers check the decoded size first, so offset + N stays inside `from`.
    std::memcpy(to.data(), from.constData() + offset, N);
}

} // namespace

std::optional<MinisignPublicKey> MinisignPublicKey::parse(const QByteArray &text, QString *error)
{
    const QByteArray trimmed = text.trimmed();
    QByteArray keyLine = trimmed;
    if (const QByteArray file = fileText(trimmed); !file.isEmpty()) {
        const QList<QByteArray> lines = fileLines(file);
        // A key file must have exactly two lines, the comment and the key line; any other count
        // leaves an empty key line, which fails decoding below.
        keyLine = lines.size() == 2 ? lines[1] : QByteArray();
    }
    const auto decoded = strictBase64(keyLine);
    if (!decoded || decoded->size() != KEY_LINE_BYTES || !decoded->startsWith("Ed")) {
        *error = QStringLiteral("the update public key is not an Ed25519 key");
        return std::nullopt;
    }
    MinisignPublicKey key;
    copyBytes(key.keyId, *decoded, 2);
    copyBytes(key.key, *decoded, 10);
    return key;
}

std::optional<MinisignSignature> MinisignSignature::parse(const QByteArray &text, QString *error)
{
    const auto fail = [error](const QString &why) {
        *error = QStringLiteral("the package signature is malformed: ") + why;
        return std::nullopt;
    };
    if (text.size() > MAX_SIGNATURE_FILE_BYTES * 2)
        return fail(QStringLiteral("too long"));
    const QByteArray file = fileText(text.trimmed());
    if (file.isEmpty())
        return fail(QStringLiteral("not a signature file"));
    const QList<QByteArray> lines = fileLines(file);
    if (lines.size() != 4)
        return fail(QStringLiteral("expected four lines"));
    const auto line = strictBase64(lines[1]);
    if (!line || line->size() != SIGNATURE_LINE_BYTES)
        return fail(QStringLiteral("bad signature line"));
    MinisignSignature signature;
    // "ED" marks a prehashed signature and "Ed" the legacy one; any other algorithm is refused.
    if (line->startsWith("ED"))
        signature.prehashed = true;
    else if (!line->startsWith("Ed"))
        return fail(QStringLiteral("unknown algorithm"));
    copyBytes(signature.keyId, *line, 2);
    copyBytes(signature.signature, *line, 10);
    if (!lines[2].startsWith(TRUSTED_PREFIX))
        return fail(QStringLiteral("no trusted comment"));
    signature.trustedComment = lines[2].mid(qsizetype(std::strlen(TRUSTED_PREFIX)));
    const auto global = strictBase64(lines[3]);
    if (!global || global->size() != qsizetype(signature.globalSignature.size()))
        return fail(QStringLiteral("bad global signature line"));
    copyBytes(signature.globalSignature, *global, 0);
    return signature;
}

QString keyIdText(const std::array<uint8_t, 8> &keyId)
{
    QByteArray bigEndian(reinterpret_cast<const char *>(keyId.data()), qsizetype(keyId.size()));
    // The id is stored least significant byte first, so bytes 01 02 … 08 print as
    // "0807060504030201".
    std::reverse(bigEndian.begin(), bigEndian.end());
    return QString::fromLatin1(bigEndian.toHex().toUpper());
}

bool verifyMinisign(const MinisignPublicKey &key, const MinisignSignature &signature, const QByteArray &data,
                    QString *error)
{
    if (!sodiumReady()) {
        *error = QStringLiteral("the signature library could not start");
        return false;
    }
    // Checked before any cryptography, so a key mismatch is reported with both ids instead of as a
    // bad signature.
    if (signature.keyId != key.keyId) {
        *error = QStringLiteral("the package was signed with key %1, not with the configured key %2")
                     .arg(keyIdText(signature.keyId), keyIdText(key.keyId));
        return false;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    int verified = -1;
    if (signature.prehashed) {
        // crypto_generichash_BYTES_MAX is 64 bytes, so this is the 512-bit BLAKE2b digest that the
        // "ED" form signs.
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, bytes, size_t(data.size()), nullptr, 0);
        verified = crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash, key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature.signature.data(), bytes, size_t(data.size()), key.key.data());
    }
    if (verified != 0) {
        *error = QStringLiteral("the package signature does not verify");
        return false;
    }
    // The trusted comment is covered by the global signature, together with the file's signature.
    QByteArray signedComment(reinterpret_cast<const char *>(signature.signature.data()),
                             qsizetype(signature.signature.size()));
    signedComment += signature.trustedComment;
    if (crypto_sign_verify_detached(signature.globalSignature.data(),
                                    reinterpret_cast<const unsigned char *>(signedComment.constData()),
                                    size_t(signedComment.size()), key.key.data()) != 0) {
        *error = QStringLiteral("the package signature's trusted comment does not verify");
        return false;
    }
    return true;
}

} // namespace vantu::session
