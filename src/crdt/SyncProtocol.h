#pragma once
// Frame layouts of the slate stream: sync step 1, sync step 2 and update frames carrying document
// data, and awareness frames.

#include "Lib0.h"
#include "Result.h"

#include <optional>

namespace vantu::crdt {

class Doc;

enum class FrameKind { SyncStep1, SyncStep2, Update, Awareness };

inline constexpr uint64_t MESSAGE_SYNC = 0;
inline constexpr uint64_t MESSAGE_AWARENESS = 1;
inline constexpr uint64_t SYNC_STEP1 = 0;
inline constexpr uint64_t SYNC_STEP2 = 1;
inline constexpr uint64_t SYNC_UPDATE = 2;

struct Frame
{
    FrameKind kind;
    Bytes payload; // state vector, update or awareness update
};

Bytes encodeSyncStep1(ByteView stateVector);
Bytes encodeSyncStep2(ByteView update);
Bytes encodeUpdateFrame(ByteView update);
Bytes encodeAwarenessFrame(ByteView awarenessUpdate);

// Reads one frame. Unknown message or sync types are errors (ErrorCode::UnknownMessage).
Result<Frame> parseFrame(ByteView frame);

// Handles a sync frame against a document, as a provider does: step 1 yields the step 2 answer
// frame; step 2 and updates are applied with `origin` and yield nothing.
Result<std::optional<Bytes>> handleSyncFrame(Doc &doc, const Frame &frame, const void *origin);

} // namespace vantu::crdt
