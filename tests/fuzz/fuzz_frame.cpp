// libFuzzer target: arbitrary bytes as a slate-stream frame, handled as a provider would (sync
// answer, update, awareness), plus the other parsers that read peer input: state vectors,
// relative positions (binary and JSON) and awareness states.

#include "Crdt.h"
#include "FuzzRequire.h"

#include <cstdint>
#include <string_view>

using namespace vantu::crdt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ByteView input(data, size);
    Doc doc(1);
    doc.getText().insert(0, "abc");
    Awareness awareness(1, [] { return int64_t(0); });

    auto frame = parseFrame(input);
    if (frame) {
        if (frame->kind == FrameKind::Awareness) {
            const size_t before = awareness.states().size();
            auto st = awareness.applyUpdate(frame->payload, &doc);
            require(st.ok() || awareness.states().size() == before);
            require(awareness.localState() != nullptr); // never removed by a peer
        } else {
            auto reply = handleSyncFrame(doc, *frame, &doc);
            if (reply && reply->has_value()) {
                auto again = parseFrame(**reply);
                require(again.ok() && again->kind == FrameKind::SyncStep2);
                Doc peer(2);
                require(peer.applyUpdate(again->payload).ok());
            }
        }
    }
    (void)decodeStateVector(input);
    if (auto rp = RelativePosition::decode(input)) {
        (void)toAbsolutePosition(doc, *rp);
        (void)doc.getText().indexOf(*rp);
    }
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (auto rp = RelativePosition::fromJson(text)) {
        auto back = RelativePosition::fromJson(rp->toJson());
        require(back.ok() && *back == *rp);
    }
    if (auto json = JsonValue::parse(text)) {
        auto back = JsonValue::parse(json->serialize());
        require(back.ok() && *back == *json);
    }
    return 0;
}
