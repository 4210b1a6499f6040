// libFuzzer target: arbitrary bytes as what a client sends on one connection to the reference
// server, metered as they arrive. Nothing may crash, and the meter reaches the same verdict, the
// same number of complete requests and the same refusal whether the bytes come at once, one at a
// time or in pieces of another size (the first input byte picks it): a request's limits cannot be
// slipped past by how the client splits its writes.

#include "FuzzRequire.h"
#include "RequestGuard.h"

#include <cstddef>
#include <cstdint>

using namespace vantu::server;

namespace {

struct Outcome
{
    RequestMeter::Verdict verdict = RequestMeter::Verdict::Continue;
    int completed = 0;
    int status = 0;
    QString detail;
    bool operator==(const Outcome &) const = default;
};

Outcome meterInPieces(QByteArrayView bytes, qsizetype pieceSize)
{
    RequestMeter meter;
    Outcome outcome;
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        const RequestMeter::Verdict verdict = meter.feed(bytes.sliced(at, qMin(pieceSize, bytes.size() - at)));
        // A refusal or an upgrade is final.
        require(outcome.verdict == RequestMeter::Verdict::Continue || verdict == outcome.verdict);
        outcome.verdict = verdict;
    }
    outcome.completed = meter.completedRequests();
    outcome.status = meter.refusalStatus();
    outcome.detail = meter.refusalDetail();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype pieceSize = 2 + data[0] % 64;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    const Outcome whole = meterInPieces(bytes, qMax<qsizetype>(1, bytes.size()));
    require(meterInPieces(bytes, 1) == whole);
    require(meterInPieces(bytes, pieceSize) == whole);
    require((whole.verdict == RequestMeter::Verdict::Refuse) == (whole.status != 0));
    return 0;
}
