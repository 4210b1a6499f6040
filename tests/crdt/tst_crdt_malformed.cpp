// Bad input gets an error value and changes nothing: updates, frames, state vectors, awareness
// updates, relative positions and JSON.

#include "Crdt.h"

#include <QtTest>

using namespace vantu::crdt;

// Registers ErrorCode with Qt's metatype system so QTest::addColumn<ErrorCode> and QFETCH can
// store and read the enum in data rows.
Q_DECLARE_METATYPE(vantu::crdt::ErrorCode)

namespace {

// Removes the spaces so that table rows can group bytes for reading. If fromHex rejects the text,
// qFatal stops the whole run rather than failing one row, so a mistyped row never ends up testing
// some other input.
Bytes hexBytes(QString spaced)
{
    spaced.remove(QLatin1Char(' '));
    auto b = fromHex(spaced.toStdString());
    if (!b)
        qFatal("bad hex in test table");
    return *b;
}

// Builds hex text, not bytes: depth copies of a two-byte fragment and then a one-byte closer.
// nested(200) gives 802 hex digits, which is 401 bytes once hexBytes decodes the whole row.
QByteArray nested(int depth)
{
    QByteArray h;
    for (int i = 0; i < depth; ++i)
        h += "7501";
    return h + "7e";
}

} // namespace

