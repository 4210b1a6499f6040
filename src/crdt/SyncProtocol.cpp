/*
 * Builds and reads the frames of the sync stream and answers sync frames against a Doc. Sync
 * frames are a message type, a sync subtype and a length-prefixed payload, while awareness frames
 * carry only the type and the payload. parseFrame turns bytes into a Frame and handleSyncFrame
 * acts on it. A step 1 state vector is answered with a step 2 frame holding the update built for
 * it, and step 2 or update payloads are applied to the document.
 */
#include "SyncProtocol.h"

#include "Doc.h"

namespace vantu::crdt {

namespace {
Bytes syncFrame(uint64_t type, ByteView payload)
{
    // Example: a step 2 frame with a 3-byte payload is the varuints 0, 1 and 3 followed by the
    // payload.
    Encoder e;
    e.writeVarUint(MESSAGE_SYNC);
    e.writeVarUint(type);
    e.writeVarUint8Array(payload);
    return e.take();
}
} // namespace

Bytes encodeSyncStep1(ByteView stateVector)
{
    return syncFrame(SYNC_STEP1, stateVector);
}
Bytes encodeSyncStep2(ByteView update)
{
    return syncFrame(SYNC_STEP2, update);
}
Bytes encodeUpdateFrame(ByteView update)
{
    return syncFrame(SYNC_UPDATE, update);
}

Bytes encodeAwarenessFrame(ByteView awarenessUpdate)
{
    Encoder e;
    e.writeVarUint(MESSAGE_AWARENESS);
    e.writeVarUint8Array(awarenessUpdate);
    return e.take();
}

Result<Frame> parseFrame(ByteView bytes)
{
    Decoder d(bytes);
    auto type = d.readVarUint();
    if (!type)
        return type.error();
    // Awareness is the default kind and is kept when the type is the awareness message.
    Frame f{FrameKind::Awareness, {}};
    if (*type == MESSAGE_SYNC) {
        auto sub = d.readVarUint();
        if (!sub)
            return sub.error();
        if (*sub == SYNC_STEP1)
            f.kind = FrameKind::SyncStep1;
        else if (*sub == SYNC_STEP2)
            f.kind = FrameKind::SyncStep2;
        else if (*sub == SYNC_UPDATE)
            f.kind = FrameKind::Update;
        else
            return Error{ErrorCode::UnknownMessage, "Unknown message type"};
    } else if (*type != MESSAGE_AWARENESS) {
        return Error{ErrorCode::UnknownMessage, "unknown frame type " + std::to_string(*type)};
    }
    auto payload = d.readVarUint8Array();
    if (!payload)
        return payload.error();
    f.payload.assign(payload->begin(), payload->end());
    return f;
}

Result<std::optional<Bytes>> handleSyncFrame(Doc &doc, const Frame &frame, const void *origin)
{
    switch (frame.kind) {
    case FrameKind::SyncStep1: {
        // The payload is the peer's state vector, so the answer is an update built against what
        // the peer reports.
        auto answer = doc.encodeStateAsUpdate(ByteView(frame.payload));
        if (!answer)
            return answer.error();
        return std::optional<Bytes>(encodeSyncStep2(*answer));
    }
    case FrameKind::SyncStep2:
    case FrameKind::Update: {
        auto st = doc.applyUpdate(frame.payload, origin);
        if (!st)
            return st.error();
        return std::optional<Bytes>();
    }
    case FrameKind::Awareness:
        // Awareness frames fall through to the error below.
        break;
    }
    return Error{ErrorCode::UnknownMessage, "not a sync frame"};
}

} // namespace vantu::crdt
