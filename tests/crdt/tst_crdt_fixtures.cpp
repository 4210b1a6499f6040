// Recorded vectors: our decoding, integration and encodings against what peers produced.

#include "FixtureSupport.h"

#include <QCryptographicHash>

#include <algorithm>
#include <map>
#include <memory>

using namespace vantu::crdt;
using fixtures::bytes;
using fixtures::hex;

namespace {

// Decodes the hex JSON value and applies it, putting the error message into the failure. As with
// any QVERIFY2 in a helper, a failure returns only from here; the calling test is marked failed
// but keeps running.
void applyOk(Doc &doc, const QJsonValue &hexValue)
{
    auto st = doc.applyUpdate(bytes(hexValue));
    // The ternary keeps error() from being read on a success.
    QVERIFY2(st.ok(), st.ok() ? "" : st.error().message.c_str());
}

// Edits always go to the text named "content". An op with an "insert" key inserts at "index"; any
// other op is taken as a delete of "delete_length" units from "delete_index", both in UTF-16
// units.
void performOp(Doc &doc, const QJsonObject &op)
{
    auto t = doc.getText("content");
    if (op.contains("insert")) {
        QVERIFY(t.insert(uint64_t(op["index"].toInteger()), fixtures::u16(op["insert"])).ok());
    } else {
        QVERIFY(t.remove(uint64_t(op["delete_index"].toInteger()), uint64_t(op["delete_length"].toInteger())).ok());
    }
}

// Gives each content kind the spelling the recorded decodings use in their "kind" and "content"
// fields; "?" covers a value outside the listed cases, which then matches no recording.
const char *kindName(ContentKind k)
{
    switch (k) {
    case ContentKind::Gc:
        return "GC";
    case ContentKind::Skip:
        return "Skip";
    case ContentKind::Deleted:
        return "Deleted";
    case ContentKind::Json:
        return "JSON";
    case ContentKind::Binary:
        return "Binary";
    case ContentKind::String:
        return "String";
    case ContentKind::Embed:
        return "Embed";
    case ContentKind::Format:
        return "Format";
    case ContentKind::Type:
        return "Type";
    case ContentKind::Any:
        return "Any";
    case ContentKind::Doc:
        return "Doc";
    }
    return "?";
}

// A missing or null JSON value means no id is expected; otherwise both client and clock must
// match, read from JSON numbers.
bool sameId(const std::optional<Id> &id, const QJsonValue &v)
{
    if (v.isUndefined() || v.isNull())
        return !id.has_value();
    return id && id->client == uint64_t(v.toObject()["client"].toDouble()) &&
           id->clock == uint64_t(v.toObject()["clock"].toDouble());
}

// Compares our decoding with the recorded one; returns a description of the first difference.
QString compareDecoded(const DecodedUpdate &u, const QJsonObject &expected)
{
    // Walks groups, then their structs, in recorded order and stops at the first mismatch; the
    // empty QString means full agreement. A group count or struct count mismatch is reported
    // before any struct is looked at.
    const QJsonArray groups = expected["groups"].toArray();
    if (size_t(groups.size()) != u.groups.size())
        return QStringLiteral("group count");
    for (int g = 0; g < groups.size(); ++g) {
        const QJsonObject eg = groups[g].toObject();
        const DecodedGroup &og = u.groups[size_t(g)];
        if (og.client != uint64_t(eg["client"].toDouble()) || og.firstClock != uint64_t(eg["firstClock"].toDouble()))
            return QStringLiteral("group %1 header").arg(g);
        const QJsonArray structs = eg["structs"].toArray();
        if (size_t(structs.size()) != og.structs.size())
            return QStringLiteral("group %1 struct count").arg(g);
        for (int i = 0; i < structs.size(); ++i) {
            const QJsonObject es = structs[i].toObject();
            const DecodedStruct &os = og.structs[size_t(i)];
            const QString where = QStringLiteral("group %1 struct %2: ").arg(g).arg(i);
            if (os.id.clock != uint64_t(es["clock"].toDouble()) || os.length != uint64_t(es["length"].toDouble()) ||
                os.info != es["info"].toInt())
                return where + "clock, length or info";
            const QString kind = es["kind"].toString();
            // A recorded "Item" is compared with itself, so any content passes here; any other
            // recorded kind, such as "Skip", must equal our content kind's name, and such structs
            // get no further checks.
            if (kind != QLatin1String(kind == "Item" ? "Item" : kindName(os.content.kind)))
                return where + "kind";
            if (kind != "Item")
                continue;
            if (es["content"].toString() != QLatin1String(kindName(os.content.kind)))
                return where + "content kind";
            if (!sameId(os.origin, es["origin"]) || !sameId(os.rightOrigin, es["rightOrigin"]))
                return where + "origins";
            // A root parent is matched by name, and the recorded "parentRoot" key must be present
            // exactly when ours is ParentKind::Root.
            const bool root = es.contains("parentRoot");
            if (root != (os.parentKind == ParentKind::Root) ||
                (root && es["parentRoot"].toString().toStdString() != os.parentName))
                return where + "parent root";
            // A parent item is checked only when recorded, and then must be ParentKind::Item with
            // the same id.
            if (es.contains("parentItem") &&
                !(os.parentKind == ParentKind::Item && sameId(std::optional<Id>(os.parentId), es["parentItem"])))
                return where + "parent item";
            // A map key must be on both sides or on neither, and equal when present.
            if (es.contains("parentSub") != os.parentSub.has_value() ||
                (os.parentSub && es["parentSub"].toString().toStdString() != *os.parentSub))
                return where + "parent key";
            // Text is compared only for String content; other kinds carry no recorded text.
            if (os.content.kind == ContentKind::String && es["text"].toString().toStdU16String() != os.content.text)
                return where + "text";
        }
    }
    // The recorded delete set lists each client with ranges of two numbers, kept in their recorded
    // order. A client with no ranges adds no map entry, so ours must leave it out too, and the
    // whole map must match.
    const QJsonArray ds = expected["deleteSet"].toArray();
    std::map<uint64_t, std::vector<DeleteRange>> want;
    for (const auto &c : ds)
        for (const auto &r : c.toObject()["ranges"].toArray())
            want[uint64_t(c.toObject()["client"].toDouble())].push_back(
                {uint64_t(r.toArray()[0].toDouble()), uint64_t(r.toArray()[1].toDouble())});
    if (want != u.deleteSet.clients)
        return QStringLiteral("delete set");
    return {};
}

// Every recorded update next to a recorded decoding, wherever it sits in a fixture file.
void collectDecoded(const QJsonValue &v, std::vector<std::pair<QString, QJsonObject>> &out)
{
    // Recurses through arrays and object values, the decoded objects included. Each key ending in
    // "decoded" is paired with a sibling hex key, and the pair is kept only if that key exists;
    // the " frame" suffix tells the caller to unwrap a frame first.
    if (v.isArray()) {
        for (const auto &x : v.toArray())
            collectDecoded(x, out);
        return;
    }
    if (!v.isObject())
        return;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = it.key();
        if (key.endsWith(QLatin1String("decoded"))) {
            QString hexKey;
            for (const char *k : {"update_hex", "full_update_hex", "sync_step2_update_hex"})
                if (key == "decoded" && hexKey.isEmpty() && o.contains(QLatin1String(k)))
                    hexKey = QLatin1String(k);
            // Any other key maps by substitution, so "full_update_decoded" looks for
            // "full_update_hex".
            if (key != "decoded")
                hexKey = QString(key).replace(QLatin1String("decoded"), QLatin1String("hex"));
            // These two keys have no hex sibling of the substituted name and point at frame fields
            // instead; the first substitution is overwritten.
            if (key == "server_sync_step2_update_decoded")
                hexKey = QStringLiteral("server_sync_step2_answer_frame_hex");
            if (key == "client_typed_update_decoded")
                hexKey = QStringLiteral("client_update_frame_for_typed_char_hex");
            if (o.contains(hexKey))
                out.emplace_back(o[hexKey].toString() + (hexKey.contains("frame") ? " frame" : ""),
                                 it.value().toObject());
        }
        collectDecoded(it.value(), out);
    }
}

} // namespace

