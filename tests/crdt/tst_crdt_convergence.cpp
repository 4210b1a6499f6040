// Concurrency: replicas editing at random with fixed seeds, exchanging updates in random order and
// through sync steps, must end with the same text, state vector and full state.

#include "Crdt.h"

#include <QtTest>

#include <memory>
#include <random>

using namespace vantu::crdt;

namespace {

// Follows a text through its change events only, as an editor binding does.
void applyDelta(std::u16string &mirror, const std::vector<TextDelta> &delta)
{
    size_t at = 0;
    for (const auto &d : delta) {
        switch (d.op) {
        case TextDelta::Op::Retain:
            at += d.length;
            break;
        case TextDelta::Op::Insert:
            mirror.insert(at, d.text);
            at += d.text.size();
            break;
        case TextDelta::Op::Delete:
            mirror.erase(at, d.length);
            break;
        }
        QVERIFY(at <= mirror.size());
    }
}

struct Replica
{
    explicit Replica(uint64_t id)
        : doc(id)
    {
        doc.observeUpdates([this](const Bytes &u, const void *origin) {
            if (origin != this) // remote updates are not passed on again
                produced.push_back(u);
        });
        doc.getText().observe([this](const std::vector<TextDelta> &delta, const void *) { applyDelta(mirror, delta); });
    }
    Doc doc;
    std::u16string model;  // what local edits alone would give, checked after each local edit
    std::u16string mirror; // what the change events describe
    std::vector<Bytes> produced;
};

const char16_t *const ALPHABET = u"abcxyz \n\u00e9\u4e2d";

std::u16string randomText(std::mt19937 &rng)
{
    std::u16string s;
    const int n = 1 + int(rng() % 4);
    for (int i = 0; i < n; ++i) {
        if (rng() % 10 == 0)
            s += u"\U0001F600"; // a pair, inserted whole
        else
            s.push_back(ALPHABET[rng() % 10]);
    }
    return s;
}

// Keeps indexes off the inside of a surrogate pair, as an editor does.
uint64_t boundary(const std::u16string &s, uint64_t i)
{
    if (i > 0 && i < s.size() && s[i] >= 0xdc00 && s[i] <= 0xdfff)
        --i;
    return i;
}

void randomEdit(Replica &r, std::mt19937 &rng)
{
    auto text = r.doc.getText();
    r.model = text.toU16String();
    const uint64_t len = r.model.size();
    if (len == 0 || rng() % 10 < 6) {
        const uint64_t at = boundary(r.model, rng() % (len + 1));
        const std::u16string s = randomText(rng);
        QVERIFY(text.insert(at, s).ok());
        r.model.insert(at, s);
    } else {
        const uint64_t at = boundary(r.model, rng() % len);
        uint64_t n = boundary(r.model, std::min<uint64_t>(len, at + 1 + rng() % 6)) - at;
        if (n == 0)
            n = std::min<uint64_t>(2, len - at);
        QVERIFY(text.remove(at, n).ok());
        r.model.erase(at, n);
    }
    QCOMPARE(text.toU16String(), r.model);
    QCOMPARE(text.length(), uint64_t(r.model.size()));
}

} // namespace

class TestCrdtConvergence : public QObject
{
    Q_OBJECT

private slots:
    void randomSessions_data()
    {
        QTest::addColumn<uint32_t>("seed");
        QTest::addColumn<int>("replicas");
        QTest::addColumn<int>("rounds");
        QTest::newRow("two replicas") << 1u << 2 << 400;
        QTest::newRow("three replicas") << 7u << 3 << 300;
        QTest::newRow("five replicas") << 2024u << 5 << 200;
        QTest::newRow("large client ids") << 99u << 3 << 300;
    }

