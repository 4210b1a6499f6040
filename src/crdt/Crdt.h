#pragma once
// vantu::crdt — collaborative documents compatible with the Yjs version-1 update format, the sync
// protocol and the awareness protocol. Standard C++ only; a document belongs to one thread.
// Text indexes and lengths count UTF-16 code units (what QString and every peer count); text goes
// in and out as UTF-8 std::string or as std::u16string. Bad input yields error values
// (Result / Status), never exceptions.
//
// Usage:
//   vantu::crdt::Doc doc;                          // random 32-bit client id (or Doc(id))
//   auto text = doc.getText("content");
//   text.insert(0, "hello");                       // indexes count UTF-16 code units
//   text.remove(0, 1);  text.toString();  text.length();
//
//   // A provider: send local changes, apply remote ones with itself as origin so they are not echoed.
//   doc.observeUpdates([&](const Bytes& update, const void* origin) {
//       if (origin != this) socket.send(encodeUpdateFrame(update));
//   });
//   auto frame = parseFrame(bytes);                // error value on bad input, never an exception
//   auto answer = handleSyncFrame(doc, *frame, this); // step 1 -> step 2 answer; step 2/update applied
//   socket.send(encodeSyncStep1(doc.encodeStateVector()));
//   doc.encodeStateAsUpdate();                     // whole state; encodeStateAsUpdate(sv) = diff
//
//   // An editor follows the text through deltas (retain / insert / delete, UTF-16 units).
//   text.observe([&](const std::vector<TextDelta>& delta, const void* origin) { ... });
//
//   // Cursors: relative positions survive concurrent edits; their JSON form goes into awareness.
//   auto pos = text.relativePosition(3);  pos.toJson();  text.indexOf(pos);
//
//   // Awareness: states by client; run checkTimeouts() every AWARENESS_CHECK_INTERVAL_MS.
//   Awareness aw(doc.clientId());
//   aw.observeUpdates([&](const AwarenessChange& c, const void*) {
//       socket.send(encodeAwarenessFrame(aw.encodeUpdate(c.all())));
//   });
//   aw.applyUpdate(frame->payload, this);

#include "Awareness.h"
#include "Doc.h"
#include "Ids.h"
#include "Json.h"
#include "Lib0.h"
#include "RelativePosition.h"
#include "Result.h"
#include "SyncProtocol.h"
#include "Text.h"
#include "Update.h"
