#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace vantu::session {

// Ed25519 package signatures in the minisign file format: a public key line ("Ed" + 8-byte key id
// + 32-byte key, base64) and a signature file (an untrusted comment, "Ed"/"ED" + key id + 64-byte
// signature in base64, a trusted comment, and the global signature over signature || trusted
// comment). "ED" signs the BLAKE2b-512 hash of the file, the legacy "Ed" the file itself.
struct MinisignPublicKey
{
    std::array<uint8_t, 8> keyId{};
    std::array<uint8_t, 32> key{};

    // The configured key: the base64 text of a key file, the key file itself, or its key line.
    static std::optional<MinisignPublicKey> parse(const QByteArray &text, QString *error);
};

struct MinisignSignature
{
    bool prehashed = false; // "ED"
    std::array<uint8_t, 8> keyId{};
    std::array<uint8_t, 64> signature{};
    QByteArray trustedComment; // without its "trusted comment: " prefix
    std::array<uint8_t, 64> globalSignature{};

    // The signature as a feed carries it: the base64 text of the signature file (or the file).
    static std::optional<MinisignSignature> parse(const QByteArray &text, QString *error);
};

// The key id as minisign prints it: 16 upper-case hex digits, most significant byte first.
QString keyIdText(const std::array<uint8_t, 8> &keyId);

// Whether `data` carries a valid signature by `key`, trusted comment included; `error` says why not.
bool verifyMinisign(const MinisignPublicKey &key, const MinisignSignature &signature, const QByteArray &data,
                    QString *error);

} // namespace vantu::session
