#pragma once

// The storage a request layer needs, in a temporary folder: secrets in a file, local storage.

#include "api/RequestLayer.h"
#include "config/LocalStorage.h"
#include "config/SecretStore.h"
#include "session/TokenStore.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <memory>

struct ApiTestEnvironment
{
    QTemporaryDir folder;
    vantu::config::SecretStore *secrets =
        vantu::config::SecretStore::openFile(folder.filePath(QStringLiteral("secrets")));
    vantu::config::LocalStorage storage{folder.filePath(QStringLiteral("local-storage.json"))};
    vantu::session::TokenStore tokens{*secrets, storage};
    QNetworkAccessManager network;
    vantu::api::RequestLayer requests{network, tokens};

    explicit ApiTestEnvironment(const QString &baseUrl) { requests.setBaseUrl(baseUrl); }
    ~ApiTestEnvironment() { delete secrets; }
};
