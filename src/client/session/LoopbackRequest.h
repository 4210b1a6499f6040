// readLoopbackRequest: what the sign-in loopback listener makes of the bytes a connection has sent.
#pragma once

#include <QByteArray>

namespace vantu::session {

// Longer request heads are not waited for; the request is answered with what has arrived.
inline constexpr qsizetype MAX_LOOPBACK_REQUEST_HEAD = 16 * 1024;

struct LoopbackRequest
{
    // The head has ended (or reached its limit): the request is answered now.
    bool complete = false;
    // A GET of the redirect path, with or without a query: the only request that is reported.
    bool isRedirect = false;
    // The request target (path and query) as received.
    QByteArray target;
};

LoopbackRequest readLoopbackRequest(const QByteArray &head, const QByteArray &redirectPath);

} // namespace vantu::session
