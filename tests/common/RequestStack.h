#pragma once

#include "api/RequestLayer.h"
#include "config/LocalStorage.h"
#include "config/SecretStore.h"
#include "session/TokenStore.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <memory>

namespace vantu::testing {

// The client's request layer on throw-away storage, for suites below the client core: a folder
// with secrets in a file and local storage, the token store, a network access and the request
// layer pointed at `baseUrl` (header only: the suite links the client).
struct RequestStack
{
    // `deviceFolder`: where the secrets and local storage live, for a device that outlives this
    // object; empty for a temporary one.
    explicit RequestStack(const QString &baseUrl, const QString &deviceFolder = {})
        : folderPath(deviceFolder.isEmpty() ? folder.path() : deviceFolder)
    {
        requests.setBaseUrl(baseUrl);
    }

    QTemporaryDir folder; // used unless the caller named its own
    QString folderPath;
    std::unique_ptr<config::SecretStore> secrets{
        config::SecretStore::openFile(folderPath + QStringLiteral("/secrets"))};
    config::LocalStorage storage{folderPath + QStringLiteral("/local-storage.json")};
    session::TokenStore tokens{*secrets, storage};
    QNetworkAccessManager network;
    api::RequestLayer requests{network, tokens};
};

} // namespace vantu::testing