    // Updates travel with random delays and in random order; pending structs must sort it out.
    void randomSessions()
    {
        QFETCH(uint32_t, seed);
        QFETCH(int, replicas);
        QFETCH(int, rounds);
        std::mt19937 rng(seed);
        std::vector<std::unique_ptr<Replica>> rs;
        for (int i = 0; i < replicas; ++i) {
            const uint64_t id = QTest::currentDataTag() == QByteArray("large client ids")
                                    ? 4000000000ull + uint64_t(i) * 1000003
                                    : uint64_t(i + 1);
            rs.push_back(std::make_unique<Replica>(id));
        }
        // inbox[i] holds updates replica i has not applied yet
        std::vector<std::vector<Bytes>> inbox{size_t(replicas)};
        for (int round = 0; round < rounds; ++round) {
            Replica &r = *rs[rng() % rs.size()];
            randomEdit(r, rng);
            for (const Bytes &u : r.produced)
                for (size_t k = 0; k < rs.size(); ++k)
                    if (rs[k].get() != &r)
                        inbox[k].push_back(u);
            r.produced.clear();
            // deliver a random subset in random order
            const size_t k = rng() % rs.size();
            std::shuffle(inbox[k].begin(), inbox[k].end(), rng);
            const size_t n = rng() % (inbox[k].size() + 1);
            for (size_t i = 0; i < n; ++i)
                QVERIFY(rs[k]->doc.applyUpdate(inbox[k][i], rs[k].get()).ok());
            QCOMPARE(rs[k]->mirror, rs[k]->doc.getText().toU16String());
            inbox[k].erase(inbox[k].begin(), inbox[k].begin() + std::ptrdiff_t(n));
        }
        for (size_t k = 0; k < rs.size(); ++k) {
            std::shuffle(inbox[k].begin(), inbox[k].end(), rng);
            for (const Bytes &u : inbox[k])
                QVERIFY(rs[k]->doc.applyUpdate(u, rs[k].get()).ok());
        }
        const auto expectedText = rs[0]->doc.getText().toU16String();
        const Bytes expectedState = rs[0]->doc.encodeStateAsUpdate();
        for (auto &r : rs) {
            QCOMPARE(r->mirror, r->doc.getText().toU16String());
            QVERIFY(!r->doc.hasPendingStructs());
            QVERIFY(!r->doc.hasPendingDeletes());
            QCOMPARE(r->doc.getText().toU16String(), expectedText);
            QCOMPARE(r->doc.encodeStateVector(), rs[0]->doc.encodeStateVector());
            QCOMPARE(r->doc.encodeStateAsUpdate(), expectedState);
        }
        // A newcomer loading the full state agrees too.
        Doc fresh(12345);
        QVERIFY(fresh.applyUpdate(expectedState).ok());
        QCOMPARE(fresh.getText().toU16String(), expectedText);
        QCOMPARE(fresh.encodeStateAsUpdate(), expectedState);
    }

    // Offline editing, then the sync exchange a provider performs on reconnection.
    void syncStepsBringPeersInStep()
    {
        for (uint32_t seed : {3u, 17u, 555u}) {
            std::mt19937 rng(seed);
            Replica a(10), b(20);
            for (int round = 0; round < 150; ++round) {
                randomEdit(rng() % 2 ? a : b, rng);
                if (rng() % 25 == 0) {
                    // a sends step 1, b answers with step 2, and the other way round
                    auto toB = parseFrame(encodeSyncStep1(a.doc.encodeStateVector()));
                    auto answer = handleSyncFrame(b.doc, *toB, &b);
                    QVERIFY(answer.ok() && answer->has_value());
                    QVERIFY(handleSyncFrame(a.doc, *parseFrame(**answer), &a).ok());
                    auto toA = parseFrame(encodeSyncStep1(b.doc.encodeStateVector()));
                    auto answer2 = handleSyncFrame(a.doc, *toA, &a);
                    QVERIFY(handleSyncFrame(b.doc, *parseFrame(**answer2), &b).ok());
                    QCOMPARE(a.doc.getText().toU16String(), b.doc.getText().toU16String());
                    QCOMPARE(a.doc.encodeStateAsUpdate(), b.doc.encodeStateAsUpdate());
                }
            }
        }
    }

    // One update from many authors, each continuing the previous author's text: integration
    // follows the chain of dependencies however the groups are ordered.
    void manyAuthorsInOneUpdate()
    {
        const uint64_t authors = 20000;
        Encoder e;
        e.writeVarUint(authors);
        for (uint64_t c = 1; c <= authors; ++c) {
            e.writeVarUint(1);
            e.writeVarUint(c);
            e.writeVarUint(0);
            if (c == 1) {
                e.writeUint8(0x04);
                e.writeVarUint(1);
                e.writeVarString(std::string_view("content"));
            } else {
                e.writeUint8(0x84);
                e.writeVarUint(c - 1);
                e.writeVarUint(0);
            }
            e.writeVarString(std::string_view(c % 2 ? "a" : "b"));
        }
        e.writeVarUint(0);
        Doc doc(999999);
        QVERIFY(doc.applyUpdate(e.bytes()).ok());
        QVERIFY(!doc.hasPendingStructs());
        QCOMPARE(doc.getText().length(), authors);
        QCOMPARE(doc.stateVector().size(), size_t(authors));
        QVERIFY(doc.getText().toString().starts_with("abab"));
    }

    // Updates applied twice, or already covered by a full state, change nothing.
    void duplicateDeliveryIsHarmless()
    {
        std::mt19937 rng(42);
        Replica a(1);
        for (int i = 0; i < 100; ++i)
            randomEdit(a, rng);
        Doc b(2);
        for (int pass = 0; pass < 2; ++pass)
            for (const Bytes &u : a.produced)
                QVERIFY(b.applyUpdate(u).ok());
        QVERIFY(b.applyUpdate(a.doc.encodeStateAsUpdate()).ok());
        QCOMPARE(b.getText().toU16String(), a.doc.getText().toU16String());
        QCOMPARE(b.encodeStateAsUpdate(), a.doc.encodeStateAsUpdate());
    }
};

QTEST_GUILESS_MAIN(TestCrdtConvergence)
#include "tst_crdt_convergence.moc"
