// A document driven over stdin/stdout, so a JavaScript peer can exchange bytes with it.
// One command per line, one answer line per command; bytes and texts travel as hex.
//
//   insert INDEX UTF8HEX        -> ok UPDATEHEX|-        (the update the edit emitted, - if none)
//   delete INDEX LENGTH         -> ok UPDATEHEX|-
//   apply UPDATEHEX             -> ok | error MESSAGE
//   text                        -> text UTF8HEX LENGTH
//   sv                          -> sv HEX
//   state [SVHEX]               -> state HEX            (whole state, or the diff for a state vector)
//   frame FRAMEHEX              -> reply FRAMEHEX | none | error MESSAGE
//   relpos INDEX ASSOC          -> relpos JSONHEX        (the compact JSON form)
//   index JSONHEX               -> index N | index none
//   awareness-set JSONHEX       -> awareness UPDATEHEX   (our state; the update for our client)
//   awareness-apply UPDATEHEX   -> ok | error MESSAGE
//   awareness-get CLIENT        -> state JSONHEX CLOCK | state none
//   quit

#include "Crdt.h"

#include <iostream>
#include <sstream>
#include <string>

using namespace vantu::crdt;

namespace {

std::string hexOf(std::string_view s)
{
    return toHex(ByteView(reinterpret_cast<const uint8_t *>(s.data()), s.size()));
}

std::string textOf(const std::string &hex)
{
    auto b = fromHex(hex);
    return b ? std::string(b->begin(), b->end()) : std::string();
}

} // namespace

int main(int argc, char **argv)
{
    const uint64_t clientId = argc > 1 ? std::stoull(argv[1]) : 1;
    Doc doc(clientId);
    auto text = doc.getText("content");
    Awareness awareness(clientId);
    const int remote = 0; // origin of applied updates: not reported as our own edits
    std::string lastUpdate;
    doc.observeUpdates([&](const Bytes &u, const void *origin) {
        if (origin != &remote)
            lastUpdate = toHex(u);
    });

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        lastUpdate.assign(1, '-');
        if (cmd == "insert" || cmd == "delete") {
            uint64_t index = 0;
            in >> index;
            Status st;
            if (cmd == "insert") {
                std::string hex;
                in >> hex;
                st = text.insert(index, textOf(hex));
            } else {
                uint64_t length = 0;
                in >> length;
                st = text.remove(index, length);
            }
            if (st)
                std::cout << "ok " << lastUpdate << '\n';
            else
                std::cout << "error " << st.error().message << '\n';
        } else if (cmd == "apply") {
            std::string hex;
            in >> hex;
            auto bytes = fromHex(hex);
            auto st = bytes ? doc.applyUpdate(*bytes, &remote) : Status(bytes.error());
            if (st)
                std::cout << "ok\n";
            else
                std::cout << "error " << st.error().message << '\n';
        } else if (cmd == "text") {
            std::cout << "text " << hexOf(text.toString()) << ' ' << text.length() << '\n';
        } else if (cmd == "sv") {
            std::cout << "sv " << toHex(doc.encodeStateVector()) << '\n';
        } else if (cmd == "state") {
            std::string sv;
            in >> sv;
            if (sv.empty()) {
                std::cout << "state " << toHex(doc.encodeStateAsUpdate()) << '\n';
            } else {
                auto diff = doc.encodeStateAsUpdate(ByteView(*fromHex(sv)));
                if (diff)
                    std::cout << "state " << toHex(*diff) << '\n';
                else
                    std::cout << "error " << diff.error().message << '\n';
            }
        } else if (cmd == "frame") {
            std::string hex;
            in >> hex;
            auto frame = parseFrame(*fromHex(hex));
            if (!frame) {
                std::cout << "error " << frame.error().message << '\n';
                continue;
            }
            auto reply = handleSyncFrame(doc, *frame, &remote);
            if (!reply)
                std::cout << "error " << reply.error().message << '\n';
            else
                std::cout << (reply->has_value() ? "reply " : "none")
                          << (reply->has_value() ? toHex(**reply) : std::string()) << '\n';
        } else if (cmd == "relpos") {
            uint64_t index = 0;
            int64_t assoc = 0;
            in >> index >> assoc;
            std::cout << "relpos " << hexOf(text.relativePosition(index, assoc).toJson(true)) << '\n';
        } else if (cmd == "index") {
            std::string hex;
            in >> hex;
            auto rp = RelativePosition::fromJson(textOf(hex));
            auto index = rp ? text.indexOf(*rp) : std::nullopt;
            std::cout << "index " << (index ? std::to_string(*index) : std::string("none")) << '\n';
        } else if (cmd == "awareness-set") {
            std::string hex;
            in >> hex;
            auto state = JsonValue::parse(textOf(hex));
            if (!state) {
                std::cout << "error " << state.error().message << '\n';
                continue;
            }
            awareness.setLocalState(*state);
            std::cout << "awareness " << toHex(awareness.encodeUpdate({clientId})) << '\n';
        } else if (cmd == "awareness-apply") {
            std::string hex;
            in >> hex;
            auto st = awareness.applyUpdate(*fromHex(hex), &remote);
            if (st)
                std::cout << "ok\n";
            else
                std::cout << "error " << st.error().message << '\n';
        } else if (cmd == "awareness-get") {
            uint64_t client = 0;
            in >> client;
            auto it = awareness.states().find(client);
            if (it == awareness.states().end())
                std::cout << "state none\n";
            else
                std::cout << "state " << hexOf(it->second.serialize()) << ' ' << *awareness.clockOf(client) << '\n';
        } else if (cmd == "quit") {
            break;
        } else {
            std::cout << "error unknown command\n";
        }
        std::cout.flush();
    }
    return 0;
}
