// The connection meter on its own: where requests end and when one is refused, whatever way the
// bytes are split as they arrive.
#include "RequestGuard.h"

#include <QTest>

using vantu::server::RequestMeter;

namespace {

// What one metering run reports: the verdict that stopped feeding, or the last Continue, plus the
// meter's refusal status and its count of finished requests. The data rows expect status 0
// whenever nothing was refused.
struct Outcome
{
    // Starts as Continue, so a stream that never enters the feeding loop still reports Continue.
    RequestMeter::Verdict verdict = RequestMeter::Verdict::Continue;
    int status = 0;
    int completed = 0;
};

// Feeds the stream in pieces of `piece` bytes (all at once for 0), stopping at the first verdict
// that ends the metering.
Outcome meter(const QByteArray &stream, qsizetype piece)
{
    RequestMeter meter;
    Outcome outcome;
    // A piece of 0 becomes one slice holding the whole stream; qMax keeps the step at 1 or more,
    // so the loop always moves forward.
    const qsizetype step = piece == 0 ? qMax<qsizetype>(stream.size(), 1) : piece;
    for (qsizetype at = 0; at < stream.size(); at += step) {
        // qMin trims the last slice. For example, a 30-byte stream in pieces of 7 is fed as 7, 7,
        // 7, 7 and 2 bytes.
        outcome.verdict = meter.feed(QByteArrayView(stream).sliced(at, qMin(step, stream.size() - at)));
        // Later pieces are not fed once the meter refuses or upgrades. With piece 0, any bytes
        // after that point arrive in the same call, so the meter has to reach the same verdict
        // both ways.
        if (outcome.verdict != RequestMeter::Verdict::Continue)
            break;
    }
    // Both counters are read whether the loop ended early or ran out of bytes.
    outcome.status = meter.refusalStatus();
    outcome.completed = meter.completedRequests();
    return outcome;
}

// Headers must each end in CRLF; the blank line that ends the header block is added here, and the
// body follows it unchanged.
QByteArray post(const QByteArray &headers, const QByteArray &body = {})
{
    return "POST /api/v1/x HTTP/1.1\r\nHost: h\r\n" + headers + "\r\n" + body;
}

} // namespace

