// The document API a provider builds on: transactions, origins, observers, text edits, diffs.

#include "Crdt.h"

#include <QtTest>

#include <random>

using namespace vantu::crdt;

namespace {
// Records each update the document emits, in emission order, with its origin; updates[i] and
// origins[i] belong to the same emission.
struct Log
{
    explicit Log(Doc &doc)
    {
        // The callback captures this, so a Log must stay where it was built and outlive any
        // emission from its document.
        id = doc.observeUpdates([this](const Bytes &u, const void *origin) {
            updates.push_back(u);
            origins.push_back(origin);
        });
    }
    // The handle unobserveUpdates takes to stop this callback.
    uint64_t id;
    std::vector<Bytes> updates;
    std::vector<const void *> origins;
};
} // namespace

class TestCrdtDocument : public QObject
{
    Q_OBJECT

private slots:
    // Origins are compared by address only: a local edit outside transact reports nullptr,
    // applyUpdate passes on the pointer it is given, and transact passes its second argument.
    void originsReachObservers()
    {
        Doc a(1), b(2);
        Log la(a), lb(b);
        QVERIFY(a.getText().insert(0, "hi").ok());
        QCOMPARE(la.origins, std::vector<const void *>{nullptr});
        // Only the address serves as the tag; the value is never read.
        const int provider = 0;
        QVERIFY(b.applyUpdate(la.updates[0], &provider).ok());
        QCOMPARE(lb.origins, std::vector<const void *>{&provider}); // a provider skips these: no echo
        const int other = 0;
        a.transact([&] { a.getText().insert(2, "!"); }, &other);
        QCOMPARE(la.origins.back(), static_cast<const void *>(&other));
    }

    // Trace: a turns "hello world" into "world!" in one transaction, so b gets one delta in
    // document order: delete 6 units, keep the 5 of "world", insert "!". The observer is added
    // after b loads the base text, so that load is not among the events.
    void textChangesArriveAsDeltas()
    {
        Doc a(1), b(2);
        QVERIFY(a.getText().insert(0, "hello world").ok());
        QVERIFY(b.applyUpdate(a.encodeStateAsUpdate()).ok());
        std::vector<std::vector<TextDelta>> seen;
        std::vector<const void *> origins;
        const uint64_t id = b.getText().observe([&](const std::vector<TextDelta> &d, const void *origin) {
            seen.push_back(d);
            origins.push_back(origin);
        });
        using Op = TextDelta::Op;
        a.transact([&] {
            a.getText().remove(0, 6);
            a.getText().insert(5, u"!");
        });
        const int provider = 0;
        // Passing b's state vector makes a encode only what b lacks, here that one transaction.
        QVERIFY(b.applyUpdate(a.encodeStateAsUpdate(b.stateVector()), &provider).ok());
        const std::vector<TextDelta> expected{{Op::Delete, 6, {}}, {Op::Retain, 5, {}}, {Op::Insert, 1, u"!"}};
        QCOMPARE(seen.size(), size_t(1));
        QVERIFY(seen[0] == expected);
        QCOMPARE(origins[0], static_cast<const void *>(&provider));
        // local edits are reported too; an edit elsewhere, or none, is not
        QVERIFY(b.getText().insert(0, "> ").ok());
        QVERIFY(seen.back() == (std::vector<TextDelta>{{Op::Insert, 2, u"> "}}));
        // A text under another name has its own observers, and an empty transaction emits no
        // delta, so seen keeps two entries.
        b.getText("other").insert(0, "x");
        b.transact([] {});
        QCOMPARE(seen.size(), size_t(2));
        // an embed next to typed text is its own step, one unit without characters
        auto embed = fromHex("01010a00c50201010611"
                             "7b22696d616765223a22782e706e67227d"
                             "00");
        QVERIFY(embed.ok());
        QVERIFY(b.applyUpdate(*embed).ok());
        // The text is "> world!" here; the embed comes after the two units of "> " and counts as
        // one unit with no text.
        QVERIFY(seen.back() == (std::vector<TextDelta>{{Op::Retain, 2, {}}, {Op::Insert, 1, {}}}));
        // After this, seen stays at three: the remote delta, "> " and the embed.
        b.getText().unobserve(id);
        QVERIFY(b.getText().insert(0, "z").ok());
        QCOMPARE(seen.size(), size_t(3));
    }

