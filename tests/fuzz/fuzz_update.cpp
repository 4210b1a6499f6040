// libFuzzer target: arbitrary bytes as a document update, applied to a document that already holds
// text from two clients (so ids in the input can point somewhere). Nothing may crash, and whatever
// was accepted must survive a round trip through the full-state encoding.

#include "Crdt.h"
#include "FuzzRequire.h"

#include <cstdint>
#include <cstdlib>

using namespace vantu::crdt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ByteView input(data, size);
    auto decoded = decodeUpdate(input);

    Doc doc(1);
    Doc other(2);
    doc.getText().insert(0, "hello");
    require(other.applyUpdate(doc.encodeStateAsUpdate()).ok());
    other.getText().insert(2, u"\U0001F600 world");
    require(doc.applyUpdate(other.encodeStateAsUpdate()).ok());

    // The change events must describe exactly what happened to the text.
    std::u16string mirror = doc.getText().toU16String();
    doc.getText().observe([&](const std::vector<TextDelta> &delta, const void *) {
        size_t at = 0;
        for (const auto &d : delta) {
            require(at <= mirror.size());
            if (d.op == TextDelta::Op::Retain) {
                at += d.length;
            } else if (d.op == TextDelta::Op::Insert) {
                mirror.insert(at, d.text.empty() ? std::u16string(d.length, u'?') : d.text);
                at += d.length;
            } else {
                require(at + d.length <= mirror.size());
                mirror.erase(at, d.length);
            }
        }
    });
    auto st = doc.applyUpdate(input);
    require(st.ok() == decoded.ok());
    if (!st.ok())
        return 0;
    // Applying twice changes nothing more.
    const std::u16string text = doc.getText().toU16String();
    require(mirror.size() == doc.getText().length());
    require(doc.applyUpdate(input).ok());
    require(doc.getText().toU16String() == text);
    require(doc.getText().length() >= text.size());

    // Local edits still work on whatever arrived.
    const uint64_t len = doc.getText().length();
    require(doc.getText().insert(len / 2, "x").ok());
    require(doc.getText().remove(0, len / 3).ok());

    // The copy's own id must not appear in the input: deletes of its own unwritten clocks are
    // (rightly) dropped, which would make it differ.
    const uint64_t copyId = 0xfffffffffull;
    bool mentionsCopy = decoded->deleteSet.clients.count(copyId) > 0;
    for (const auto &g : decoded->groups)
        mentionsCopy = mentionsCopy || g.client == copyId;
    Doc copy(copyId);
    const Bytes state = doc.encodeStateAsUpdate();
    require(copy.applyUpdate(state).ok());
    require(copy.getText().toU16String() == doc.getText().toU16String());
    require(copy.stateVector() == doc.stateVector());
    // What was held back travels along and is held back the same way.
    require(mentionsCopy || copy.hasPendingStructs() == doc.hasPendingStructs());
    require(mentionsCopy || copy.hasPendingDeletes() == doc.hasPendingDeletes());
    auto diff = doc.encodeStateAsUpdate(ByteView(copy.encodeStateVector()));
    require(diff.ok());
    return 0;
}
