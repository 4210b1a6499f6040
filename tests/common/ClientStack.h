#pragma once

#include "ApiClient.h"

#include "app/ClientCore.h"
#include "config/Config.h"
#include "session/AuthOperations.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace vantu::testing {

// Runs one sign-in operation to its end; true when it was fulfilled.
inline bool settle(const std::function<void(session::AuthOperations::Done)> &operation, int timeoutMs = 10000)
{
    bool finished = false, fulfilled = false;
    operation([&](bool ok) {
        finished = true;
        fulfilled = ok;
    });
    return QTest::qWaitFor([&] { return finished; }, timeoutMs) && fulfilled;
}

// One device for a test: a temporary data folder (local storage, secrets in a file, the cache
// database) on which client cores start, each pointed at a server. Cores may be dropped and started
// again on the same folder, as restarts of the program would.
class ClientStack
{
public:
    // `baseUrl`: the server the device talks to unless a start names another.
    explicit ClientStack(QString baseUrl = {})
        : m_baseUrl(std::move(baseUrl))
    {
    }

    // A new client core on this device's folder; the caller owns it.
    std::unique_ptr<app::ClientCore> startClient(const QString &baseUrl = {}) const
    {
        return std::make_unique<app::ClientCore>(
            config::ClientConfig::forServer(baseUrl.isEmpty() ? m_baseUrl : baseUrl),
            app::ClientCore::Paths{filePath(QStringLiteral("local-storage.json")),
                                   filePath(QStringLiteral("secrets.json")), filePath(QStringLiteral("cache.sqlite"))});
    }

    // Signs in with an e-mail code through the core's own operations; the code comes from the
    // development mailbox of the device's server.
    bool signIn(app::ClientCore &core, const QString &email) const
    {
        session::AuthOperations *operations = core.authOperations();
        if (!operations || !settle([&](auto done) { operations->sendLoginOtp(email, done); }))
            return false;
        const QString code = ApiClient(m_baseUrl).latestCode(email);
        return !code.isEmpty() && settle([&](auto done) { operations->verifyLoginOtp(email, code, done); });
    }

    QString filePath(const QString &name) const { return m_folder.filePath(name); }
    QString baseUrl() const { return m_baseUrl; }

private:
    QTemporaryDir m_folder;
    QString m_baseUrl;
};

} // namespace vantu::testing