    // Trace: "hello", remove(1, 2) gives "hlo", the nested insert gives ">hlo"; only the outermost
    // transact emits, so all three edits share one update.
    void oneTransactionOneUpdate()
    {
        Doc doc(1);
        Log log(doc);
        doc.transact([&] {
            auto t = doc.getText();
            t.insert(0, "hello");
            t.remove(1, 2);
            doc.transact([&] { t.insert(0, ">"); }); // nested: joins the outer one
        });
        QCOMPARE(log.updates.size(), size_t(1));
        Doc replica(2);
        QVERIFY(replica.applyUpdate(log.updates[0]).ok());
        QCOMPARE(replica.getText().toString(), std::string(">hlo"));
    }

    // Each no-op and each rejected call below must emit nothing and leave "abc".
    void nothingChangedEmitsNothing()
    {
        Doc doc(1);
        QVERIFY(doc.getText().insert(0, "abc").ok());
        // Captured before the Log is attached, so the log starts empty.
        const Bytes state = doc.encodeStateAsUpdate();
        Log log(doc);
        QVERIFY(doc.getText().insert(1, "").ok());
        QVERIFY(doc.getText().remove(1, 0).ok());
        doc.transact([] {});
        QVERIFY(doc.applyUpdate(state).ok()); // already known
        // With three units, insert accepts indexes 0 to 3, so 4 is out of range.
        QCOMPARE(doc.getText().insert(4, "x").error().code, ErrorCode::OutOfRange);
        QCOMPARE(doc.getText().remove(4, 1).error().code, ErrorCode::OutOfRange);
        QCOMPARE(doc.getText().insert(0, std::string_view("\xff")).error().code, ErrorCode::InvalidUtf8);
        QVERIFY(log.updates.empty());
        QCOMPARE(doc.getText().toString(), std::string("abc"));
        // a delete running past the end stops at the end
        QVERIFY(doc.getText().remove(1, 100).ok());
        // Trace: remove(1, 100) on "abc" removes "bc" and emits one update.
        QCOMPARE(doc.getText().toString(), std::string("a"));
        QCOMPARE(log.updates.size(), size_t(1));
    }

    // After "ab", client 1 owns clocks 0 and 1, so only "b" can go. The later "cd" takes clocks 2
    // and 3; seeing "acd" after a further update shows no part of the claimed range was kept for
    // them.
    void deletesOfOurFutureClocksAreDropped()
    {
        Doc doc(1);
        QVERIFY(doc.getText().insert(0, "ab").ok());
        // a peer claims to delete client 1's clocks 1..9: only clock 1 exists
        Encoder e;
        e.writeVarUint(0);
        e.writeVarUint(1);
        e.writeVarUint(1);
        e.writeVarUint(1);
        e.writeVarUint(1);
        e.writeVarUint(9);
        QVERIFY(doc.applyUpdate(e.bytes()).ok());
        QCOMPARE(doc.getText().toString(), std::string("a"));
        QVERIFY(!doc.hasPendingDeletes());
        QVERIFY(doc.getText().insert(1, "cd").ok());
        // The same two bytes encodeStateAsUpdate yields when a peer needs nothing, as
        // diffSkipsWhatThePeerHas checks.
        QVERIFY(doc.applyUpdate(Bytes{0, 0}).ok());
        QCOMPARE(doc.getText().toString(), std::string("acd"));
    }

    // A Text handle taken before the Doc is moved keeps editing the moved-to document.
    void movedDocumentsKeepTheirTexts()
    {
        Doc a(1);
        auto text = a.getText();
        QVERIFY(text.insert(0, "kept").ok());
        Doc b = std::move(a);
        QVERIFY(text.insert(4, "!").ok());
        QCOMPARE(b.getText().toString(), std::string("kept!"));
    }

    void observersMayUnsubscribeWhileCalled()
    {
        Doc doc(1);
        int calls = 0;
        // Captured by reference, since the callback needs the handle observeUpdates returns only
        // after registering it.
        uint64_t id = 0;
        id = doc.observeUpdates([&](const Bytes &, const void *) {
            ++calls;
            doc.unobserveUpdates(id);
        });
        QVERIFY(doc.getText().insert(0, "a").ok());
        QVERIFY(doc.getText().insert(0, "b").ok());
        // The first call unsubscribes from inside the callback, so the second insert is never
        // delivered.
        QCOMPARE(calls, 1);
    }

