#pragma once

#include "FileStore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace vantu::server {

// How large one request may be. The HTTP server keeps a whole request in memory before any of our
// code sees it, so these are enforced on the connection while the bytes arrive.
struct RequestLimits
{
    // Request line and headers together.
    static constexpr qint64 HEADER_BYTES = 64 * 1024;
    static constexpr qint64 JSON_BODY_BYTES = 1024 * 1024;
    // A 25 MiB file (the clients' own cap) with its part headers and boundaries.
    static constexpr qint64 UPLOAD_BODY_BYTES = FileStore::UPLOAD_LIMIT + 64 * 1024;
    // Size lines and trailers a chunked body may add around its data.
    static constexpr qint64 CHUNK_FRAMING_BYTES = 64 * 1024;

    static qint64 bodyLimitFor(QByteArrayView contentType);
    // The most one request can occupy on the wire.
    static constexpr qint64 largestRequest() { return HEADER_BYTES + UPLOAD_BODY_BYTES + CHUNK_FRAMING_BYTES; }
};

// Follows the requests on one connection as their bytes arrive: finds where each header block and
// body ends (by Content-Length or chunked framing), and refuses a request as soon as its declared
// or received size passes the limits. A protocol upgrade ends the metering once its request is
// complete: a WebSocket's own frame limits take over.
class RequestMeter
{
public:
    enum class Verdict { Continue, Refuse, Upgrade };

    Verdict feed(QByteArrayView bytes);

    // Set with Refuse.
    int refusalStatus() const { return m_status; }
    QString refusalDetail() const { return m_detail; }
    // Requests whose last byte has arrived.
    int completedRequests() const { return m_completed; }

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Upgraded, Refused };

    Verdict refuse(int status, const QString &detail);
    Verdict startBody(); // after a complete header block in m_line
    Verdict endRequest();
    // Gathers bytes into m_line until CRLF (or the blank line ending a header block); false while incomplete.
    bool takeLine(QByteArrayView &bytes, QByteArrayView terminator, qint64 cap, bool &overflow);

    Stage m_stage = Stage::Head;
    QByteArray m_line;
    qint64 m_bodyLimit = 0;
    qint64 m_remaining = 0;    // of the body (Content-Length) or the current chunk
    qint64 m_bodyBytes = 0;    // data bytes of a chunked body so far
    qint64 m_framingBytes = 0; // size lines and trailers of a chunked body so far
    bool m_upgradeAfterBody = false;
    int m_completed = 0;
    int m_status = 0;
    QString m_detail;
};

// The listening socket of the HTTP front end. Every connection it accepts is metered before the
// HTTP server reads it; a request over the limits is answered (413, or 400/431 for broken framing)
// and the connection closed, with what was buffered for it dropped.
class GuardedTcpServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override;
};

} // namespace vantu::server
