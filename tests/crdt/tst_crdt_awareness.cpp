// Awareness registry rules and frames, with an injected clock instead of waiting.

#include "FixtureSupport.h"

using namespace vantu::crdt;
using fixtures::bytes;
using fixtures::hex;

namespace {

// Keeps changes and origins in parallel vectors, so index i of each belongs to the same event.
struct Recorder
{
    explicit Recorder(Awareness &aw)
    {
        aw.observeUpdates([this](const AwarenessChange &c, const void *origin) {
            changes.push_back(c);
            origins.push_back(origin);
        });
    }
    std::vector<AwarenessChange> changes;
    std::vector<const void *> origins;
};

} // namespace

class TestCrdtAwareness : public QObject
{
    Q_OBJECT

private slots:
    void framesOfOneClient()
    {
        const QJsonObject a = fixtures::load("sync-and-awareness-frames.json")["awareness"].toObject();
        int64_t now = 1000;
        // The clock lambda reads now by reference, so moving now forward moves the registry's
        // clock without any waiting.
        Awareness aw(uint64_t(a["client_id"].toInt()), [&] { return now; });
        QCOMPARE(hex(encodeAwarenessFrame(aw.encodeUpdate({aw.clientId()}))), a["initial_frame_hex"].toString());

        Doc doc(1);
        auto text = doc.getText();
        QVERIFY(text.insert(0, "hello").ok());
        JsonValue cursor = JsonValue::object();
        // Relative positions 1 and 5 in "hello", so the cursor spans "ello".
        cursor.set("anchor", text.relativePosition(1).toJsonValue());
        cursor.set("head", text.relativePosition(5).toJsonValue());
        aw.setLocalStateField("cursor", cursor);
        QCOMPARE(hex(encodeAwarenessFrame(aw.encodeUpdate({aw.clientId()}))), a["cursor_frame_hex"].toString());

        // Attached only after the initial and cursor frames, so it records just the heartbeat and
        // the removal.
        Recorder rec(aw);
        // At one millisecond short of the renew time nothing changes. At the renew time, the same
        // state is sent again with the next clock and listed under updated.
        now += AWARENESS_RENEW_AFTER_MS - 1;
        aw.checkTimeouts();
        QVERIFY(rec.changes.empty());
        now += 1;
        aw.checkTimeouts(); // heartbeat: same state, next clock
        QCOMPARE(rec.changes.size(), size_t(1));
        QCOMPARE(rec.changes[0].updated, std::vector<uint64_t>{aw.clientId()});
        QCOMPARE(hex(encodeAwarenessFrame(aw.encodeUpdate(rec.changes[0].all()))), a["heartbeat_frame_hex"].toString());

        // Setting a null local state removes it; the removal frame lists our own id under removed.
        aw.setLocalState(std::nullopt);
        QCOMPARE(hex(encodeAwarenessFrame(aw.encodeUpdate({aw.clientId()}))), a["removal_frame_hex"].toString());
        QCOMPARE(rec.changes.back().removed, std::vector<uint64_t>{aw.clientId()});
    }

    void receiverFollowsTheClockRules()
    {
        const QJsonObject a = fixtures::load("sync-and-awareness-frames.json")["awareness"].toObject();
        const uint64_t sender = uint64_t(a["client_id"].toInt());
        Awareness receiver(7, [] { return int64_t(0); });
        // The cursor frame appears twice, and receiver_log has one entry per frame, read by the
        // same index.
        const QStringList frames = {a["initial_frame_hex"].toString(), a["cursor_frame_hex"].toString(),
                                    a["cursor_frame_hex"].toString(), a["heartbeat_frame_hex"].toString(),
                                    a["removal_frame_hex"].toString()};
        const QJsonArray log = a["receiver_log"].toArray();
        // Its address is passed as the origin pointer; the value itself is never read.
        const int origin = 0;
        for (int i = 0; i < frames.size(); ++i) {
            auto frame = parseFrame(bytes(frames[i]));
            QVERIFY(frame.ok());
            QCOMPARE(frame->kind, FrameKind::Awareness);
            QVERIFY(receiver.applyUpdate(frame->payload, &origin).ok());
            const QJsonObject result = log[i].toObject()["result"].toObject();
            const bool known = receiver.states().count(sender) > 0;
            QCOMPARE(known, result["known"].toBool());
            // A null clock in the log means that step skips the clock check.
            if (!result["clock"].isNull())
                QCOMPARE(receiver.clockOf(sender), std::optional<uint64_t>(uint64_t(result["clock"].toInt())));
            if (known) {
                const auto expected =
                    JsonValue::parse(QJsonDocument(result["state"].toObject()).toJson().toStdString());
                QCOMPARE(receiver.states().at(sender), *expected);
            }
        }
    }