    // Both docs start as client 1. On receiving a struct under its own id that it did not write,
    // other takes a new id, so its "y" reuses none of author's clocks and author merges to "xy".
    void foreignWritesWithOurIdRenewTheId()
    {
        Doc author(1), other(1);
        Log log(author);
        QVERIFY(author.getText().insert(0, "x").ok());
        QVERIFY(other.applyUpdate(log.updates[0]).ok());
        QVERIFY(other.clientId() != 1);
        QVERIFY(other.getText().insert(1, "y").ok());
        QVERIFY(author.applyUpdate(other.encodeStateAsUpdate()).ok());
        QCOMPARE(author.getText().toString(), std::string("xy"));

        // Even when their struct has to wait for its predecessor.
        Doc waiting(1);
        QVERIFY(waiting.getText().insert(0, "ab").ok());
        // The id is renewed even while this struct stays pending, and the later local insert
        // leaves it pending.
        QVERIFY(waiting.applyUpdate(*fromHex("01010106840102012100")).ok());
        QVERIFY(waiting.hasPendingStructs());
        QVERIFY(waiting.clientId() != 1);
        QVERIFY(waiting.getText().insert(2, "c").ok());
        QCOMPARE(waiting.getText().toString(), std::string("abc"));
        QVERIFY(waiting.hasPendingStructs());
    }

    // b holds clocks 0 to 2 of clients 1 and 2; a vector at 10 for both, plus a client b never
    // saw, leaves nothing to send.
    void diffSkipsWhatThePeerHas()
    {
        Doc a(1), b(2);
        QVERIFY(a.getText().insert(0, "abc").ok());
        QVERIFY(b.applyUpdate(a.encodeStateAsUpdate()).ok());
        QVERIFY(b.getText().insert(3, "def").ok());
        // a peer ahead of us, or knowing clients we do not, gets nothing for them
        StateVector ahead{{1, 10}, {2, 10}, {77, 3}};
        const Bytes nothing = b.encodeStateAsUpdate(ahead);
        QCOMPARE(nothing, (Bytes{0x00, 0x00}));
        // This overload parses an encoded state vector, so it returns a checked result rather than
        // Bytes.
        auto diff = b.encodeStateAsUpdate(ByteView(a.encodeStateVector()));
        QVERIFY(diff.ok());
        QVERIFY(diff->size() < b.encodeStateAsUpdate().size());
        QVERIFY(a.applyUpdate(*diff).ok());
        QCOMPARE(a.getText().toString(), std::string("abcdef"));
    }

    // Both insert at 0 of an empty text; though "H" was typed first, both replicas put client 1's
    // "L" first.
    void concurrentInsertsOrderByClientId()
    {
        Doc low(1), high(2);
        QVERIFY(high.getText().insert(0, "H").ok());
        QVERIFY(low.getText().insert(0, "L").ok());
        const Bytes fromLow = low.encodeStateAsUpdate(), fromHigh = high.encodeStateAsUpdate();
        QVERIFY(low.applyUpdate(fromHigh).ok());
        QVERIFY(high.applyUpdate(fromLow).ok());
        QCOMPARE(low.getText().toString(), std::string("LH"));
        QCOMPARE(high.getText().toString(), std::string("LH"));
    }

    // Trace: index 6 is "w", index 5 with assoc -1 follows "o", 11 is the end. b adds ">> " and
    // deletes the space at 3 + 5 = 8, giving ">> helloworld": "w" and the place after "o" are both
    // 8, the end is 13.
    void cursorsFollowConcurrentEdits()
    {
        Doc a(1), b(2);
        auto ta = a.getText();
        QVERIFY(ta.insert(0, "hello world").ok());
        QVERIFY(b.applyUpdate(a.encodeStateAsUpdate()).ok());
        const RelativePosition atW = ta.relativePosition(6);
        const RelativePosition afterO = ta.relativePosition(5, -1);
        const RelativePosition end = ta.relativePosition(11);
        auto tb = b.getText();
        QVERIFY(tb.insert(0, ">> ").ok());
        QVERIFY(tb.remove(3 + 5, 1).ok()); // the space
        QVERIFY(a.applyUpdate(b.encodeStateAsUpdate()).ok());
        QCOMPARE(ta.toString(), std::string(">> helloworld"));
        QCOMPARE(ta.indexOf(atW), std::optional<uint64_t>(8));
        QCOMPARE(ta.indexOf(afterO), std::optional<uint64_t>(8));
        QCOMPARE(ta.indexOf(end), std::optional<uint64_t>(13));
        // the JSON form used in awareness states survives a round trip
        QCOMPARE(*RelativePosition::fromJson(atW.toJson()), atW);
        QCOMPARE(*RelativePosition::fromJson(atW.toJson(true)), atW);
        // a position into another text does not resolve here
        QVERIFY(!a.getText("other").indexOf(atW).has_value());
    }

