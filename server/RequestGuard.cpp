#include "RequestGuard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <functional>

Q_LOGGING_CATEGORY(lcGuard, "vantu.server.http.limits")

namespace vantu::server {

namespace {

constexpr QByteArrayView CRLF("\r\n");
constexpr QByteArrayView HEAD_END("\r\n\r\n");
// A chunk size line: at most 16 hex digits and a short extension.
constexpr qint64 CHUNK_LINE_BYTES = 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Bad Request";
    }
}

// After a refusal the connection stays open this long at most, read and discarded, so that a
// client still sending sees the answer before the close (closing at once would reset it).
constexpr int REFUSAL_LINGER_MS = 2000;

// Answers and closes a connection whose request was refused on the wire. The HTTP server stops
// reading it and what it buffered is dropped.
void refuseConnection(QTcpSocket *socket, int status, const QString &detail)
{
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    socket->readAll();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });

    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("detail"), detail}}).toJson(QJsonDocument::Compact);
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                  "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
    QTimer::singleShot(REFUSAL_LINGER_MS, socket, [socket] { socket->disconnectFromHost(); });
}

// A connection metered as the HTTP server reads it. The meter runs on readyRead before the server's
// handler and sees the bytes that arrived since the handler last ran; the handler may leave some
// unread (it takes one request at a time and signals again for the rest), so what it left is
// noted right after it, and a signal the handler raises itself brings nothing new.
class MeteredSocket : public QTcpSocket
{
public:
    explicit MeteredSocket(QObject *parent)
        : QTcpSocket(parent)
    {
        // The HTTP server keeps a request's bytes until it is complete; this bounds them even
        // where the meter no longer reads.
        setReadBufferSize(RequestLimits::largestRequest() + 64 * 1024);
        ownConnection([this] { connect(this, &QTcpSocket::readyRead, this, &MeteredSocket::beforeServer); });
    }

protected:
    void connectNotify(const QMetaMethod &signal) override
    {
        QTcpSocket::connectNotify(signal);
        if (m_connectingOwn || m_afterConnected || signal != QMetaMethod::fromSignal(&QTcpSocket::readyRead))
            return;
        // The HTTP server's handler has just been connected; this one runs after it.
        m_afterConnected = true;
        ownConnection([this] { connect(this, &QTcpSocket::readyRead, this, &MeteredSocket::afterServer); });
    }

private:
    void ownConnection(const std::function<void()> &connectIt)
    {
        m_connectingOwn = true;
        connectIt();
        m_connectingOwn = false;
    }

    void beforeServer()
    {
        if (m_insideServer)
            return; // raised by the handler itself: nothing arrived meanwhile
        m_insideServer = m_afterConnected;
        const qint64 unread = bytesAvailable();
        const qint64 fresh = unread - m_leftByServer;
        if (fresh <= 0)
            return;
        m_leftByServer = unread;
        switch (m_meter.feed(QByteArrayView(peek(unread)).sliced(unread - fresh))) {
        case RequestMeter::Verdict::Continue:
            return;
        case RequestMeter::Verdict::Upgrade:
            // Another protocol from here on (a WebSocket, with its own frame limits); the read
            // buffer stays bounded, and a whole slate message fits in it.
            disconnect(this, &QTcpSocket::readyRead, this, nullptr);
            m_insideServer = false;
            return;
        case RequestMeter::Verdict::Refuse:
            qCInfo(lcGuard).noquote() << "request refused from" << peerAddress().toString() << "with"
                                      << m_meter.refusalStatus() << m_meter.refusalDetail();
            m_insideServer = false;
            refuseConnection(this, m_meter.refusalStatus(), m_meter.refusalDetail());
            return;
        }
    }

    void afterServer()
    {
        m_insideServer = false;
        m_leftByServer = bytesAvailable();
    }

    RequestMeter m_meter;
    qint64 m_leftByServer = 0; // unread bytes the meter has already seen
    bool m_insideServer = false;
    bool m_afterConnected = false;
    bool m_connectingOwn = false;
};

} // namespace