class TestCrdtFixtures : public QObject
{
    Q_OBJECT

private slots:
    // Each recorded value must encode to the recorded hex and decode back to the value; strings
    // are checked on decode only by their UTF-16 unit count, byte arrays only on encode.
    void lib0Encodings()
    {
        const QJsonObject f = fixtures::load("lib0-encodings.json");
        for (const auto &v : f["varuint"].toArray()) {
            Encoder e;
            e.writeVarUint(uint64_t(v.toObject()["value"].toDouble()));
            QCOMPARE(hex(e.bytes()), v.toObject()["hex"].toString());
            Bytes b = bytes(v.toObject()["hex"]);
            Decoder d(b);
            QCOMPARE(*d.readVarUint(), uint64_t(v.toObject()["value"].toDouble()));
        }
        for (const auto &v : f["varint"].toArray()) {
            Encoder e;
            e.writeVarInt(int64_t(v.toObject()["value"].toDouble()));
            QCOMPARE(hex(e.bytes()), v.toObject()["hex"].toString());
            Bytes b = bytes(v.toObject()["hex"]);
            Decoder d(b);
            QCOMPARE(*d.readVarInt(), int64_t(v.toObject()["value"].toDouble()));
        }
        for (const auto &v : f["varstring"].toArray()) {
            Encoder e;
            e.writeVarString(fixtures::u16(v.toObject()["value"]));
            QCOMPARE(hex(e.bytes()), v.toObject()["hex"].toString());
            Bytes b = bytes(v.toObject()["hex"]);
            Decoder d(b);
            auto s = d.readVarString();
            QVERIFY(s.ok());
            QCOMPARE(utf8ToUtf16(*s).size(), size_t(v.toObject()["utf16_units"].toInt()));
        }
        for (const auto &v : f["var_uint8array"].toArray()) {
            Encoder e;
            e.writeVarUint8Array(bytes(v.toObject()["bytes_hex"]));
            QCOMPARE(hex(e.bytes()), v.toObject()["hex"].toString());
        }
        // Every "any" value is skipped exactly: the raw slice is the whole encoding.
        for (const auto &v : f["any"].toArray()) {
            Bytes b = bytes(v.toObject()["hex"]);
            Decoder d(b);
            // readAnyRaw must consume exactly the whole encoding, leaving the decoder at its end.
            auto raw = d.readAnyRaw();
            QVERIFY2(raw.ok(), qPrintable(v.toObject()["label"].toString()));
            QCOMPARE(raw->size(), b.size());
            QVERIFY(d.atEnd());
        }
        // Negative zero reads as zero.
        Bytes negZero{0x40};
        Decoder d(negZero);
        QCOMPARE(*d.readVarInt(), int64_t(0));
    }

