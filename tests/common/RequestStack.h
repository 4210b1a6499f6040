#pragma once

#include "api/RequestLayer.h"
#include "config/LocalStorage.h"
#include "config/SecretStore.h"
#include "session/TokenStore.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <memory>

namespace vantu::testing {

// The client's request layer on throw-away storage, for suites below the client core: a temporary
// folder with secrets in a file and local storage, the token store, a network access and the
// request layer pointed at `baseUrl` (header only: the suite links the client).
struct RequestStack
{
    QTemporaryDir folder;
    std::unique_ptr<config::SecretStore> secrets{
        config::SecretStore::openFile(folder.filePath(QStringLiteral("secrets")))};
    config::LocalStorage storage{folder.filePath(QStringLiteral("local-storage.json"))};
    session::TokenStore tokens{*secrets, storage};
    QNetworkAccessManager network;
    api::RequestLayer requests{network, tokens};

    explicit RequestStack(const QString &baseUrl) { requests.setBaseUrl(baseUrl); }
};

} // namespace vantu::testing