class RequestMeterTest : public QObject
{
    Q_OBJECT

private slots:
    void followsRequests_data()
    {
        QTest::addColumn<QByteArray>("stream");
        // Held as an int so the comparison works through plain int casts of the enum.
        QTest::addColumn<int>("verdict"); // RequestMeter::Verdict
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("completed");
        using V = RequestMeter::Verdict;
        // Already carries its own empty line, so it is a complete request.
        const QByteArray get = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";
        const QByteArray json = "Content-Type: application/json\r\n";
        const QByteArray upload = "Content-Type: Multipart/Form-Data; boundary=x\r\n";
        // The extra CRLF between the two requests must be passed over, leaving two completed
        // requests.
        QTest::newRow("two requests without bodies") << get + "\r\n" + get << int(V::Continue) << 0 << 2;
        QTest::newRow("body by length, then a request")
            << post(json + "Content-Length: 4\r\n", "{}\r\n") + get << int(V::Continue) << 0 << 2;
        // Chunk size 2 carries the extension ";x=y", and "000" is a last chunk written with
        // leading zeros. The trailer line "T: 1" and the empty line after it end the body.
        QTest::newRow("chunked body with extension and trailer, then a request")
            << post(json + "Transfer-Encoding: chunked\r\n", "2;x=y\r\n{}\r\n000\r\nT: 1\r\n\r\n") + get
            << int(V::Continue) << 0 << 2;
        // Only 2 of the 10 declared bytes arrive, so nothing is completed and nothing is refused.
        QTest::newRow("body cut short waits for the rest")
            << post(json + "Content-Length: 10\r\n", "{}") << int(V::Continue) << 0 << 0;
        // 1048576 bytes is exactly 1 MiB. No body follows, so the request stays unfinished.
        QTest::newRow("JSON body declared at the limit")
            << post(json + "Content-Length: 1048576\r\n") << int(V::Continue) << 0 << 0;
        QTest::newRow("JSON body declared past the limit")
            << post(json + "Content-Length: 1048577\r\n") << int(V::Refuse) << 413 << 0;
        // The content type is written in mixed case, and the row expects it still to get the
        // upload limit. One byte more is refused in the next row.
        QTest::newRow("upload declared at its limit")
            << post(upload + "Content-Length: 26279936\r\n") << int(V::Continue) << 0 << 0;
        QTest::newRow("upload declared past its limit")
            << post(upload + "Content-Length: 26279937\r\n") << int(V::Refuse) << 413 << 0;
        // "0002" is read as 2, so the two bytes "{}" finish the request.
        QTest::newRow("length with leading zeros")
            << post("Content-Length: 0002\r\n", "{}") << int(V::Continue) << 0 << 1;
        // The value is more than any 64-bit unsigned integer can hold. It is still refused as too
        // large (413), not as malformed.
        QTest::newRow("length of twenty digits")
            << post("Content-Length: 18446744073709551616\r\n") << int(V::Refuse) << 413 << 0;
        // The minus sign makes the value not a number, so it is refused as malformed (400), not as
        // too large.
        QTest::newRow("length not a number") << post("Content-Length: -1\r\n") << int(V::Refuse) << 400 << 0;
        QTest::newRow("lengths that disagree")
            << post("Content-Length: 2\r\nContent-Length: 3\r\n") << int(V::Refuse) << 400 << 0;
        // A list of equal values counts as that one length.
        QTest::newRow("lengths that agree") << post("Content-Length: 2, 2\r\n", "{}") << int(V::Continue) << 0 << 1;
        QTest::newRow("length and chunked together")
            << post("Content-Length: 2\r\nTransfer-Encoding: chunked\r\n") << int(V::Refuse) << 400 << 0;
        QTest::newRow("encoding other than chunked")
            << post("Transfer-Encoding: gzip\r\n") << int(V::Refuse) << 400 << 0;
        // 0x100001 is 1048577, one byte past 1 MiB. It is refused from the size line alone, before
        // any data arrives.
        QTest::newRow("chunk size past the limit")
            << post(json + "Transfer-Encoding: chunked\r\n", "100001\r\n") << int(V::Refuse) << 413 << 0;
        // 0x80000 + 0x80001 = 524288 + 524289 = 1048577. Each chunk fits on its own, but the
        // running total goes one byte over.
        QTest::newRow("chunks adding up past the limit")
            << post(json + "Transfer-Encoding: chunked\r\n", "80000\r\n" + QByteArray(0x80000, 'a') + "\r\n80001\r\n")
            << int(V::Refuse) << 413 << 0;
        QTest::newRow("chunk size that is not hexadecimal")
            << post("Transfer-Encoding: chunked\r\n", "zz\r\n") << int(V::Refuse) << 400 << 0;
        // The declared size is 1 but "ab" comes before the line end.
        QTest::newRow("chunk without its line end")
            << post("Transfer-Encoding: chunked\r\n", "1\r\nab\r\n") << int(V::Refuse) << 400 << 0;
        // 2000 digits with no line end: refused once the line passes 1 KiB, without waiting for it
        // to end.
        QTest::newRow("chunk size line past 1 KiB")
            << post("Transfer-Encoding: chunked\r\n", QByteArray(2000, '0')) << int(V::Refuse) << 400 << 0;
        // The header block alone is over 64 KiB, so it gets 431 and not 413.
        QTest::newRow("header block past 64 KiB") << "GET / HTTP/1.1\r\nX: " + QByteArray(64 * 1024, 'h') + "\r\n\r\n"
                                                  << int(V::Refuse) << 431 << 0;
        // No CRLF ever arrives, yet the bytes still count against the header block limit.
        QTest::newRow("bytes that never end a header block")
            << QByteArray(70 * 1024, 'x') << int(V::Refuse) << 431 << 0;
        QTest::newRow("request line without a version") << QByteArray("GET /\r\n\r\n") << int(V::Refuse) << 400 << 0;
        // The line starting with a space continues the line before it, which the meter refuses.
        QTest::newRow("folded header line") << post("X: a\r\n b\r\n") << int(V::Refuse) << 400 << 0;
        // "Upgrade" sits inside a list in the Connection header and is written in different case.
        // The 2 MiB that follow are past every body limit, yet they are not refused, and the
        // upgrade request counts as completed.
        QTest::newRow("WebSocket upgrade")
            << QByteArray("GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n\r\n") +
                   QByteArray(2 * 1024 * 1024, 'f')
            << int(V::Upgrade) << 0 << 1;
        // Without "Connection: upgrade" the parser reads it as a plain request, and so do we.
        QTest::newRow("upgrade header alone")
            << post("Upgrade: websocket\r\nContent-Length: 2000000\r\n") << int(V::Refuse) << 413 << 0;
        // A body declared past the limit is refused even when the upgrade headers are present.
        QTest::newRow("upgrade with a body past the limit")
            << post("Upgrade: websocket\r\nConnection: upgrade\r\nContent-Length: 2000000\r\n") << int(V::Refuse) << 413
            << 0;
    }
    void followsRequests()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, verdict);
        QFETCH(int, status);
        QFETCH(int, completed);
        // Every row runs four ways: whole, byte by byte, in 7-byte pieces that cut across line
        // ends, and in 4096-byte pieces. All four must agree, so the meter has to keep its parse
        // state between feed calls.
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(4096)}) {
            const Outcome outcome = meter(stream, piece);
            QCOMPARE(int(outcome.verdict), verdict);
            QCOMPARE(outcome.status, status);
            QCOMPARE(outcome.completed, completed);
        }
    }
};

QTEST_MAIN(RequestMeterTest)
#include "tst_server_request_meter.moc"