    // Long local editing with remote updates in between: the walk cache must stay exact.
    void longEditingMatchesAPlainString()
    {
        // Rolls 0 to 1 bring a remote insert, 2 to 64 a local insert, the rest a delete; an empty
        // text always takes the insert branch, so delete never sees len 0.
        std::mt19937 rng(8);
        Doc doc(1), remote(2);
        auto t = doc.getText();
        std::u16string model;
        for (int i = 0; i < 20000; ++i) {
            const uint64_t len = model.size();
            const unsigned roll = rng() % 100;
            if (roll < 2 && len > 0) {
                // a remote user types somewhere; the local model follows
                QVERIFY(remote.applyUpdate(doc.encodeStateAsUpdate(remote.stateVector())).ok());
                const uint64_t at = rng() % (len + 1);
                QVERIFY(remote.getText().insert(at, u"R").ok());
                QVERIFY(doc.applyUpdate(remote.encodeStateAsUpdate(doc.stateVector())).ok());
                model.insert(model.begin() + std::ptrdiff_t(at), u'R');
            } else if (roll < 65 || len == 0) {
                // One insert in four picks any index; the rest stay near the middle, clamped: with
                // len 10, min(10, 5 + 0..7) gives 5 to 10.
                const uint64_t at = (rng() % 4 == 0) ? rng() % (len + 1) : std::min<uint64_t>(len, len / 2 + rng() % 8);
                QVERIFY(t.insert(at, u"ab").ok());
                model.insert(model.begin() + std::ptrdiff_t(at), {u'a', u'b'});
            } else {
                const uint64_t at = rng() % len;
                // Removes 1 to 3 units, never past the end: at len - 1 exactly 1.
                const uint64_t n = std::min<uint64_t>(len - at, 1 + rng() % 3);
                QVERIFY(t.remove(at, n).ok());
                model.erase(at, n);
            }
            QCOMPARE(t.length(), uint64_t(model.size()));
        }
        QCOMPARE(t.toU16String(), model);
        Doc copy(3);
        QVERIFY(copy.applyUpdate(doc.encodeStateAsUpdate()).ok());
        QCOMPARE(copy.getText().toU16String(), model);
    }

    void nonTextContentIsKeptAndSkipped()
    {
        // A map entry, an array of any values and a nested text travel through untouched.
        auto update = fromHex("010d0100010107636f6e74656e74018401000278742101046d657461057469746c65012801046d6574610563"
                              "6f756e74017d0303010361727203010203880105037c3fc00000770374776f7601016b7502787e2701046d65"
                              "7461066e6573746564020400010902696e070103786d6c0301700700010c060400010d01782901046d657461"
                              "037375620a7375622d677569642d317600a801030177074e6f746573203201010200010301");
        QVERIFY(update.ok());
        Doc doc(50);
        QVERIFY(doc.applyUpdate(*update).ok());
        QCOMPARE(doc.getText().toString(), std::string("xt"));
        QVERIFY(doc.getText().insert(1, "-").ok());
        Doc copy(51);
        QVERIFY(copy.applyUpdate(doc.encodeStateAsUpdate()).ok());
        QCOMPARE(copy.getText().toString(), std::string("x-t"));
        // Equal full states show the non-text content survived decoding, integration and
        // re-encoding unchanged.
        QCOMPARE(copy.encodeStateAsUpdate(), doc.encodeStateAsUpdate());
    }
};

QTEST_GUILESS_MAIN(TestCrdtDocument)
#include "tst_crdt_document.moc"
