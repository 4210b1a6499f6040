#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vantu::config {

// The system keychain as the secret store uses it: one entry, read and written synchronously. A
// keychain that does not answer in time reports NoAnswer; it is never waited on for longer.
class Keychain
{
public:
    enum class Status { Found, NotFound, NoAnswer };
    struct ReadResult
    {
        Status status = Status::NoAnswer;
        QByteArray data;
    };

    virtual ~Keychain() = default;
    virtual ReadResult read() = 0;
    virtual bool write(const QByteArray &data) = 0;

    // The desktop's keychain (Secret Service, KWallet or Windows Credential Manager), worked on a
    // thread of its own so the caller's event loop never runs re-entrantly while it waits.
    static std::shared_ptr<Keychain> system();
};

// Tokens and the refresh cookie jar, in the system keychain or in a file only the owner can read
// (0600). The choice is made once per installation and recorded next to the data
// ("secret-store.json"): the keychain when it answers at first use, else the file. A keychain
// that forgets between runs what was written to it (a keyring kept only in memory) is noticed by
// a marker written at first use, and the installation moves to the file for good.
//
// Several running copies share the store. Every read sees what any copy wrote last (the file is
// re-read; the keychain is re-read when a copy has written since), and every write re-reads the
// store and applies only its own change, under a lock, so copies never undo each other's tokens.
class SecretStore : public QObject
{
    Q_OBJECT
public:
    enum class Backend { Keychain, File };

    // The system keychain and the per-user data folder; VANTU_SECRET_STORE=file forces the file.
    static SecretStore *open(QObject *parent = nullptr);
    // The store chosen for the installation whose data folder is `folder`.
    static SecretStore *open(std::shared_ptr<Keychain> keychain, const QString &folder, QObject *parent = nullptr);
    // A file-backed store at the given path, whatever was chosen (tests and tools).
    static SecretStore *openFile(const QString &filePath, QObject *parent = nullptr);
    static QString defaultFilePath();

    Backend backend() const { return m_backend; }
    QString value(const QString &key) const;
    // Every key and value as one read of the store, so values written together are seen together.
    QHash<QString, QString> snapshot() const;
    bool contains(const QString &key) const;
    void setValue(const QString &key, const QString &value);
    void remove(const QStringList &keys);
    // Several keys in one write; nullopt removes the key.
    void update(const QHash<QString, std::optional<QString>> &changes);
    // Removes `keys` only while `guardKey` still holds `expected` in the store, checked and
    // written under the store's lock; false when another copy has changed it.
    bool removeIfStill(const QStringList &keys, const QString &guardKey, const QString &expected);
    // Applies `changes` only while `holds` is true of what is stored, checked and written under
    // the store's lock; false (nothing written) when it is not.
    bool updateIf(const QHash<QString, std::optional<QString>> &changes,
                  const std::function<bool(const QHash<QString, QString> &stored)> &holds);

    // Retries changes a keychain did not take yet (used at exit so a token is not lost).
    void flush();

private:
    SecretStore(Backend backend, QString filePath, QObject *parent);
    // Brings m_values up to date with the backing store, changes not yet written laid over it.
    void reload() const;
    std::optional<QHash<QString, QString>> readStored(bool *answered) const;
    void applyPending(QHash<QString, QString> &values) const;
    void commit();
    void commitLocked();

    Backend m_backend;
    QString m_filePath; // the file backend's data, or the keychain's record of the choice
    std::shared_ptr<Keychain> m_keychain;
    mutable QHash<QString, QString> m_values;
    mutable QString m_seenGeneration;
    mutable bool m_keychainLoaded = false;
    QHash<QString, std::optional<QString>> m_pending;
};

} // namespace vantu::config
