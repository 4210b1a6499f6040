#pragma once

#include "session/MinisignVerifier.h"
#include "session/UpdateFeed.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;

namespace vantu::config {
class LocalStorage;
}

namespace vantu::session {

// Where updates come from and where they go; settled once at start.
struct UpdateSettings
{
    QString host;         // release file host origin; empty: updates are off
    QByteArray publicKey; // minisign public key; empty: updates are off
    QString currentVersion;
    QString platform = updatePlatformKey();
    QString programPath; // the program file an update replaces
    // The feed and the packages only over https; a build may allow plain http (test servers).
    bool requireHttps = true;
    // A version that was installed once and rolled back: offered again, it is skipped.
    QString failedVersion;

    // The build's host, key and address rule, the running version and program, and the version
    // `storage` remembers as rolled back.
    static UpdateSettings fromBuild(const config::LocalStorage &storage);
    QUrl feedUrl() const;
};

// Remembers an update that was rolled back, so the feed offering it again is skipped.
void rememberFailedUpdate(config::LocalStorage &storage, const QString &version);

// The update check the interface runs once per start: fetch the feed, download a newer package,
// verify its signature before anything is written in place, install it beside the program and
// offer a restart. Failures are only logged ("Update check failed:" and the error).
class UpdateCheck : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Off, NoUpdate, Installed, Failed };
    Q_ENUM(Outcome)

    static constexpr qint64 MAX_PACKAGE_BYTES = 512LL * 1024 * 1024;
    static constexpr int FEED_TIMEOUT_MS = 30000;
    static constexpr int PACKAGE_TIMEOUT_MS = 120000; // without progress

    explicit UpdateCheck(UpdateSettings settings, QObject *parent = nullptr);

    // Runs at most once for the life of this object; later calls do nothing.
    void checkForUpdateAtStart();

    static QString downloadingText(const QString &version);
    static QString readyText(const QString &version);
    static QString readyDescription();
    static QString restartActionText();

signals:
    // The loading toast: "Downloading update <version>…".
    void downloading(const QString &text);
    // The success toast that replaces it, with its description and action button.
    void ready(const QString &text, const QString &description, const QString &action);
    void finished(vantu::session::UpdateCheck::Outcome outcome, const QString &error);

private:
    void onFeed(QNetworkReply *reply);
    void onPackage(QNetworkReply *reply, const QString &version, const MinisignPublicKey &key,
                   const MinisignSignature &signature);
    QNetworkReply *get(const QUrl &url, int timeoutMs, qint64 maxBytes);
    void fail(const QString &error);

    UpdateSettings m_settings;
    QNetworkAccessManager m_network;
    bool m_started = false;
};

} // namespace vantu::session