    // Every listed file must contain at least one decoded case; each is reported with its file and
    // the first 40 hex characters.
    void decodingMatchesRecordedDecoding()
    {
        for (const char *file : {"all-content-types.json", "concurrent-inserts.json", "delete-spanning.json",
                                 "empty-doc.json", "format-embed.json", "insert-hello.json",
                                 "state-as-update-diff.json", "sync-and-awareness-frames.json", "utf16-emoji.json"}) {
            std::vector<std::pair<QString, QJsonObject>> cases;
            collectDecoded(fixtures::load(file), cases);
            QVERIFY2(!cases.empty(), file);
            for (const auto &[hexText, expected] : cases) {
                // The hex text ends at the first space, before any " frame" marker.
                Bytes data = bytes(QJsonValue(hexText.section(' ', 0, 0)));
                if (hexText.endsWith(" frame"))
                    data = parseFrame(data)->payload;
                auto decoded = decodeUpdate(data);
                QVERIFY2(decoded.ok(), qPrintable(hexText));
                const QString diff = compareDecoded(*decoded, expected);
                QVERIFY2(diff.isEmpty(),
                         qPrintable(QStringLiteral("%1 %2: %3").arg(QLatin1String(file), hexText.left(40), diff)));
            }
        }
    }

    // A new document's state vector and full state match the recording, and loading that empty
    // state leaves an empty text.
    void emptyDocument()
    {
        const QJsonObject f = fixtures::load("empty-doc.json");
        Doc doc(1);
        QCOMPARE(hex(doc.encodeStateVector()), f["state_vector_hex"].toString());
        QCOMPARE(hex(doc.encodeStateAsUpdate()), f["full_update_hex"].toString());
        Doc other(2);
        applyOk(other, f["full_update_hex"]);
        QCOMPARE(fixtures::text(other.getText()), QString());
    }

