// libFuzzer target: arbitrary bytes as an update feed, a package signature, a public key setting
// and a version text. Nothing may crash, an accepted feed must be complete, and no signature made
// without the secret key may verify.

#include "session/MinisignVerifier.h"
#include "session/UpdateFeed.h"

#include <cstddef>
#include <cstdint>

using namespace vantu::session;

namespace {

// A broken invariant stops the run the way a crash does, so the fuzzer keeps the input.
void require(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// A key nobody holds the secret for ("Ed", key id 1..8, 32 bytes of 0x5a).
const QByteArray FIXED_KEY = QByteArrayLiteral("RWQBAgMEBQYHCFpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpa");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    QString error;
    const auto release = parseUpdateFeed(input, QStringLiteral("linux-x86_64"), &error);
    require(release.has_value() == error.isEmpty());
    if (release) {
        require(SemanticVersion::parse(release->version).has_value());
        require(release->url.isValid() && !release->signature.isEmpty());
        QString signatureError;
        (void)MinisignSignature::parse(release->signature, &signatureError);
    }

    QString keyError;
    const auto fixedKey = MinisignPublicKey::parse(FIXED_KEY, &keyError);
    require(fixedKey.has_value());
    QString signatureError;
    if (const auto signature = MinisignSignature::parse(input, &signatureError)) {
        QString verifyError;
        require(!verifyMinisign(*fixedKey, *signature, input, &verifyError));
        require(!verifyError.isEmpty());
    }
    (void)MinisignPublicKey::parse(input, &keyError);

    if (const auto version = SemanticVersion::parse(QString::fromUtf8(input))) {
        require(SemanticVersion::compare(*version, *version) == 0);
        require(!isNewerVersion(QString::fromUtf8(input), QString::fromUtf8(input)));
    }
    return 0;
}