class TestCrdtMalformed : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs an update, written as hex, with the ErrorCode that both the standalone
    // decoder and Doc::applyUpdate must report for it.
    void updates_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<ErrorCode>("code");
        // item header for client 1, clock 0, parent root "a": 01 01 01 00 <info> 01 01 61
        QTest::newRow("empty input") << "" << ErrorCode::UnexpectedEnd;
        QTest::newRow("groups without body") << "01" << ErrorCode::UnexpectedEnd;
        QTest::newRow("struct count beyond input") << "01 ffffffff0f 01 00 04" << ErrorCode::UnexpectedEnd;
        QTest::newRow("unknown struct ref 11") << "01 01 01 00 0b 00 00" << ErrorCode::UnknownContent;
        QTest::newRow("unknown struct ref 31") << "01 01 01 00 1f 00 00" << ErrorCode::UnknownContent;
        QTest::newRow("string longer than input") << "01 01 01 00 04 01 01 61 10 61 00" << ErrorCode::UnexpectedEnd;
        QTest::newRow("huge string length")
            << "01 01 01 00 04 01 01 61 ffffffffffffff0f 61" << ErrorCode::UnexpectedEnd;
        QTest::newRow("invalid utf-8") << "01 01 01 00 04 01 01 61 02 c328 00" << ErrorCode::InvalidUtf8;
        QTest::newRow("overlong utf-8") << "01 01 01 00 04 01 01 61 02 c080 00" << ErrorCode::InvalidUtf8;
        QTest::newRow("utf-8 surrogate") << "01 01 01 00 04 01 01 61 03 eda080 00" << ErrorCode::InvalidUtf8;
        QTest::newRow("invalid utf-8 in root name") << "01 01 01 00 04 01 01 ff 01 61 00" << ErrorCode::InvalidUtf8;
        QTest::newRow("varuint past 2^53")
            << "01 01 ffffffffffffff7f 00 04 01 01 61 01 61 00" << ErrorCode::IntegerOverflow;
        QTest::newRow("varuint without end") << "01 01 ff ff ff" << ErrorCode::UnexpectedEnd;
        QTest::newRow("deleted content of length 0") << "01 01 01 00 01 01 01 61 00 00" << ErrorCode::Malformed;
        QTest::newRow("gc of length 0") << "01 01 01 00 00 00 00" << ErrorCode::Malformed;
        QTest::newRow("empty string item") << "01 01 01 00 04 01 01 61 00 00" << ErrorCode::Malformed;
        QTest::newRow("origin in own future") << "01 01 01 00 84 01 05 01 61 00" << ErrorCode::Malformed;
        QTest::newRow("right origin is itself") << "01 01 01 00 44 01 00 01 61 00" << ErrorCode::Malformed;
        QTest::newRow("clock past 2^53") << "01 01 01 ffffffffffffff0f 04 01 01 61 02 6161 00" << ErrorCode::Malformed;
        QTest::newRow("unknown any tag") << "01 01 01 00 08 01 01 61 01 70 00" << ErrorCode::UnknownContent;
        QTest::newRow("any count beyond input") << "01 01 01 00 08 01 01 61 ff01 7e 7e" << ErrorCode::UnexpectedEnd;
        // The nested fragment is joined into the row as text, so hexBytes decodes it together with
        // the bytes around it.
        QTest::newRow("any nested too deep")
            << "01 01 01 00 08 01 01 61 01 " + QString::fromLatin1(nested(200)) + " 00" << ErrorCode::Malformed;
        QTest::newRow("embed that is not JSON") << "01 01 01 00 05 01 01 61 01 7b 00" << ErrorCode::InvalidJson;
        QTest::newRow("format value not JSON") << "01 01 01 00 06 01 01 61 01 62 01 7b 00" << ErrorCode::InvalidJson;
        QTest::newRow("unknown type ref") << "01 01 01 00 07 01 01 61 09 00" << ErrorCode::UnknownContent;
        QTest::newRow("binary beyond input") << "01 01 01 00 03 01 01 61 05 0102 00" << ErrorCode::UnexpectedEnd;
        QTest::newRow("delete set cut short") << "00 01 01 01 00" << ErrorCode::UnexpectedEnd;
        QTest::newRow("delete range past 2^53") << "00 01 01 01 ffffffffffffff0f 02" << ErrorCode::Malformed;
        QTest::newRow("delete set missing") << "00" << ErrorCode::UnexpectedEnd;
    }

    // Checks that decodeUpdate and applyUpdate agree on the code and that a rejected update
    // changes nothing: not the encoded state, not the observers, and not the pending queue.
    void updates()
    {
        QFETCH(QString, hex);
        QFETCH(ErrorCode, code);
        Doc doc(1000);
        // The document holds content first, so a partial write from a failed apply would show up
        // as a difference in the encoded state.
        QVERIFY(doc.getText().insert(0, "hi").ok());
        // The snapshot is taken after the insert, so only changes caused by the bad input can
        // break the later comparison.
        const Bytes before = doc.encodeStateAsUpdate();
        int updatesSeen = 0;
        // The observer is registered after the insert, so the insert's own update notification is
        // not counted.
        doc.observeUpdates([&](const Bytes &, const void *) { ++updatesSeen; });
        const Bytes input = hexBytes(hex);
        auto decoded = decodeUpdate(input);
        QVERIFY(!decoded.ok());
        QCOMPARE(decoded.error().code, code);
        auto st = doc.applyUpdate(input);
        QVERIFY(!st.ok());
        QCOMPARE(st.error().code, code);
        // A rejection must also carry a non-empty message, not just a code.
        QVERIFY(!st.error().message.empty());
        QCOMPARE(doc.encodeStateAsUpdate(), before);
        QCOMPARE(updatesSeen, 0);
        // A rejected update must not be stored for later integration either.
        QVERIFY(!doc.hasPendingStructs());
    }

    // Structurally valid updates that name things which cannot be placed are kept out of the text.
    void unplaceableItemsBecomeCollected()
    {
        Doc doc(1000);
        // client 5 item whose parent is an item of client 6 that is a string, not a type
        QVERIFY(doc.applyUpdate(hexBytes("01 01 06 00 04 01 01 61 01 78 00")).ok());
        QVERIFY(doc.applyUpdate(hexBytes("01 01 05 00 04 00 06 00 01 79 00")).ok());
        // The child item is kept out of the text, yet its clock still advances client 5's state
        // vector to 1.
        QCOMPARE(doc.getText("a").toString(), std::string("x"));
        QCOMPARE(doc.stateVector().at(5), uint64_t(1));
        // The unknown tail of a known struct, claiming another root type: the tail goes right after
        // its head, in the head's type (as its re-encoded form, which names the head as origin, says).
        QVERIFY(doc.applyUpdate(hexBytes("01 01 06 00 04 01 01 62 03 78 79 7a 00")).ok());
        QCOMPARE(doc.getText("a").toString(), std::string("xyz"));
        // Comparing the length as well as the string checks that the stored length agrees with the
        // visible text.
        QCOMPARE(doc.getText("a").length(), uint64_t(3));
        QCOMPARE(doc.getText("b").length(), uint64_t(0));
        QCOMPARE(doc.stateVector().at(6), uint64_t(3));
        // A duplicate client group and trailing bytes are tolerated.
        QVERIFY(doc.applyUpdate(hexBytes("02 01 07 00 04 01 01 61 01 7a 01 07 00 04 01 01 61 01 7a 00 ff")).ok());
    }

    // These rows exercise parseFrame alone, so only framing errors are covered and no document is
    // involved.
    void frames_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<ErrorCode>("code");
        QTest::newRow("empty frame") << "" << ErrorCode::UnexpectedEnd;
        QTest::newRow("unknown message type") << "02 00" << ErrorCode::UnknownMessage;
        QTest::newRow("unknown sync type") << "00 03 00" << ErrorCode::UnknownMessage;
        QTest::newRow("sync without subtype") << "00" << ErrorCode::UnexpectedEnd;
        QTest::newRow("payload longer than frame") << "00 00 05 01" << ErrorCode::UnexpectedEnd;
        QTest::newRow("awareness length past input") << "01 ffffffff0f" << ErrorCode::UnexpectedEnd;
    }

    void frames()
    {
        QFETCH(QString, hex);
        QFETCH(ErrorCode, code);
        auto f = parseFrame(hexBytes(hex));
        QVERIFY(!f.ok());
        QCOMPARE(f.error().code, code);
    }

    // Each frame here parses as a frame; the failure has to come from handleSyncFrame validating
    // the payload it carries.
    void syncPayloads()
    {
        Doc doc(1);
        QVERIFY(doc.getText().insert(0, "abc").ok());
        // A step 1 whose state vector is cut short, and an update frame with a broken update.
        auto step1 = parseFrame(hexBytes("00 00 02 01 01"));
        QVERIFY(step1.ok());
        QCOMPARE(handleSyncFrame(doc, *step1, nullptr).error().code, ErrorCode::UnexpectedEnd);
        auto update = parseFrame(hexBytes("00 02 03 01 01 01"));
        QVERIFY(update.ok());
        // Only the failure is asserted for the broken update, not its specific code.
        QVERIFY(!handleSyncFrame(doc, *update, nullptr).ok());
        // After both rejected frames the text still reads as before.
        QCOMPARE(doc.getText().toString(), std::string("abc"));
        // A complete state vector followed by extra bytes is rejected with TrailingData, while
        // applyUpdate above accepted an update with a trailing byte.
        QCOMPARE(decodeStateVector(hexBytes("01 01 05 00")).error().code, ErrorCode::TrailingData);
    }

    void awarenessUpdates_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<ErrorCode>("code");
        QTest::newRow("count beyond entries") << "05 02 01 02 7b7d" << ErrorCode::UnexpectedEnd;
        QTest::newRow("state not JSON") << "01 02 01 02 7b7b" << ErrorCode::InvalidJson;
        QTest::newRow("state not UTF-8") << "01 02 01 02 7bff" << ErrorCode::InvalidUtf8;
        // the first entry is fine, the second is broken: nothing may be applied
        QTest::newRow("second entry broken") << "02 03 05 02 7b7d 04 05 03 6e7520" << ErrorCode::InvalidJson;
    }

    // Every row must fail as a whole: no change notification fires, and the state map is left at
    // one entry.
    void awarenessUpdates()
    {
        QFETCH(QString, hex);
        QFETCH(ErrorCode, code);
        Awareness aw(1, [] { return int64_t(0); });
        int changes = 0;
        aw.observeUpdates([&](const AwarenessChange &, const void *) { ++changes; });
        auto st = aw.applyUpdate(hexBytes(hex), nullptr);
        QVERIFY(!st.ok());
        QCOMPARE(st.error().code, code);
        // For the "second entry broken" row, a count of zero shows that the valid first entry was
        // not applied before the second one failed.
        QCOMPARE(changes, 0);
        QCOMPARE(aw.states().size(), size_t(1));
    }

    // Syntax errors and wrong field types or values are all expected to report the same
    // InvalidJson code.
    void relativePositions_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("not JSON") << "{";
        QTest::newRow("not an object") << "[1]";
        QTest::newRow("item without clock") << R"({"tname":"content","item":{"client":1},"assoc":0})";
        QTest::newRow("negative clock") << R"({"item":{"client":1,"clock":-1}})";
        QTest::newRow("fractional assoc") << R"({"tname":"content","assoc":0.5})";
        QTest::newRow("tname not a string") << R"({"tname":5})";
        // 9007199254740993 is 2^53 + 1, the smallest positive integer a double cannot hold
        // exactly.
        QTest::newRow("client past 2^53") << R"({"item":{"client":9007199254740993,"clock":0}})";
    }

    void relativePositions()
    {
        QFETCH(QString, json);
        auto rp = RelativePosition::fromJson(json.toStdString());
        QVERIFY(!rp.ok());
        QCOMPARE(rp.error().code, ErrorCode::InvalidJson);
    }

    // Truncated input reports UnexpectedEnd, which keeps it apart from the Malformed input in the
    // first case.
    void binaryRelativePositions()
    {
        QCOMPARE(RelativePosition::decode(hexBytes("03 00")).error().code, ErrorCode::Malformed);
        QCOMPARE(RelativePosition::decode(hexBytes("00 01")).error().code, ErrorCode::UnexpectedEnd);
        QCOMPARE(RelativePosition::decode(hexBytes("01 05 61")).error().code, ErrorCode::UnexpectedEnd);
        // assoc is optional on the wire
        QCOMPARE(RelativePosition::decode(hexBytes("00 01 05"))->assoc, int64_t(0));
    }

    // The brackets are balanced, so the input is only rejected because parse limits nesting depth
    // to something below 1000 levels.
    void deepJsonIsRejected()
    {
        const std::string deep = std::string(1000, '[') + std::string(1000, ']');
        QCOMPARE(JsonValue::parse(deep).error().code, ErrorCode::InvalidJson);
    }
};

// The runner needs no GUI application. The moc include is required because the Q_OBJECT class is
// defined in this .cpp file.
QTEST_GUILESS_MAIN(TestCrdtMalformed)
#include "tst_crdt_malformed.moc"