    void insertHelloLocalUpdates()
    {
        const QJsonObject f = fixtures::load("insert-hello.json");
        // Using the recorded client id makes our ids, and so our bytes, comparable with the
        // recording.
        Doc doc(uint64_t(f["client"].toInt()));
        fixtures::UpdateLog log(doc);
        for (const auto &stepValue : f["steps"].toArray()) {
            const QJsonObject step = stepValue.toObject();
            const size_t before = log.updates.size();
            performOp(doc, step["op"].toObject());
            // Each step must emit exactly one update, equal byte for byte to the recorded one.
            QCOMPARE(log.updates.size(), before + 1);
            QCOMPARE(hex(log.updates.back()), step["update_hex"].toString());
            QCOMPARE(fixtures::text(doc.getText()), step["text_after"].toString());
            if (step.contains("state_vector_after_hex"))
                QCOMPARE(hex(doc.encodeStateVector()), step["state_vector_after_hex"].toString());
        }
        const QJsonObject fin = f["final"].toObject();
        QCOMPARE(hex(doc.encodeStateAsUpdate()), fin["full_update_hex"].toString());
        // A replica with another id re-encodes the same full state, so the encoding does not
        // depend on the local client id.
        Doc replica(99);
        applyOk(replica, fin["full_update_hex"]);
        QCOMPARE(fixtures::text(replica.getText()), fin["text"].toString());
        QCOMPARE(hex(replica.encodeStateAsUpdate()), fin["full_update_hex"].toString());
    }

