// libFuzzer target: arbitrary bytes as what a connection to the sign-in loopback listener sends.
// Nothing may crash; a request that is reported is a GET of the redirect path, and the address it
// becomes, when readable, stays on the loopback host with that path.

#include "FuzzRequire.h"
#include "session/DesktopSignIn.h"
#include "session/LoopbackRequest.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>

using namespace vantu::session;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray head(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray redirectPath(DESKTOP_REDIRECT_PATH);
    const LoopbackRequest request = readLoopbackRequest(head, redirectPath);

    require(request.complete == (head.contains("\r\n\r\n") || head.size() >= MAX_LOOPBACK_REQUEST_HEAD));
    if (!request.complete) {
        require(!request.isRedirect);
        return 0;
    }
    if (request.isRedirect) {
        require(head.startsWith("GET " + request.target));
        const QUrl url(QStringLiteral("http://127.0.0.1:4321") + QString::fromLatin1(request.target));
        // An address QUrl cannot read fails the sign-in's state check; one it reads must stay here.
        if (url.isValid()) {
            require(url.host() == QLatin1StringView("127.0.0.1") && url.port() == 4321);
            require(url.path() == QLatin1StringView(DESKTOP_REDIRECT_PATH));
        }
    }
    return 0;
}