qint64 RequestLimits::bodyLimitFor(QByteArrayView contentType)
{
    const QByteArray type = contentType.trimmed().toByteArray().toLower();
    return type.startsWith("multipart/form-data") ? UPLOAD_BODY_BYTES : JSON_BODY_BYTES;
}

RequestMeter::Verdict RequestMeter::refuse(int status, const QString &detail)
{
    m_stage = Stage::Refused;
    m_status = status;
    m_detail = detail;
    return Verdict::Refuse;
}

bool RequestMeter::takeLine(QByteArrayView &bytes, QByteArrayView terminator, qint64 cap, bool &overflow)
{
    const qsizetype before = m_line.size();
    const qsizetype room = qsizetype(cap) + terminator.size() - before;
    if (room <= 0) {
        overflow = true;
        return false;
    }
    const QByteArrayView taken = bytes.first(qMin(bytes.size(), room));
    m_line.append(taken);
    const qsizetype at = m_line.indexOf(terminator, qMax<qsizetype>(0, before - terminator.size() + 1));
    if (at >= 0) {
        bytes = bytes.sliced(at + terminator.size() - before);
        m_line.truncate(at);
        return true;
    }
    bytes = bytes.sliced(taken.size());
    overflow = m_line.size() >= qsizetype(cap) + terminator.size();
    return false;
}

RequestMeter::Verdict RequestMeter::startBody()
{
    const QList<QByteArray> lines = m_line.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/"))
        return refuse(400, QStringLiteral("Malformed request"));

    QByteArray contentLength;
    QByteArray transferEncoding;
    QByteArray contentType;
    bool upgradeHeader = false;
    bool connectionUpgrade = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // Folded header lines are obsolete; refusing them keeps our reading and the parser's the same.
        if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t'))
            return refuse(400, QStringLiteral("Malformed request"));
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // Repeats must agree, or the body's end would be ambiguous.
            for (const QByteArray &item : value.split(',')) {
                const QByteArray length = item.trimmed();
                if (!contentLength.isEmpty() && contentLength != length)
                    return refuse(400, QStringLiteral("Conflicting Content-Length"));
                contentLength = length;
            }
        } else if (name == "transfer-encoding") {
            transferEncoding = transferEncoding.isEmpty() ? value.toLower() : transferEncoding + ',' + value.toLower();
        } else if (name == "content-type") {
            contentType = value;
        } else if (name == "upgrade") {
            upgradeHeader = true;
        } else if (name == "connection") {
            for (const QByteArray &token : value.split(','))
                connectionUpgrade = connectionUpgrade || token.trimmed().toLower() == "upgrade";
        }
    }
    m_line.clear();
    // As the HTTP parser decides it: after this request's body, if any, the bytes are another protocol's.
    m_upgradeAfterBody = (upgradeHeader && connectionUpgrade) || requestLine.first() == "CONNECT";

    m_bodyLimit = RequestLimits::bodyLimitFor(contentType);
    if (!transferEncoding.isEmpty()) {
        if (!contentLength.isEmpty())
            return refuse(400, QStringLiteral("Content-Length and Transfer-Encoding together"));
        if (transferEncoding.split(',').last().trimmed() != "chunked")
            return refuse(400, QStringLiteral("Unsupported Transfer-Encoding"));
        m_bodyBytes = 0;
        m_framingBytes = 0;
        m_stage = Stage::ChunkSize;
        return Verdict::Continue;
    }
    if (contentLength.isEmpty())
        return endRequest();
    for (const char c : contentLength) {
        if (c < '0' || c > '9')
            return refuse(400, QStringLiteral("Malformed Content-Length"));
    }
    while (contentLength.size() > 1 && contentLength.front() == '0')
        contentLength.remove(0, 1);
    // Fifteen digits are far beyond any limit and still fit in 64 bits.
    if (contentLength.size() > 15 || contentLength.toLongLong() > m_bodyLimit)
        return refuse(413, QStringLiteral("Request body too large"));
    m_remaining = contentLength.toLongLong();
    if (m_remaining == 0)
        return endRequest();
    m_stage = Stage::Body;
    return Verdict::Continue;
}