    // A peer reports our own client as gone at our current clock. We keep our state and raise the
    // clock from 1 to 2 so peers take it back.
    void ownRemovalIsAnsweredWithAHigherClock()
    {
        Awareness aw(5, [] { return int64_t(0); });
        aw.setLocalState(JsonValue::object({{"name", JsonValue::string("me")}})); // clock 1
        Recorder rec(aw);
        Encoder e; // a peer says client 5 left, at clock 1
        // Update layout: entry count, client id, clock, then the state as a JSON string. The
        // string "null" marks a removal.
        e.writeVarUint(1);
        e.writeVarUint(5);
        e.writeVarUint(1);
        e.writeVarString(std::string_view("null"));
        QVERIFY(aw.applyUpdate(e.bytes(), nullptr).ok());
        QVERIFY(aw.localState() != nullptr);
        QCOMPARE(aw.clockOf(5), std::optional<uint64_t>(2));
        QCOMPARE(rec.changes.size(), size_t(1));
        QVERIFY(rec.changes[0].removed.empty()); // watchers never see us leave
        QCOMPARE(rec.changes[0].updated, std::vector<uint64_t>{5});
        // the provider sends what the change lists: our state again, with the higher clock
        const Bytes answer = aw.encodeUpdate(rec.changes[0].all());
        Awareness peer(9, [] { return int64_t(0); });
        QVERIFY(peer.applyUpdate(answer, nullptr).ok());
        QCOMPARE(peer.states().at(5).serialize(), std::string(R"({"name":"me"})"));
    }

    // Rules checked in turn: a stranger at clock 0 is ignored, an equal clock with a non-null
    // state is ignored, an older clock is ignored, and an equal clock with null removes the state
    // while remembering clock 2.
    void equalClockOnlyRemoves()
    {
        Awareness aw(1, [] { return int64_t(0); });
        // Builds a one-entry update in the layout used above; take() hands back the encoded bytes.
        auto entry = [](uint64_t client, uint64_t clock, const char *json) {
            Encoder e;
            e.writeVarUint(1);
            e.writeVarUint(client);
            e.writeVarUint(clock);
            e.writeVarString(std::string_view(json));
            return e.take();
        };
        QVERIFY(aw.applyUpdate(entry(3, 0, "{}"), nullptr).ok());
        QCOMPARE(aw.states().count(3), size_t(0)); // first entry at clock 0 from a stranger: ignored
        QVERIFY(aw.applyUpdate(entry(3, 2, R"({"a":1})"), nullptr).ok());
        QVERIFY(aw.applyUpdate(entry(3, 2, R"({"a":2})"), nullptr).ok()); // same clock, not null: ignored
        QCOMPARE(aw.states().at(3).serialize(), std::string(R"({"a":1})"));
        QVERIFY(aw.applyUpdate(entry(3, 1, "null"), nullptr).ok()); // older: ignored
        QCOMPARE(aw.states().count(3), size_t(1));
        QVERIFY(aw.applyUpdate(entry(3, 2, "null"), nullptr).ok()); // same clock and null: removed
        QCOMPARE(aw.states().count(3), size_t(0));
        QCOMPARE(aw.clockOf(3), std::optional<uint64_t>(2));
    }

    // Client 2's state arrives at time 0 and must last until exactly
    // AWARENESS_OUTDATED_TIMEOUT_MS, no longer.
    void timeoutsRemoveRemoteStates()
    {
        int64_t now = 0;
        Awareness aw(1, [&] { return now; });
        Awareness other(2, [&] { return now; });
        other.setLocalState(JsonValue::object()); // clock 1, so peers accept it
        QVERIFY(aw.applyUpdate(other.encodeUpdate({2}), nullptr).ok());
        Recorder rec(aw);
        now = AWARENESS_OUTDATED_TIMEOUT_MS - 1;
        aw.checkTimeouts();
        QCOMPARE(aw.states().count(2), size_t(1));
        now = AWARENESS_OUTDATED_TIMEOUT_MS;
        aw.checkTimeouts();
        QCOMPARE(aw.states().count(2), size_t(0));
        QVERIFY(aw.localState() != nullptr); // our own state renewed, never timed out
        bool sawTimeout = false;
        // Only changes whose origin is AWARENESS_ORIGIN_TIMEOUT count, which skips events such as
        // the renewal of our own state.
        for (size_t i = 0; i < rec.changes.size(); ++i)
            if (rec.origins[i] == AWARENESS_ORIGIN_TIMEOUT) {
                sawTimeout = true;
                QCOMPARE(rec.changes[i].removed, std::vector<uint64_t>{2});
            }
        QVERIFY(sawTimeout);
        // the removal travels as null with the last clock, which peers accept
        const Bytes removal = aw.encodeUpdate({2});
        Awareness third(3, [&] { return now; });
        QVERIFY(third.applyUpdate(other.encodeUpdate({2}), nullptr).ok());
        QVERIFY(third.applyUpdate(removal, nullptr).ok());
        QCOMPARE(third.states().count(2), size_t(0));
    }

    void closingDropsRemoteStatesOnly()
    {
        Awareness aw(1, [] { return int64_t(0); });
        Awareness other(2, [] { return int64_t(0); });
        other.setLocalState(JsonValue::object());
        QVERIFY(aw.applyUpdate(other.encodeUpdate({2}), nullptr).ok());
        // Drops client 2 but keeps our own state, so exactly one state remains.
        aw.removeRemoteStates(nullptr);
        QCOMPARE(aw.states().size(), size_t(1));
        QVERIFY(aw.localState() != nullptr);
    }
};

QTEST_GUILESS_MAIN(TestCrdtAwareness)
#include "tst_crdt_awareness.moc"
