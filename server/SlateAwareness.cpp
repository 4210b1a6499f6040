/*
 * Reads and writes awareness updates, each laid out as a count followed, for every entry, by a
 * client id, a clock and the state as JSON text. It also rewrites a state's user part so the shown
 * name comes from the account. The decoder and encoder use the same field order, so a decoded list
 * re-encodes in the same layout.
 */
#include "SlateAwareness.h"

#include <QCryptographicHash>

#include <array>

namespace vantu::server {

namespace {

// Cursor colours, each readable on light and dark editor backgrounds.
constexpr std::array<const char *, 8> CURSOR_COLOURS = {"#2f80ed", "#27ae60", "#eb5757", "#f2994a",
                                                        "#9b51e0", "#00a3a3", "#c9a227", "#e0529c"};
// The selection tint: the cursor colour at a fifth of its strength.
constexpr char SELECTION_ALPHA[] = "33";

// Keeps the given value only when it is a non-empty string. A missing key, a number or "" all fall
// back.
crdt::JsonValue textOr(const crdt::JsonValue *value, const std::string &fallback)
{
    if (value && value->kind() == crdt::JsonValue::Kind::String && !value->asString().empty())
        return *value;
    return crdt::JsonValue::string(fallback);
}

} // namespace

crdt::Result<std::vector<AwarenessEntry>> decodeAwarenessEntries(crdt::ByteView update)
{
    crdt::Decoder decoder(update);
    const auto count = decoder.readVarUint();
    // Any field that fails to read ends the whole decode with that error, and no partial list is
    // returned.
    if (!count)
        return count.error();
    std::vector<AwarenessEntry> entries;
    for (uint64_t i = 0; i < *count; ++i) {
        const auto client = decoder.readVarUint();
        if (!client)
            return client.error();
        const auto clock = decoder.readVarUint();
        if (!clock)
            return clock.error();
        const auto text = decoder.readVarString();
        if (!text)
            return text.error();
        auto state = crdt::JsonValue::parse(*text);
        if (!state)
            return state.error();
        entries.push_back({*client, *clock, std::move(*state)});
    }
    return entries;
}

crdt::Bytes encodeAwarenessEntries(const std::vector<AwarenessEntry> &entries)
{
    crdt::Encoder encoder;
    encoder.writeVarUint(entries.size());
    for (const AwarenessEntry &entry : entries) {
        encoder.writeVarUint(entry.client);
        encoder.writeVarUint(entry.clock);
        encoder.writeVarString(std::string_view(entry.state.serialize()));
    }
    return encoder.take();
}

crdt::JsonValue withAccountUser(crdt::JsonValue state, const QString &displayName, const QString &userId)
{
    const QByteArray digest = QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha256);
    // The first digest byte modulo 8 picks the colour, so a given user id always maps to the same
    // one.
    const std::string picked = CURSOR_COLOURS[uint8_t(digest.at(0)) % CURSOR_COLOURS.size()];
    const crdt::JsonValue *given = state.find("user");
    const crdt::JsonValue color = textOr(given ? given->find("color") : nullptr, picked);
    // A client colour of "#2f80ed" without its own colorLight gets "#2f80ed33".
    const crdt::JsonValue colorLight =
        textOr(given ? given->find("colorLight") : nullptr, color.asString() + SELECTION_ALPHA);
    // The whole user object is replaced, so any other keys the client put under user are dropped.
    // The rest of the state stays as sent.
    state.set("user", crdt::JsonValue::object({{"name", crdt::JsonValue::string(displayName.toStdString())},
                                               {"color", color},
                                               {"colorLight", colorLight}}));
    return state;
}

} // namespace vantu::server