    // For each case, applies the concurrent updates in every order and checks each gives the same
    // merged text.
    void concurrentInsertsEveryOrder()
    {
        const QJsonObject f = fixtures::load("concurrent-inserts.json");
        for (const auto &caseValue : f["cases"].toArray()) {
            const QJsonObject c = caseValue.toObject();
            const QJsonArray updates = c["concurrent_updates"].toArray();
            std::vector<int> order(size_t(updates.size()));
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = int(i);
            // Starting from 0..n-1 sorted, next_permutation visits all n! orders before returning
            // false; three updates give six runs.
            do {
                // A fresh document for each order, so no run sees another's state.
                Doc doc(1000);
                // A null base means the concurrent updates start from an empty document.
                if (!c["base_update_hex"].isNull())
                    applyOk(doc, c["base_update_hex"]);
                for (int i : order)
                    applyOk(doc, updates[i].toObject()["update_hex"]);
                QVERIFY2(fixtures::text(doc.getText()) == c["merged_text"].toString(),
                         qPrintable(c["name"].toString()));
                if (c.contains("merged_state_vector_hex"))
                    QCOMPARE(hex(doc.encodeStateVector()), c["merged_state_vector_hex"].toString());
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }

    void deleteSpanningThreeClients()
    {
        const QJsonObject f = fixtures::load("delete-spanning.json");
        Doc doc(1);
        for (const auto &u : f["setup_updates"].toArray())
            applyOk(doc, u.toObject()["update_hex"]);
        QCOMPARE(fixtures::text(doc.getText()), f["text_before"].toString());
        fixtures::UpdateLog log(doc);
        performOp(doc, f["op"].toObject());
        // One delete over text from three clients still emits a single update.
        QCOMPARE(log.updates.size(), size_t(1));
        QCOMPARE(hex(log.updates[0]), f["delete_update_hex"].toString());
        QCOMPARE(fixtures::text(doc.getText()), f["text_after"].toString());
        QCOMPARE(hex(doc.encodeStateAsUpdate()), f["full_update_after_hex"].toString());

        // A replica receiving the delete-only update ends in the same state.
        Doc replica(5);
        for (const auto &u : f["setup_updates"].toArray())
            applyOk(replica, u.toObject()["update_hex"]);
        applyOk(replica, f["delete_update_hex"]);
        QCOMPARE(fixtures::text(replica.getText()), f["text_after"].toString());
        QCOMPARE(hex(replica.encodeStateAsUpdate()), f["full_update_after_hex"].toString());
    }

    // Replays the recorded steps, checking text, state vector and whether structs or deletes are
    // held back after each.
    void pendingStructsAndDeletes()
    {
        const QJsonObject f = fixtures::load("pending-updates.json");
        Doc doc(50);
        for (const auto &stepValue : f["steps"].toArray()) {
            const QJsonObject step = stepValue.toObject();
            // A relay that only ever saw our full state, held back parts included, gets as far.
            Doc relay(51);
            applyOk(relay, QJsonValue(hex(doc.encodeStateAsUpdate())));
            applyOk(relay, step["update_hex"]);
            QCOMPARE(fixtures::text(relay.getText()), step["text_after"].toString());
            QCOMPARE(relay.hasPendingStructs(), step["has_pending_structs"].toBool());
            applyOk(doc, step["update_hex"]);
            QCOMPARE(fixtures::text(doc.getText()), step["text_after"].toString());
            QCOMPARE(hex(doc.encodeStateVector()), step["state_vector_after_hex"].toString());
            QCOMPARE(doc.hasPendingStructs(), step["has_pending_structs"].toBool());
            QCOMPARE(doc.hasPendingDeletes(), step["has_pending_delete_set"].toBool());
        }
        QCOMPARE(fixtures::text(doc.getText()), f["final_text"].toString());
    }

    // Indexes and lengths count UTF-16 units, so an emoji is two units and index 1 falls inside
    // it.
    void utf16LengthsAndSurrogateSplit()
    {
        const QJsonObject f = fixtures::load("utf16-emoji.json");
        Doc doc(1);
        fixtures::UpdateLog log(doc);
        for (const auto &stepValue : f["steps"].toArray()) {
            const QJsonObject step = stepValue.toObject();
            performOp(doc, step["op"].toObject());
            QCOMPARE(hex(log.updates.back()), step["update_hex"].toString());
            QCOMPARE(fixtures::text(doc.getText()), step["text_after"].toString());
        }
        QCOMPARE(hex(doc.encodeStateVector()), f["final_state_vector_hex"].toString());

        const QJsonObject split = f["surrogate_split"].toObject();
        Doc replica(3);
        for (const auto &u : split["updates"].toArray())
            applyOk(replica, u.toObject()["update_hex"]);
        QCOMPARE(fixtures::text(replica.getText()), split["text_after"].toString());
        // Our own insert inside the pair does what the peer did, byte for byte.
        Doc author(2);
        fixtures::UpdateLog authorLog(author);
        QVERIFY(author.getText().insert(0, u"\U0001F600").ok());
        // Index 1 is between the two units of the pair just inserted.
        QVERIFY(author.getText().insert(1, u"x").ok());
        QCOMPARE(hex(authorLog.updates[0]), split["updates"].toArray()[0].toObject()["update_hex"].toString());
        QCOMPARE(hex(authorLog.updates[1]), split["updates"].toArray()[1].toObject()["update_hex"].toString());
        QCOMPARE(fixtures::text(author.getText()), split["text_after"].toString());
    }

    void formatAndEmbedMarkers()
    {
        const QJsonObject f = fixtures::load("format-embed.json");
        Doc doc(9);
        for (const auto &u : f["updates"].toArray())
            applyOk(doc, u.toObject()["update_hex"]);
        auto t = doc.getText();
        QCOMPARE(fixtures::text(t), f["to_string"].toString());
        // The length is checked against its own recorded value, apart from the text.
        QCOMPARE(t.length(), uint64_t(f["ytext_length"].toInt()));
        QCOMPARE(hex(doc.encodeStateAsUpdate()), f["full_update_hex"].toString());
        const QJsonObject rp = f["relative_position_before_cd"].toObject();
        // The recorded JSON object goes through compact text because fromJson takes a string.
        auto pos = RelativePosition::fromJson(
            QJsonDocument(rp["json"].toObject()).toJson(QJsonDocument::Compact).toStdString());
        QVERIFY(pos.ok());
        QCOMPARE(t.indexOf(*pos), std::optional<uint64_t>(uint64_t(rp["absolute_index"].toInt())));
        // Making a position at the resolved index gives back an equal position.
        QCOMPARE(t.relativePosition(uint64_t(rp["absolute_index"].toInt())), *pos);
    }

    // Mixed content and a GC struct must re-encode byte for byte; a legacy JSON encoding must
    // re-encode to its own recorded bytes.
    void allContentTypesRoundTrip()
    {
        const QJsonObject f = fixtures::load("all-content-types.json");
        const QJsonObject mixed = f["mixed_document"].toObject();
        Doc doc(77);
        applyOk(doc, mixed["full_update_hex"]);
        QCOMPARE(fixtures::text(doc.getText()), mixed["content_text"].toString());
        QCOMPARE(hex(doc.encodeStateAsUpdate()), mixed["full_update_hex"].toString());

        const QJsonObject legacy = f["legacy_json_content"].toObject();
        Doc legacyDoc(77);
        applyOk(legacyDoc, legacy["update_hex"]);
        QCOMPARE(hex(legacyDoc.encodeStateAsUpdate()), legacy["reencoded_hex"].toString());

        // A merged update with a gap: the structs after the Skip wait until the gap is filled.
        const QJsonObject skip = f["skip_struct"].toObject();
        Doc skipDoc(77);
        applyOk(skipDoc, skip["merged_hex"]);
        QCOMPARE(fixtures::text(skipDoc.getText()), QStringLiteral("a"));
        QVERIFY(skipDoc.hasPendingStructs());
        // Applying the second of the separate updates fills the gap, the held structs integrate
        // and nothing stays pending.
        applyOk(skipDoc, skip["updates_hex"].toArray()[1]);
        QCOMPARE(fixtures::text(skipDoc.getText()), QStringLiteral("abc"));
        QVERIFY(!skipDoc.hasPendingStructs());

        const QJsonObject gc = f["gc_struct"].toObject();
        Doc gcDoc(77);
        applyOk(gcDoc, gc["full_update_hex"]);
        QCOMPARE(hex(gcDoc.encodeStateAsUpdate()), gc["full_update_hex"].toString());
    }

    // The first case's answer loads the document, and the text and state vector checks confirm it
    // holds all of it; every case's target vector must then give the recorded answer.
    void syncStep2ForStateVectors()
    {
        const QJsonObject f = fixtures::load("state-as-update-diff.json");
        const QJsonArray cases = f["cases"].toArray();
        Doc doc(100);
        applyOk(doc, cases[0].toObject()["sync_step2_update_hex"]);
        QCOMPARE(fixtures::text(doc.getText()), f["document_text"].toString());
        QCOMPARE(hex(doc.encodeStateVector()), f["document_state_vector_hex"].toString());
        for (const auto &cv : cases) {
            const QJsonObject c = cv.toObject();
            auto answer = doc.encodeStateAsUpdate(ByteView(bytes(c["target_state_vector_hex"])));
            QVERIFY(answer.ok());
            QVERIFY2(hex(*answer) == c["sync_step2_update_hex"].toString(), qPrintable(c["label"].toString()));
        }
    }

    // Builds a position for each recorded index and assoc, checks its JSON, binary and index
    // forms, then checks that each still resolves after later edits.
    void relativePositions()
    {
        const QJsonObject f = fixtures::load("relative-positions.json");
        Doc doc(8);
        for (const auto &u : f["setup_updates_hex"].toArray())
            applyOk(doc, u);
        auto t = doc.getText();
        QCOMPARE(fixtures::text(t), f["text"].toString());
        const QJsonArray positions = f["positions"].toArray();
        std::vector<RelativePosition> made;
        for (const auto &pv : positions) {
            const QJsonObject p = pv.toObject();
            RelativePosition rp = t.relativePosition(uint64_t(p["index"].toInt()), p["assoc"].toInt());
            // Qt sorts keys, so compare meaning here; the exact key order is checked below.
            const auto compact = [](const QJsonObject &o) {
                return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
            };
            // Both sides are compared as parsed values, as the comment above says.
            QCOMPARE(rp.toJsonValue(false), *JsonValue::parse(compact(p["json_as_stringified"].toObject())));
            QCOMPARE(rp.toJsonValue(true), *JsonValue::parse(compact(p["json_compact"].toObject())));
            QCOMPARE(hex(rp.encode()), p["binary_hex"].toString());
            // The binary form keeps no type, and keeps the text name only when no item is set.
            const RelativePosition expectedBinary{std::nullopt, rp.item ? std::nullopt : rp.tname, rp.item, rp.assoc};
            QCOMPARE(*RelativePosition::decode(bytes(p["binary_hex"])), expectedBinary);
            QCOMPARE(*RelativePosition::fromJson(compact(p["json_compact"].toObject())), rp);
            QCOMPARE(t.indexOf(rp), std::optional<uint64_t>(uint64_t(p["absolute_index_now"].toInt())));
            made.push_back(rp);
        }
        // Needs at least two recorded positions. The flag drops "type":null, and keys come in the
        // order type, tname, item, assoc.
        QCOMPARE(made[1].toJson(false),
                 std::string(R"({"type":null,"tname":"content","item":{"client":1,"clock":5},"assoc":0})"));
        QCOMPARE(made[1].toJson(true), std::string(R"({"tname":"content","item":{"client":1,"clock":5},"assoc":0})"));
        for (const auto &u : f["later_updates_hex"].toArray())
            applyOk(doc, u);
        QCOMPARE(fixtures::text(t), f["later_text"].toString());
        // Each position made before the later updates must resolve to its recorded index after
        // them.
        for (size_t i = 0; i < made.size(); ++i)
            QCOMPARE(t.indexOf(made[i]),
                     std::optional<uint64_t>(
                         uint64_t(positions[int(i)].toObject()["absolute_index_after_later_edits"].toInt())));

        const QJsonObject nested = f["nested_type_example"].toObject();
        Doc nestedDoc(8);
        applyOk(nestedDoc, nested["update_hex"]);
        auto nestedPos = RelativePosition::decode(bytes(nested["binary_hex"]));
        QVERIFY(nestedPos.ok());
        QCOMPARE(nestedPos->toJson(false),
                 std::string(R"({"type":{"client":3,"clock":0},"tname":null,"item":null,"assoc":0})"));
        // A position given by a type id is resolved against the whole document rather than one
        // text.
        auto abs = toAbsolutePosition(nestedDoc, *nestedPos);
        QVERIFY(abs.has_value());
        QCOMPARE(abs->index, uint64_t(nested["absolute_index"].toInt()));

        const QJsonObject unknown = f["unknown_item"].toObject();
        auto unknownPos = RelativePosition::fromJson(QJsonDocument(unknown["json"].toObject()).toJson().toStdString());
        QVERIFY(unknownPos.ok());
        // An item the document does not hold resolves nowhere, through either call.
        QVERIFY(!toAbsolutePosition(doc, *unknownPos).has_value());
        QVERIFY(!t.indexOf(*unknownPos).has_value());
    }

    // Checks that our sync frames equal the recorded ones in both directions, with a client
    // starting empty and a server built from the recorded answer.
    void syncFrames()
    {
        const QJsonObject s = fixtures::load("sync-and-awareness-frames.json")["sync"].toObject();
        Doc client(2);
        QCOMPARE(hex(encodeSyncStep1(client.encodeStateVector())), s["client_sync_step1_frame_hex"].toString());

        // The server holds "hello" and answers the client's step 1.
        Doc server(3);
        auto answerFrame = parseFrame(bytes(s["server_sync_step2_answer_frame_hex"]));
        QVERIFY(answerFrame.ok());
        QCOMPARE(answerFrame->kind, FrameKind::SyncStep2);
        // Handling a step 2 frame applies its update; this is how the server gets its text.
        QVERIFY(handleSyncFrame(server, *answerFrame, nullptr).ok());
        auto serverAnswer = handleSyncFrame(server, *parseFrame(bytes(s["client_sync_step1_frame_hex"])), nullptr);
        // A step 1 frame yields a reply frame, and it must equal the recorded answer.
        QVERIFY(serverAnswer.ok() && serverAnswer->has_value());
        QCOMPARE(hex(**serverAnswer), s["server_sync_step2_answer_frame_hex"].toString());

        const int origin = 0;
        auto applied = handleSyncFrame(client, *answerFrame, &origin);
        // A step 2 frame yields no reply.
        QVERIFY(applied.ok() && !applied->has_value());
        QCOMPARE(fixtures::text(client.getText()), s["client_text_after_step2"].toString());
        QCOMPARE(hex(encodeSyncStep1(client.encodeStateVector())), QStringLiteral("000003010105"));

        // Typing "!" then answering the server's step 1 and sending the update frame.
        fixtures::UpdateLog log(client);
        QVERIFY(client.getText().insert(5, "!").ok());
        // The update frame wraps exactly the update the insert emitted.
        QCOMPARE(hex(encodeUpdateFrame(log.updates.at(0))), s["client_update_frame_for_typed_char_hex"].toString());
        auto step2 = handleSyncFrame(client, *parseFrame(bytes(s["server_sync_step1_frame_hex"])), nullptr);
        QVERIFY(step2.ok() && step2->has_value());
        QCOMPARE(hex(**step2), s["client_sync_step2_answer_frame_hex"].toString());
    }

    void randomSessionReplay()
    {
        const QJsonObject f = fixtures::load("random-session.json");
        const QJsonArray updates = f["updates"].toArray();
        // Clients and their logs are keyed by id; each event's "client" and "to" must be among the
        // recorded clients.
        std::map<uint64_t, std::unique_ptr<Doc>> replicas;
        std::map<uint64_t, std::unique_ptr<fixtures::UpdateLog>> logs;
        for (const auto &c : f["clients"].toArray()) {
            const uint64_t id = uint64_t(c.toDouble());
            replicas[id] = std::make_unique<Doc>(id);
            logs[id] = std::make_unique<fixtures::UpdateLog>(*replicas[id]);
        }
        for (const auto &ev : f["events"].toArray()) {
            const QJsonObject e = ev.toObject();
            // An "op" event makes its author perform the update's edit and emit exactly the
            // recorded bytes; any other event delivers an update to "to".
            if (e.contains("op")) {
                const QJsonObject u = updates[e["op"].toInt()].toObject();
                const uint64_t author = uint64_t(e["client"].toDouble());
                Doc &doc = *replicas[author];
                const size_t before = logs[author]->updates.size();
                performOp(doc, u["op"].toObject());
                QCOMPARE(logs[author]->updates.size(), before + 1);
                QVERIFY2(hex(logs[author]->updates.back()) == u["update_hex"].toString(),
                         qPrintable(QString::number(u["seq"].toInt())));
                QCOMPARE(fixtures::text(doc.getText()), u["text_after_at_author"].toString());
            } else {
                const QJsonObject u = updates[e["deliver"].toInt()].toObject();
                applyOk(*replicas[uint64_t(e["to"].toDouble())], u["update_hex"]);
            }
        }
        for (auto &[id, doc] : replicas) {
            QCOMPARE(fixtures::text(doc->getText()), f["final_text"].toString());
            QCOMPARE(hex(doc->encodeStateVector()), f["final_state_vector_hex"].toString());
            QCOMPARE(hex(doc->encodeStateAsUpdate()), f["final_full_update_hex"].toString());
        }
        // Delivery in reverse order reaches the same document through pending structs.
        Doc late(5);
        // Newest first, so most updates arrive before what they build on and must wait as pending
        // structs until the end.
        for (int i = updates.size() - 1; i >= 0; --i)
            applyOk(late, updates[i].toObject()["update_hex"]);
        QCOMPARE(fixtures::text(late.getText()), f["final_text"].toString());
        QVERIFY(!late.hasPendingStructs());
        QVERIFY(!late.hasPendingDeletes());
    }

    void b4FinalStateDecodes()
    {
        const QJsonObject f = fixtures::load("b4-trace-final-state.json");
        const QJsonObject full = f["full_update_v1"].toObject();
        Doc doc(2);
        applyOk(doc, full["hex"]);
        // The text is compared through its SHA-256 hash and its UTF-16 length.
        const QByteArray utf8 = QByteArray::fromStdString(doc.getText().toString());
        QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex()),
                 f["final_text_sha256_utf8"].toString());
        QCOMPARE(doc.getText().length(), uint64_t(f["final_text_utf16_length"].toInt()));
        QCOMPARE(hex(doc.encodeStateVector()), f["state_vector_hex"].toString());
        QCOMPARE(hex(doc.encodeStateAsUpdate()), full["hex"].toString());
        // The first recorded updates are what our own typing emits.
        Doc author(uint64_t(f["client"].toInt()));
        fixtures::UpdateLog log(author);
        const QJsonArray first = f["updates"].toObject()["first_8_hex"].toArray();
        // The trace starts by typing; the recorded bytes say which characters.
        for (int i = 0; i < first.size(); ++i) {
            auto decoded = decodeUpdate(bytes(first[i]));
            QVERIFY(decoded.ok());
            // The inserted text is taken from the first struct of the first group of the recorded
            // update.
            const auto &s = decoded->groups.at(0).structs.at(0);
            QVERIFY(author.getText().insert(uint64_t(i), std::u16string_view(s.content.text)).ok());
            QCOMPARE(hex(log.updates.back()), first[i].toString());
        }
    }
};

// Runs the test slots without a GUI application; the moc include supplies the meta-object code for
// this Q_OBJECT class.
QTEST_GUILESS_MAIN(TestCrdtFixtures)
#include "tst_crdt_fixtures.moc"
