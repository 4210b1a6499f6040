#include "session/LoopbackRequest.h"

#include <QList>

namespace vantu::session {

LoopbackRequest readLoopbackRequest(const QByteArray &head, const QByteArray &redirectPath)
{
    LoopbackRequest request;
    if (!head.contains("\r\n\r\n") && head.size() < MAX_LOOPBACK_REQUEST_HEAD)
        return request;
    request.complete = true;
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    request.target = requestLine.value(1);
    // Only the redirect path carries the redirect; a browser's favicon request, or anything else
    // that finds the port, is answered 404 and ignored.
    request.isRedirect = requestLine.value(0) == "GET" &&
                         (request.target == redirectPath || request.target.startsWith(redirectPath + '?'));
    return request;
}

} // namespace vantu::session