RequestMeter::Verdict RequestMeter::endRequest()
{
    ++m_completed;
    m_line.clear();
    m_remaining = 0;
    m_stage = m_upgradeAfterBody ? Stage::Upgraded : Stage::Head;
    return m_upgradeAfterBody ? Verdict::Upgrade : Verdict::Continue;
}

RequestMeter::Verdict RequestMeter::feed(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        bool overflow = false;
        switch (m_stage) {
        case Stage::Refused:
            return Verdict::Refuse;
        case Stage::Upgraded:
            return Verdict::Upgrade;
        case Stage::Head:
            // Empty lines between requests are tolerated, as the parser does.
            while (m_line.isEmpty() && !bytes.isEmpty() && (bytes.front() == '\r' || bytes.front() == '\n'))
                bytes = bytes.sliced(1);
            if (bytes.isEmpty())
                break;
            if (!takeLine(bytes, HEAD_END, RequestLimits::HEADER_BYTES, overflow)) {
                if (overflow)
                    return refuse(431, QStringLiteral("Request headers too large"));
                break;
            }
            if (const Verdict verdict = startBody(); verdict != Verdict::Continue)
                return verdict;
            break;
        case Stage::Body: {
            const qsizetype taken = qsizetype(qMin<qint64>(m_remaining, bytes.size()));
            bytes = bytes.sliced(taken);
            m_remaining -= taken;
            if (m_remaining == 0)
                endRequest();
            break;
        }
        case Stage::ChunkSize: {
            if (!takeLine(bytes, CRLF, CHUNK_LINE_BYTES, overflow)) {
                if (overflow)
                    return refuse(400, QStringLiteral("Malformed chunk"));
                break;
            }
            m_framingBytes += m_line.size() + CRLF.size();
            QByteArray digits = m_line.split(';').first().trimmed();
            m_line.clear();
            const bool hex = !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            });
            if (!hex)
                return refuse(400, QStringLiteral("Malformed chunk"));
            while (digits.size() > 1 && digits.front() == '0')
                digits.remove(0, 1);
            // Fifteen hex digits are far beyond any limit and still fit in 64 bits.
            if (digits.size() > 15)
                return refuse(413, QStringLiteral("Request body too large"));
            const qint64 size = digits.toLongLong(nullptr, 16);
            if (m_bodyBytes + size > m_bodyLimit)
                return refuse(413, QStringLiteral("Request body too large"));
            if (m_framingBytes > RequestLimits::CHUNK_FRAMING_BYTES)
                return refuse(413, QStringLiteral("Request body too large"));
            m_remaining = size;
            m_stage = size == 0 ? Stage::Trailer : Stage::ChunkData;
            break;
        }
        case Stage::ChunkData: {
            const qsizetype taken = qsizetype(qMin<qint64>(m_remaining, bytes.size()));
            bytes = bytes.sliced(taken);
            m_remaining -= taken;
            m_bodyBytes += taken;
            if (m_remaining == 0)
                m_stage = Stage::ChunkDataEnd;
            break;
        }
        case Stage::ChunkDataEnd:
            if (!takeLine(bytes, CRLF, 0, overflow)) {
                if (overflow)
                    return refuse(400, QStringLiteral("Malformed chunk"));
                break;
            }
            m_stage = Stage::ChunkSize;
            break;
        case Stage::Trailer:
            if (!takeLine(bytes, CRLF, CHUNK_LINE_BYTES, overflow)) {
                if (overflow)
                    return refuse(431, QStringLiteral("Request headers too large"));
                break;
            }
            if (m_line.isEmpty()) {
                endRequest();
                break;
            }
            m_framingBytes += m_line.size() + CRLF.size();
            m_line.clear();
            if (m_framingBytes > RequestLimits::CHUNK_FRAMING_BYTES)
                return refuse(431, QStringLiteral("Request headers too large"));
            break;
        }
    }
    switch (m_stage) {
    case Stage::Refused:
        return Verdict::Refuse;
    case Stage::Upgraded:
        return Verdict::Upgrade;
    default:
        return Verdict::Continue;
    }
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new MeteredSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    addPendingConnection(socket);
}

} // namespace vantu::server
